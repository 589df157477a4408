// The reverb engines' decay display: a model per engine (start, carrier, bounce or octave
// glide, and the decay time over frequency) and the tail drawn from it. Pure functions of
// the normalised knob values; times in seconds, frequencies in Hz.
import { clamp } from './paramMath.js';
import { clamp01 } from './modulation.js';

const lerp = (a, b, t) => a + (b - a) * t;
const frac = (x) => x - Math.floor(x);
const tau = 2 * Math.PI;

// [start, end, centre]: the centre sits at position 0.5; [start, end]: linear.
export const CUT_RANGE = { lo: [20, 800, 180], hi: [1000, 20000, 6000] };
export const DECAY_RANGE = { spring: [0.4, 5, 2.2], shimmer: [4, 10], studio: [0.5, 8, 2] };
export const T_MAX = 10;
export const TIME_KNEE = 0.05;
// Studio: the decay scale by decay row (0.5, 1, 2, 4, 8 s) and, per band, the extra decay
// rate in dB/s by decay row and damping column (0, 0.25, 0.5, 0.75, 1).
export const SPACE_DECAY_SCALE = [1.085, 1.08, 1.05, 0.98, 0.99];
export const SPACE_DAMP = [
  [[9.6, 11, 20.4, 47.7, 56.5], [1, 1, 2, 12.2, 17.4], [3.2, 3.4, 4.5, 10.2, 19.8], [0.1, 0.2, 0.5, 2.2, 23.3], [0.3, 0.4, 1.1, 2.9, 26]],
  [[14.5, 26.4, 68.4, 158, 351], [0.5, 1.8, 15.9, 59.2, 132.5], [5.1, 6.9, 11.9, 30.3, 65.9], [2.9, 3.9, 6.1, 14.4, 52.9], [3.1, 3.9, 8.2, 17.8, 51.2]],
  [[42.2, 96.7, 207.8, 389.5, 1640.7], [6.7, 28.8, 77.9, 183.7, 775.3], [15.2, 22.8, 41.7, 95.3, 324.6], [12.5, 14.8, 19.6, 45, 272.6], [16.4, 18.9, 34.7, 53.5, 267.3]],
];
const kSpaceBands = [2000, Math.sqrt(2000 * 16000), 16000];

const kSpring = { low: 0.09, high: 0.74, lowCorner: 198, highCorner: 5760, trip: (38.6 + 44.9 + 51.7) / 3000, stages: 12, stageDelay: 0.0003, coefficient: 0.62, tension: 0.16 };
const kShimmer = { low: 0.4, lowCorner: 450, highCorner: 5000, damp: [0.75, 0.15], span: [0.5, 10], trip: [0.0384, 0.1471], pivot: 700, tilt: 0.18 };
const kStudio = { size: [0.5, 1.5], predelay: [0, 0.06], early: 0.0177 };
const kSimple = { decay: [0.8, 5], damping: [0.15, 0.45], lowCut: [20, 220] };

// The drawing: 140 x 63 units, 150 steps from x 8 across 124, the centre line at 31.5.
export const kReverbScope = { width: 140, height: 63, left: 8, span: 124, centre: 31.5, unit: 24.5, top: 7, steps: 150, rate: 0.07, dampSpeed: 2.5, reach: 0.45 * 63 };

const exponent = ([start, end, centre]) => Math.log(0.5) / Math.log((centre - start) / (end - start));
export function rangeValue(range, x) {
  const p = clamp01(x);
  const [start, end] = range;
  return start + (end - start) * (range.length > 2 ? Math.pow(p, 1 / exponent(range)) : p);
}
export function rangePosition(range, value) {
  const [start, end] = range;
  const p = clamp((value - start) / (end - start), 0, 1);
  return range.length > 2 ? Math.pow(p, exponent(range)) : p;
}

// A smooth step from 0 at corner / 2 to 1 at 2 corner, on a log axis.
export function shelf(f, corner) {
  const s = clamp((Math.log2(f / corner) + 1) / 2, 0, 1);
  return 3 * s * s - 2 * s * s * s;
}

