// What the panels around the grid decide: synth profiles, the export label, history,
// the scale keyboard, pattern slots, transpose, drum follow.
import { kBuiltInSynths } from './tables.js';
import { NOTES, coarseStep, emptyPattern, intervals } from './lanes.js';

// Synth profiles ---------------------------------------------------------------------------
const collator = new Intl.Collator('en', { sensitivity: 'base', numeric: true });
export const byName = (a, b) => collator.compare(a.name, b.name);

export function readProfile(text) {
  if (typeof text !== 'string' || !text) return null;
  try {
    const v = JSON.parse(text);
    return v && typeof v.name === 'string' && Array.isArray(v.targets) ? v : null;
  } catch { return null; }
}
export function readProfiles(text) {
  if (typeof text !== 'string') return null;
  try {
    const v = JSON.parse(text);
    return Array.isArray(v) ? v.filter((p) => p && typeof p.name === 'string' && Array.isArray(p.targets)) : null;
  } catch { return null; }
}

// "Generic" first, the other built-ins by name, then the custom ones by name.
export function profileList(custom) {
  const [generic, ...rest] = kBuiltInSynths;
  return { builtIn: [generic, ...rest.slice().sort(byName)], custom: (custom || []).slice().sort(byName) };
}
export const kGeneric = kBuiltInSynths[0];
export const profileText = (p) => JSON.stringify({ name: p.name, targets: p.targets });

export const kMaxTargets = 32;
export const newDraft = () => ({ original: null, name: '', rows: [[74, 'Cutoff'], [71, 'Resonance']] });
export const draftOf = (p) => ({ original: p.name, name: p.name, rows: p.targets.map((t) => [t[0], t[1]]) });
export const clampController = (v) => Math.min(119, Math.max(0, Math.round(Number(v) || 0)));
export const addRow = (rows) => (rows.length >= kMaxTargets ? rows
  : [...rows, [Math.min(119, (rows.length ? rows[rows.length - 1][0] : -1) + 1), '']]);

// The message that keeps Save disabled, or '' when the draft can be saved.
export function draftProblem(draft, custom) {
  const name = draft.name.trim();
  if (!name) return 'Give it a name.';
  const taken = [...kBuiltInSynths, ...(custom || [])].some((p) => p.name.trim() === name && p.name !== draft.original);
  if (taken) return 'A synth with that name is already in the list.';
  if (!draft.rows.some((r) => r[1].trim())) return 'Add at least one control.';
  return '';
}

// The custom list after a save: the edited profile replaced by the name it had, else added.
export function savedList(draft, custom) {
  const saved = { name: draft.name.trim(), targets: draft.rows.filter((r) => r[1].trim()).map((r) => [clampController(r[0]), r[1].trim()]) };
  const list = (custom || []).slice();
  const at = draft.original === null ? -1 : list.findIndex((p) => p.name === draft.original);
  if (at >= 0) list[at] = saved; else list.push(saved);
  return { list, saved };
}

// Export label --------------------------------------------------------------------------
export function exportLabel({ chain, chainEnd, clipBars }) {
  const what = chain && chainEnd > 1 ? `patterns 1-${chainEnd}` : chain ? 'pattern 1' : 'this pattern';
  return `${what}, ${clipBars} ${clipBars === 1 ? 'bar' : 'bars'}`;
}

// History -------------------------------------------------------------------------------
// An entry holds the Notes lane within its length: { id, slot, label, on, degree }.
export function thumbBars(entry) {
  if (!entry || !Array.isArray(entry.on) || !Array.isArray(entry.degree)) return [];
  const on = entry.on.slice(0, 32);
  const top = Math.max(0, ...on.map((o, s) => (o ? entry.degree[s] || 0 : 0)));
  return on.map((o, s) => (o ? 4 + (top > 0 ? (16 * (entry.degree[s] || 0)) / top : 0) : 0));
}
export function sameNotes(entry, pattern) {
  if (!entry || !pattern || !Array.isArray(entry.on) || !Array.isArray(entry.degree)) return false;
  const L = Math.min(64, Math.max(1, pattern.lengths[NOTES]));
  if (entry.on.length !== L) return false;
  for (let s = 0; s < L; ++s) {
    if (!!entry.on[s] !== !!pattern.on[s]) return false;
    if (pattern.on[s] && entry.degree[s] !== pattern.degree[s]) return false;
  }
  return true;
}

// Scale keyboard ------------------------------------------------------------------------
// Tapping a key other than the root toggles it, but a scale keeps two notes at least.
export function toggleKey(scale, semitone) {
  const rel = (semitone - scale.root + 12) % 12;
  if (rel === 0) return null;
  const weight = scale.weight.slice();
  if (weight[rel] > 0) {
    if (intervals(scale).length <= 2) return null;
    weight[rel] = 0;
  } else weight[rel] = 1;
  return { ...scale, name: 'Custom', weight };
}
export function keyStrength(scale, semitone) {
  const rel = (semitone - scale.root + 12) % 12;
  const w = scale.weight[rel];
  if (!(w > 0)) return { lit: false, strength: 0, strong: false };
  const strength = 0.35 + (0.65 * w) / Math.max(...scale.weight);
  return { lit: true, strength, strong: strength >= 0.6 };
}

// Pattern slots -------------------------------------------------------------------------
export const patternUsed = (p) => !!p && p.on.slice(0, p.lengths[NOTES]).some(Boolean);
export const clearedPattern = () => emptyPattern();

// Transpose -----------------------------------------------------------------------------
export const transposeFromPosition = (pos) => Math.round(pos * 64 - 32);
export const positionFromTranspose = (t) => (Math.min(32, Math.max(-32, t)) + 32) / 64;
// Dragging: 6 px a semitone, Shift an octave per 18 px on multiples of 12.
export function transposeDrag(start, dy, shift) {
  if (shift) return coarseStep(start, Math.trunc(-dy / 18), 12, -24, 24);
  return Math.min(32, Math.max(-32, start + Math.trunc(-dy / 6)));
}
export function keysText(keys, mode, held) {
  if (mode === 2 && !held) return 'Keys: hold one';
  return `Keys ${keys > 0 ? `+${keys}` : keys < 0 ? `−${-keys}` : '0'}`;
}

// Drum follow ---------------------------------------------------------------------------
export function followText(state, change) {
  const f = (state && state.follow) || {};
  const base = { on: !!f.on, mode: Number.isInteger(f.mode) ? f.mode : 1, id: f.id || '', name: f.name || '' };
  return JSON.stringify({ ...base, ...change });
}
// Turning the switch on picks the first listed instance when none was chosen yet.
export function followSwitch(state, on) {
  if (!on) return followText(state, { on: false });
  const f = (state && state.follow) || {};
  const drums = (state && Array.isArray(state.drums)) ? state.drums : [];
  const pick = !f.id && drums.length ? { id: drums[0].id, name: drums[0].name } : {};
  return followText(state, { on: true, mode: Number.isInteger(f.mode) ? f.mode : 1, ...pick });
}
