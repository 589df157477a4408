// The page's song text against the plug-in's reader and writer, and its lift against the
// plug-in's, through the fixture files the C++ test TambrelPageContract reads too.
import { describe, expect, it } from 'vitest';
import { liftLane, liftNudge, normaliseSong, serialiseSong } from '../src/logic/song.js';
import { liftInputs, readFixture, sampleSong, writeFixture, writing } from './fixtures.js';

describe('song text shared with the plug-in', () => {
  it('writes the sample song as the fixture holds it', () => {
    const text = serialiseSong(sampleSong());
    if (writing) writeFixture('page-song-full.json', text);
    expect(text).toBe(readFixture('page-song-full.json'));
  });
  it('reads the plug-in\'s compact text of it back to the same page song', () => {
    const full = normaliseSong(readFixture('page-song-full.json'));
    expect(full).toEqual(sampleSong());
    expect(normaliseSong(readFixture('page-song-compact.json'))).toEqual(full);
  });
});

describe('lift shared with the plug-in', () => {
  if (writing) writeFixture('lift-cases.json', JSON.stringify(liftInputs()));
  const cases = JSON.parse(readFixture('lift-cases.json'));
  it.each(cases.map((c, i) => [i, c.lane, c.lift, c]))('case %i: %s lifted by %f', (_, lane, lift, c) => {
    expect(c.expected, 'run the C++ test with QUILLMERE_WRITE_PAGE_FIXTURES=1').toBeDefined();
    const got = lane === 'nudge' ? liftNudge(c.values, lift) : liftLane(c.values, lift, c.length, lane);
    expect(got.map(Math.fround)).toEqual(c.expected.map(Math.fround));
  });
});
