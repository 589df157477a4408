// The modulation displays' models and the pitch range knobs' travel.
import { describe, expect, it } from 'vitest';
import {
  bumpPath, chorusTraces, filterModel, filterX, freqHzFor01, hashNoise, kScope, lfoValue, phaserTraces, pitchSpan, pitchTrace,
  playheadX, tapeTraces, tremoloTrace, waveIconPoints, wavesFromChoices,
} from '../src/logic/modulation.js';
import { semitonesFromPosition, semitonesFromTravel, travelFromSemitones } from '../src/logic/pitchRange.js';

// The bump's peak: the x of its highest point.
const peakX = (points) => points.reduce((best, p) => (p[1] < best[1] ? p : best))[0];

describe('pitch range knobs', () => {
  it.each([[0.5, 0], [0.6, 1.2], [0.75, 5], [0.98, 12], [0.985, 24], [1, 24], [0.4, -1.2], [0.015, -24], [0, -24]])(
    'travel %f reads %f semitones', (travel, semitones) => {
      expect(semitonesFromTravel(travel)).toBeCloseTo(semitones, 9);
    });

  it('puts the default -12 of both relays at 1/33 of the travel', () => {
    expect(semitonesFromPosition(0.25)).toBe(-12);
    expect(travelFromSemitones(semitonesFromPosition(0.25))).toBeCloseTo(1 / 33, 12);
  });
});

describe('lfoValue', () => {
  // Shapes 0, 0.25, 0.5 and 1 are the exponential decay, the ramp, the triangle and the
  // hard rounded square.
  it.each([
    [0, 0, 1], [0, 0.47, -1 + 2 * Math.exp(-2.5)], [0, 0.97, (-1 + 2 * Math.exp(-5)) + (2 - 2 * Math.exp(-5)) * 0.5],
    [0.25, 0, 1], [0.25, 0.47, 0], [0.25, 0.94, -1],
    [0.5, 0, 1], [0.5, 0.25, 0], [0.5, 0.5, -1], [0.5, 0.75, 0],
    [1, 0, 1], [1, 0.25, 0], [1, 0.5, -1], [1, 0.1, Math.tanh(5.5 * Math.cos(0.2 * Math.PI)) / Math.tanh(5.5)],
  ])('shape %f at phase %f is %f', (shape, x, value) => {
    expect(lfoValue(x, shape)).toBeCloseTo(value, 9);
    expect(lfoValue(x + 3, shape)).toBeCloseTo(value, 9);
  });

  it('clamps the shape and stays within -1..1 between the anchors', () => {
    expect(lfoValue(0.3, -2)).toBe(lfoValue(0.3, 0));
    expect(lfoValue(0.3, 7)).toBe(lfoValue(0.3, 1));
    for (let s = 0; s <= 1; s += 0.05) for (let x = 0; x < 1; x += 0.01) expect(Math.abs(lfoValue(x, s))).toBeLessThanOrEqual(1 + 1e-9);
  });

  it('draws the wave icon from 33 points of the same wave', () => {
    const points = waveIconPoints(0.5, 20);
    expect(points).toHaveLength(33);
    expect(points[0]).toEqual([0, 10 - 0.34 * 20]);
    expect(points[16][1]).toBeCloseTo(10 + 0.34 * 20, 9);
  });
});

