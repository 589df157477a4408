// The page's copy of the song: reading the plug-in's JSON, writing it back in full, and the
// pure edits and readings the grid makes on it.
import { coarseStep, noteName, roundHalfAway, roundTo } from '@quillmere/face/logic/seqMath.js';
import { ACCENT, CUSTOM_KIT, GHOST, GM_NAMES, HIT, KITS, MAX_NUDGE, MAX_STEPS, VOICES } from './tables.js';

export { coarseStep };

const IDENTITY = [0, 1, 2, 3, 4, 5, 6, 7];
const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
const isNum = (v) => typeof v === 'number' && Number.isFinite(v);
const num = (v, d) => (isNum(v) ? v : d);
const flag = (v) => v === true || (isNum(v) && v > 0.5);
const fill = (given, n, map, d) => Array.from({ length: n }, (_, i) => (Array.isArray(given) && i < given.length ? map(given[i], d) : d));

export function emptyRow() {
  return {
    length: 16,
    on: Array(64).fill(false), velocity: Array(64).fill(HIT), chance: Array(64).fill(1), ratchet: Array(64).fill(1),
    nudge: Array(64).fill(0), stepLocked: Array(64).fill(false), lift: [0, 0, 0, 0], locked: false, laneLocked: [false, false, false, false],
  };
}
export const emptyPattern = () => ({ rows: Array.from({ length: 8 }, emptyRow) });

function permutation(v) {
  if (!Array.isArray(v) || v.length !== 8) return IDENTITY.slice();
  const ok = IDENTITY.every((k) => v.includes(k)) && v.every((k) => Number.isInteger(k));
  return ok ? v.slice() : IDENTITY.slice();
}

function normaliseRow(r) {
  if (!r || typeof r !== 'object') return emptyRow();
  return {
    length: clamp(Math.round(num(r.length, 16)), 1, MAX_STEPS),
    on: fill(r.on, 64, (v) => flag(v), false),
    velocity: fill(r.velocity, 64, (v, d) => clamp(num(v, d), 0, 1), HIT),
    chance: fill(r.chance, 64, (v, d) => clamp(num(v, d), 0, 1), 1),
    ratchet: fill(r.ratchet, 64, (v, d) => clamp(Math.round(num(v, d)), 1, 4), 1),
    nudge: fill(r.nudge, 64, (v, d) => clamp(num(v, d), -MAX_NUDGE, MAX_NUDGE), 0),
    stepLocked: fill(r.stepLocked, 64, (v) => flag(v), false),
    lift: fill(r.lift, 4, (v, d) => clamp(num(v, d), -1, 1), 0),
    locked: flag(r.locked),
    laneLocked: fill(r.laneLocked, 4, (v) => flag(v), false),
  };
}

function normalisePattern(p) {
  const rows = p && typeof p === 'object' && Array.isArray(p.rows) ? p.rows : [];
  return { rows: Array.from({ length: 8 }, (_, i) => normaliseRow(rows[i])) };
}

// The song JSON (text or parsed) in the page's full form; null when it is no object.
export function normaliseSong(input) {
  let s = input;
  if (typeof s === 'string') {
    try { s = JSON.parse(s); } catch { return null; }
  }
  if (!s || typeof s !== 'object' || Array.isArray(s)) return null;
  const kit = isNum(s.kit) ? clamp(Math.round(s.kit), 0, CUSTOM_KIT) : 0;
  const patterns = Array.isArray(s.patterns) ? s.patterns : [];
  return {
    kit,
    notes: KITS[0].notes.map((d, i) => (Array.isArray(s.notes) && isNum(s.notes[i]) ? clamp(Math.round(s.notes[i]), 0, 127) : d)),
    muted: fill(s.muted, 8, (v) => flag(v), false),
    soloed: fill(s.soloed, 8, (v) => flag(v), false),
    linked: flag(s.linked),
    order: permutation(s.order),
    part: permutation(s.part),
    patterns: Array.from({ length: 8 }, (_, i) => normalisePattern(patterns[i])),
  };
}

