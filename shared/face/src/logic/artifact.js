// The artifact module's page table and the models its displays draw: pure functions of the
// normalised knob values, in a 320 x 64 drawing with 6 units of inset.
import { clamp } from './paramMath.js';

const clamp01 = (x) => clamp(Number.isFinite(x) ? x : 0, 0, 1);
const frac = (x) => x - Math.floor(x);
const lerp = (a, b, t) => a + (b - a) * t;
const logLerp = (a, b, t) => Math.exp(lerp(Math.log(a), Math.log(b), t));
const tau = 2 * Math.PI;

// Index = the engine choice; keys are the parameter prefixes without their dot.
export const kArtEngines = [
  { name: 'Ring', key: 'ring' }, { name: 'Crasher', key: 'crush' }, { name: 'Rust', key: 'rust' },
  { name: 'Drive', key: 'amp' }, { name: 'Comp', key: 'cmp' },
];

export const kLofiScope = { width: 320, height: 64, inset: 6 };
const kLeft = kLofiScope.inset;
const kInnerW = kLofiScope.width - 2 * kLofiScope.inset;
const kTop = kLofiScope.inset;
const kBottom = kLofiScope.height - kLofiScope.inset;
const kCentre = (kTop + kBottom) / 2;
const kHalf = (kBottom - kTop) / 2;
export const lofiBounds = { left: kLeft, right: kLeft + kInnerW, top: kTop, bottom: kBottom, centre: kCentre };

export const lofiX = (p) => kLeft + kInnerW * p;
export const lofiY = (v) => kCentre - clamp(v, -1, 1) * kHalf;

// 321 samples across the width, x = k / 320.
const sampled = (fn) => Array.from({ length: 321 }, (_, k) => fn(k / 320));

// The area between a trace and the centre line (or another trace of the same x positions).
export function areaToCentre(points, lower = null) {
  if (!points.length) return '';
  const back = lower ? lower.slice().reverse() : [[points[points.length - 1][0], kCentre], [points[0][0], kCentre]];
  return `${points.map(([x, y], i) => `${i ? 'L' : 'M'}${x.toFixed(2)} ${y.toFixed(2)}`).join(' ')} ${back.map(([x, y]) => `L${x.toFixed(2)} ${y.toFixed(2)}`).join(' ')} Z`;
}
export function areaToBottom(points) {
  return areaToCentre(points, [[points[0][0], kBottom], [points[points.length - 1][0], kBottom]]);
}

export const hashStep = (k) => frac(Math.sin(127.1 * k + 11.7) * 43758.5453);

// The crusher: a held sine of 2 cycles, stepped by the rate, quantised by the bits.
export const crushSteps = (rate) => Math.max(2, Math.round(logLerp(150, 5, clamp01(rate))));
export const crushLevels = (bits) => Math.round(logLerp(56, 2, clamp01(bits)));
export function crushModel({ bits, rate, jitter }) {
  const n = crushSteps(rate);
  const half = crushLevels(bits) / 2;
  const j = clamp01(jitter);
  const widths = Array.from({ length: n }, (_, k) => Math.max(0.12, 1 + j * 0.3 * (2 * hashStep(k) - 1)));
  const total = widths.reduce((a, w) => a + w, 0);
  const bounds = [0];
  widths.forEach((w) => bounds.push(bounds[bounds.length - 1] + w / total));
  const held = (b) => Math.round(Math.sin(tau * 2 * b) * half) / half;
  const points = [];
  for (let k = 0; k < n; ++k) {
    const y = lofiY(held(bounds[k]));
    points.push([lofiX(bounds[k]), y], [lofiX(bounds[k + 1]), y]);
  }
  points.push([lofiX(1), lofiY(held(1))]);
  return { steps: n, levels: 2 * half, points };
}

