// The song's lanes as the grid sees them: defaults, the scale, lifts in single precision as
// the engine plays them, value mapping, readouts and lane positions.
import { PITCH_CLASSES, coarseSteps, noteName as kitNoteName, roundHalfAway } from '@quillmere/face/logic/seqMath.js';

export { roundHalfAway };

export const kSteps = 64;
export const kLanes = [
  { key: 'notes', name: 'Notes', kind: 'notes' },
  { key: 'velocity', name: 'Velocity', kind: 'unit', def: 0.75 },
  { key: 'length', name: 'Length', kind: 'unit', def: 0.5 },
  { key: 'chance', name: 'Chance', kind: 'unit', def: 1 },
  { key: 'octave', name: 'Octave', kind: 'octave', def: 0, lo: -2, hi: 2 },
  { key: 'ratchet', name: 'Ratchet', kind: 'ratchet', def: 1, lo: 1, hi: 4 },
  { key: 'cc1', name: 'CC 1', kind: 'unit', def: 0.5 },
  { key: 'cc2', name: 'CC 2', kind: 'unit', def: 0.5 },
];
export const NOTES = 0, VELOCITY = 1, LENGTH = 2, CHANCE = 3, OCTAVE = 4, RATCHET = 5, CC1 = 6, CC2 = 7;

const fill = (v) => Array(kSteps).fill(v);
export function emptyPattern() {
  return {
    on: fill(false), degree: fill(0), velocity: fill(0.75), length: fill(0.5), chance: fill(1),
    octave: fill(0), ratchet: fill(1), cc1: fill(0.5), cc2: fill(0.5),
    lengths: Array(8).fill(16), lift: Array(8).fill(0), laneLocked: Array(8).fill(false),
    stepLocked: Array.from({ length: 8 }, () => fill(false)),
  };
}

export function demoSong() {
  const first = emptyPattern();
  for (let s = 0; s < kSteps; s += 4) first.on[s] = true;
  return {
    scale: { name: 'Minor', root: 0, weight: [3, 0, 1, 1.5, 0, 1, 0, 2, 1, 0, 1, 0] },
    shown: [true, true, true, true, true, false, false, false],
    order: [3, 0, 4, 1, 2, 5, 6, 7],
    linked: false,
    chanceGate: true,
    patterns: [first, ...Array.from({ length: 7 }, emptyPattern)],
  };
}

export const cloneSong = (song) => (typeof structuredClone === 'function' ? structuredClone(song) : JSON.parse(JSON.stringify(song)));

// Scale.
export const intervals = (scale) => (scale && Array.isArray(scale.weight) ? scale.weight : []).map((w, i) => (w > 0 ? i : -1)).filter((i) => i >= 0);
export const toneCount = (scale) => Math.max(1, intervals(scale).length);
export function semitones(scale, degree) {
  const iv = intervals(scale);
  const n = Math.max(1, iv.length);
  return (iv[((degree % n) + n) % n] || 0) + 12 * Math.floor(degree / n);
}
export const kNoteNames = PITCH_CLASSES;
// MIDI 36 is "C2" here.
export const noteName = (m) => kitNoteName(m, 1);
export const stepNote = (scale, degree, octave, transpose) => 36 + (scale.root || 0) + semitones(scale, degree) + 12 * octave + transpose;

// Single precision and the engine's rounding (std::lround: halves away from zero).
const f32 = Math.fround;
const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
const loopOf = (pattern, lane) => clamp(Math.round(Number(pattern.lengths?.[lane]) || 16), 1, kSteps);
const arr = (pattern, key, def) => Array.from({ length: kSteps }, (_, s) => {
  const v = pattern[key]?.[s];
  return typeof v === 'number' && Number.isFinite(v) ? v : def;
});

function liftUnit(values, loop, lift) {
  const v = values.map((x) => f32(clamp(x, 0, 1)));
  if (lift === 0) return v;
  const head = v.slice(0, loop);
  const lo = Math.min(...head);
  const hi = Math.max(...head);
  if (lift >= 1 || lift <= -1) return v.map(() => (lift > 0 ? 1 : 0));
  const offset = lift > 0 ? f32(lift * f32(1 - lo)) : f32(lift * hi);
  return v.map((x) => clamp(f32(x + offset), 0, 1));
}

