// The band-split strip: a log axis from 40 Hz to 12 kHz with two splits.
import { clamp } from './paramMath.js';

export const kAxisLowHz = 40;
export const kAxisHighHz = 12000;
export const kMinRatio = 1.5;
export const kMinBandPixels = 16;
export const kDefaultSplits = { lo: 250, hi: 2500 };
const kAxisSpan = Math.log(kAxisHighHz / kAxisLowHz);

export const xForHz = (hz, width) => (width * Math.log(hz / kAxisLowHz)) / kAxisSpan;
export const hzForX = (x, width) => kAxisLowHz * Math.exp((x / width) * kAxisSpan);

export function displaySplits(lo, hi) {
  const low = clamp(lo, kAxisLowHz, kAxisHighHz / kMinRatio);
  const high = clamp(hi, low * kMinRatio, kAxisHighHz);
  return { lo: low, hi: high };
}

export function minGapPixels(width) {
  return Math.max((width * Math.log(kMinRatio)) / kAxisSpan, kMinBandPixels);
}

// Where a dragged split may go, in pixels, given the other split.
export function limitSplitX(which, x, otherX, width) {
  const g = minGapPixels(width);
  if (which === 'lo') return clamp(x, g / 2, Math.max(g / 2, otherX - g));
  return clamp(x, Math.min(width - g / 2, otherX + g), width - g / 2);
}

export function splitReading(hz) {
  if (hz < 1000) return `${Math.round(hz)} Hz`;
  const tenths = Math.round(hz / 100);
  return tenths % 10 === 0 ? `${tenths / 10} kHz` : `${(tenths / 10).toFixed(1)} kHz`;
}

export function stepSplit(hz, direction, octave) {
  return hz * Math.pow(2, direction * (octave ? 1 : 1 / 12));
}

export const kBandNames = ['Low band', 'Mid band', 'High band'];
export const kBandTabs = ['Low', 'Mid', 'Hi'];
export const kBandLetters = ['L', 'M', 'H'];

export const bandTabLabel = (band, width) => (width < 34 ? kBandLetters[band] : kBandTabs[band]);
export const bandTooltip = (band, mix) => `${kBandNames[band]}: ${Math.round(mix * 100)}% through the effect`;
export const bandReading = (band, mix) => `${kBandTabs[band]} ${Math.round(mix * 100)}%`;

// A click on a tab mutes the band or brings back the mix it had.
export function toggleBandMute(mix, remembered) {
  if (mix > 0) return { mix: 0, remembered: mix };
  return { mix: remembered > 0 ? remembered : 1, remembered: undefined };
}

export function dragMix(mix, deltaY, fine) {
  return clamp(mix - (deltaY / 150) * (fine ? 0.2 : 1), 0, 1);
}

// Pixels a split moves per pointer pixel: slowed three times in the strip.
export const splitDragScale = (inDialog, fine) => (inDialog ? 1 : 1 / 3) * (fine ? 0.2 : 1);
