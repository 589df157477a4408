// Drawn responses of the header equaliser: second-order sections at 48 kHz.
export const kEqTypes = ['Low Cut 48', 'Low Cut 12', 'Low Shelf', 'Bell', 'Notch', 'High Shelf', 'High Cut 12', 'High Cut 48'];
export const kGainTypes = new Set([2, 3, 5]);
export const kCutTypes = new Set([0, 1, 6, 7]);
export const kButterworthQ = [0.50979558, 0.60134489, 0.89997622, 2.56291545];
export const kEqDefaults = [
  { on: false, type: 0, freq: 40 }, { on: true, type: 2, freq: 100 }, { on: true, type: 3, freq: 250 },
  { on: true, type: 3, freq: 600 }, { on: true, type: 3, freq: 1500 }, { on: true, type: 3, freq: 3500 },
  { on: true, type: 5, freq: 8000 }, { on: false, type: 7, freq: 16000 },
];
export const kSimpleBands = [
  { type: 2, freq: 250, q: 0.71, caption: 'Low', detail: '250 Hz', id: 'eq.low' },
  { type: 3, freq: 790, q: 0.5, caption: 'Mid', detail: '790 Hz', id: 'eq.mid' },
  { type: 5, freq: 2500, q: 0.71, caption: 'High', detail: '2.5 kHz', id: 'eq.high' },
];
const kRate = 48000;

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

function section(kind, f, q, gainDb) {
  const A = Math.pow(10, gainDb / 40);
  const w = (2 * Math.PI * f) / kRate;
  const cw = Math.cos(w); const sw = Math.sin(w);
  const alpha = sw / (2 * q);
  let b0; let b1; let b2; let a0; let a1; let a2;
  switch (kind) {
    case 'hp': b0 = (1 + cw) / 2; b1 = -(1 + cw); b2 = b0; a0 = 1 + alpha; a1 = -2 * cw; a2 = 1 - alpha; break;
    case 'lp': b0 = (1 - cw) / 2; b1 = 1 - cw; b2 = b0; a0 = 1 + alpha; a1 = -2 * cw; a2 = 1 - alpha; break;
    case 'notch': b0 = 1; b1 = -2 * cw; b2 = 1; a0 = 1 + alpha; a1 = -2 * cw; a2 = 1 - alpha; break;
    case 'bell': b0 = 1 + alpha * A; b1 = -2 * cw; b2 = 1 - alpha * A; a0 = 1 + alpha / A; a1 = -2 * cw; a2 = 1 - alpha / A; break;
    case 'lowshelf': {
      const s = 2 * Math.sqrt(A) * alpha;
      b0 = A * (A + 1 - (A - 1) * cw + s); b1 = 2 * A * (A - 1 - (A + 1) * cw); b2 = A * (A + 1 - (A - 1) * cw - s);
      a0 = A + 1 + (A - 1) * cw + s; a1 = -2 * (A - 1 + (A + 1) * cw); a2 = A + 1 + (A - 1) * cw - s; break;
    }
    default: {
      const s = 2 * Math.sqrt(A) * alpha;
      b0 = A * (A + 1 + (A - 1) * cw + s); b1 = -2 * A * (A - 1 + (A + 1) * cw); b2 = A * (A + 1 + (A - 1) * cw - s);
      a0 = A + 1 - (A - 1) * cw + s; a1 = 2 * (A - 1 - (A + 1) * cw); a2 = A + 1 - (A - 1) * cw - s;
    }
  }
  return [b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0];
}

export function sections(type, freq, q, gain) {
  const f = clamp(freq, 10, 21600);
  const qq = clamp(q, 0.1, kCutTypes.has(type) ? 6 : 18);
  switch (type) {
    case 0: return kButterworthQ.map((b, i) => section('hp', f, i === 3 ? b * (qq / 0.70710678) : b, 0));
    case 1: return [section('hp', f, qq, 0)];
    case 2: return [section('lowshelf', f, qq, gain)];
    case 3: return [section('bell', f, qq, gain)];
    case 4: return [section('notch', f, qq, 0)];
    case 5: return [section('highshelf', f, qq, gain)];
    case 6: return [section('lp', f, qq, 0)];
    default: return kButterworthQ.map((b, i) => section('lp', f, i === 3 ? b * (qq / 0.70710678) : b, 0));
  }
}

export function magnitudeDb(secs, f) {
  const w = (2 * Math.PI * f) / kRate;
  let db = 0;
  for (const [b0, b1, b2, a1, a2] of secs) {
    const c1 = Math.cos(w); const s1 = Math.sin(w); const c2 = Math.cos(2 * w); const s2 = Math.sin(2 * w);
    const nr = b0 + b1 * c1 + b2 * c2; const ni = -(b1 * s1 + b2 * s2);
    const dr = 1 + a1 * c1 + a2 * c2; const di = -(a1 * s1 + a2 * s2);
    db += 10 * Math.log10(Math.max(1e-30, (nr * nr + ni * ni) / (dr * dr + di * di)));
  }
  return db;
}

export const kGraphFreqs = Array.from({ length: 320 }, (_, i) => 20 * Math.pow(1000, i / 319));

export function response(band) {
  const secs = sections(band.type, band.freq, band.q, band.gain);
  return kGraphFreqs.map((f) => magnitudeDb(secs, f));
}

export function bandActive(band) {
  return !!band.on && (!kGainTypes.has(band.type) || Math.abs(band.gain) > 0.01);
}

export function dotDb(band) {
  if (kGainTypes.has(band.type)) return band.gain;
  if (kCutTypes.has(band.type)) return 20 * Math.log10(Math.min(band.q, 6));
  return 0;
}

export function eqEngaged({ on, mode, simpleGains, bands }) {
  if (!on) return false;
  if (mode === 0) return simpleGains.some((g) => Math.abs(g) > 0.01);
  return bands.some(bandActive);
}

export const xForFreq = (f, width) => (width * Math.log(f / 20)) / Math.log(1000);
export const freqForX = (x, width) => 20 * Math.pow(1000, x / width);
export const yForDb = (db, height, range = 18) => height / 2 - (db / range) * (height / 2);
export const dbForY = (y, height, range = 18) => ((height / 2 - y) / (height / 2)) * range;