// Bilinear in the table: decay rows on log2(decay / 0.5), damping columns at quarters.
export function dampAt(table, decay, damping) {
  const r = clamp(Math.log2(decay / 0.5), 0, 4);
  const c = clamp(4 * damping, 0, 4);
  const i = Math.min(3, Math.floor(r));
  const j = Math.min(3, Math.floor(c));
  const fr = r - i; const fc = c - j;
  const top = lerp(table[i][j], table[i][j + 1], fc);
  const bottom = lerp(table[i + 1][j], table[i + 1][j + 1], fc);
  return Math.max(0, lerp(top, bottom, fr));
}

export function springModel({ decay, tension, locut, hicut }) {
  const d = rangeValue(DECAY_RANGE.spring, decay);
  const g = clamp(kSpring.coefficient + kSpring.tension * (2 * clamp01(tension) - 1), 0.05, 0.95);
  const chirp = kSpring.stages * kSpring.stageDelay * ((1 + g) / (1 - g) - (1 - g) / (1 + g));
  return {
    start: 0, coefficient: g, bounce: kSpring.trip + chirp / 2, carrier: 1 / (1 + (0.35 * chirp) / 0.015),
    lowCut: rangeValue(CUT_RANGE.lo, locut), highCut: rangeValue(CUT_RANGE.hi, hicut), damped: false,
    t60: (f) => d * Math.min(lerp(kSpring.low, 1, shelf(f, kSpring.lowCorner)), lerp(1, kSpring.high, shelf(f, kSpring.highCorner))),
  };
}

export function shimmerModel({ decay, damping, locut, hicut, octave }) {
  const d = rangeValue(DECAY_RANGE.shimmer, decay);
  const r = lerp(kShimmer.damp[0], kShimmer.damp[1], clamp01(damping));
  const shift = clamp(Math.round(Number.isFinite(octave) ? octave : 0), 0, 2) - 1;
  const p = clamp((d - kShimmer.span[0]) / (kShimmer.span[1] - kShimmer.span[0]), 0, 1);
  return {
    start: 0, glide: { shift, trip: lerp(kShimmer.trip[0], kShimmer.trip[1], p) },
    lowCut: rangeValue(CUT_RANGE.lo, locut), highCut: rangeValue(CUT_RANGE.hi, hicut), damped: true,
    t60: (f) => d * Math.min(lerp(kShimmer.low, 1, shelf(f, kShimmer.lowCorner)), lerp(1, r, shelf(f, kShimmer.highCorner)))
      * Math.max(0.3, 1 + shift * kShimmer.tilt * clamp(Math.log2(f / kShimmer.pivot), -3, 3)),
  };
}

export function studioModel({ decay, size, predelay, damping, locut, hicut }) {
  const d = rangeValue(DECAY_RANGE.studio, decay);
  const z = rangeValue(kStudio.size, size);
  const h = clamp(Math.log2(d / 0.5), 0, 4);
  const i = Math.min(3, Math.floor(h));
  const scaled = d * lerp(SPACE_DECAY_SCALE[i], SPACE_DECAY_SCALE[i + 1], h - i);
  const dd = clamp01(damping);
  const b = [];
  SPACE_DAMP.forEach((table, k) => b.push(Math.max(k ? b[k - 1] : 0, dampAt(table, scaled, dd))));
  const [f1, f2, f3] = kSpaceBands;
  const extra = (f) => {
    if (f <= f1) return b[0] * clamp(Math.log2(f / 1000), 0, 1);
    if (f <= f2) return lerp(b[0], b[1], Math.log(f / f1) / Math.log(f2 / f1));
    return lerp(b[1], b[2], clamp(Math.log(f / f2) / Math.log(f3 / f2), 0, 1.5));
  };
  return {
    start: rangeValue(kStudio.predelay, predelay) + kStudio.early * z, carrier: z,
    lowCut: rangeValue(CUT_RANGE.lo, locut), highCut: rangeValue(CUT_RANGE.hi, hicut), damped: true,
    t60: (f) => 60 / (60 / scaled + extra(f)),
  };
}

// The studio engine under the one Amount knob: no damping line of its own.
export function simpleModel({ amount }) {
  const a = clamp01(amount);
  const decay = kSimple.decay[0] * Math.pow(kSimple.decay[1] / kSimple.decay[0], a);
  const lowCut = kSimple.lowCut[0] * Math.pow(kSimple.lowCut[1] / kSimple.lowCut[0], a);
  return {
    ...studioModel({
      decay: rangePosition(DECAY_RANGE.studio, decay), size: 0.5, predelay: 0, damping: lerp(kSimple.damping[0], kSimple.damping[1], a),
      locut: rangePosition(CUT_RANGE.lo, lowCut), hicut: 1,
    }),
    damped: false,
  };
}