// The ring modulator: a carrier of 5..46 cycles on a program of 1.5, octave mode folding it.
export function ringModel({ freq, tweak, rect, mode }) {
  const c = logLerp(5, 46, clamp01(freq));
  const t = clamp01(tweak);
  const r = clamp(Number.isFinite(rect) ? rect : 0, -1, 1);
  const octave = mode === 1;
  const samples = sampled((x) => {
    const w = octave ? 0 : t * 0.35 * Math.sin(tau * 2 * x);
    let s = Math.sin(tau * x * c * (1 + w));
    s = (1 - Math.abs(r)) * s + r * Math.abs(s);
    let p = Math.sin(tau * 1.5 * x);
    if (octave) p = lerp(p, 2 * Math.abs(p) - 1, t);
    return { x: lofiX(x), line: lofiY(p * s), envelope: lofiY(Math.abs(p)) };
  });
  return { line: samples.map((q) => [q.x, q.line]), envelope: samples.map((q) => [q.x, q.envelope]) };
}

// Rust: a 3-cycle sine that grinds into fewer levels from the left, then Contact clips it
// and Oxide bends and damps it.
export const rustLevels = (grind) => Math.round(logLerp(48, 3, clamp01(grind)));
export function rustModel({ grind, mode }) {
  const g = clamp01(grind);
  const d = Math.max(1, rustLevels(g) / 2);
  const contact = mode === 1;
  return sampled((x) => {
    let v = Math.sin(tau * 3 * x);
    const a = clamp(x / 0.33, 0, 1) * (0.35 + 0.65 * g);
    if (a > 0.001) {
      const levels = 1 + Math.round((d - 1) * a);
      v = Math.round(v * levels) / levels;
      if (contact) {
        const bound = 1 - 0.65 * a;
        v = clamp(v * (1 + 0.4 * a), -bound, bound);
      } else v = (v + 0.12 * a * Math.sin(tau * 1.5 * x + 0.6)) * (1 - 0.35 * a);
    }
    return [lofiX(x), lofiY(v)];
  });
}

// The drive engine's shaper at drive d: gain, bias and the pre-emphasis shelf at 600 Hz,
// into an asymmetric asinh curve.
const curve = (u) => (u >= 0 ? Math.asinh(u) : -0.961 * Math.asinh(-u / 0.961));
export function driveTransfer(d) {
  if (!(d > 0)) return (x) => x;
  const t = Math.pow(d, 0.6);
  const gain = 0.25 * Math.pow(19.9 / 0.25, t);
  const bias = -0.461 * t;
  const shelfZero = 164.9 * Math.pow(1618 / 164.9, t);
  const shelf = Math.hypot(1, 600 / 164.9) / Math.hypot(1, 600 / shelfZero);
  return (x) => curve(gain * shelf * x + bias) - curve(bias);
}

// Two cycles of a 600 Hz tone at 48 kHz through the shaper, centred and scaled to full
// height, then held like the drive's crusher.
const kAmpSamples = 160;
export const ampHold = (bit) => 48000 / (48000 * Math.pow(1500 / 48000, Math.pow(clamp01(bit), 1.1)));
export function ampModel({ drive, bit }) {
  const shape = driveTransfer(clamp01(drive));
  const out = Array.from({ length: kAmpSamples + 1 }, (_, i) => shape(0.3 * Math.sin((tau * 600 * i) / 48000)));
  const mean = out.slice(0, kAmpSamples).reduce((a, v) => a + v, 0) / kAmpSamples;
  const scale = Math.max(1e-9, ...out.map((v) => Math.abs(v - mean)));
  const v = out.map((y) => (y - mean) / scale);
  const xAt = (i) => lofiX(i / kAmpSamples);
  const hold = ampHold(bit);
  let points;
  if (hold < 1.5) points = v.map((y, i) => [xAt(i), lofiY(y)]);
  else {
    points = [];
    for (let s = 0; s < kAmpSamples; s += hold) {
      const y = lofiY(v[Math.floor(s)]);
      points.push([xAt(s), y], [xAt(Math.min(kAmpSamples, s + hold)), y]);
    }
  }
  const clean = v.map((_, i) => [xAt(i), lofiY(Math.sin((tau * 2 * i) / kAmpSamples))]);
  return { points, clean, hold };
}
