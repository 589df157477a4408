// The modulation module's page tables and the models its displays draw: pure functions of
// the normalised knob values, in the displays' own drawing units.
import { clamp } from './paramMath.js';

export const clamp01 = (x) => clamp(Number.isFinite(x) ? x : 0, 0, 1);
const frac = (x) => x - Math.floor(x);
const tau = 2 * Math.PI;

// Engine keys are the parameter prefixes without their dot.
export const kModEngines = [
  { name: 'Tape', key: 'tape' }, { name: 'Trem', key: 'trem' }, { name: 'Chorus', key: 'chorus' },
  { name: 'Phaser', key: 'phase' }, { name: 'Filter', key: 'filter' }, { name: 'Pitch', key: 'pitch' },
];
// The same morph positions as the Filter engine's waves.
export const kFilterWaves = [{ name: 'Triangle', shape: 0.5 }, { name: 'Ramp', shape: 0.25 }, { name: 'Square', shape: 1 }];

// Wave names from pitch.wave's choices ("Basic - Sine") when the editor has no wave table.
export function wavesFromChoices(choices = []) {
  const waves = choices.map((c) => {
    const at = c.indexOf(' - ');
    return at < 0 ? { category: '', name: c, stepped: false, points: [] } : { category: c.slice(0, at), name: c.slice(at + 3), stepped: false, points: [] };
  });
  return { waves, categories: [...new Set(waves.map((w) => w.category))] };
}

// The scopes' drawing: 140 x 63 units, traces from x 10 to 130, between y 7 and 56.
export const kScope = { width: 140, height: 63, left: 10, right: 130, top: 7, bottom: 56, centre: 31.5 };
const kSpan = kScope.bottom - kScope.centre; // 24.5
const kSamples = 120;
const xAt = (p) => kScope.left + (kScope.right - kScope.left) * p;
const sampled = (fn) => Array.from({ length: kSamples + 1 }, (_, k) => [xAt(k / kSamples), fn(k / kSamples, k)]);

export function pathOf(points) {
  return points.map(([x, y], i) => `${i ? 'L' : 'M'}${x.toFixed(2)} ${y.toFixed(2)}`).join(' ');
}
// The area between two traces of the same x positions.
export function bandPath(upper, lower) {
  return `${pathOf(upper)} ${lower.slice().reverse().map(([x, y]) => `L${x.toFixed(2)} ${y.toFixed(2)}`).join(' ')} Z`;
}

// The tremolo-style LFO: a morph through exponential decay, ramp, triangle and two rounded
// squares; -1..1, positive up.
const kFlyback = 0.06;
const kFall = 1 - kFlyback;
export const easeUp = (t) => -1 + (1 - Math.cos(Math.PI * clamp01(t)));
const e0 = -1 + 2 * Math.exp(-5);
const expDecay = (f) => (f < kFall ? -1 + 2 * Math.exp((-5 * f) / kFall) : e0 + (1 - e0) * 0.5 * (1 - Math.cos((Math.PI * (f - kFall)) / kFlyback)));
const ramp = (f) => (f < kFall ? 1 - (2 * f) / kFall : easeUp((f - kFall) / kFlyback));
const triangle = (f) => (f < 0.5 ? 1 - 4 * f : 4 * f - 3);
const roundedSquare = (f, k) => Math.tanh(k * Math.cos(tau * f)) / Math.tanh(k);
const kAnchors = [expDecay, ramp, triangle, (f) => roundedSquare(f, 2.1), (f) => roundedSquare(f, 5.5)];

function skewedRamp(f, i) {
  const n = kFall + (0.5 - kFall) * i;
  if (f < n) return 1 - (2 * f) / n;
  const a = (f - n) / (1 - n);
  const e = easeUp(a);
  return e + (-1 + 2 * a - e) * i;
}

export function lfoValue(x, shape) {
  const f = frac(x);
  const s = clamp01(shape) * 4;
  const o = clamp(Math.floor(s), 0, 3);
  const i = s - o;
  if (o === 1) return skewedRamp(f, i);
  const a = kAnchors[o](f);
  return a + (kAnchors[o + 1](f) - a) * i;
}

