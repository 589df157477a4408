// Pitch range knobs: the travel is fine near zero and in whole semitones beyond.
import { clamp } from './paramMath.js';

const kCoarseStep = 2 / 33;

export const semitonesFromPosition = (p) => -24 + 48 * clamp(p, 0, 1);
export const positionFromSemitones = (s) => clamp((s + 24) / 48, 0, 1);

export function snapSemitones(v) {
  const m = Math.min(Math.abs(v), 24);
  let s;
  if (m <= 2) s = Math.round(m * 100) / 100;
  else if (m >= 18) s = 24;
  else s = clamp(Math.floor(m + 0.5), 2, 12);
  return v < 0 ? -s : s;
}

export function semitonesFromTravel(t) {
  const b = 2 * clamp(t, 0, 1) - 1;
  const c = Math.abs(b);
  let d;
  if (c <= 1 / 3) d = Math.round(6 * c * 100) / 100;
  else {
    const k = Math.round((c - 1 / 3) / kCoarseStep);
    d = k > 10 ? 24 : clamp(k, 0, 10) + 2;
  }
  return b < 0 ? -d : d;
}

export function travelFromSemitones(v) {
  const s = snapSemitones(v);
  const e = Math.abs(s);
  let f;
  if (e <= 2) f = e / 6;
  else if (e >= 24) f = 1;
  else f = 1 / 3 + (e - 2) * kCoarseStep;
  return 0.5 + 0.5 * (s < 0 ? -f : f);
}

export function semitoneText(s) {
  const v = snapSemitones(s);
  if (Math.abs(v) < 0.005) return '0 st';
  const sign = v > 0 ? '+' : '-';
  const m = Math.abs(v);
  return `${sign}${m <= 2 ? m.toFixed(2).replace(/\.?0+$/, '') : m} st`;
}