// The display's inputs per engine: each model and its knobs' keys.
export const kReverbModels = {
  spring: { model: springModel, keys: ['decay', 'tension', 'locut', 'hicut'] },
  space: { model: shimmerModel, keys: ['decay', 'damping', 'locut', 'hicut'] },
  studio: { model: studioModel, keys: ['decay', 'size', 'predelay', 'damping', 'locut', 'hicut'] },
  simple: { model: simpleModel, keys: ['amount'] },
};

// Step l's time, 0 to 10 s on a near-logarithmic axis.
export const tailTime = (l) => TIME_KNEE * (Math.pow(T_MAX / TIME_KNEE + 1, l / kReverbScope.steps) - 1);

export function tailWave(model) {
  const a = model.t60(1000);
  const period = model.carrier || 1;
  let phase = 0;
  return Array.from({ length: kReverbScope.steps + 1 }, (_, l) => {
    const t = tailTime(l) - model.start;
    if (t < 0) return { envelope: 0, carrier: 0 };
    let envelope = clamp(1 - t / a, 0, 1);
    let step = kReverbScope.rate / period;
    if (model.bounce) {
      const k = Math.floor(t / model.bounce);
      const h = 0.45 * Math.exp(-k / 6);
      envelope *= 1 - h + h * (0.5 + 0.5 * Math.cos(tau * frac(t / model.bounce)));
    }
    if (model.glide && model.glide.shift !== 0) step *= Math.pow(2, model.glide.shift * Math.min(3, t / model.glide.trip) * 0.35);
    phase += step;
    return { envelope, carrier: Math.sin(tau * phase), step };
  });
}

// How much faster the top decays than with no damping, growing along the tail.
export function dampLine(model, undamped) {
  const zero = () => new Array(kReverbScope.steps + 1).fill(0);
  if (!model.damped || !undamped) return zero();
  const rise = (m) => 60 / Math.max(0.001, m.t60(8000)) - 60 / m.t60(1000);
  const a = model.t60(1000);
  const q = Math.sqrt(Math.max(0, ((rise(model) - rise(undamped)) * a) / 60));
  return Array.from({ length: kReverbScope.steps + 1 }, (_, l) => (
    clamp(kReverbScope.dampSpeed * q * Math.sqrt(Math.max(0, tailTime(l) - model.start) / a), 0, 1)));
}

// The fraction of the half height left under an intrusion from the edge.
const room = (s) => clamp((kReverbScope.centre - Math.max(kReverbScope.top, s)) / kReverbScope.unit, 0, 1);
export const highCutIntrusion = (hz) => clamp(Math.log(20000 / hz) / Math.log(20), 0, 1) * kReverbScope.reach;
export const lowCutIntrusion = (hz) => clamp(Math.log(hz / 20) / Math.log(40), 0, 1) * kReverbScope.reach;

// The trace's 151 points: the upper half under the high cut and the damping, the lower
// half under the low cut.
export function reverbPoints(model, undamped) {
  const wave = tailWave(model);
  const line = dampLine(model, undamped);
  const high = highCutIntrusion(model.highCut);
  const low = room(lowCutIntrusion(model.lowCut));
  return wave.map(({ envelope, carrier }, l) => {
    const v = carrier >= 0 ? carrier * Math.min(envelope, room(Math.min(kReverbScope.reach, high + line[l] * kReverbScope.reach)))
      : carrier * Math.min(envelope, low);
    return [kReverbScope.left + (l * kReverbScope.span) / kReverbScope.steps, kReverbScope.centre - v * kReverbScope.unit];
  });
}

// One engine's display from its knobs (key: the engine key, values: { decay: 0.5, ... }).
export function reverbDisplay(key, values) {
  const { model } = kReverbModels[key];
  const m = model(values);
  const points = reverbPoints(m, m.damped ? model({ ...values, damping: 0 }) : null);
  const trace = points.map(([x, y], i) => `${i ? 'L' : 'M'}${x.toFixed(2)} ${y.toFixed(2)}`).join(' ');
  const first = points[0][0].toFixed(2); const last = points[points.length - 1][0].toFixed(2);
  const c = kReverbScope.centre.toFixed(2);
  return { points, trace, band: `${trace} L${last} ${c} L${first} ${c} Z` };
}
