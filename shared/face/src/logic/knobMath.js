// Knob gestures: vertical drag over 200 px, Shift five times finer.
import { clamp } from './paramMath.js';

export const kDragPixels = 200;
export const kFineFactor = 0.2;
export const kSweepDegrees = 135;

export function dragPosition(position, deltaY, fine, pixels = kDragPixels) {
  const scale = fine ? kFineFactor : 1;
  return clamp(position - (deltaY / pixels) * scale, 0, 1);
}

export function keyStep(position, direction, fine) {
  return clamp(position + direction * (fine ? 0.002 : 0.01), 0, 1);
}

export function angleForPosition(position) {
  return -kSweepDegrees + 2 * kSweepDegrees * clamp(position, 0, 1);
}

// Arc end points of the drawn value: from the minimum, the centre or the maximum.
export function arcSpan(position, scaleFrom = 'min') {
  const a = angleForPosition(position);
  if (scaleFrom === 'centre' || scaleFrom === 'center') return a < 0 ? [a, 0] : [0, a];
  if (scaleFrom === 'max') return [a, kSweepDegrees];
  return [-kSweepDegrees, a];
}

export function easeOutCubic(t) {
  const u = 1 - clamp(t, 0, 1);
  return 1 - u * u * u;
}