const bit = (b) => (b ? 1 : 0);
const r3 = (v) => roundTo(v, 0.001);

// The song text sent to the plug-in: every pattern, row and field in full.
export function serialiseSong(song) {
  return JSON.stringify({
    kit: song.kit,
    notes: song.notes,
    muted: song.muted.map(Boolean),
    soloed: song.soloed.map(Boolean),
    linked: !!song.linked,
    order: song.order,
    part: song.part,
    patterns: song.patterns.map((p) => ({
      rows: p.rows.map((r) => ({
        length: r.length,
        on: r.on.map(bit),
        velocity: r.velocity.map(r3),
        chance: r.chance.map(r3),
        ratchet: r.ratchet,
        nudge: r.nudge,
        lift: r.lift,
        locked: !!r.locked,
        stepLocked: r.stepLocked.map(bit),
        laneLocked: (r.laneLocked || [false, false, false, false]).map(bit),
      })),
    })),
  });
}

// Row pattern text: spaces ignored; "." a rest, "X" an accent, "o" a ghost, "2".."4" a hit
// with that ratchet, anything else a plain hit.
export function parseRowPattern(text) {
  return [...text.replace(/\s+/g, '')].map((c) => {
    if (c === '.') return null;
    if (c === 'X') return { velocity: ACCENT, ratchet: 1 };
    if (c === 'o') return { velocity: GHOST, ratchet: 1 };
    if (c === '2' || c === '3' || c === '4') return { velocity: HIT, ratchet: Number(c) };
    return { velocity: HIT, ratchet: 1 };
  });
}

const DEMO = ['X... x... x... x...', '', '.... x... .... x...', 'xo.o xo.o xo.o xo.o', '..x. ..x. ..x. ..x.', '', '', ''];

export function demoSong() {
  const song = normaliseSong({});
  DEMO.forEach((text, r) => {
    const row = song.patterns[0].rows[r];
    parseRowPattern(text).forEach((step, i) => {
      if (!step) return;
      row.on[i] = true;
      row.velocity[i] = step.velocity;
      row.ratchet[i] = step.ratchet;
    });
  });
  return song;
}