function liftInteger(values, loop, lift, lo, hi) {
  const v = values.map((x) => clamp(Math.round(x), lo, hi));
  if (lift === 0) return v;
  const head = v.slice(0, loop);
  const span = lift > 0 ? hi - Math.min(...head) : Math.max(...head) - lo;
  const d = roundHalfAway(f32(span * lift));
  return v.map((x) => clamp(x + d, lo, hi));
}

function liftNotes(pattern, loop, lift, n) {
  const top = Math.max(1, n);
  const degrees = arr(pattern, 'degree', 0).map((d) => clamp(Math.round(d), 0, 24));
  if (lift === 0) return degrees;
  let lo = top, hi = 0, any = false;
  for (let s = 0; s < loop; ++s) {
    if (!pattern.on?.[s]) continue;
    const d = Math.min(degrees[s], top);
    lo = Math.min(lo, d); hi = Math.max(hi, d); any = true;
  }
  if (!any) return degrees;
  const d = roundHalfAway(f32((lift > 0 ? top - lo : hi) * lift));
  return degrees.map((x) => clamp(x + d, 0, top));
}

// The played values of one lane (the Notes lane: degrees), cached per pattern object.
const cache = new WeakMap();
export function played(pattern, lane, n = 7) {
  let entry = cache.get(pattern);
  if (!entry) { entry = new Map(); cache.set(pattern, entry); }
  const key = lane === NOTES ? `0:${n}` : lane;
  if (entry.has(key)) return entry.get(key);
  const info = kLanes[lane];
  const lift = f32(clamp(Number(pattern.lift?.[lane]) || 0, -1, 1));
  const loop = loopOf(pattern, lane);
  let out;
  if (lane === NOTES) out = liftNotes(pattern, loop, lift, n);
  else if (info.kind === 'unit') out = liftUnit(arr(pattern, info.key, info.def), loop, lift);
  else out = liftInteger(arr(pattern, info.key, info.def), loop, lift, info.lo, info.hi);
  entry.set(key, out);
  return out;
}

// A whole pattern as the engine plays it (lifts folded in, every lift 0).
export function liftedPattern(pattern, n) {
  const out = { ...pattern, lift: Array(8).fill(0) };
  kLanes.forEach((info, lane) => { out[lane === NOTES ? 'degree' : info.key] = played(pattern, lane, n); });
  return out;
}

// Before a lane with a lift is edited its stored values take their played form.
export function bakeLift(pattern, lane, n) {
  if (!pattern.lift || !pattern.lift[lane]) return;
  const values = played(pattern, lane, n).slice();
  pattern[lane === NOTES ? 'degree' : kLanes[lane].key] = lane === NOTES || kLanes[lane].kind !== 'unit'
    ? values : values.map((v) => Math.round(v * 1000) / 1000);
  pattern.lift = pattern.lift.slice();
  pattern.lift[lane] = 0;
}

// Cell height fraction (0 bottom, 1 top) and stored values.
export function toFraction(lane, value, n) {
  if (lane === NOTES) return value / Math.max(1, n);
  if (lane === OCTAVE) return (value + 2) / 4;
  if (lane === RATCHET) return (value - 1) / 3;
  return value;
}
export function fromFraction(lane, v, n) {
  if (lane === NOTES) return Math.round(v * n);
  if (lane === OCTAVE) return Math.round(v * 4) - 2;
  if (lane === RATCHET) return 1 + Math.round(v * 3);
  return v;
}

// Writes one step of a lane from a height fraction (Notes: turned on at that degree).
export function writeFraction(pattern, lane, step, v, n) {
  if (lane === NOTES) { pattern.on[step] = true; pattern.degree[step] = fromFraction(lane, v, n); return; }
  const key = kLanes[lane].key;
  pattern[key][step] = lane === OCTAVE || lane === RATCHET ? fromFraction(lane, v, n) : Math.round(clamp(v, 0, 1) * 1000) / 1000;
}

export function resetStep(pattern, lane, step) {
  if (lane === NOTES) pattern.degree[step] = 0;
  else pattern[kLanes[lane].key][step] = kLanes[lane].def;
}

