import { describe, expect, it } from 'vitest';
import {
  CHANCE, LENGTH, NOTES, heldSteps, silencedSteps, OCTAVE, RATCHET, VELOCITY, bakeLift, demoSong, emptyPattern, fromFraction, laneIndex,
  noteName, passLength, played, readoutText, roundHalfAway, rowsOf, stepNote, toFraction, toneCount,
} from '../src/logic/lanes.js';

describe('lane positions', () => {
  it.each([
    ['forward', 0, 4, [0, 1, 2, 3, 0, 1, 2, 3]],
    ['reverse', 1, 4, [3, 2, 1, 0, 3, 2, 1, 0]],
    ['ping-pong', 2, 4, [0, 1, 2, 3, 2, 1, 0, 1]],
    ['ping-pong of one step', 2, 1, [0, 0, 0, 0, 0, 0, 0, 0]],
    ['ping-pong of two steps', 2, 2, [0, 1, 0, 1, 0, 1, 0, 1]],
  ])('%s', (_, direction, L, want) => {
    expect(want.map((__, s) => laneIndex(L, s, direction))).toEqual(want);
  });

  it('random is the same for the same step, inside the lane, and takes counters past 2^53', () => {
    const big = 2 ** 60;
    for (const s of [0, 1, 17, 123456789, big]) {
      const a = laneIndex(13, s, 3);
      expect(a).toBe(laneIndex(13, s, 3));
      expect(a).toBeGreaterThanOrEqual(0);
      expect(a).toBeLessThan(13);
    }
    expect(laneIndex(16, -5, 0)).toBe(0);
  });

  it('pass length doubles back for ping-pong', () => {
    expect(passLength(4, 2)).toBe(6);
    expect(passLength(1, 2)).toBe(1);
    expect(passLength(16, 0)).toBe(16);
  });
});

describe('lifts as the engine plays them', () => {
  it('rounds halves away from zero', () => {
    expect([0.5, 1.5, -0.5, -1.5, 2.4999].map(roundHalfAway)).toEqual([1, 2, -1, -2, 2]);
  });

  it('moves a unit lane by the room left above, in single precision', () => {
    const p = emptyPattern();
    p.velocity = p.velocity.map((_, s) => (s % 2 ? 0.2 : 0.6));
    p.lift[VELOCITY] = 0.5;
    const v = played(p, VELOCITY);
    expect(v[0]).toBe(Math.fround(Math.fround(0.6) + Math.fround(0.5 * Math.fround(1 - Math.fround(0.2)))));
    expect(v[1]).toBe(Math.fround(Math.fround(0.2) + Math.fround(0.5 * Math.fround(1 - Math.fround(0.2)))));
    p.lift = p.lift.slice(); p.lift[VELOCITY] = 1;
    expect(new Set(played({ ...p }, VELOCITY))).toEqual(new Set([1]));
  });

  it('octave and ratchet lanes move by whole steps, notes stay inside the scale', () => {
    const p = emptyPattern();
    p.octave[0] = -1; p.octave[1] = 1;
    p.lift[OCTAVE] = 0.25; // (2 - -1) * 0.25 = 0.75 -> 1
    expect(played(p, OCTAVE).slice(0, 3)).toEqual([0, 2, 1]);
    const q = emptyPattern();
    q.on[0] = true; q.on[1] = true; q.degree[0] = 2; q.degree[1] = 5;
    q.lift[NOTES] = -1; // all the way down: every note is the root
    expect(played(q, NOTES, 7).slice(0, 2)).toEqual([0, 0]);
    const r = emptyPattern();
    r.on[0] = true; r.degree[0] = 3; r.lift[NOTES] = 0.5; // (7 - 3) * 0.5 = 2
    expect(played(r, NOTES, 7)[0]).toBe(5);
    const t = emptyPattern();
    t.lift[RATCHET] = 0.5; // (4 - 1) * 0.5 = 1.5 -> 2
    expect(played(t, RATCHET)[0]).toBe(3);
  });

  it('baking puts the played values in the lane and the lift back to 0', () => {
    const p = emptyPattern();
    p.lift[LENGTH] = 0.5;
    const want = played(p, LENGTH)[0];
    bakeLift(p, LENGTH, 7);
    expect(p.lift[LENGTH]).toBe(0);
    expect(p.length[0]).toBeCloseTo(want, 3);
  });
});