// Canned row patterns by voice.
export const ROW_PATTERNS = {
  Kick: [
    ['Four on the floor', ['X... x... x... x...', 'X... x... x... x.x.', 'X... x..o x... x...', 'X..x X... X..x X.x.']],
    ['Half time', ['X... .... X... ....', 'X... .... ..x. ....']],
    ['Broken', ['X... ..x. ..x. ....', 'X... ...x ..x. ....', 'X.x. .... ..x. ....', 'X..x ..x. ..x. ....', 'X... ..x. X... ....', 'X... .... ..X. ..x.']],
  ],
  Snare: [
    ['Backbeat', ['.... X... .... X...', '.... X... .... X..x', '.... X... .x.. X...']],
    ['Half time', ['.... .... X... ....']],
    ['Ghost notes', ['.... X..o .o.. X...', '.... X..o .o.x X...', '.... X... ..o. X...', '.... X..o ..o. X..o', 'o.o. X.o. o.o. X.o.']],
    ['Fills', ['.... X... .... X.oo', '.... X... .... X.2.', '.... X... .... 2244']],
  ],
  Clap: [
    ['Backbeat', ['.... x... .... x...', '.... X... .... X...', '.... x... .... x..x', '.... x..x .... x...', '.... x.x. .... x...', '.... x... .... x.2.']],
    ['Half time', ['.... .... x... ....', '.... .... .... x...']],
    ['Offbeat', ['..x. ..x. ..x. ..x.', '...x ..x. ...x ..x.', '...x .... ...x ....']],
  ],
  'Cl Hat': [
    ['Straight', ['x.x. x.x. x.x. x.x.', 'x... x... x... x...', 'xxxx xxxx xxxx xxxx', 'x.x. x.x. x.x. ..x.']],
    ['Offbeat', ['.x.x .x.x .x.x .x.x', '..x. ..x. ..x. ..x.', 'oxoo oxoo oxoo oxoo']],
    ['Groove', ['xoxo xoxo xoxo xoxo', 'xo.o xo.o xo.o xo.o', 'xx.x xx.x xx.x xx.x', 'x.xx x.xx x.xx x.xx', 'xxx. xxx. xxx. xxx.']],
    ['Rolls', ['x.x. x.x2 x.x. x.33']],
  ],
  'Op Hat': [
    ['Offbeat', ['..x. ..x. ..x. ..x.', '..X. ..X. ..X. ..X.', '..x. ..x. ..x. ..xx', '.x.. .x.. .x.. .x..', '...x ...x ...x ...x']],
    ['Sparse', ['..x. .... ..x. ....', '.... ..x. .... ..x.', '.... .... .... ..x.', '.... ..x. .... ....', 'x... .... .... ....']],
  ],
  Tom: [
    ['Fills', ['.... .... .... x3x.', '.... .... .... xxxx', '.... .... .... .x3.', '.... .... 2.2. 3333', '.... .... ..x. x.x.']],
    ['Groove', ['..x. .x.. x..x .x..', '..o. .oo. ..o. .oo.', '...x ..x. ...x .x..', 'x... ..x. ..x. ....', 'x..x ..x. .x.. ....']],
  ],
  Perc: [
    ['Groove', ['x..x ..x. .x.. x.x.', 'x..x ..x. ..x. x...', '..x. .x.. ..x. .x..', 'x.x. .x.x x.x. .x.x', '..o. ..o. ..o. .oo.']],
    ['Sparse', ['.x.. ...x ..x. ....', '.... ..x. ...x ....', '...x ...x ...x ...x', '.... x... .... x...', '.x.. ..x. ...o ..o.']],
  ],
  Ride: [
    ['Straight', ['x.x. x.x. x.x. x.x.', 'x... x... x... x...', 'X.x. X.x. X.x. X.x.', 'x.x. x.x. x.x. x.X.']],
    ['Offbeat', ['..x. ..x. ..x. ..x.', '.x.x .x.x .x.x .x.x']],
    ['Groove', ['x.xx x.xx x.xx x.xx', 'xoxo xoxo xoxo xoxo', 'x..x x..x x..x x..x', 'x.x. x.xx x.x. x.xx']],
  ],
};

// Choosing a canned pattern: hits within the row's length, the pattern's velocity and
// ratchet on them, chance 1 and nudge 0; rests keep their values.
export function applyPattern(row, text) {
  const steps = parseRowPattern(text);
  const next = { ...row, on: row.on.slice(), velocity: row.velocity.slice(), ratchet: row.ratchet.slice(), chance: row.chance.slice(), nudge: row.nudge.slice() };
  for (let s = 0; s < MAX_STEPS; s += 1) {
    const p = steps[s % steps.length];
    next.on[s] = s < row.length && !!p;
    if (!next.on[s]) continue;
    next.velocity[s] = p.velocity;
    next.ratchet[s] = p.ratchet;
    next.chance[s] = 1;
    next.nudge[s] = 0;
  }
  return next;
}

export function rowMatches(row, text) {
  const steps = parseRowPattern(text);
  for (let s = 0; s < row.length; s += 1) {
    const p = steps[s % steps.length];
    if (row.on[s] !== !!p) return false;
    if (p && (Math.abs(row.velocity[s] - p.velocity) > 0.01 || row.ratchet[s] !== p.ratchet)) return false;
  }
  return true;
}

