// The lane grid's gestures on the song, apart from the pointer: each gesture makes its first
// change undoable and the rest not, so one gesture is one undo step.
import { knobFromLift, laneLevel, liftFromKnob } from '@quillmere/face/logic/seqMath.js';
import { CHANCE, NOTES, bakeLift, kLanes, kSteps, played, resetStep, rowsOf, toFraction, toneCount, writeFraction } from './lanes.js';

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
const between = (a, b) => {
  const out = [];
  const dir = b >= a ? 1 : -1;
  for (let s = a; s !== b + dir; s += dir) out.push(s);
  return out;
};

// Notes row under the pointer: rows 0..n from the bottom of the cell, 2 px inset.
export const notesRow = (cellBottom, cellHeight, y, n) => clamp(Math.floor(((cellBottom - 2 - y) / Math.max(1, cellHeight - 4)) * (n + 1)), 0, n);
// Height fraction under the pointer.
export const cellFraction = (cellTop, cellHeight, y) => laneLevel(y, cellTop, cellHeight);

// session: { get: () => ({ song }), edit(change, undoable) }; patternIndex(): the shown pattern.
export function createGrid({ session, patternIndex }) {
  let g = null;
  const song = () => session.get().song;
  const n = () => toneCount(song().scale);
  const gateLane = (lane) => lane === CHANCE && !!song().chanceGate;
  // One change of the gesture: undoable only while the gesture has made none.
  const change = (fn) => {
    const undoable = !g.changed;
    g.changed = true;
    session.edit((s) => {
      const p = s.patterns[patternIndex()];
      fn(p, s);
    }, undoable);
  };
  const patternEdit = (fn, undoable) => session.edit((s) => fn(s.patterns[patternIndex()], s), undoable);

  return {
    active: () => !!g,
    // press: { lane, step, row (Notes), v (height fraction), y, cellHeight, alt, shift, button }
    press(e) {
      if (!song() || e.button === 2) return;
      const p = song().patterns[patternIndex()];
      const { lane, step } = e;
      if (e.alt) {
        patternEdit((q) => { bakeLift(q, lane, n()); resetStep(q, lane, step); }, true);
        return;
      }
      g = { lane, step, changed: false, moved: false, armedRemoval: false, row: e.row };
      if (lane === NOTES) {
        const degree = played(p, NOTES, n())[step];
        if (p.on[step] && degree === e.row) { g.armedRemoval = true; return; }
        change((q) => { bakeLift(q, NOTES, n()); q.on[step] = true; q.degree[step] = e.row; });
        return;
      }
      if (gateLane(lane)) {
        g.gateOn = played(p, CHANCE, n())[step] <= 0;
        change((q) => { bakeLift(q, CHANCE, n()); q.chance[step] = g.gateOn ? 1 : 0; });
        return;
      }
      g.startV = e.shift ? toFraction(lane, played(p, lane, n())[step], n()) : e.v;
      g.startY = e.y; g.cellHeight = e.cellHeight; g.shift = !!e.shift; g.lastV = g.startV;
      const v = g.startV;
      change((q) => { bakeLift(q, lane, n()); writeFraction(q, lane, step, v, n()); });
    },
    // move: { step (clamped to 0..63 by the caller), row, v, y, shift }
    move(e) {
      if (!g) return;
      const step = clamp(e.step, 0, kSteps - 1);
      const { lane } = g;
      if (lane === NOTES) {
        if (step === g.step && e.row === g.row) return;
        const [s0, r0] = [g.step, g.row];
        const steps = between(s0, step);
        g.moved = true; g.armedRemoval = false;
        change((q) => {
          bakeLift(q, NOTES, n());
          steps.forEach((s, i) => {
            const t = steps.length > 1 ? i / (steps.length - 1) : 1;
            q.on[s] = true;
            q.degree[s] = Math.round(r0 + (e.row - r0) * t);
          });
        });
        g.step = step; g.row = e.row;
        return;
      }
      if (gateLane(lane)) {
        if (step === g.step) return;
        const steps = between(g.step, step);
        change((q) => steps.forEach((s) => { q.chance[s] = g.gateOn ? 1 : 0; }));
        g.step = step;
        return;
      }
      if (!!e.shift !== g.shift) { g.shift = !!e.shift; g.startV = g.lastV; g.startY = e.y; }
      const v = clamp(g.shift ? g.startV + ((g.startY - e.y) / Math.max(1, g.cellHeight)) * 0.2 : e.v, 0, 1);
      const [s0, v0] = [g.step, g.lastV];
      const steps = between(s0, step);
      change((q) => {
        bakeLift(q, lane, n());
        steps.forEach((s, i) => {
          const t = steps.length > 1 ? i / (steps.length - 1) : 1;
          writeFraction(q, lane, s, s === s0 && steps.length > 1 ? v0 : v0 + (v - v0) * t, n());
        });
      });
      g.step = step; g.lastV = v;
    },
    release() {
      if (!g) return;
      const { armedRemoval, moved, step } = g;
      if (armedRemoval && !moved) change((q) => { q.on[step] = false; });
      g = null;
    },
    // The context menu on a cell: that lane's lock of that step.
    toggleStepLock(lane, step) {
      patternEdit((q) => { q.stepLocked[lane] = q.stepLocked[lane].slice(); q.stepLocked[lane][step] = !q.stepLocked[lane][step]; }, true);
    },
  };
}

