import { describe, expect, it } from 'vitest';
import { demoSong, emptyPattern } from '../src/logic/lanes.js';
import {
  addRow, draftOf, draftProblem, exportLabel, followSwitch, followText, keyStrength, keysText, newDraft, profileList, sameNotes,
  savedList, thumbBars, toggleKey, transposeDrag,
} from '../src/logic/panels.js';
import { kBuiltInSynths, kPalettes, kScales, kStyles } from '../src/logic/tables.js';

describe('tables', () => {
  it('hold 6 styles, 16 scales, 14 synths and 12 palettes of eight colours a side', () => {
    expect([kStyles.length, kScales.length, kBuiltInSynths.length, kPalettes.length]).toEqual([6, 16, 14, 12]);
    expect(kPalettes.every((p) => p.light.length === 8 && p.dark.length === 8 && [...p.light, ...p.dark].every((c) => /^#[0-9a-f]{6}$/.test(c)))).toBe(true);
    expect(kScales.every((s) => s.weight.length === 12 && s.weight[0] > 0)).toBe(true);
    expect(kBuiltInSynths.find((p) => p.name === 'Arturia PolyBrute').targets).toHaveLength(14);
  });

  it('lists Generic first, then by name with numbers by value, then the custom ones', () => {
    const { builtIn, custom } = profileList([{ name: 'synth 10', targets: [] }, { name: 'Synth 9', targets: [] }, { name: 'alpha', targets: [] }]);
    expect(builtIn[0].name).toBe('Generic');
    expect(builtIn.slice(1, 4).map((p) => p.name)).toEqual(['Arturia MicroFreak', 'Arturia MiniFreak', 'Arturia PolyBrute']);
    expect(builtIn.map((p) => p.name).indexOf('Sequential Prophet-5')).toBeLessThan(builtIn.map((p) => p.name).indexOf('Sequential Prophet-6'));
    expect(custom.map((p) => p.name)).toEqual(['alpha', 'Synth 9', 'synth 10']);
  });
});

describe('synth profile editor', () => {
  const mine = [{ name: 'My Juno', targets: [[74, 'Cutoff']] }];
  it.each([
    ['an empty name', { ...newDraft(), name: '   ' }, 'Give it a name.'],
    ['a built-in name', { ...newDraft(), name: 'Korg monologue' }, 'A synth with that name is already in the list.'],
    ['a name with spaces around', { ...newDraft(), name: '  My Juno ' }, 'A synth with that name is already in the list.'],
    ['no labels', { ...newDraft(), name: 'New', rows: [[1, ' '], [2, '']] }, 'Add at least one control.'],
    ['its own old name', { ...draftOf(mine[0]) }, ''],
    ['a fresh name', { ...newDraft(), name: 'Other' }, ''],
  ])('%s', (_, draft, problem) => expect(draftProblem(draft, mine)).toBe(problem));

  it('saves trimmed, drops rows without a label and replaces the edited one', () => {
    const draft = { ...draftOf(mine[0]), name: ' Juno 106 ', rows: [[74, ' Cutoff '], [71, ''], [200, 'Env']] };
    const { list, saved } = savedList(draft, mine);
    expect(saved).toEqual({ name: 'Juno 106', targets: [[74, 'Cutoff'], [119, 'Env']] });
    expect(list).toEqual([saved]);
    expect(savedList({ ...newDraft(), name: 'B' }, mine).list).toHaveLength(2);
  });

  it('adds rows after the last controller, up to 119 and 32 rows', () => {
    expect(addRow([[118, 'a'], [119, 'b']]).at(-1)).toEqual([119, '']);
    expect(addRow([[5, 'a']]).at(-1)).toEqual([6, '']);
    const full = Array.from({ length: 32 }, (_, i) => [i, 'x']);
    expect(addRow(full)).toBe(full);
  });
});

describe('export label', () => {
  it.each([
    [{ chain: true, chainEnd: 3, clipBars: 4 }, 'patterns 1-3, 4 bars'],
    [{ chain: true, chainEnd: 1, clipBars: 1 }, 'pattern 1, 1 bar'],
    [{ chain: false, chainEnd: 5, clipBars: 2 }, 'this pattern, 2 bars'],
  ])('%o reads %s', (args, want) => expect(exportLabel(args)).toBe(want));
});

describe('scale keyboard', () => {
  const minor = demoSong().scale;
  it('toggles keys and names the scale Custom, never the root, keeping two notes', () => {
    const noFifth = toggleKey(minor, 7);
    expect(noFifth.weight[7]).toBe(0);
    expect(noFifth.name).toBe('Custom');
    expect(toggleKey(minor, 0)).toBeNull();
    const two = { name: 'x', root: 2, weight: [3, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0] };
    expect(toggleKey(two, 9)).toBeNull(); // D root: A is the fifth, one of the last two
    expect(toggleKey(two, 4).weight[2]).toBe(1); // E is a second above D
  });

  it('lights a key by its weight against the heaviest', () => {
    expect(keyStrength(minor, 0)).toEqual({ lit: true, strength: 1, strong: true });
    expect(keyStrength(minor, 2).strength).toBeCloseTo(0.35 + 0.65 / 3);
    expect(keyStrength(minor, 2).strong).toBe(false);
    expect(keyStrength(minor, 1).lit).toBe(false);
  });
});

describe('history', () => {
  it('draws a bar per note and lights the entry equal to the shown Notes lane', () => {
    const p = emptyPattern();
    p.lengths[0] = 4; p.on[1] = true; p.degree[1] = 4; p.on[2] = true; p.degree[2] = 2; p.degree[3] = 6;
    const entry = { id: 3, on: [false, true, true, false], degree: [0, 4, 2, 5] };
    expect(thumbBars(entry)).toEqual([0, 20, 12, 0]);
    expect(sameNotes(entry, p)).toBe(true); // degrees of steps that are off do not count
    expect(sameNotes({ ...entry, degree: [0, 4, 3, 5] }, p)).toBe(false);
    expect(sameNotes({ ...entry, on: [false, true, true, false, false] }, p)).toBe(false);
  });
});

describe('transpose and keys', () => {
  it('drags 6 px a semitone, or octaves per 18 px with Shift', () => {
    expect(transposeDrag(0, -13, false)).toBe(2);
    expect(transposeDrag(30, -30, false)).toBe(32);
    expect(transposeDrag(5, -18, true)).toBe(12);
    expect(transposeDrag(5, 40, true)).toBe(-12);
    expect(transposeDrag(0, -100, true)).toBe(24);
  });
  it('reads the keys out', () => {
    expect([keysText(3, 1, 1), keysText(-2, 1, 0), keysText(0, 1, 0), keysText(0, 2, 0)]).toEqual(['Keys +3', 'Keys −2', 'Keys 0', 'Keys: hold one']);
  });
});

describe('drum follow', () => {
  const two = { follow: { on: true, mode: 3, id: 'a1', name: 'Drums A' }, drums: [{ id: 'a1', name: 'Drums A' }, { id: 'b2', name: 'Drums B' }], following: 'a1' };
  it('picking the second instance sends its id and name with the current mode', () => {
    expect(JSON.parse(followText(two, { id: 'b2', name: 'Drums B' }))).toEqual({ on: true, mode: 3, id: 'b2', name: 'Drums B' });
  });
  it('turning on takes the first listed instance when none was chosen, off keeps the rest', () => {
    const none = { follow: { on: false, mode: 1, id: '', name: '' }, drums: two.drums, following: null };
    expect(JSON.parse(followSwitch(none, true))).toEqual({ on: true, mode: 1, id: 'a1', name: 'Drums A' });
    expect(JSON.parse(followSwitch(two, false))).toEqual({ on: false, mode: 3, id: 'a1', name: 'Drums A' });
    expect(JSON.parse(followSwitch({ follow: {}, drums: [] }, true))).toEqual({ on: true, mode: 1, id: '', name: '' });
  });
});
