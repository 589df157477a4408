// The page draws what the engine plays: lane positions and lifted lanes against a table the
// engine wrote (tests/seq/fixtures/step-parity.json).
import fs from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { kLanes, laneIndex, liftedPattern } from '../src/logic/lanes.js';

const table = JSON.parse(fs.readFileSync(path.resolve(__dirname, '../../../../tests/seq/fixtures/step-parity.json'), 'utf8'));

describe('parity with the engine', () => {
  it('lane positions for every direction, large and negative counters included', () => {
    const wrong = table.laneIndex.filter((c) => laneIndex(c.length, BigInt(c.step), c.direction) !== c.index);
    expect(wrong).toEqual([]);
    expect(table.laneIndex.some((c) => BigInt(c.step) > 2n ** 53n)).toBe(true);
    expect(new Set(table.laneIndex.map((c) => c.direction))).toEqual(new Set([0, 1, 2, 3]));
  });

  it.each(table.lift.map((c, i) => [i, c]))('lifted pattern %i in single precision', (_, c) => {
    const pattern = { ...c.pattern, on: c.pattern.on.map(Boolean) };
    const got = liftedPattern(pattern, c.toneCount);
    kLanes.forEach((info, lane) => {
      const key = lane === 0 ? 'degree' : info.key;
      const want = c.lifted[key].map((v) => Math.fround(v));
      expect(got[key].map((v) => Math.fround(v)), `${key}`).toEqual(want);
    });
  });
});
