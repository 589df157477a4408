// The page song and the lift vectors shared with the C++ tests (tests/tambrel/fixtures).
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { normaliseSong, pickKit } from '../src/logic/song.js';

export const fixtureDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../../tests/tambrel/fixtures');
export const readFixture = (name) => fs.readFileSync(path.join(fixtureDir, name), 'utf8').trim();
export const writing = process.env.QUILLMERE_WRITE_PAGE_FIXTURES === '1';
export const writeFixture = (name, text) => fs.writeFileSync(path.join(fixtureDir, name), `${text}\n`);

// A small seeded source, so the fixture is the same on every machine.
export function seeded(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 4294967296;
  };
}

const r3 = (v) => Math.round(v * 1000) / 1000;

// A song with something in every field the page writes: a kit with its own order, voices
// swapped, mutes, solos, links, lengths, steps kept beyond a row's length, lifts and locks.
export function sampleSong() {
  const song = normaliseSong({});
  const rnd = seeded(7);
  song.part = [1, 0, 2, 3, 4, 5, 7, 6];
  pickKit(song, 2);
  song.muted[3] = true;
  song.soloed[5] = true;
  song.linked = true;
  [0, 2, 5].forEach((p, k) => {
    song.patterns[p].rows.forEach((row, r) => {
      row.length = [16, 12, 32, 7, 64, 16, 3, 20][(r + k) % 8];
      for (let s = 0; s < 64; s += 1) {
        if (rnd() < 0.3) row.on[s] = true;
        if (rnd() < 0.2) row.velocity[s] = r3(rnd());
        if (rnd() < 0.1) row.chance[s] = r3(rnd());
        if (rnd() < 0.1) row.ratchet[s] = 1 + Math.floor(rnd() * 4);
        if (rnd() < 0.1) row.nudge[s] = r3(rnd() - 0.5);
        if (rnd() < 0.05) row.stepLocked[s] = true;
      }
      if (r === 1) row.lift = [0.5, -0.25, 0.333, -1];
      if (r === 2) row.locked = true;
      if (r === 4) row.laneLocked = [true, false, true, false];
    });
  });
  // A row that is default but for its length, and one with a hit only beyond its length.
  song.patterns[7].rows[0].length = 32;
  song.patterns[6].rows[3].on[40] = true;
  return song;
}

// Lane vectors for the lift: every lane kind, lifts inside, at and beyond the ends.
export function liftInputs() {
  const rnd = seeded(11);
  const cases = [];
  const lifts = [0, 0.5, -0.5, 0.123, -0.777, 1, -1, 0.999, 2, -3, 0.25, -0.1];
  ['velocity', 'chance', 'ratchet', 'nudge'].forEach((lane) => {
    lifts.forEach((lift, k) => {
      const length = [16, 1, 7, 64, 33, 16, 12, 5, 16, 9, 64, 2][k];
      const values = Array.from({ length: 64 }, () => {
        if (lane === 'ratchet') return 1 + Math.floor(rnd() * 4);
        if (lane === 'nudge') return r3(rnd() - 0.5);
        return r3(rnd() * 1.2 - 0.1);
      });
      cases.push({ lane, lift, length, values });
    });
  });
  return cases;
}