// The lock column over all lanes: press toggles the step, drag spreads that state.
export function createLockColumn({ session, patternIndex }) {
  let g = null;
  const setSteps = (steps, state, undoable) => session.edit((s) => {
    const q = s.patterns[patternIndex()];
    for (let l = 0; l < 8; ++l) steps.forEach((st) => { q.stepLocked[l][st] = state; });
  }, undoable);
  const allLocked = (step) => {
    const q = session.get().song.patterns[patternIndex()];
    return q.stepLocked.every((row) => row[step]);
  };
  return {
    press(step) { g = { state: !allLocked(step), step }; setSteps([step], g.state, true); },
    move(step) { if (!g || step === g.step) return; setSteps(between(g.step, step), g.state, false); g.step = step; },
    release() { g = null; },
    toggle(step) { setSteps([step], !allLocked(step), true); },
  };
}

// Lengths of the shown pattern; with linked lanes every lane follows.
export function setLaneLength(song, patternIndex, lane, length) {
  const q = song.patterns[patternIndex];
  const L = clamp(Math.round(length), 1, kSteps);
  q.lengths = q.lengths.slice();
  if (song.linked) q.lengths.fill(L); else q.lengths[lane] = L;
}

// The link handle: turning it on sets every lane to the first shown lane's length.
export function toggleLinked(song, patternIndex) {
  song.linked = !song.linked;
  if (song.linked) {
    const q = song.patterns[patternIndex];
    const first = rowsOf(song)[0];
    q.lengths = q.lengths.map(() => q.lengths[first]);
  }
}

// Shift arrows: every lane rotates by one step within its own length, step locks with it.
export function shiftPattern(pattern, dir, n) {
  const rotate = (a, L) => {
    if (!Array.isArray(a)) return a;
    const head = a.slice(0, L);
    const moved = dir > 0 ? [head[L - 1], ...head.slice(0, L - 1)] : [...head.slice(1), head[0]];
    return [...moved, ...a.slice(L)];
  };
  kLanes.forEach((info, lane) => {
    const L = clamp(Math.round(pattern.lengths[lane]), 1, kSteps);
    bakeLift(pattern, lane, n);
    if (lane === NOTES) ['on', 'degree', 'inversion'].forEach((k) => { if (pattern[k]) pattern[k] = rotate(pattern[k], L); });
    else pattern[info.key] = rotate(pattern[info.key], L);
    pattern.stepLocked[lane] = rotate(pattern.stepLocked[lane], L);
  });
}

// A lane's index in order moved to another lane's place.
export function moveLane(order, from, to) {
  const out = order.slice();
  const a = out.indexOf(from);
  const b = out.indexOf(to);
  if (a < 0 || b < 0 || a === b) return out;
  out.splice(a, 1);
  out.splice(b, 0, from);
  return out;
}

export { knobFromLift, liftFromKnob };
