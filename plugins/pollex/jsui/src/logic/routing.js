// Modulation routing on the page: the list of { paramId, depth } the editor keeps for the LFO.
export const MAX_ASSIGNMENTS = 8;
export const kDropDepth = 0.6;

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

// "amount" is the depth; an older entry's "depth" was half of it.
export function parseRouting(input) {
  let data = input;
  if (typeof input === 'string') {
    try { data = JSON.parse(input); } catch { return null; }
  }
  if (!Array.isArray(data)) return null;
  return data.filter((e) => e && typeof e === 'object' && typeof e.paramId === 'string').map((e) => {
    const raw = Object.prototype.hasOwnProperty.call(e, 'amount') ? Number(e.amount) : 2 * Number(e.depth);
    return { paramId: e.paramId, depth: Number.isFinite(raw) ? clamp(raw, -1, 1) : 0 };
  });
}

export const routingJson = (list) => JSON.stringify(list.map((a) => ({ paramId: a.paramId, amount: a.depth })));

// A drop: added only for a parameter without one while fewer than eight exist.
export function assign(list, paramId, inverted = false) {
  if (list.length >= MAX_ASSIGNMENTS || list.some((a) => a.paramId === paramId)) return list;
  return [...list, { paramId, depth: inverted ? -kDropDepth : kDropDepth }];
}

export const setDepth = (list, paramId, depth) => list.map((a) => (a.paramId === paramId ? { ...a, depth: clamp(Number.isFinite(depth) ? depth : 0, -1, 1) } : a));
export const unassign = (list, paramId) => list.filter((a) => a.paramId !== paramId);

// Where a modulated control is now: base v, depth d and the LFO value l, all normalised.
export function modulatedValue(v, d, l) {
  const o = 0.5 * Math.min(Math.abs(d), 1);
  const centre = Math.min(1 - o, Math.max(o, v));
  return clamp(centre + o * (d >= 0 ? l : -l), 0, 1);
}

// The popover's depth: negated on a mirrored control, so it reads the way the knob moves.
export const shownDepth = (depth, inverted) => (inverted ? -depth : depth);
export function depthText(depth) {
  const pct = Math.round(depth * 100);
  return `${pct > 0 ? '+' : ''}${pct === 0 ? 0 : pct}%`;
}
