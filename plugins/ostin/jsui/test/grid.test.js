import { describe, expect, it } from 'vitest';
import { CHANCE, NOTES, VELOCITY, demoSong, emptyPattern, played } from '../src/logic/lanes.js';
import { createGrid, createLockColumn, moveLane, setLaneLength, shiftPattern, toggleLinked } from '../src/logic/grid.js';
import { createSession, nextPosition, kStartPosition } from '../src/logic/session.js';

// A session inside the plug-in whose frames run when the test says so.
function harness(song = demoSong()) {
  const sent = [];
  const frames = [];
  const session = createSession({ inPlugin: true, send: (text, undoable) => sent.push({ song: JSON.parse(text), undoable }), frame: (fn) => frames.push(fn) });
  session.applyReply({ song: JSON.stringify(song), undo: 0, redo: 0, history: [] });
  const grid = createGrid({ session, patternIndex: () => 0 });
  const runFrame = () => frames.splice(0).forEach((fn) => fn());
  const pattern = () => session.get().song.patterns[0];
  return { session, grid, sent, runFrame, pattern };
}

describe('notes gestures', () => {
  it('a line of notes across 8 steps is one set a frame and one undo step', () => {
    const h = harness();
    h.grid.press({ lane: NOTES, step: 1, row: 0 });
    for (let s = 2; s <= 8; ++s) {
      h.grid.move({ step: s, row: s - 1 });
      if (s % 3 === 0) h.runFrame();
    }
    h.grid.release();
    h.runFrame();
    expect(h.sent.length).toBeLessThanOrEqual(3);
    expect(h.sent.filter((c) => c.undoable)).toHaveLength(1);
    expect(h.sent[0].undoable).toBe(true);
    expect(h.session.get().undo).toBe(1);
    expect(h.pattern().on.slice(1, 9)).toEqual(Array(8).fill(true));
    expect(h.pattern().degree.slice(1, 9)).toEqual([0, 1, 2, 3, 4, 5, 6, 7]);
    expect(h.sent.at(-1).song.patterns[0].degree.slice(1, 9)).toEqual([0, 1, 2, 3, 4, 5, 6, 7]);
  });

  it('a jump of several steps fills the steps between at interpolated rows', () => {
    const h = harness();
    h.grid.press({ lane: NOTES, step: 1, row: 0 });
    h.grid.move({ step: 5, row: 4 });
    h.grid.release();
    expect(h.pattern().degree.slice(1, 6)).toEqual([0, 1, 2, 3, 4]);
  });

  it('pressing a note at its own row and letting go removes it; dragging keeps it', () => {
    const h = harness();
    h.grid.press({ lane: NOTES, step: 0, row: 0 });
    expect(h.pattern().on[0]).toBe(true);
    h.grid.release();
    expect(h.pattern().on[0]).toBe(false);
    h.runFrame();
    expect(h.sent).toHaveLength(1);
    expect(h.sent[0].undoable).toBe(true);

    const k = harness();
    k.grid.press({ lane: NOTES, step: 4, row: 0 });
    k.grid.move({ step: 5, row: 2 });
    k.grid.release();
    expect(k.pattern().on[4]).toBe(true);
    expect(k.pattern().on[5]).toBe(true);
    expect(k.pattern().degree[5]).toBe(2);
  });

  it('pressing a note at another row moves it there at once', () => {
    const h = harness();
    h.grid.press({ lane: NOTES, step: 0, row: 3 });
    h.grid.release();
    expect(h.pattern().on[0]).toBe(true);
    expect(h.pattern().degree[0]).toBe(3);
  });

  it('editing a lifted lane bakes the lift first', () => {
    const song = demoSong();
    song.patterns[0].lift[NOTES] = 0.5; // on steps all at 0: (7 - 0) * 0.5 = 3.5 -> 4
    const h = harness(song);
    expect(played(h.pattern(), NOTES, 7)[4]).toBe(4);
    h.grid.press({ lane: NOTES, step: 1, row: 2 });
    h.grid.release();
    expect(h.pattern().lift[NOTES]).toBe(0);
    expect(h.pattern().degree[4]).toBe(4);
    expect(h.pattern().degree[1]).toBe(2);
  });
});

describe('painting', () => {
  it('writes the pointer height and the steps between', () => {
    const h = harness();
    h.grid.press({ lane: VELOCITY, step: 0, v: 0.2, y: 80, cellHeight: 100 });
    h.grid.move({ step: 4, v: 0.6, y: 40 });
    h.grid.release();
    expect(h.pattern().velocity.slice(0, 5)).toEqual([0.2, 0.3, 0.4, 0.5, 0.6]);
  });

  it('with Shift moves the value by a fifth of the pointer movement', () => {
    const h = harness();
    h.grid.press({ lane: VELOCITY, step: 2, v: 0.9, y: 100, cellHeight: 100, shift: true });
    expect(h.pattern().velocity[2]).toBe(0.75); // starts from the step's own value
    h.grid.move({ step: 2, v: 1, y: 50, shift: true });
    h.grid.release();
    expect(h.pattern().velocity[2]).toBeCloseTo(0.75 + 0.5 * 0.2, 3);
  });

  it('the gate lane turns steps on or off by the pressed step', () => {
    const song = demoSong();
    song.patterns[0].chance[3] = 0;
    const h = harness(song);
    h.grid.press({ lane: CHANCE, step: 0 });
    h.grid.move({ step: 2 });
    h.grid.release();
    expect(h.pattern().chance.slice(0, 4)).toEqual([0, 0, 0, 0]);
    h.grid.press({ lane: CHANCE, step: 1 });
    h.grid.release();
    expect(h.pattern().chance[1]).toBe(1);
  });

  it('Alt resets and the right button leaves the lane alone', () => {
    const h = harness();
    h.grid.press({ lane: VELOCITY, step: 0, v: 0.1, y: 0, cellHeight: 10 });
    h.grid.release();
    h.grid.press({ lane: VELOCITY, step: 0, alt: true });
    expect(h.pattern().velocity[0]).toBe(0.75);
    h.grid.press({ lane: VELOCITY, step: 1, v: 0.1, button: 2 });
    expect(h.grid.active()).toBe(false);
    expect(h.pattern().velocity[1]).toBe(0.75);
  });
});