// A lane of the selected row, as Row::lifted plays it: unit lanes (velocity, chance) and
// the ratchet lane, in single precision.
export function liftLane(values, lift, length, lane) {
  const f = Math.fround;
  const ratchet = lane === 'ratchet';
  const lo0 = ratchet ? 1 : 0;
  const hi0 = ratchet ? 4 : 1;
  const out = values.map((v) => (ratchet ? clamp(v, 1, 4) : f(clamp(f(v), 0, 1))));
  const a = f(clamp(f(lift), -1, 1));
  if (a === 0) return out;
  const n = Math.max(1, length);
  const head = out.slice(0, n);
  const lo = Math.min(...head);
  const hi = Math.max(...head);
  if (ratchet) {
    const d = roundHalfAway(f(a > 0 ? f(hi0 - lo) * a : f(hi - lo0) * a));
    return out.map((v) => clamp(v + d, 1, 4));
  }
  if (a >= 1) return out.map(() => 1);
  if (a <= -1) return out.map(() => 0);
  const m = f(a > 0 ? f(a * f(1 - lo)) : f(a * hi));
  return out.map((v) => clamp(f(v + m), 0, 1));
}

export const liftNudge = (nudge, lift) => {
  const off = Math.fround(clamp(lift, -1, 1) * 0.5);
  return nudge.map((v) => clamp(Math.fround(Math.fround(v) + off), -MAX_NUDGE, MAX_NUDGE));
};

// The row as it plays; a row without lifts is shown as stored.
export function liftedRow(row) {
  if (row.lift.every((l) => l === 0)) return row;
  return {
    ...row,
    velocity: liftLane(row.velocity, row.lift[0], row.length, 'velocity'),
    chance: liftLane(row.chance, row.lift[1], row.length, 'chance'),
    ratchet: liftLane(row.ratchet, row.lift[2], row.length, 'ratchet'),
    nudge: liftNudge(row.nudge, row.lift[3]),
    lift: [0, 0, 0, 0],
  };
}

export function nudgeText(nudge) {
  const t = Math.round(Math.abs(nudge) * 100);
  if (t === 0) return 'on the grid';
  if (t >= 50) return nudge > 0 ? 'half a step late' : 'half a step early';
  return `${t} % of a step ${nudge > 0 ? 'late' : 'early'}`;
}

export const LANES = [
  { key: 'velocity', label: 'Velocity', min: 0, max: 1, whole: false, rest: HIT, text: (v) => `${Math.round(v * 127)}` },
  { key: 'chance', label: 'Chance', min: 0, max: 1, whole: false, rest: 1, text: (v) => `${Math.round(v * 100)} %` },
  { key: 'ratchet', label: 'Ratchet', min: 1, max: 4, whole: true, rest: 1, text: (v) => `${v}×` },
  { key: 'nudge', label: 'Nudge', min: -MAX_NUDGE, max: MAX_NUDGE, whole: false, rest: 0, text: nudgeText, fromMiddle: true },
];

export const DICE_HINT = {
  velocity: 'mostly a played level, some accents, some ghost notes',
  chance: 'most steps always, a few that sometimes drop out',
  ratchet: 'mostly single hits, now and then a roll',
  nudge: 'a human push and drag, a little either way',
};

// One die roll of a lane value; random() is the source of uniform numbers in 0..1.
export function rollValue(lane, random = Math.random) {
  const t = random();
  if (lane === 'velocity') {
    if (t < 0.15) return 1.0;
    if (t < 0.3) return 0.35;
    return roundTo(0.6 + 0.3 * random(), 0.001);
  }
  if (lane === 'chance') return t < 0.75 ? 1 : roundTo(0.45 + 0.45 * random(), 0.01);
  if (lane === 'ratchet') return t < 0.82 ? 1 : t < 0.95 ? 2 : t < 0.98 ? 3 : 4;
  const r1 = random();
  const r2 = random();
  return roundTo((r1 + r2 - 1) * (t < 0.8 ? 0.05 : 0.1), 0.001);
}

