// The breakpoint LFO's shape on the page: evaluation, the JSON both ends exchange, edits with
// their limits, presets, dice and the edit history.
export const kMaxBreakpoints = 64;
export const kMinPoints = 2;
export const kMinGap = 0.012;
export const kHistoryDepth = 50;

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
const frac = (t) => t - Math.floor(t);

let nextId = 1;
export const pointId = () => `p${nextId++}`;
const point = (x, y, curve = 0, hold = false) => ({ id: pointId(), x, y, curve, hold });

export const sortedPoints = (points) => points.map((p, i) => [p, i]).sort((a, b) => a[0].x - b[0].x || a[1] - b[1]).map(([p]) => p);

export function bend(s, curve) {
  if (curve > 0) return Math.pow(s, 1 + 4 * Math.abs(curve));
  if (curve < 0) return 1 - Math.pow(1 - s, 1 + 4 * Math.abs(curve));
  return s;
}

function segmentValue(a, b, bx, t) {
  if (a.hold) return a.y;
  const span = bx - a.x;
  const s = span > 0 ? clamp((t - a.x) / span, 0, 1) : 0;
  return a.y + (b.y - a.y) * bend(s, a.curve);
}

// The shape's value at phase t (-1..1).
export function lfoValueAt(points, phase) {
  if (!points || points.length === 0) return 0;
  if (points.length === 1) return points[0].y;
  const p = sortedPoints(points);
  const t = frac(phase);
  for (let i = 0; i + 1 < p.length; ++i)
    if (p[i].x <= t && t <= p[i + 1].x) return segmentValue(p[i], p[i + 1], p[i + 1].x, t);
  const last = p[p.length - 1];
  return segmentValue(last, p[0], p[0].x + 1, t < p[0].x ? t + 1 : t);
}

// The segments a bend handle sits on: start point, end point (shifted by a period on the wrap).
export function bendableSegments(points) {
  const p = sortedPoints(points);
  if (p.length < 2) return [];
  return p.map((a, i) => {
    const wrap = i === p.length - 1;
    const b = wrap ? p[0] : p[i + 1];
    return { start: a, end: b, endX: wrap ? b.x + 1 : b.x, wrap };
  }).filter((s) => !s.start.hold && Math.abs(s.end.y - s.start.y) >= 0.001);
}

export function breakpointJson(points) {
  return JSON.stringify({ version: 1, points: points.map(({ x, y, curve, hold }) => ({ x, y, curve, hold })) });
}

const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

// A stored or sent shape: null when it is not one.
export function parseBreakpoints(input) {
  let data = input;
  if (typeof input === 'string') {
    try { data = JSON.parse(input); } catch { return null; }
  }
  if (!data || typeof data !== 'object' || !Array.isArray(data.points) || data.points.length === 0) return null;
  return data.points.map((q) => {
    const o = q && typeof q === 'object' ? q : {};
    return point(num(o.x), num(o.y), num(o.curve), !!o.hold);
  });
}

// Edits. Each answers the new list, or the same list when a limit holds.
export function addPoint(points, x, y) {
  if (points.length >= kMaxBreakpoints) return points;
  return [...points, point(clamp(x, 0, 1), clamp(y, -1, 1))];
}

export function removePoint(points, id) {
  if (points.length <= kMinPoints || !points.some((p) => p.id === id)) return points;
  return points.filter((p) => p.id !== id);
}

// Where a dragged point may go: between its neighbours at the press, a gap away from each;
// the first and last points see the wrap neighbours a period away.
export function dragBounds(points, id) {
  const p = sortedPoints(points);
  const i = p.findIndex((q) => q.id === id);
  if (i < 0 || p.length < 2) return { lo: 0, hi: 1 };
  const prev = i > 0 ? p[i - 1].x : p[p.length - 1].x - 1;
  const next = i < p.length - 1 ? p[i + 1].x : p[0].x + 1;
  return { lo: prev + kMinGap, hi: next - kMinGap };
}

