// Step-sequencer page maths both sequencer pages share: note names, the keyboard's keys,
// lane lengths and their coarse steps, the length number's drag, lifts, lane drawing and
// the paint stroke's walk.

export const PITCH_CLASSES = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'];
export const MAX_STEPS = 64;

const clampTo = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

export const pitchClass = (note) => PITCH_CLASSES[((Math.round(note) % 12) + 12) % 12];

// 36 is "C1": middle C (60) is "C3". A page that counts 36 as "C2" passes below = 1.
export const noteName = (note, below = 2) => `${pitchClass(note)}${Math.floor(Math.round(note) / 12) - below}`;

export const isBlackKey = (note) => [1, 3, 6, 8, 10].includes(((note % 12) + 12) % 12);

// The keyboard's first octave for a note: the octave below the note's own, within 0..8.
export const keyboardOctaveFor = (note) => clampTo(Math.floor(note / 12) - 1, 0, 8);

// The first octave after a note was chosen: kept while the note is in view.
export function keyboardOctaveShowing(first, note, octaves = 3) {
  const lo = first * 12;
  return note >= lo && note < lo + octaves * 12 ? first : keyboardOctaveFor(note);
}

// The keys from the first octave on, ending at note 127.
export function keyboardKeys(firstOctave, octaves = 3) {
  const lo = clampTo(firstOctave, 0, 10) * 12;
  const hi = Math.min(127, lo + octaves * 12 - 1);
  const keys = [];
  for (let note = lo; note <= hi; note += 1)
    keys.push({ note, black: isBlackKey(note), label: note % 12 === 0 ? noteName(note) : pitchClass(note) });
  return keys;
}

export const clampLength = (n) => clampTo(Math.round(Number.isFinite(n) ? n : 16), 1, MAX_STEPS);

// d coarse steps of size k from v, landing on the multiples of k within [min, max].
export function coarseSteps(v, d, k, min, max) {
  if (!d) return v;
  const o = d > 0 ? Math.floor(v / k) : Math.ceil(v / k);
  return k * clampTo(o + d, Math.ceil(min / k), Math.floor(max / k));
}

// The next multiple of 4 up (dir > 0) or down, n multiples on, within 4..64.
export const coarseStep = (length, dir, n = 1) => coarseSteps(length, dir > 0 ? n : -n, 4, 4, MAX_STEPS);

// The length number's drag: 5 px a step, or with Shift one multiple of 4 per 15 px;
// dy is the upward movement since the count (re)started at value.
export function dragValueAt(value, dy, coarse) {
  if (coarse) {
    const n = Math.trunc(dy / 15);
    return n === 0 ? value : coarseStep(value, n, Math.abs(n));
  }
  return clampLength(value + Math.trunc(dy / 5));
}

// The length number's keys; null for a key it does not take.
export function dragValueKey(value, key, shift) {
  const dir = key === 'ArrowUp' || key === 'ArrowRight' ? 1 : key === 'ArrowDown' || key === 'ArrowLeft' ? -1 : 0;
  if (dir) return shift ? coarseStep(value, dir) : clampLength(value + dir);
  if (key === 'PageUp') return clampLength(value + 16);
  if (key === 'PageDown') return clampLength(value - 16);
  return null;
}

// Cell pitch of a row of cells: the cells' width plus one gap, over the column count.
export const cellPitch = (width, gap, columns) => (width + gap) / Math.max(1, columns);

// The length at the cell boundary nearest the pointer.
export const lengthAtPointer = (x, left, pitch) => clampLength((x - left) / pitch);

// A pointer more than half a cell past the cells' right end grows the lane.
export const pastTheEnd = (x, right, pitch) => x > right + pitch / 2;

// One growth step: past the larger of the last length and the column count.
export const grownLength = (last, columns) => Math.min(MAX_STEPS, Math.max(last, columns) + 1);

// The columns a grid shows: at least 16 (or least), the longest lane, and a length a drag holds.
export const gridColumns = (lengths, held = 0, least = 16) => Math.max(least, held, ...lengths);

// Lift knob: the knob shows (lift + 1) / 2; a position gives a lift on 0.001.
export const knobFromLift = (lift) => (clampTo(lift, -1, 1) + 1) / 2;
export const liftFromKnob = (position) => Math.round((position * 2 - 1) * 1000) / 1000;

// Lane drawing: the column under the pointer (-1 outside) and the level 0..1 at its height.
export function laneColumn(x, left, width, columns) {
  if (width <= 0) return -1;
  const c = Math.floor(((x - left) / width) * columns);
  return c >= 0 && c < columns ? c : -1;
}
export const laneLevel = (y, top, height) => clampTo(1 - (y - top) / Math.max(1, height), 0, 1);

// A bar's height share: never quite nothing.
export const barShare = (normalised) => Math.max(0.04, clampTo(normalised, 0, 1));

// The cells a paint stroke crosses from one cell to the next, in max(step distance,
// row distance, 1) equal parts, each rounded to the nearest cell.
export function strokeCells(from, to) {
  const parts = Math.max(Math.abs(to.step - from.step), Math.abs(to.row - from.row), 1);
  const cells = [];
  for (let i = 1; i <= parts; i += 1) {
    const t = i / parts;
    cells.push({ step: Math.round(from.step + (to.step - from.step) * t), row: Math.round(from.row + (to.row - from.row) * t) });
  }
  return cells;
}

// A press that travels this far is a drag, not a click.
export const EXPORT_DRAG_PX = 4;
export const movedFar = (dx, dy, px = EXPORT_DRAG_PX) => Math.hypot(dx, dy) >= px;

// The chain-end handle: the slot whose right edge (2 px on, at half height) is nearest.
export function nearestSlotEdge(x, y, rects) {
  let best = 0;
  let bestD = Infinity;
  rects.forEach((r, i) => {
    const d = Math.hypot(x - (r.right + 2), y - (r.top + r.height / 2));
    if (d < bestD) { bestD = d; best = i; }
  });
  return best;
}

// Halves away from zero, the way the engines round.
export const roundHalfAway = (v) => Math.sign(v) * Math.round(Math.abs(v));
export function roundTo(v, q) {
  const k = Math.round(1 / q);
  return Math.round(v * k) / k;
}