describe('values, names and readouts', () => {
  it('maps height fractions both ways', () => {
    expect(fromFraction(NOTES, 0.5, 7)).toBe(4);
    expect(fromFraction(OCTAVE, 1, 7)).toBe(2);
    expect(fromFraction(RATCHET, 0.34, 7)).toBe(2);
    expect(toFraction(OCTAVE, 0, 7)).toBe(0.5);
    expect(toFraction(RATCHET, 4, 7)).toBe(1);
  });

  it('names notes from MIDI 36 as C2 and spells the readouts', () => {
    const song = demoSong();
    const p = song.patterns[0];
    p.length[1] = 0.95; // stored as 0.95f, still a held step
    p.chance[2] = 0.5; p.chance[3] = 0;
    p.octave[0] = 1; p.octave[1] = -2;
    expect(noteName(36)).toBe('C2');
    expect(noteName(61)).toBe('C#4');
    expect(stepNote(song.scale, 7, 0, 0)).toBe(48);
    const text = (lane, step, extra = {}) => readoutText({ lane, pattern: p, step, scale: song.scale, ...extra });
    expect(text(NOTES, 0)).toBe('C3'); // octave +1 at step 0
    expect(text(NOTES, 1)).toBe('off · C0'); // octave -2
    expect(text(NOTES, 0, { transpose: 3 })).toBe('D#3');
    expect(text(VELOCITY, 0)).toBe('95');
    expect(text(LENGTH, 0)).toBe('50%');
    expect(text(LENGTH, 1)).toBe('Hold');
    expect([0, 2, 3].map((s) => text(CHANCE, s, { chanceGate: true }))).toEqual(['On', 'On 50%', 'Rest']);
    expect(text(CHANCE, 2)).toBe('50%');
    expect([text(OCTAVE, 0), text(OCTAVE, 1), text(OCTAVE, 2)]).toEqual(['+1 oct', '-2 oct', '0 oct']);
    expect(text(6 - 1, 0)).toBe('×1');
  });

  it('rows follow order and shown, Notes always', () => {
    const song = demoSong();
    expect(rowsOf(song)).toEqual([3, 0, 4, 1, 2]);
    song.shown[0] = false;
    expect(rowsOf(song)).toContain(0);
    expect(toneCount(song.scale)).toBe(7);
  });
});

describe('drawing the Notes lane', () => {
  it('silences steps whose every occurrence in the pass meets no chance', () => {
    const p = emptyPattern();
    p.lengths[NOTES] = 4; p.lengths[CHANCE] = 2; p.chance[1] = 0;
    expect(silencedSteps(p, 0, false, -1, 7).slice(0, 4)).toEqual([false, true, false, true]);
    const q = emptyPattern();
    q.chance[2] = 0;
    expect(silencedSteps(q, 0, true, 35, 7).slice(0, 16).filter(Boolean)).toHaveLength(1);
    expect(silencedSteps(q, 0, true, 35, 7)[2]).toBe(true);
    // Reverse still meets every step once a pass, at its own chance position.
    expect(silencedSteps(q, 1, false, -1, 7).slice(0, 16).filter(Boolean)).toHaveLength(1);
  });

  it('marks held notes into an on step, wrapping from the last to step 0', () => {
    const p = emptyPattern();
    p.lengths[NOTES] = 4;
    p.on[0] = p.on[1] = p.on[3] = true;
    p.length[0] = 0.95; p.length[1] = 0.95; p.length[3] = 1;
    expect(heldSteps(p, 7, 16).slice(0, 4)).toEqual([true, false, false, true]);
  });
});