export function movePoint(points, id, bounds, rawX, rawY) {
  const x = bounds.lo <= bounds.hi ? frac(clamp(rawX, bounds.lo, bounds.hi)) : null;
  return points.map((p) => (p.id === id ? { ...p, x: x === null ? p.x : x, y: clamp(rawY, -1, 1) } : p));
}

// A bend drag: upward pixels of the graph, from the curve at the press.
export function bentCurve(startCurve, rise, upward) {
  return clamp(startCurve - Math.sign(rise) * (upward / 60), -1, 1);
}

export function setCurve(points, id, curve) {
  return points.map((p) => (p.id === id ? { ...p, curve } : p));
}

// Presets.
const shape = (rows) => rows.map(([x, y, curve = 0, hold = false]) => point(x, y, curve, hold));
export const kPresetNames = ['Sine', 'Triangle', 'Saw', 'Square', 'Random', 'Pluck'];

export function lcg(seed) {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 4294967296;
  };
}

export function presetShape(name, nowMs = Date.now()) {
  switch (name) {
    case 'Sine': return shape([[0, 0, -0.5], [0.25, 1, 0.5], [0.5, 0, -0.5], [0.75, -1, 0.5]]);
    case 'Triangle': return shape([[0, 1], [0.5, -1]]);
    case 'Saw': return shape([[0, 1], [0.94, -1]]);
    case 'Square': return shape([[0, 1, 0, true], [0.5, -1, 0, true]]);
    case 'Pluck': return shape([[0, 1, -0.9], [0.9, -1]]);
    case 'Random': {
      const seed = Math.floor(nowMs) & 0xffff;
      const r = lcg(seed === 0 ? 1 : seed);
      return Array.from({ length: 8 }, (_, i) => point(i / 8, 2 * r() - 1, 0, true));
    }
    default: return null;
  }
}

export function diceShape(random = Math.random) {
  const n = 2 + Math.floor(9 * random());
  const w = Array.from({ length: n }, () => 0.2 + random());
  const sum = w.reduce((a, b) => a + b, 0);
  const out = [];
  let x = 0;
  for (let i = 0; i < n; ++i) {
    out.push(point(x, 2 * random() - 1, 2 * random() - 1, false));
    x += 0.03 + (w[i] / sum) * (1 - 0.03 * n);
  }
  return out;
}

// Edit history: { past, future, committed }, committed being the last committed shape.
export const freshHistory = (points) => ({ past: [], future: [], committed: points });

// Committing always sends; only a shape that differs from the last committed one is a step.
export function commitShape(history, points) {
  const json = breakpointJson(points);
  if (json === breakpointJson(history.committed)) return { history: { ...history, committed: points }, send: json };
  const past = [...history.past, history.committed];
  if (past.length > kHistoryDepth) past.splice(0, past.length - kHistoryDepth);
  return { history: { past, future: [], committed: points }, send: json };
}

export function undoShape(history) {
  if (history.past.length === 0) return null;
  const points = history.past[history.past.length - 1];
  return {
    history: { past: history.past.slice(0, -1), future: [history.committed, ...history.future], committed: points },
    points, send: breakpointJson(points),
  };
}

export function redoShape(history) {
  if (history.future.length === 0) return null;
  const [points, ...future] = history.future;
  return { history: { past: [...history.past, history.committed], future, committed: points }, points, send: breakpointJson(points) };
}

// The playhead between "lfoPhase" events: phase, its arrival and a velocity in cycles per second.
export function phaseEvent(prev, phase, nowMs) {
  if (typeof phase !== 'number' || !Number.isFinite(phase)) return prev;
  if (!prev || !prev.received) return { phase, at: nowMs, velocity: 0, received: true };
  const dt = (nowMs - prev.at) / 1000;
  let d = phase - prev.phase;
  d -= Math.round(d);
  return { phase, at: nowMs, velocity: dt > 0 ? d / dt : prev.velocity, received: true };
}

export function phaseNow(playback, nowMs) {
  if (!playback || !playback.received) return 0;
  return frac(playback.phase + playback.velocity * ((nowMs - playback.at) / 1000));
}
