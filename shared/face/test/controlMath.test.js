import { describe, expect, it } from 'vitest';
import { arcSpan, dragPosition, easeOutCubic, keyStep } from '../src/logic/knobMath.js';
import { choiceIndexFromValue, normalisedFromValue, valueFromNormalised, wrapIndex } from '../src/logic/paramMath.js';
import { fitScale, measuredSize } from '../src/resize.js';

describe('skewed relay maths', () => {
  const range = { start: 20, end: 20000, skew: 0.19885139 };
  it('maps values to positions through the skew and back', () => {
    for (const v of [20, 100, 1000, 20000]) expect(valueFromNormalised(normalisedFromValue(v, range), range)).toBeCloseTo(v, 6);
    expect(normalisedFromValue(1000, range)).toBeCloseTo(Math.pow(980 / 19980, 0.19885139), 9);
    expect(normalisedFromValue(5, range)).toBe(0);
    expect(normalisedFromValue(1e6, range)).toBe(1);
    expect(valueFromNormalised(2, range)).toBe(20000);
  });
  it('reads and wraps choice indices', () => {
    expect(choiceIndexFromValue(18 / 23, 24)).toBe(18);
    expect(choiceIndexFromValue(0.49, 3)).toBe(1);
    expect(wrapIndex(3, 3)).toBe(0);
    expect(wrapIndex(-1, 3)).toBe(2);
  });
});

describe('knob gestures', () => {
  it('takes 200 px for the full range and five times more with Shift', () => {
    expect(dragPosition(0, -200, false)).toBe(1);
    expect(dragPosition(0.5, 20, false)).toBeCloseTo(0.4, 12);
    expect(dragPosition(0.5, -20, true)).toBeCloseTo(0.52, 12);
    expect(dragPosition(0.9, -100, false)).toBe(1);
  });
  it('switches to fine travel mid-drag without a jump', () => {
    let p = 0.5;
    p = dragPosition(p, -10, false); // 0.55
    const before = p;
    p = dragPosition(p, -1, true); // Shift pressed: the next pixel moves 0.001
    expect(p - before).toBeCloseTo(0.001, 12);
    p = dragPosition(p, -10, false);
    expect(p).toBeCloseTo(0.601, 12);
  });
  it('steps with the arrow keys and draws arcs from the chosen end', () => {
    expect(keyStep(0.5, 1, false)).toBeCloseTo(0.51, 12);
    expect(keyStep(0.5, -1, true)).toBeCloseTo(0.498, 12);
    expect(keyStep(1, 1, false)).toBe(1);
    expect(arcSpan(0.75, 'centre')).toEqual([0, 67.5]);
    expect(arcSpan(0.25, 'centre')).toEqual([-67.5, 0]);
    expect(arcSpan(0.25, 'max')).toEqual([-67.5, 135]);
    expect(arcSpan(0, 'min')).toEqual([-135, -135]);
    expect(easeOutCubic(0.5)).toBeCloseTo(0.875, 12);
  });
});

describe('face sizing', () => {
  it('adds the margin, rounds up and fits the window uniformly', () => {
    expect(measuredSize(1191.2, 851)).toEqual({ width: 1200, height: 859 });
    expect(fitScale(600, 860, 1200, 860)).toBe(0.5);
    expect(fitScale(2400, 860, 1200, 860)).toBe(1);
  });
  it('takes a card read back through the scale at its layout size', () => {
    const scale = 519.4444580078125 / 374;
    expect(measuredSize((374 * scale) / scale + 1e-5, 568.00002)).toEqual({ width: 382, height: 576 });
  });
});