describe('scopes', () => {
  it('hashes noise into -1..1, the same for the same sample and seed', () => {
    expect(hashNoise(3, 1)).toBe(hashNoise(3, 1));
    expect(hashNoise(3, 1)).not.toBe(hashNoise(3, 2));
    for (let j = 0; j < 200; ++j) expect(Math.abs(hashNoise(j, 1))).toBeLessThanOrEqual(1);
  });

  it('draws 121 samples from x 10 to 130 inside the trace area', () => {
    const knobs = { sat: 1, flutter: 1, wear: 1, noise: 1, stereo: true, amount: 1, shape: 0.3, rate: 1, attack: 0.5, depth: 1, phase: 1 };
    const traces = [tapeTraces(knobs).main, tapeTraces(knobs).second, tremoloTrace(knobs), chorusTraces(knobs).left, ...phaserTraces(knobs).right];
    for (const t of traces) {
      expect(t).toHaveLength(121);
      expect(t[0][0]).toBe(10);
      expect(t[120][0]).toBe(130);
      for (const [, y] of t) {
        expect(y).toBeGreaterThanOrEqual(kScope.top - 1e-9);
        expect(y).toBeLessThanOrEqual(kScope.bottom + 1e-9);
      }
    }
    expect(tapeTraces({ ...knobs, stereo: false }).second).toBeNull();
  });

  it('rests the tremolo at the centre with no amount and rises through its attack', () => {
    expect(tremoloTrace({ amount: 0, shape: 0.5, rate: 0.5, attack: 0 }).every(([, y]) => y === 31.5)).toBe(true);
    const t = tremoloTrace({ amount: 1, shape: 0.5, rate: 0, attack: 1 });
    // The triangle starts at +1, but the envelope starts at 0.
    expect(t[0][1]).toBe(31.5);
  });

  it('offsets the right chorus trace by a third of a cycle at full phase', () => {
    const { left, right } = chorusTraces({ rate: 0, depth: 1, phase: 1 });
    expect(right[0][1]).toBeCloseTo(31.5 + 24.5 * Math.sin(2 * Math.PI * 0.33), 9);
    expect(left[0][1]).toBe(31.5);
  });
});

describe('filter display', () => {
  it('maps the Freq knob to the engine centre frequency', () => {
    expect(freqHzFor01(0)).toBe(200);
    expect(freqHzFor01(1)).toBe(1600);
    expect(freqHzFor01(0.487)).toBeCloseTo(644, 0);
  });

  it('puts the left sweep bump at 5 times the base for modL 1 and hides the band at range 0', () => {
    const m = filterModel({ freq: 0, q: 0.5, range: 0, modL: 1, modR: 0 });
    expect(m.base).toBe(200);
    expect(m.left).toBeCloseTo(1000, 9);
    expect(m.right).toBe(200);
    expect(m.band).toBeNull();
    // Within half a step of the 101 points.
    expect(Math.abs(peakX(m.bumps.left) - filterX(1000))).toBeLessThan(308 / 200);
    const wide = filterModel({ freq: 1, q: 0, range: 1 });
    expect(wide.band[0]).toBeCloseTo(320, 9);
    expect(wide.band[1]).toBeCloseTo(8000, 9);
  });

  it('draws a bump of 101 points with its resonance as peak and width', () => {
    const flat = bumpPath(1000, 0);
    const sharp = bumpPath(1000, 1);
    expect(flat).toHaveLength(101);
    expect(Math.min(...sharp.map((p) => p[1]))).toBeLessThan(Math.min(...flat.map((p) => p[1])));
  });
});

describe('pitch display', () => {
  it('spans -20..-4 for a linked -12 range with its one octave line, and the trace is flat', () => {
    const span = pitchSpan(-12, -12);
    expect([span.bottom, span.top]).toEqual([-20, -4]);
    expect(span.grid).toEqual([-12]);
    expect(span.y(-20)).toBe(56);
    expect(span.y(-4)).toBe(7);
    const trace = pitchTrace({ points: [0, 0.5, 1, 0.25], stepped: false }, -12, -12);
    expect(new Set(trace.map((p) => p[1])).size).toBe(1);
    expect(trace.map((p) => p[0])).toEqual([25, 55, 85, 115]);
  });

  it('holds whole semitones from low on a stepped wave, as flat segments', () => {
    const trace = pitchTrace({ points: [0, 0.49, 0.51, 1], stepped: true }, 0, 2, (s) => s);
    expect(trace.map((p) => p[1])).toEqual([0, 0, 1, 1, 1, 1, 2, 2]);
    expect(trace.map((p) => p[0])).toEqual([10, 40, 40, 70, 70, 100, 100, 130]);
    expect(pitchTrace({ points: [] }, 0, 2)).toEqual([]);
  });

  it('places the playhead by the phase within its cycle', () => {
    expect(playheadX(0.25)).toBe(40);
    expect(playheadX(1.25)).toBe(40);
    expect(playheadX(undefined)).toBe(10);
  });

  it('builds the waves from the choice names when the editor sends none', () => {
    const { waves, categories } = wavesFromChoices(['Basic - Sine', 'Basic - Square', 'Glide - Rise & Hold', 'Plain']);
    expect(waves.map((w) => w.name)).toEqual(['Sine', 'Square', 'Rise & Hold', 'Plain']);
    expect(categories).toEqual(['Basic', 'Glide', '']);
  });
});