// 33 points of the wave across a square icon of the given size.
export function waveIconPoints(shape, size) {
  return Array.from({ length: 33 }, (_, k) => [(k / 32) * size, size / 2 - lfoValue(k / 32, shape) * 0.34 * size]);
}
export const waveIconLineWidth = (size) => Math.max(1.4, 0.06 * size);

export function hashNoise(j, m) {
  return 2 * frac(Math.sin((j + 1) * 12.9898 + m * 78.233) * 43758.5453) - 1;
}

// A saturated tape tone; the second trace (stereo) has its own phase and noise.
function tapeTrace({ sat, flutter, wear, noise }, phase, seed) {
  const drive = 1 + 5 * clamp01(sat);
  const shaper = (v) => Math.tanh(drive * v) / Math.tanh(drive);
  const smoothing = 0.55 * clamp01(wear);
  let s = 0;
  return sampled((b, k) => {
    const x = clamp01(flutter) * (0.09 * Math.sin(tau * (1.2 * b + phase)) + 0.015 * Math.sin(tau * (9 * b + phase)));
    const gain = 1 - 0.3 * clamp01(wear) * (0.5 + 0.5 * Math.sin(tau * (0.8 * b + phase + 0.3)));
    const v = shaper(Math.sin(tau * (3 * b + x)));
    s = k === 0 ? v : s + (1 - smoothing) * (v - s);
    const out = s * gain + 0.14 * clamp01(noise) * hashNoise(k, seed);
    return kScope.centre - 0.9 * kSpan * clamp(out, -1.1, 1.1);
  });
}
export function tapeTraces(inputs) {
  return { main: tapeTrace(inputs, 0, 1), second: inputs.stereo ? tapeTrace(inputs, 0.37, 2) : null };
}

export function tremoloTrace({ amount, shape, rate, attack }) {
  const a = 0.8 * clamp01(attack);
  const cycles = 1 + 7 * clamp01(rate);
  return sampled((p) => {
    const env = a > 0 ? Math.min(1, p / a) : 1;
    return kScope.centre - kSpan * clamp01(amount) * env * lfoValue(p * cycles, clamp01(shape));
  });
}

export function chorusTraces({ rate, depth, phase }) {
  const c = 0.5 + 4.5 * clamp01(rate);
  const s = kSpan * clamp01(depth);
  const o = 0.33 * clamp01(phase);
  return {
    left: sampled((p) => kScope.centre - s * Math.sin(tau * p * c)),
    right: sampled((p) => kScope.centre - s * Math.sin(tau * (p * c - o))),
  };
}

// Phaser notches on a log axis from 45 Hz (bottom) to 10 kHz (top).
const kPhaserLow = Math.log(45);
const kPhaserHigh = Math.log(10000);
export const phaserY = (hz) => kScope.bottom - ((Math.log(hz) - kPhaserLow) / (kPhaserHigh - kPhaserLow)) * (kScope.bottom - kScope.top);
export const kPhaserGridHz = [100, 1000, 5000];
const kNotchRatios = [0, 1, 2].map((k) => Math.tan(((2 * k + 1) * Math.PI) / 12));
export function phaserTraces({ rate, depth }) {
  const c = 0.5 + 4.5 * clamp01(rate);
  const middle = (Math.log(250) + Math.log(1800)) / 2;
  const half = (Math.log(1800) - Math.log(250)) / 2;
  const side = (d) => kNotchRatios.map((ratio) => sampled((p) => {
    const lnF = middle + clamp01(depth) * half * Math.sin(tau * (p * c + d)) + Math.log(ratio);
    return phaserY(Math.exp(lnF));
  }));
  return { left: side(0), right: side(0.25) };
}

// The Filter engine's centre frequency law: 200 Hz at 0, 1600 Hz at 1.
export const freqHzFor01 = (x) => 200 * Math.pow(8, Math.pow(clamp01(x), 0.8));

