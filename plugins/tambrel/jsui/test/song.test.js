// The grid's and the strip's song logic.
import { describe, expect, it } from 'vitest';
import {
  ROW_PATTERNS, applyPattern, coarseStep, demoSong, diceLane, drawLane, liftLane, liftedRow, normaliseSong, nudgeText, pickKit, playAs,
  rollValue, rowMatches, rowName, serialiseSong, setLength, shiftPattern,
} from '../src/logic/song.js';
import { nextDieFace } from '../src/logic/die.js';
import { KITS } from '../src/logic/tables.js';

const fourOnTheFloor = ROW_PATTERNS.Kick[0][1][0];
const onSteps = (row) => row.on.map((v, i) => (v ? i + 1 : 0)).filter(Boolean);
const queue = (...values) => () => values.shift();

describe('normaliseSong', () => {
  it('fills every missing field with its default', () => {
    const s = normaliseSong('{}');
    expect([s.kit, s.notes, s.linked, s.order, s.part]).toEqual([0, KITS[0].notes, false, [0, 1, 2, 3, 4, 5, 6, 7], [0, 1, 2, 3, 4, 5, 6, 7]]);
    expect(s.patterns).toHaveLength(8);
    const row = s.patterns[7].rows[7];
    expect([row.length, row.on[63], row.velocity[0], row.chance[0], row.ratchet[0], row.nudge[0], row.lift, row.laneLocked]).toEqual(
      [16, false, 0.75, 1, 1, 0, [0, 0, 0, 0], [false, false, false, false]]);
  });
  it('clamps and repairs what is invalid, and keeps given steps first', () => {
    const s = normaliseSong({
      kit: 3, notes: [40, 'x', 300], muted: [1, 0], soloed: 'no', linked: 1, order: [0, 1, 2, 3, 4, 5, 6, 6], part: [7, 6, 5, 4, 3, 2, 1, 0],
      patterns: [null, { rows: [{ length: 99, on: [1, 0, true], velocity: [2, -1], ratchet: [9, 0], nudge: [0.9], lift: [3], laneLocked: [1] }, 'bad'] }],
    });
    expect([s.kit, s.notes.slice(0, 3), s.muted.slice(0, 2), s.soloed[0], s.linked]).toEqual([3, [40, 38, 127], [true, false], false, true]);
    expect([s.order, s.part]).toEqual([[0, 1, 2, 3, 4, 5, 6, 7], [7, 6, 5, 4, 3, 2, 1, 0]]);
    const row = s.patterns[1].rows[0];
    expect([row.length, row.on.slice(0, 4), row.velocity.slice(0, 3), row.ratchet.slice(0, 3), row.nudge[0], row.lift, row.laneLocked[0]]).toEqual(
      [64, [true, false, true, false], [1, 0, 0.75], [4, 1, 1], 0.5, [1, 0, 0, 0], true]);
    expect(s.patterns[1].rows[1]).toEqual(s.patterns[0].rows[0]);
    expect(normaliseSong('not json')).toBe(null);
    expect(normaliseSong('[1]')).toBe(null);
  });
  it('reads back what serialiseSong wrote', () => {
    const song = demoSong();
    expect(normaliseSong(serialiseSong(song))).toEqual(song);
  });
});

describe('the demo song', () => {
  it('holds the kick, clap and hats of pattern 1', () => {
    const rows = demoSong().patterns[0].rows;
    expect([onSteps(rows[0]), onSteps(rows[1]), onSteps(rows[2]), onSteps(rows[4])]).toEqual([[1, 5, 9, 13], [], [5, 13], [3, 7, 11, 15]]);
    expect([rows[0].velocity[0], rows[0].velocity[4], rows[3].velocity[1], rows[3].velocity[0]]).toEqual([1, 0.75, 0.35, 0.75]);
  });
});

describe('canned row patterns', () => {
  it('applies four on the floor to a 12-step kick and clears beyond its length', () => {
    const song = normaliseSong({});
    const row = song.patterns[0].rows[0];
    row.length = 12;
    row.on.fill(true);
    row.chance[4] = 0.5;
    row.nudge[8] = 0.2;
    row.velocity[1] = 0.4;
    const next = applyPattern(row, fourOnTheFloor);
    expect(onSteps(next)).toEqual([1, 5, 9]);
    expect([next.velocity[0], next.velocity[4], next.velocity[8], next.chance[4], next.nudge[8], next.velocity[1]]).toEqual([1, 0.75, 0.75, 1, 0, 0.4]);
    expect(rowMatches(next, fourOnTheFloor)).toBe(true);
  });
  it('ticks a matching row whatever lies beyond its length, and takes ratchets and velocities into account', () => {
    const row = applyPattern(normaliseSong({}).patterns[0].rows[0], fourOnTheFloor);
    row.on[20] = true;
    row.on[33] = true;
    expect(rowMatches(row, fourOnTheFloor)).toBe(true);
    row.velocity[4] = 0.755;
    expect(rowMatches(row, fourOnTheFloor)).toBe(true);
    row.velocity[4] = 0.8;
    expect(rowMatches(row, fourOnTheFloor)).toBe(false);
    const rolls = applyPattern(row, '.... X... .... 2244');
    expect([rolls.ratchet[12], rolls.ratchet[15], rolls.velocity[12]]).toEqual([2, 4, 0.75]);
    expect(rowMatches(rolls, '.... X... .... 2233')).toBe(false);
  });
});