// A step at this length or more holds into the next, compared in single precision as played.
export const kHold = Math.fround(0.95);
const percent = (v) => `${Math.round(v * 100)}%`;
// The readout beside the lane name for one step (after the step number and " · ").
export function readoutText({ lane, pattern, step, scale, transpose = 0, chanceGate = false }) {
  const n = toneCount(scale);
  if (lane === NOTES) {
    const degree = played(pattern, NOTES, n)[step];
    const octave = played(pattern, OCTAVE)[step];
    const name = noteName(stepNote(scale, degree, octave, transpose));
    return pattern.on[step] ? name : `off · ${name}`;
  }
  const v = played(pattern, lane, n)[step];
  if (lane === VELOCITY || lane === CC1 || lane === CC2) return String(Math.round(v * 127));
  if (lane === LENGTH) return v >= kHold ? 'Hold' : percent(v);
  if (lane === CHANCE) {
    if (!chanceGate) return percent(v);
    return v <= 0 ? 'Rest' : v >= 1 ? 'On' : `On ${percent(v)}`;
  }
  if (lane === OCTAVE) return `${v > 0 ? '+' : ''}${v} oct`;
  return `×${v}`;
}

// The engine's laneIndex: where a lane of length L stands at the global step s (a number or
// a BigInt; counters past 2^53 stay exact as BigInt).
const kMask = (1n << 64n) - 1n;
export function laneIndex(L, s, direction) {
  const len = BigInt(L < 2 ? 1 : L);
  let k = typeof s === 'bigint' ? s : BigInt(Math.trunc(Number(s) || 0));
  if (k < 0n) k = 0n;
  if (direction === 1) return Number(len - 1n - (k % len));
  if (direction === 2) {
    if (len < 2n) return 0;
    const a = k % (2n * len - 2n);
    return Number(a < len ? a : 2n * len - 2n - a);
  }
  if (direction === 3) {
    let x = (k * 0x9E3779B97F4A7C15n + 0x632BE59BD9B4E019n) & kMask;
    x = ((x ^ (x >> 30n)) * 0xBF58476D1CE4E5B9n) & kMask;
    x = ((x ^ (x >> 27n)) * 0x94D049BB133111EBn) & kMask;
    return Number((x ^ (x >> 31n)) % len);
  }
  return Number(k % len);
}
export const passLength = (L, direction) => (direction === 2 && L > 1 ? 2 * (L - 1) : Math.max(1, L));

// Coarse stepping: d steps of size k, landing on multiples of k within [min, max].
export const coarseStep = coarseSteps;

// Lane display names: CC lanes by the profile's label, Chance as Gate in gate mode.
export function laneName(lane, { chanceGate, cc1 = 74, cc2 = 71, profile } = {}) {
  if (lane === CHANCE && chanceGate) return 'Gate';
  if (lane === CC1 || lane === CC2) return controllerLabel(profile, lane === CC1 ? cc1 : cc2);
  return kLanes[lane].name;
}
export function controllerLabel(profile, cc) {
  const hit = profile && Array.isArray(profile.targets) ? profile.targets.find((t) => t[0] === cc && t[1]) : null;
  return hit ? hit[1] : `CC ${cc}`;
}

export const rowsOf = (song) => (Array.isArray(song.order) && song.order.length === 8 ? song.order : [0, 1, 2, 3, 4, 5, 6, 7])
  .filter((lane) => lane === NOTES || (song.shown && song.shown[lane]));

// Notes steps the chance lane keeps silent in the current pass: a step is heard when one of
// its occurrences in the pass meets a played chance above 0 at the Chance lane's position.
export function silencedSteps(pattern, direction, playing, playhead, n) {
  const L = loopOf(pattern, NOTES);
  const Lc = loopOf(pattern, CHANCE);
  const chance = played(pattern, CHANCE, n);
  const pass = passLength(L, direction);
  const start = playing && playhead >= 0 ? playhead - (playhead % pass) : 0;
  const occurs = new Array(kSteps).fill(false);
  const heard = new Array(kSteps).fill(false);
  for (let t = start; t < start + pass; ++t) {
    const d = laneIndex(L, t, direction);
    occurs[d] = true;
    if (chance[laneIndex(Lc, t, direction)] > 0) heard[d] = true;
  }
  return occurs.map((o, s) => (o ? !heard[s] : chance[laneIndex(Lc, start + s, direction)] <= 0));
}

// A held note carries an arrow: played length at hold or more and the next step on.
export function heldSteps(pattern, n, columns) {
  const L = loopOf(pattern, NOTES);
  const len = played(pattern, LENGTH, n);
  return Array.from({ length: kSteps }, (_, s) => {
    if (!pattern.on[s] || s >= L) return false;
    const next = s + 1 >= L ? 0 : s + 1;
    return len[s % loopOf(pattern, LENGTH)] >= kHold && !!pattern.on[next] && next < columns;
  });
}