describe('locks, lengths, shifts and order', () => {
  it('the lock column locks a step in every lane and spreads by dragging', () => {
    const h = harness();
    const locks = createLockColumn({ session: h.session, patternIndex: () => 0 });
    locks.press(2);
    locks.move(4);
    locks.release();
    h.runFrame();
    const p = h.pattern();
    expect(p.stepLocked.every((lane) => lane[2] && lane[3] && lane[4] && !lane[5])).toBe(true);
    expect(h.sent.filter((c) => c.undoable)).toHaveLength(1);
    locks.toggle(3);
    expect(h.pattern().stepLocked.every((lane) => !lane[3])).toBe(true);
  });

  it('linked lanes move together; turning the link on takes the first shown lane', () => {
    const song = demoSong();
    song.patterns[0].lengths[3] = 7; // Chance is the first shown row
    toggleLinked(song, 0);
    expect(song.linked).toBe(true);
    expect(song.patterns[0].lengths).toEqual(Array(8).fill(7));
    setLaneLength(song, 0, 2, 12);
    expect(song.patterns[0].lengths).toEqual(Array(8).fill(12));
    song.linked = false;
    setLaneLength(song, 0, 2, 70);
    expect(song.patterns[0].lengths[2]).toBe(64);
    expect(song.patterns[0].lengths[1]).toBe(12);
  });

  it('shift rotates every lane inside its own length, locks with it', () => {
    const p = emptyPattern();
    p.lengths[NOTES] = 4;
    p.on[3] = true; p.degree[3] = 5; p.stepLocked[NOTES][3] = true; p.on[10] = true;
    p.velocity[15] = 0.1;
    shiftPattern(p, 1, 7);
    expect(p.on.slice(0, 4)).toEqual([true, false, false, false]);
    expect(p.degree[0]).toBe(5);
    expect(p.stepLocked[NOTES][0]).toBe(true);
    expect(p.on[10]).toBe(true);
    expect(p.velocity[0]).toBe(0.1);
    shiftPattern(p, -1, 7);
    expect(p.on[3]).toBe(true);
  });

  it('moves a lane in the order', () => {
    expect(moveLane([3, 0, 4, 1, 2, 5, 6, 7], 1, 3)).toEqual([1, 3, 0, 4, 2, 5, 6, 7]);
    expect(moveLane([3, 0, 4, 1, 2, 5, 6, 7], 3, 2)).toEqual([0, 4, 1, 2, 3, 5, 6, 7]);
  });
});

describe('song session', () => {
  it('an action reply replaces song and counts, an event only the song', () => {
    const h = harness();
    const other = demoSong();
    other.patterns[0].on.fill(false);
    h.session.applyReply({ song: JSON.stringify(other), undo: 3, redo: 1, history: [{ id: 1 }], flash: [0, 1] });
    expect(h.session.get()).toMatchObject({ undo: 3, redo: 1, history: [{ id: 1 }], flash: [0, 1] });
    h.session.applyReply({ undo: 9 }); // no song: no change
    expect(h.session.get().undo).toBe(3);
    h.session.applySongEvent({ song: JSON.stringify(demoSong()), flash: [] });
    expect(h.session.get()).toMatchObject({ undo: 3, redo: 1 });
    expect(h.pattern().on[0]).toBe(true);
    h.session.applyReply({ song: JSON.stringify(other) });
    expect(h.session.get()).toMatchObject({ undo: 0, redo: 0, history: [{ id: 1 }] });
  });

  it('outside the plug-in edits stay local', () => {
    const sent = [];
    const session = createSession({ inPlugin: false, send: () => sent.push(1), frame: (fn) => fn() });
    expect(session.get().song.patterns[0].on[0]).toBe(true);
    session.edit((s) => { s.patterns[0].on[0] = false; }, true);
    expect(session.get().song.patterns[0].on[0]).toBe(false);
    expect(sent).toEqual([]);
  });

  it('the position changes only when a field does', () => {
    const same = nextPosition(kStartPosition, { step: 5, playing: false, host: true, pattern: 0, keys: 0, held: 0, clipBars: 0 });
    expect(same).toBe(kStartPosition);
    expect(nextPosition(kStartPosition, { playing: true }).playing).toBe(true);
  });
});
