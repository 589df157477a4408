// The artifact displays' models and the compressor meter's history and columns.
import { describe, expect, it } from 'vitest';
import {
  ampModel, crushLevels, crushModel, crushSteps, driveTransfer, lofiBounds, lofiY, ringModel, rustModel,
} from '../src/logic/artifact.js';
import {
  HEAD_LAG_POINTS, MAX_POINTS, advanceHead, compColumns, createCompHistory, demoCompSource, gainReductionText, receiveCompPayload,
  thresholdY, toDb,
} from '../src/logic/compMeter.js';

// A seeded source, so the demo's hits are the same on every run.
function seeded(seed = 1) {
  let s = seed;
  return () => ((s = (s * 16807) % 2147483647) / 2147483647);
}

describe('CrushScope model', () => {
  it.each([[0, 150, 56], [1, 5, 2], [0.5, Math.round(Math.sqrt(750)), Math.round(Math.sqrt(112))]])(
    'rate and bits %f: %i steps, %i levels', (x, steps, levels) => {
      expect(crushSteps(x)).toBe(steps);
      expect(crushLevels(x)).toBe(levels);
      const model = crushModel({ bits: x, rate: x, jitter: 0 });
      expect(model.steps).toBe(steps);
      expect(model.points).toHaveLength(2 * steps + 1);
    });

  it('holds each step at its start boundary, quantised to the levels', () => {
    // Two levels: every step reads -1, 0 or 1.
    const { points } = crushModel({ bits: 1, rate: 1, jitter: 0 });
    const allowed = [lofiY(-1), lofiY(0), lofiY(1)];
    points.forEach(([, y]) => expect(allowed.some((a) => Math.abs(a - y) < 1e-9)).toBe(true));
    // Five equal steps: the second holds sin(2 pi 2 / 5) rounded to 1.
    expect(points[2][1]).toBeCloseTo(lofiY(1), 9);
    expect(points[2][0]).toBeCloseTo(lofiBounds.left + (lofiBounds.right - lofiBounds.left) / 5, 9);
    expect(points[points.length - 1]).toEqual([lofiBounds.right, lofiY(0)]);
  });

  it('keeps the steps filling the width whatever the jitter', () => {
    const { points } = crushModel({ bits: 0.3, rate: 0.6, jitter: 1 });
    const widths = [];
    for (let k = 0; k + 1 < points.length - 1; k += 2) widths.push(points[k + 1][0] - points[k][0]);
    expect(Math.max(...widths) / Math.min(...widths)).toBeGreaterThan(1.2);
    expect(points[points.length - 2][0]).toBeCloseTo(lofiBounds.right, 9);
  });
});

describe('AmpScope model', () => {
  it('drive 0 is the identity: the clean sine at full height', () => {
    for (const x of [-1, -0.3, 0, 0.25, 0.7]) expect(driveTransfer(0)(x)).toBe(x);
    const { points, clean, hold } = ampModel({ drive: 0, bit: 0 });
    expect(hold).toBeCloseTo(1, 12);
    expect(points).toHaveLength(161);
    points.forEach(([x, y], i) => {
      expect(x).toBeCloseTo(clean[i][0], 9);
      expect(y).toBeCloseTo(clean[i][1], 9);
    });
  });

  it('drive bends the curve asymmetrically and the bit control holds it in steps', () => {
    const shape = driveTransfer(1);
    expect(shape(0)).toBeCloseTo(0, 12);
    expect(shape(0.3)).not.toBeCloseTo(-shape(-0.3), 3);
    const crushed = ampModel({ drive: 0.5, bit: 1 });
    expect(crushed.hold).toBeCloseTo(32, 9);
    // Five steps of 32 samples, each a flat pair.
    expect(crushed.points).toHaveLength(10);
    expect(crushed.points[0][1]).toBe(crushed.points[1][1]);
  });
});

describe('RingScope and RustScope models', () => {
  it('octave mode drops the wobble and folds the program', () => {
    const wobble = ringModel({ freq: 0, tweak: 1, rect: 0, mode: 0 });
    const octave = ringModel({ freq: 0, tweak: 1, rect: 0, mode: 1 });
    expect(wobble.line).toHaveLength(321);
    // Folded at full tweak, the program is 2|p| - 1: at full height where p crosses zero.
    expect(wobble.envelope[0][1]).toBeCloseTo(lofiBounds.centre, 9);
    expect(octave.envelope[0][1]).toBeCloseTo(lofiY(1), 9);
    // Without the wobble the carrier's 5 cycles cross zero at every tenth of the width.
    expect(octave.line[32][1]).toBeCloseTo(lofiBounds.centre, 9);
    expect(wobble.line[32][1]).not.toBeCloseTo(lofiBounds.centre, 3);
  });

  it('full rectify leaves the carrier on one side of the program', () => {
    const { line, envelope } = ringModel({ freq: 0.5, tweak: 0, rect: 1, mode: 0 });
    line.forEach(([, y], k) => {
      const p = lofiBounds.centre - envelope[k][1];
      expect(Math.abs(lofiBounds.centre - y)).toBeLessThanOrEqual(Math.abs(p) + 1e-9);
    });
  });

  it('Contact clips under the bound and the left edge is untouched', () => {
    const contact = rustModel({ grind: 1, mode: 1 });
    expect(contact).toHaveLength(321);
    expect(contact[0][1]).toBeCloseTo(lofiBounds.centre, 9);
    // From x = 0.33 on, a = 1: nothing beyond 0.35 of the height.
    contact.slice(106).forEach(([, y]) => expect(Math.abs(y - lofiBounds.centre)).toBeLessThanOrEqual(0.35 * 26 + 1e-9));
  });
});