// The value drawn at a level 0..1 of a lane.
export function drawnValue(lane, level) {
  const v = lane.min + level * (lane.max - lane.min);
  if (lane.whole) return Math.round(v);
  if (lane.key === 'nudge') return Math.abs(v) < 0.02 ? 0 : roundTo(v, 0.001);
  return v;
}

export const laneIndex = (key) => LANES.findIndex((l) => l.key === key);

// ---- names ----
export const voiceOf = (song, row) => song.part[row];
export function rowName(song, row) {
  const kit = KITS[song.kit];
  const voice = song.part[row];
  return kit && kit.rows ? kit.rows[voice] : VOICES[voice];
}
export function noteTitle(note) {
  const drum = GM_NAMES[note];
  return drum ? `${noteName(note)} - ${drum} in a GM kit` : noteName(note);
}
// Display order, top row first: the first entry of order is the bottom row.
export const displayRows = (song) => song.order.slice().reverse();

// ---- edits (each takes a deep copy of the song and changes it in place) ----
export const cloneSong = (song) => structuredClone(song);

export function pickKit(song, k) {
  const kit = KITS[k];
  song.kit = k;
  for (let i = 0; i < 8; i += 1) song.notes[i] = kit.notes[song.part[i]];
  if (kit.order) song.order = kit.order.map((voice) => song.part.indexOf(voice));
}

// "Plays as": swap voices with the row that plays v; a kit hands both rows its notes.
export function playAs(song, row, voice) {
  const other = song.part.indexOf(voice);
  if (other === row || other < 0) return;
  song.part[other] = song.part[row];
  song.part[row] = voice;
  const kit = KITS[song.kit];
  if (kit) [row, other].forEach((r) => { song.notes[r] = kit.notes[song.part[r]]; });
}

const STEP_LANES = ['on', 'velocity', 'chance', 'ratchet', 'nudge', 'stepLocked'];
export function shiftPattern(pattern, dir) {
  pattern.rows.forEach((row) => {
    const n = row.length;
    STEP_LANES.forEach((k) => {
      const head = row[k].slice(0, n);
      for (let i = 0; i < n; i += 1) row[k][((i + dir) % n + n) % n] = head[i];
    });
  });
}

export function setLength(song, pattern, row, length) {
  const n = clamp(Math.round(length), 1, MAX_STEPS);
  const rows = song.linked ? song.patterns[pattern].rows : [song.patterns[pattern].rows[row]];
  rows.forEach((r) => { r.length = n; });
}

export const columnLocked = (pattern, step) => pattern.rows.every((r) => r.stepLocked[step]);
export function setColumnLock(pattern, step, on) { pattern.rows.forEach((r) => { r.stepLocked[step] = on; }); }

export function diceLane(row, key, random = Math.random) {
  const li = laneIndex(key);
  if (row.locked || row.laneLocked[li]) return false;
  for (let s = 0; s < row.length; s += 1) if (!row.stepLocked[s]) row[key][s] = rollValue(key, random);
  row.lift[li] = 0;
  return true;
}

export function resetLane(row, key) {
  const li = laneIndex(key);
  if (row.locked || row.laneLocked[li]) return false;
  const rest = LANES[li].rest;
  for (let s = 0; s < MAX_STEPS; s += 1) if (!row.stepLocked[s]) row[key][s] = rest;
  row.lift[li] = 0;
  return true;
}

// Drawing on a lifted lane first bakes the lift into the stored values.
export function drawLane(row, key, step, value) {
  const li = laneIndex(key);
  if (row.lift[li] !== 0) {
    row[key] = key === 'nudge' ? liftNudge(row.nudge, row.lift[3]) : liftLane(row[key], row.lift[li], row.length, key);
    row.lift[li] = 0;
  }
  row[key][step] = value;
}

export const patternUsed = (pattern) => pattern.rows.some((r) => r.on.some((on, i) => on && i < r.length));
