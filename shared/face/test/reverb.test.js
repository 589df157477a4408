// The reverb decay display's models and the page's fit in the window.
import { describe, expect, it } from 'vitest';
import {
  CUT_RANGE, DECAY_RANGE, SPACE_DAMP, dampAt, dampLine, kReverbScope, rangePosition, rangeValue, reverbDisplay, shelf, shimmerModel,
  simpleModel, springModel, studioModel, tailTime, tailWave,
} from '../src/logic/reverb.js';
import { fitTransform } from '../src/resize.js';

const studio = (over = {}) => ({ decay: 0.5, size: 0.5, predelay: 0, damping: 0, locut: 0, hicut: 1, ...over });
const shimmer = (over = {}) => ({ decay: 0.5, damping: 0, locut: 0, hicut: 1, octave: 2, ...over });
// Steps whose time lies at or after t.
const stepsFrom = (t) => Array.from({ length: 151 }, (_, l) => l).filter((l) => tailTime(l) >= t);

describe('ranges and helpers', () => {
  it('puts the centre of a skewed range at half travel and inverts it', () => {
    expect(rangeValue(CUT_RANGE.lo, 0.5)).toBeCloseTo(180, 9);
    expect(rangeValue(CUT_RANGE.hi, 0.5)).toBeCloseTo(6000, 9);
    expect(rangeValue(DECAY_RANGE.spring, 1)).toBeCloseTo(5, 12);
    expect(rangeValue(DECAY_RANGE.shimmer, 0.25)).toBe(5.5);
    expect(rangePosition(DECAY_RANGE.studio, rangeValue(DECAY_RANGE.studio, 0.3))).toBeCloseTo(0.3, 12);
    // Not a number: the bottom of the range.
    expect(rangeValue(CUT_RANGE.hi, NaN)).toBe(1000);
    expect(rangeValue(CUT_RANGE.hi, 7)).toBeCloseTo(20000, 9);
  });

  it('steps the shelf from half the corner to twice it', () => {
    expect(shelf(100, 200)).toBe(0);
    expect(shelf(200, 200)).toBeCloseTo(0.5, 12);
    expect(shelf(400, 200)).toBe(1);
    expect(shelf(50, 200)).toBe(0);
  });

  it('reads the damping tables at their points and between them', () => {
    expect(dampAt(SPACE_DAMP[0], 0.5, 0)).toBe(9.6);
    expect(dampAt(SPACE_DAMP[2], 8, 1)).toBeCloseTo(267.3, 9);
    expect(dampAt(SPACE_DAMP[1], 2, 0.75)).toBeCloseTo(30.3, 9);
    expect(dampAt(SPACE_DAMP[0], Math.sqrt(0.5), 0.125)).toBeCloseTo((9.6 + 11 + 1 + 1) / 4, 9);
    // Beyond the table: its edges.
    expect(dampAt(SPACE_DAMP[0], 0.1, -1)).toBe(9.6);
    expect(dampAt(SPACE_DAMP[0], 30, 3)).toBeCloseTo(26, 9);
  });

  it('spans the time axis from 0 to 10 s', () => {
    expect(tailTime(0)).toBe(0);
    expect(tailTime(150)).toBeCloseTo(10, 12);
  });
});

