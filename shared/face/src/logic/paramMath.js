// Conversions between relay positions, plain values and choice indices.

export const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

export function normalisedFromValue(value, { start = 0, end = 1, skew = 1 } = {}) {
  if (end === start) return 0;
  const linear = clamp((value - start) / (end - start), 0, 1);
  return Math.pow(linear, skew);
}

export function valueFromNormalised(position, { start = 0, end = 1, skew = 1 } = {}) {
  const p = clamp(position, 0, 1);
  return start + (end - start) * Math.pow(p, 1 / skew);
}

export function choiceIndexFromValue(value, count) {
  if (count < 2) return 0;
  return Math.round(value * (count - 1));
}

export function wrapIndex(index, count) {
  if (count <= 0) return 0;
  return ((Math.round(index) % count) + count) % count;
}
