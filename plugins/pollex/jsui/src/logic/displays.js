// The section displays' pictures, from normalised parameter values.
const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

// Beats per grain of each density row, in quarter notes.
export const GRAIN_SYNC_BEATS = [1 / 32, 1 / 24, 1 / 16, 1 / 12, 1 / 8, 1 / 6, 1 / 4, 3 / 8, 1 / 3, 1 / 2, 3 / 4, 2 / 3, 1, 3 / 2, 4 / 3, 2, 3, 4, 6];

// Grain envelope (240 x 48 units).
export function sizeSpan(text, normalised) {
  const m = /^\s*([0-9]+(?:\.[0-9]+)?)\s*(ms|s)\s*$/.exec(text || '');
  if (!m) return clamp(normalised, 0, 1);
  const ms = clamp(Number(m[1]) * (m[2] === 's' ? 1000 : 1), 30, 1000);
  return Math.log(ms / 30) / Math.log(1000 / 30);
}

export const grainCount = (density) => {
  const beats = GRAIN_SYNC_BEATS[clamp(Math.round((1 - clamp(density, 0, 1)) * 18), 0, 18)];
  return clamp(Math.round(4 / beats), 1, 8);
};

const kBase = 42; const kPeak = 6;

// The window w(t), t in 0..1, of one family as [t, w] points.
export function windowPoints(family, shape, span) {
  if (family === 0) {
    const smooth = shape < 0.25 ? (0.25 - shape) / 0.25 : 0;
    const ms = 30 * Math.pow(1000 / 30, span);
    const d = Math.min(1, ms / 90);
    const p = (73 * d) / ms;
    const m = Math.min(0.98, Math.max(0, 1 - (17 * d) / (ms * (1 - p))));
    const u = 0.5 - 0.42 * shape;
    const peak = Math.max(0.04, u + smooth * (p - u));
    const out = [[0, 0], [peak, 1]];
    const k = 0.6 + 3.4 * shape;
    for (let i = 1; i <= 16; ++i) {
      const t = i / 16;
      const tau = peak + (1 - peak) * t;
      const curve = 1 - (1 - Math.exp(-k * t)) / (1 - Math.exp(-k));
      const straight = tau <= m ? 1 : (1 - tau) / Math.max(1e-6, 1 - m);
      out.push([tau, curve + smooth * (straight - curve)]);
    }
    return out;
  }
  return Array.from({ length: 49 }, (_, i) => {
    const t = i / 48;
    if (family === 1) {
      const k = 6 + 54 * shape;
      return [t, (Math.exp(-k * (t - 0.5) ** 2) - Math.exp(-k / 4)) / Math.max(1e-6, 1 - Math.exp(-k / 4))];
    }
    if (family === 3) {
      const k = 14 - 12.2 * shape;
      return [t, (Math.exp(-k * t) - Math.exp(-k)) / Math.max(1e-6, 1 - Math.exp(-k))];
    }
    const k = 2.4 + 8.6 * shape;
    const x = (t - 0.5) * k * Math.PI;
    return [t, (x === 0 ? 1 : Math.sin(x) / x) * (0.5 - 0.5 * Math.cos(2 * Math.PI * t))];
  });
}

export function grainEnvelopes({ shape, span, density, feedback, family }) {
  const count = grainCount(density);
  const width = 70 + 110 * span;
  const step = count > 1 ? (234 - width) / (count - 1) : 0;
  const w = windowPoints(family, clamp(shape, 0, 1), span);
  const path = (x0) => w.map(([t, v], i) => `${i ? 'L' : 'M'}${(x0 + t * width).toFixed(2)} ${(kBase - clamp(v, -0.3, 1) * (kBase - kPeak)).toFixed(2)}`).join(' ');
  return Array.from({ length: count }, (_, i) => ({
    d: path(6 + i * step), filled: i === 0, opacity: i === 0 ? 0.1 : 0.35 * Math.pow(clamp(feedback, 0, 1), i),
  }));
}

// Pitch weights: bar heights in px.
export function pitchBars({ low, unison, high }) {
  const side = (v) => ({ near: Math.max(2, Math.min(v, 0.5) * 30), far: v > 0.5 ? (v - 0.5) * 30 : 0 });
  return { low: side(low), unison: Math.max(2, unison * 0.5 * 30), high: side(high) };
}

// Random field: 11 dots (x as a share of the width, y in px, radius).
export const kFieldDots = [
  [0.08, 22, 2.5], [0.17, 10, 1.8], [0.25, 30, 3], [0.33, 16, 2], [0.42, 26, 2.6], [0.5, 8, 1.6],
  [0.58, 20, 2.8], [0.66, 32, 2], [0.73, 12, 2.4], [0.81, 24, 1.8], [0.88, 15, 2.6],
];
export const dotLit = (i, chance) => (0.05 + i * 0.6180339887) % 1 < chance;
export const dotSwing = (phase, scatter) => Math.sin(phase) * 22 * scatter;
export const dotPhase = (i, seconds, scatter) => (2 * Math.PI * i) / 11 + (1.4 + 4 * scatter) * seconds;

// Filter curve (120 x 44 units): cutoff and the four-pole response in dB.
const base = (x) => 13000 * Math.pow(20 / 13000, 1 - x);
const smoothstep = (u) => { const t = clamp(u, 0, 1); return t * t * (3 - 2 * t); };

export function filterCutoff(x, r) {
  if (x <= 0.9) return base(x);
  const a = base(0.9) * Math.pow(86400 / base(0.9), Math.min(1, (x - 0.9) / 0.07));
  const back = Math.min(1, r / 0.2);
  return a * Math.pow(base(x) / a, back);
}

export function filterResponse(x, r, count = 181) {
  const cutoff = filterCutoff(x, r);
  const open = smoothstep((x - 0.97) / 0.03) * (1 - Math.min(1, r / 0.2));
  const k = 4.2 * r;
  return Array.from({ length: count }, (_, i) => {
    const f = 20 * Math.pow(1000, i / (count - 1));
    // (1 / (1 + j w))^4 as a complex number.
    const w = f / cutoff;
    const mag1 = 1 / Math.sqrt(1 + w * w);
    const ph1 = -Math.atan(w);
    const hr = mag1 ** 4 * Math.cos(4 * ph1); const hi = mag1 ** 4 * Math.sin(4 * ph1);
    const dr = 1 + k * hr; const di = k * hi;
    const mag = ((1 + k) * Math.hypot(hr, hi)) / Math.hypot(dr, di);
    const flat = mag + (1 - mag) * open;
    return { f, db: clamp(20 * Math.log10(Math.max(flat, 1e-6)), -60, 15) };
  });
}

// Mixer meter scale: fader positions of the ticks in per cent.
export const faderPct = (db) => (db === -Infinity ? 0 : 75 * Math.pow(10, db / (6 / Math.log10(100 / 75))));
export const kMeterTicks = [[6, '+6'], [0, '0'], [-6, '6'], [-12, '12'], [-18, ''], [-24, '24'], [-36, ''], [-48, ''], [-Infinity, '∞']];
export const tickTop = (pct, height, thumb) => thumb / 2 + (1 - pct / 100) * (height - thumb);