// The filter display: 320 x 64 units inset by 6, 30 Hz..18 kHz across, -6..26 dB up.
export const kFilter = { width: 320, height: 64, inset: 6, lowHz: 30, highHz: 18000, lowDb: -6, highDb: 26 };
const kLnLow = Math.log(kFilter.lowHz);
const kLnHigh = Math.log(kFilter.highHz);
const kInnerW = kFilter.width - 2 * kFilter.inset;
const kInnerH = kFilter.height - 2 * kFilter.inset;
export const filterX = (hz) => kFilter.inset + clamp01((Math.log(hz) - kLnLow) / (kLnHigh - kLnLow)) * kInnerW;
export const filterY = (db) => kFilter.height - kFilter.inset - clamp01((db - kFilter.lowDb) / (kFilter.highDb - kFilter.lowDb)) * kInnerH;
export const kFilterGridHz = [100, 500, 2000, 10000];
export const kFilterGridDb = [20, 10, 0];

// A resonance bump at hz: 101 points across the axis.
export function bumpPath(hz, resonance) {
  const r = clamp01(resonance);
  const peak = 3 + 19 * r;
  const width = 0.85 - 0.67 * r;
  const lnF = Math.log(hz);
  return Array.from({ length: 101 }, (_, k) => {
    const q = k / 100;
    const z = (kLnLow + q * (kLnHigh - kLnLow) - lnF) / width;
    return [kFilter.inset + q * kInnerW, filterY(peak * Math.exp(-0.5 * z * z))];
  });
}

export function filterModel({ freq, q, range, modL = 0, modR = 0 }) {
  const base = clamp(freqHzFor01(freq), kFilter.lowHz, kFilter.highHz);
  const v = clamp01(range);
  const left = base * Math.pow(5, Number.isFinite(modL) ? modL : 0);
  const right = base * Math.pow(5, Number.isFinite(modR) ? modR : 0);
  return {
    base, left, right,
    band: v > 0.001 ? [base / Math.pow(5, v), base * Math.pow(5, v)] : null,
    bumps: { base: bumpPath(base, q), left: bumpPath(left, q), right: bumpPath(right, q) },
  };
}
// The area under a bump, down to the axis's floor.
export function areaUnder(points) {
  const floor = filterY(kFilter.lowDb);
  return `${pathOf(points)} L${points[points.length - 1][0].toFixed(2)} ${floor} L${points[0][0].toFixed(2)} ${floor} Z`;
}

// The pitch display's vertical span in semitones and its grid of octaves.
export function pitchSpan(low, high) {
  const lo = Math.min(low, high);
  const hi = Math.max(low, high);
  const middle = (lo + hi) / 2;
  const half = Math.max(6, (hi - lo) / 2) + 2;
  const bottom = middle - half;
  const top = middle + half;
  const grid = [];
  for (let s = Math.ceil(bottom / 12) * 12; s <= top; s += 12) grid.push(s);
  return { bottom, top, grid, y: (s) => kScope.bottom - ((s - bottom) / (top - bottom)) * (kScope.bottom - kScope.top) };
}

// The wave across the range: a point's value q stands for low + (high - low) q semitones;
// a stepped wave over a range of a semitone or more holds whole semitones from low (unless
// snap is off, for a thumbnail of the wave itself).
export function pitchTrace(wave, low, high, y = pitchSpan(low, high).y, snap = true) {
  const points = (wave && wave.points) || [];
  const n = points.length;
  if (!n) return [];
  const stepped = !!wave.stepped;
  const whole = snap && stepped && Math.abs(high - low) >= 1;
  const out = [];
  points.forEach((q, k) => {
    let s = low + (high - low) * q;
    if (whole) s = low + Math.round(s - low);
    const x0 = xAt(k / n);
    if (stepped) out.push([x0, y(s)], [xAt((k + 1) / n), y(s)]);
    else out.push([xAt((k + 0.5) / n), y(s)]);
  });
  return out;
}

export const playheadX = (phase) => xAt(frac(Number.isFinite(phase) ? phase : 0));
