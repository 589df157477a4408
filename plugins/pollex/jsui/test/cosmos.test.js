// The cosmos's spawning, with a fixed random source.
import { describe, expect, it } from 'vitest';
import { createCosmos, demoGrain, kMaxParticles, kMaxRings, octaveSpacing, stepCosmos, takeCosmosEvent } from '../src/logic/cosmos.js';

const dims = { width: 260, height: 486, feedback: 0 };
const at = (value) => () => value;

describe('cosmos spawning', () => {
  it('spawns nothing below the quiet level', () => {
    const s = createCosmos();
    expect(takeCosmosEvent(s, { level: 0.001, grains: [[1, 0, 1, 0.1, 0, 0]] }, { ...dims, random: at(0.5) })).toBe(true);
    expect(s.particles).toHaveLength(0);
  });

  it('places a grain one octave spacing above the centre, within its jitter', () => {
    const J = octaveSpacing(dims.height);
    for (const r of [0, 0.5, 0.999]) {
      const s = createCosmos();
      takeCosmosEvent(s, JSON.stringify({ level: 0.5, grains: [[1, 0, 1, 0.1, 0, 0]] }), { ...dims, random: at(r) });
      expect(s.particles).toHaveLength(1);
      const [p] = s.particles;
      expect(Math.abs(p.x - dims.width / 2)).toBeLessThanOrEqual(4);
      expect(Math.abs(p.y - (dims.height / 2 - J))).toBeLessThanOrEqual(30);
      expect(s.rings).toHaveLength(1);
    }
    const s = createCosmos();
    takeCosmosEvent(s, { level: 0.5, grains: [[1, 0, 1, 0.1, 0, 0]] }, { ...dims, random: at(0.5) });
    expect(s.particles[0].y).toBeCloseTo(dims.height / 2 - J, 9);
    expect(s.particles[0].brightness).toBeCloseTo(0.8, 9);
  });

  it('takes defaults for missing values and ignores what is not an object', () => {
    const s = createCosmos();
    takeCosmosEvent(s, { level: 0.5, grains: [[]] }, { ...dims, random: at(0.5) });
    expect(s.particles[0]).toMatchObject({ x: 130, y: 243, hold: expect.closeTo(0.35 * 0.15, 9) });
    for (const bad of ['[1]', 'x', 5, null, [1, 2]]) expect(takeCosmosEvent(s, bad, dims)).toBe(false);
    takeCosmosEvent(s, { level: 'loud', grains: [[0]] }, dims);
    expect(s.level).toBe(0);
    expect(s.particles).toHaveLength(1);
  });

  it('keeps at most 320 particles and 20 rings, the oldest going first', () => {
    const s = createCosmos();
    const grains = Array.from({ length: 48 }, (_, i) => [0, i / 48, 1, 0.1, 0, 0]);
    for (let k = 0; k < 8; ++k) takeCosmosEvent(s, { level: 0.5, grains }, { ...dims, random: at(0.5), t: k });
    expect(s.particles).toHaveLength(kMaxParticles);
    expect(s.rings).toHaveLength(kMaxRings);
    expect(s.particles[0].born).toBe(1);
  });

  it('spawns nothing from a stale page, and a frame gap clears what lives', () => {
    const s = createCosmos();
    takeCosmosEvent(s, { level: 0.5, grains: [[0]] }, { ...dims, fresh: false });
    expect(s.particles).toHaveLength(0);
    stepCosmos(s, 10, {});
    takeCosmosEvent(s, { level: 0.5, grains: [[0]] }, { ...dims, t: 10 });
    expect(stepCosmos(s, 10.016, {})).toBe(true);
    expect(s.particles).toHaveLength(1);
    stepCosmos(s, 10.4, {});
    expect(s.particles).toHaveLength(0);
  });

  it('draws demonstration grains from the settings', () => {
    expect(demoGrain({ stereo: 0, size: 0, scatter: 0 }, at(0)).map((v) => v + 0)).toEqual([0, 0, 0.4, 0.02, 0, 0]);
    const high = demoGrain({ stereo: 1, size: 1, scatter: 1 }, at(0.99));
    expect(high[0]).toBe(1.58);
    expect(high[1]).toBeCloseTo(0.98, 9);
    expect(high[3]).toBeCloseTo(0.02 * 50 * (1 + 0.4 * 0.98), 9);
  });
});