describe('lanes', () => {
  it.each([[0, 'on the grid'], [0.004, 'on the grid'], [0.12, '12 % of a step late'], [-0.305, '31 % of a step early'], [0.5, 'half a step late'], [-0.495, 'half a step early']])(
    'nudge %f reads "%s"', (n, text) => expect(nudgeText(n)).toBe(text));
  it('lifts lanes as the plug-in plays them', () => {
    const v = [0.25, 0.75, 0.1, ...Array(61).fill(0.75)];
    expect(liftLane(v, 0.5, 2, 'velocity').slice(0, 3)).toEqual([0.625, 1, 0.475].map(Math.fround));
    expect(liftLane([1, 2, ...Array(62).fill(1)], 0.5, 2, 'ratchet').slice(0, 2)).toEqual([3, 4]);
    const row = normaliseSong({}).patterns[0].rows[0];
    expect(liftedRow(row)).toBe(row);
    row.lift[3] = 1;
    row.nudge[0] = 0.2;
    expect(liftedRow(row).nudge[0]).toBe(0.5);
  });
  it('bakes a lift into the lane before drawing on it', () => {
    const row = normaliseSong({}).patterns[0].rows[0];
    row.velocity[0] = 0.25;
    row.lift[0] = 0.5;
    drawLane(row, 'velocity', 3, 0.1);
    expect([row.lift[0], row.velocity[0], row.velocity[1], row.velocity[3]]).toEqual([0, Math.fround(0.625), 1, 0.1]);
  });
  it('rolls each lane from its table', () => {
    expect([rollValue('velocity', queue(0.1)), rollValue('velocity', queue(0.2)), rollValue('velocity', queue(0.5, 0.5))]).toEqual([1, 0.35, 0.75]);
    expect([rollValue('chance', queue(0.7)), rollValue('chance', queue(0.8, 1))]).toEqual([1, 0.9]);
    expect([0.5, 0.9, 0.96, 0.99].map((t) => rollValue('ratchet', queue(t)))).toEqual([1, 2, 3, 4]);
    expect([rollValue('nudge', queue(0.5, 1, 1)), rollValue('nudge', queue(0.9, 0, 0.25))]).toEqual([0.05, -0.075]);
  });
  it('dices only unlocked steps within the length, and not a locked lane', () => {
    const row = normaliseSong({}).patterns[0].rows[0];
    row.length = 4;
    row.stepLocked[1] = true;
    row.lift[2] = 0.5;
    expect(diceLane(row, 'ratchet', () => 0.99)).toBe(true);
    expect([row.ratchet.slice(0, 5), row.lift[2]]).toEqual([[4, 1, 4, 4, 1], 0]);
    row.laneLocked[2] = true;
    expect(diceLane(row, 'ratchet', () => 0.5)).toBe(false);
  });
});

describe('kits, voices, lengths and shifts', () => {
  it('kit 2 renames and reorders the rows, kit 1 keeps the order', () => {
    const song = normaliseSong({});
    pickKit(song, 1);
    expect([song.order, song.notes]).toEqual([[0, 1, 2, 3, 4, 5, 6, 7], KITS[1].notes]);
    pickKit(song, 2);
    expect([0, 1, 2, 3, 4, 5, 6, 7].map((r) => rowName(song, r))).toEqual(['Kick 1', 'Snare', 'Clap', 'Cl HH', 'Op HH', 'Kick 2', 'Flex 1', 'Flex 2']);
    expect(song.order).toEqual([0, 5, 1, 2, 3, 4, 6, 7]);
    song.part = [1, 0, 2, 3, 4, 5, 6, 7];
    pickKit(song, 2);
    expect([song.order.slice(0, 3), song.notes.slice(0, 2)]).toEqual([[1, 5, 0], [38, 36]]);
  });
  it('"Plays as" swaps voices and takes the kit\'s notes', () => {
    const song = normaliseSong({});
    pickKit(song, 3);
    playAs(song, 0, 5);
    expect([song.part.slice(0, 6), song.notes[0], song.notes[5], rowName(song, 0)]).toEqual([[5, 1, 2, 3, 4, 0], 43, 36, 'LT']);
    song.kit = 7;
    song.notes[1] = 60;
    playAs(song, 1, 2);
    expect([song.part[1], song.part[2], song.notes[1]]).toEqual([2, 1, 60]);
  });
  it('links lengths and rotates rows within their own length', () => {
    const song = demoSong();
    setLength(song, 0, 2, 12);
    expect(song.patterns[0].rows.map((r) => r.length)).toEqual([16, 16, 12, 16, 16, 16, 16, 16]);
    song.linked = true;
    setLength(song, 0, 3, 99);
    expect(song.patterns[0].rows.every((r) => r.length === 64)).toBe(true);
    const p = demoSong().patterns[0];
    p.rows[0].length = 4;
    p.rows[0].on[40] = true;
    shiftPattern(p, 1);
    expect([onSteps(p.rows[0]), onSteps(p.rows[2])]).toEqual([[2, 5, 9, 13, 41], [6, 14]]);
    shiftPattern(p, -1);
    expect(onSteps(p.rows[0])).toEqual([1, 5, 9, 13, 41]);
  });
  it.each([[12, 1, 16], [13, -1, 12], [64, 1, 64], [4, -1, 4]])('coarse step from %i by %i is %i', (n, d, want) => expect(coarseStep(n, d)).toBe(want));
  it('turns the die to another face', () => {
    expect([nextDieFace(3, () => 0), nextDieFace(3, () => 0.5), nextDieFace(1, () => 0), nextDieFace(6, () => 0.99)]).toEqual([1, 4, 2, 5]);
  });
});
