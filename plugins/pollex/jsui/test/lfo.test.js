// The LFO shape on the page: evaluation against the processor's table, edits and their limits,
// presets and the edit history.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import {
  addPoint, breakpointJson, commitShape, diceShape, dragBounds, freshHistory, kHistoryDepth, kMaxBreakpoints, lfoValueAt, movePoint,
  parseBreakpoints, phaseEvent, phaseNow, presetShape, redoShape, removePoint, undoShape,
} from '../src/logic/lfo.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const { cases } = JSON.parse(fs.readFileSync(path.join(here, '../../../../tests/pollex/lfo-cases.json'), 'utf8'));

describe('LFO evaluation', () => {
  it.each(cases.map((c) => [c.name, c]))('%s', (name, c) => {
    for (const [phase, value] of c.samples) expect(lfoValueAt(c.points, phase)).toBeCloseTo(value, 5);
  });
});

const xs = (points) => points.map((p) => p.x);

describe('shape edits', () => {
  it('adds up to 64 points and keeps the last two', () => {
    let points = presetShape('Triangle');
    for (let i = points.length; i < kMaxBreakpoints; ++i) points = addPoint(points, i / 70, 0);
    expect(points).toHaveLength(64);
    expect(addPoint(points, 0.5, 0.5)).toBe(points);

    const two = presetShape('Saw');
    expect(removePoint(two, two[0].id)).toBe(two);
    const three = addPoint(two, 0.5, 2);
    expect(three[2]).toMatchObject({ x: 0.5, y: 1, curve: 0, hold: false });
    expect(xs(removePoint(three, three[2].id))).toEqual([0, 0.94]);
  });

  it('moves a point no nearer than 0.012 to its neighbours, the ends across the wrap', () => {
    const points = presetShape('Sine');
    const [, quarter] = points;
    const b = dragBounds(points, quarter.id);
    expect(movePoint(points, quarter.id, b, 0.9, 3)[1]).toMatchObject({ x: 0.5 - 0.012, y: 1 });
    expect(movePoint(points, quarter.id, b, -0.3, -3)[1]).toMatchObject({ x: 0.012, y: -1 });
    // The first point may pass left of 0 up to the last point's wrap neighbour, taken modulo 1.
    const first = points[0];
    const moved = movePoint(points, first.id, dragBounds(points, first.id), -0.5, 0)[0].x;
    expect(moved).toBeCloseTo(0.75 + 0.012, 9);
  });

  it('reads the page\'s own JSON back and refuses what is not a shape', () => {
    const points = presetShape('Square');
    const back = parseBreakpoints(breakpointJson(points));
    expect(back.map(({ x, y, curve, hold }) => [x, y, curve, hold])).toEqual([[0, 1, 0, true], [0.5, -1, 0, true]]);
    expect(parseBreakpoints({ points: [{ x: 'a', y: null }, 7] }).map(({ x, y, curve, hold }) => [x, y, curve, hold]))
      .toEqual([[0, 0, 0, false], [0, 0, 0, false]]);
    for (const bad of ['', 'not json', '{"points":[]}', '[1,2]', '{"version":1}', 42, null]) expect(parseBreakpoints(bad)).toBeNull();
  });

  it('gives one Random shape per millisecond, eight held points', () => {
    const a = presetShape('Random', 1234567);
    const b = presetShape('Random', 1234567);
    expect(a.map((p) => p.y)).toEqual(b.map((p) => p.y));
    expect(xs(a)).toEqual([0, 1, 2, 3, 4, 5, 6, 7].map((i) => i / 8));
    expect(a.every((p) => p.hold && p.y >= -1 && p.y <= 1)).toBe(true);
    expect(presetShape('Random', 1234568).map((p) => p.y)).not.toEqual(a.map((p) => p.y));
    // A time whose low 16 bits are 0 seeds with 1.
    expect(presetShape('Random', 65536).map((p) => p.y)).toEqual(presetShape('Random', 1).map((p) => p.y));
  });

  it('dices 2 to 10 rising points within the cycle', () => {
    const low = diceShape(() => 0);
    expect(low).toHaveLength(2);
    expect(xs(low)).toEqual([0, expect.closeTo(0.03 + 0.5 * 0.94, 9)]);
    const seq = [0.999, ...Array(40).fill(0.5)];
    const high = diceShape(() => seq.shift());
    expect(high).toHaveLength(10);
    expect(high.every((p, i) => i === 0 || p.x > high[i - 1].x)).toBe(true);
    expect(high[9].x).toBeLessThan(1);
  });
});

describe('edit history', () => {
  it('sends every commit but steps only on a change; undo and redo send what they restore', () => {
    let h = freshHistory(presetShape('Sine'));
    const saw = presetShape('Saw');
    let r = commitShape(h, saw);
    expect(r.send).toBe(breakpointJson(saw));
    h = r.history;
    r = commitShape(h, saw.map((p) => ({ ...p })));
    expect(r.send).toBe(breakpointJson(saw));
    expect(r.history.past).toHaveLength(1);
    h = r.history;
    const u = undoShape(h);
    expect(JSON.parse(u.send).points.length).toBe(4);
    const again = redoShape(u.history);
    expect(again.send).toBe(breakpointJson(saw));
    expect(redoShape(again.history)).toBeNull();
    expect(undoShape(freshHistory(saw))).toBeNull();
    // A new edit after an undo clears what could be redone.
    expect(commitShape(u.history, presetShape('Pluck')).history.future).toHaveLength(0);
  });

  it('keeps 50 steps: the 51st drops the oldest', () => {
    let h = freshHistory(presetShape('Sine'));
    const shapes = Array.from({ length: 51 }, (_, i) => [{ id: 'a', x: 0, y: i / 100, curve: 0, hold: false }, { id: 'b', x: 0.5, y: 0, curve: 0, hold: false }]);
    shapes.forEach((s) => { h = commitShape(h, s).history; });
    expect(h.past).toHaveLength(kHistoryDepth);
    expect(h.past[0]).toBe(shapes[0]);
    let undone = 0;
    for (let u = undoShape(h); u; u = undoShape(u.history)) undone += 1;
    expect(undone).toBe(50);
  });
});

describe('playback', () => {
  it('runs on from the last phase at the measured speed, across the wrap', () => {
    let p = phaseEvent(null, 0.9, 1000);
    expect(phaseNow(p, 1500)).toBe(0.9);
    p = phaseEvent(p, 0.1, 1100);
    expect(p.velocity).toBeCloseTo(2, 9);
    expect(phaseNow(p, 1150)).toBeCloseTo(0.2, 9);
    expect(phaseEvent(p, Number.NaN, 1200)).toBe(p);
    expect(phaseEvent(p, '0.5', 1200)).toBe(p);
  });
});
