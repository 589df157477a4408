// The sequencer pages' shared maths.
import { describe, expect, it } from 'vitest';
import {
  coarseStep, coarseSteps, gridColumns, dragValueAt, dragValueKey, grownLength, keyboardKeys, keyboardOctaveFor, keyboardOctaveShowing, lengthAtPointer,
  liftFromKnob, knobFromLift, laneColumn, movedFar, nearestSlotEdge, noteName, strokeCells,
} from '../src/logic/seqMath.js';

describe('note names and the keyboard', () => {
  it.each([[36, 'C1'], [60, 'C3'], [0, 'C-2'], [37, 'C#1'], [127, 'G8'], [23, 'B-1']])('%i is %s', (n, name) => expect(noteName(n)).toBe(name));
  it('counts octaves from another base when asked', () => expect([noteName(36, 1), noteName(61, 1)]).toEqual(['C2', 'C#4']));
  it('shows three octaves from the one below the note, ending at 127', () => {
    expect(keyboardOctaveFor(36)).toBe(2);
    expect(keyboardOctaveFor(5)).toBe(0);
    expect(keyboardOctaveFor(127)).toBe(8);
    const keys = keyboardKeys(2);
    expect(keys).toHaveLength(36);
    expect([keys[0].note, keys[0].label, keys[1].label, keys[1].black]).toEqual([24, 'C0', 'C#', true]);
    const top = keyboardKeys(8);
    expect([top.length, top[top.length - 1].note]).toEqual([32, 127]);
  });
  it('keeps the octaves while the chosen note is in view', () => {
    expect(keyboardOctaveShowing(2, 59)).toBe(2);
    expect(keyboardOctaveShowing(2, 60)).toBe(4);
    expect(keyboardOctaveShowing(2, 23)).toBe(0);
  });
});

describe('lengths', () => {
  it.each([
    [12, 1, 1, 16], [13, 1, 1, 16], [16, 1, 1, 20], [13, -1, 1, 12], [12, -1, 1, 8], [3, -1, 1, 4], [62, 1, 1, 64], [5, 1, 2, 12],
  ])('coarse step from %i in direction %i by %i is %i', (len, dir, n, want) => expect(coarseStep(len, dir, n)).toBe(want));
  it.each([
    [5, 1, 12, -24, 24, 12], [-5, -1, 12, -24, 24, -12], [-5, 1, 12, -24, 24, 0], [30, 1, 12, -24, 24, 24], [0, -3, 12, -24, 24, -24], [7, 0, 12, -24, 24, 7],
  ])('coarse steps from %i by %i of %i within %i..%i is %i', (v, d, k, lo, hi, want) => expect(coarseSteps(v, d, k, lo, hi)).toBe(want));
  it('counts columns from a least number the page gives', () => {
    expect(gridColumns([3, 5], 0, 1)).toBe(5);
    expect(gridColumns([3, 5], 9, 1)).toBe(9);
    expect(gridColumns([3, 5])).toBe(16);
  });
  it('drags the number 5 px a step, or a multiple of 4 per 15 px with Shift, within 1..64', () => {
    expect(dragValueAt(16, 4, false)).toBe(16);
    expect(dragValueAt(16, 10, false)).toBe(18);
    expect(dragValueAt(16, -12, false)).toBe(14);
    expect(dragValueAt(2, -50, false)).toBe(1);
    expect(dragValueAt(13, 15, true)).toBe(16);
    expect(dragValueAt(13, 31, true)).toBe(20);
    expect(dragValueAt(13, -16, true)).toBe(12);
  });
  it('takes arrows, page keys and Shift-arrows', () => {
    expect(dragValueKey(16, 'ArrowUp', false)).toBe(17);
    expect(dragValueKey(16, 'ArrowLeft', false)).toBe(15);
    expect(dragValueKey(1, 'ArrowDown', false)).toBe(1);
    expect(dragValueKey(10, 'PageUp', false)).toBe(26);
    expect(dragValueKey(10, 'PageDown', false)).toBe(1);
    expect(dragValueKey(10, 'ArrowRight', true)).toBe(12);
    expect(dragValueKey(10, 'Enter', false)).toBe(null);
  });
  it('picks the nearest cell boundary and grows past the larger of length and columns', () => {
    expect(lengthAtPointer(100 + 11.6 * 30, 100, 30)).toBe(12);
    expect(lengthAtPointer(50, 100, 30)).toBe(1);
    expect(lengthAtPointer(100 + 99 * 30, 100, 30)).toBe(64);
    expect(grownLength(12, 16)).toBe(17);
    expect(grownLength(20, 16)).toBe(21);
    expect(grownLength(64, 64)).toBe(64);
  });
});

describe('gestures', () => {
  it('turns lifts into knob positions and back on 0.001', () => {
    expect(knobFromLift(0)).toBe(0.5);
    expect(knobFromLift(-3)).toBe(0);
    expect(liftFromKnob(0.75)).toBe(0.5);
    expect(liftFromKnob(0.50037)).toBe(0.001);
  });
  it('walks a stroke cell by cell along the longer axis', () => {
    expect(strokeCells({ step: 0, row: 0 }, { step: 3, row: 1 })).toEqual([{ step: 1, row: 0 }, { step: 2, row: 1 }, { step: 3, row: 1 }]);
    expect(strokeCells({ step: 2, row: 2 }, { step: 2, row: 2 })).toEqual([{ step: 2, row: 2 }]);
  });
  it('tells a drag from a click at 4 px, and finds columns and the nearest slot edge', () => {
    expect(movedFar(3, 2)).toBe(false);
    expect(movedFar(0, 4)).toBe(true);
    expect(laneColumn(150, 100, 160, 16)).toBe(5);
    expect(laneColumn(99, 100, 160, 16)).toBe(-1);
    const rects = [0, 1, 2, 3].map((i) => ({ right: 30 * i + 26, top: 0, height: 20 }));
    expect(nearestSlotEdge(-50, 10, rects)).toBe(0);
    expect(nearestSlotEdge(60, 10, rects)).toBe(1);
    expect(nearestSlotEdge(500, 10, rects)).toBe(3);
  });
});