describe('engine models', () => {
  it.each([[0, 0.46, 0.0493], [1, 0.78, 0.0594]])('spring at tension %f: chirp coefficient %f, bounce %f s', (tension, g, bounce) => {
    const m = springModel({ decay: 0.5, tension, locut: 0, hicut: 1 });
    expect(m.coefficient).toBeCloseTo(g, 12);
    expect(m.bounce).toBeCloseTo(bounce, 4);
    expect(m.start).toBe(0);
  });

  it('makes each spring bounce dip shallower than the one before', () => {
    const m = springModel({ decay: 1, tension: 0.5, locut: 0, hicut: 1 });
    const wave = tailWave(m);
    // The envelope over its plain decay at each bounce's middle, where the dip is deepest.
    const depth = (k) => {
      const t = (k + 0.5) * m.bounce;
      const l = stepsFrom(t)[0];
      return 1 - wave[l].envelope / (1 - tailTime(l) / m.t60(1000));
    };
    const dips = [0, 2, 5].map(depth);
    expect(dips[0]).toBeGreaterThan(dips[1]);
    expect(dips[1]).toBeGreaterThan(dips[2]);
    expect(dips[2]).toBeGreaterThan(0);
  });

  it('starts the studio tail after the pre-delay and the early reflections', () => {
    const m = studioModel(studio({ predelay: 1, size: 1 }));
    expect(m.start).toBeCloseTo(0.08655, 12);
    const { points } = reverbDisplay('studio', studio({ predelay: 1, size: 1 }));
    const first = stepsFrom(m.start)[0];
    expect(first).toBeGreaterThan(10);
    points.slice(0, first).forEach(([, y]) => expect(y).toBe(kReverbScope.centre));
    expect(points[first + 1][1]).not.toBe(kReverbScope.centre);
  });

  it.each([[2, 1], [0, -1], [1, 0]])('shimmer at octave index %i glides the carrier by 2^(%i x 1.05) after three trips', (octave, shift) => {
    const m = shimmerModel(shimmer({ octave }));
    expect(m.glide.shift).toBe(shift);
    const wave = tailWave(m);
    const later = stepsFrom(3 * m.glide.trip);
    expect(later.length).toBeGreaterThan(0);
    for (const l of later) expect(wave[l].step / wave[0].step).toBeCloseTo(2 ** (shift * 1.05), 9);
  });

  it.each([[0, 0.865], [1, 4.916]])('takes Simple at amount %f to zero after %f s of tail', (amount, seconds) => {
    const m = simpleModel({ amount });
    expect(m.t60(1000)).toBeCloseTo(seconds, 3);
    const wave = tailWave(m);
    for (const l of stepsFrom(m.start + m.t60(1000) + 1e-9)) expect(wave[l].envelope).toBe(0);
    expect(wave[stepsFrom(m.start + 0.5 * m.t60(1000))[0]].envelope).toBeGreaterThan(0.3);
  });
});

describe('damping line and cuts', () => {
  it('grows with damping along the tail, and is never drawn for Spring and Simple', () => {
    const undamped = studioModel(studio());
    expect(dampLine(undamped, undamped).every((v) => v === 0)).toBe(true);
    const line = dampLine(studioModel(studio({ damping: 0.75 })), undamped);
    expect(line[0]).toBe(0);
    line.slice(1).forEach((v, l) => expect(v).toBeGreaterThanOrEqual(line[l]));
    expect(line.some((v) => v > 0.2 && v < 0.8)).toBe(true);
    expect(Math.max(...dampLine(shimmerModel(shimmer({ damping: 1 })), shimmerModel(shimmer())))).toBeGreaterThan(0);
    const spring = springModel({ decay: 1, tension: 0.5, locut: 0, hicut: 1 });
    expect(dampLine(spring, spring).every((v) => v === 0)).toBe(true);
    const simple = simpleModel({ amount: 1 });
    expect(dampLine(simple, simple).every((v) => v === 0)).toBe(true);
  });

  it('shrinks the upper half with the high cut and the lower half with the low cut', () => {
    const extent = (key, values) => {
      const ys = reverbDisplay(key, values).points.map(([, y]) => y);
      return { top: kReverbScope.centre - Math.min(...ys), bottom: Math.max(...ys) - kReverbScope.centre };
    };
    const open = extent('studio', studio({ decay: 1 }));
    const dark = extent('studio', studio({ decay: 1, hicut: 0 }));
    const thin = extent('studio', studio({ decay: 1, locut: 1 }));
    expect(dark.top).toBeLessThan(open.top - 5);
    expect(dark.bottom).toBeCloseTo(open.bottom, 9);
    expect(thin.bottom).toBeLessThan(open.bottom - 5);
    expect(thin.top).toBeCloseTo(open.top, 9);
  });

  it('draws 151 points across the view and closes the band on the centre line', () => {
    for (const [key, values] of [['spring', { decay: 0.5, tension: 0.5, locut: 0.5, hicut: 0.5 }], ['space', shimmer()], ['studio', studio()], ['simple', { amount: 0.4 }]]) {
      const { points, trace, band } = reverbDisplay(key, values);
      expect(points).toHaveLength(151);
      expect(points[0][0]).toBe(8);
      expect(points[150][0]).toBeCloseTo(132, 12);
      expect(trace.startsWith('M8.00 ')).toBe(true);
      expect(band.endsWith('L132.00 31.50 L8.00 31.50 Z')).toBe(true);
      expect(points.some(([, y]) => Math.abs(y - 31.5) > 5)).toBe(true);
    }
  });
});

describe('page fit', () => {
  it('scales a 206 x 624 design by 2 and centres it in a wider window', () => {
    expect(fitTransform(412, 1248, 206, 624)).toEqual({ scale: 2, left: 0 });
    expect(fitTransform(300, 624, 206, 624)).toEqual({ scale: 1, left: 47 });
  });
});