describe('compressor meter', () => {
  it.each([[-0.04, '0.0'], [0, '0.0'], [-3.46, '-3.5'], [-3.4, '-3.4'], [-20, '-20.0']])('gain %f reads "%s"', (db, text) => {
    expect(gainReductionText(db)).toBe(text);
  });

  it.each([[-20, 64, 31.5], [0, 64, 12.5], [-54, 64, 64.5], [-90, 64, 64.5], [10, 64, 12.5]])('threshold %f dB in %i px at %f', (thr, h, y) => {
    expect(thresholdY(thr, h)).toBe(y);
  });

  it('reads levels in dB down to a floor', () => {
    expect(toDb(1)).toBe(0);
    expect(toDb(0.1)).toBeCloseTo(-20, 12);
    expect(toDb(0)).toBe(-120);
    expect(toDb(1e-7)).toBe(-120);
  });

  it('takes complete triples and only the valid fields of a payload', () => {
    const h = createCompHistory();
    receiveCompPayload(h, { pts: [0.5, 0.4, -3, 0.2, 0.1], period: Number.NaN, thr: Infinity });
    expect(h.received).toBe(1);
    expect(h.lastGain).toBe(-3);
    expect(h.period).toBe(0.005);
    expect(h.thr).toBe(-27);
    receiveCompPayload(h, { pts: 'none', period: 221 / 44100, thr: -20 });
    expect(h.received).toBe(1);
    expect(h.period).toBeCloseTo(221 / 44100, 12);
    expect(h.thr).toBe(-20);
    receiveCompPayload(h, { pts: [], period: 0, thr: null });
    expect(h.period).toBeCloseTo(221 / 44100, 12);
    expect(h.thr).toBe(-20);
  });

  it('pulls the head to at most 24 points behind a burst', () => {
    const h = createCompHistory();
    receiveCompPayload(h, { pts: new Array(64 * 3).fill(0) });
    expect(advanceHead(h, 0.016)).toBe(64 - HEAD_LAG_POINTS);
    expect(advanceHead(h, 0.01)).toBeCloseTo(64 - HEAD_LAG_POINTS + 2, 9);
    // A long frame moves at most 0.1 s, and never past the newest point.
    expect(advanceHead(h, 5)).toBeCloseTo(62, 9);
    expect(advanceHead(h, 5)).toBe(64);
  });

  // 180 px at 5 ms per point: 3 s are 600 points, about 3.3 per column.
  it('gives each column the highest input and the deepest gain of its points', () => {
    const h = createCompHistory();
    const pts = [];
    for (let i = 0; i < 600; ++i) pts.push(i === 300 ? 0.9 : 0.1, 0, i === 301 ? -12 : -1);
    receiveCompPayload(h, { pts, period: 0.005 });
    h.head = 600;
    const columns = compColumns(h, 180);
    expect(columns).toHaveLength(180);
    expect(columns.every((c) => c.any)).toBe(true);
    // Column k ends at point 600 - floor((179 - k) * 10 / 3) and covers 4 points.
    const covering = (i) => columns.map((_, k) => k).filter((k) => {
      const end = 600 - Math.floor(((179 - k) * 10) / 3);
      return i >= end - 4 && i < end;
    });
    const loud = columns.map((c, k) => (c.input === Math.fround(0.9) ? k : -1)).filter((k) => k >= 0);
    const deep = columns.map((c, k) => (c.gain === -12 ? k : -1)).filter((k) => k >= 0);
    expect(loud).toEqual(covering(300));
    expect(deep).toEqual(covering(301));
    expect(loud.length).toBeGreaterThan(0);
    columns.forEach((c, k) => {
      if (!loud.includes(k)) expect(c.input).toBe(Math.fround(0.1));
      if (!deep.includes(k)) expect(c.gain).toBe(-1);
    });
  });

  it('leaves columns before the first point and beyond the kept history empty', () => {
    const h = createCompHistory();
    receiveCompPayload(h, { pts: [0.5, 0.5, -2, 0.5, 0.5, -2] });
    h.head = 2;
    const columns = compColumns(h, 180);
    expect(columns.filter((c) => c.any)).toHaveLength(1);
    expect(columns[179]).toEqual({ input: 0.5, gain: -2, any: true });

    const long = createCompHistory();
    receiveCompPayload(long, { pts: new Array((MAX_POINTS + 500) * 3).fill(0.25), period: 0.05 });
    long.head = long.received;
    // 0.05 s per point: 60 points fill the 3 s, all within the ring.
    expect(compColumns(long, 180).every((c) => c.any)).toBe(true);
  });

  it('runs the demo from its random source: four points every payload, a compressor on them', () => {
    const a = demoCompSource(seeded(7));
    const b = demoCompSource(seeded(7));
    let loudest = 0;
    let deepest = 0;
    for (let n = 0; n < 200; ++n) {
      const p = a();
      expect(p).toEqual(b());
      expect(p.pts).toHaveLength(12);
      expect(p.period).toBe(0.005);
      expect(p.thr).toBe(-27);
      for (let i = 0; i < 12; i += 3) {
        loudest = Math.max(loudest, p.pts[i]);
        deepest = Math.min(deepest, p.pts[i + 2]);
        expect(p.pts[i + 1]).toBeLessThanOrEqual(1);
        expect(p.pts[i + 2]).toBeLessThanOrEqual(0);
      }
    }
    expect(loudest).toBeGreaterThan(0.03);
    expect(loudest).toBeLessThan(0.45);
    expect(deepest).toBeLessThan(-1);
  });
});
