// The compressor meter's history and picture, apart from the canvas: the points as the
// editor's "compMeter" events deliver them, the playback head and the pixel columns.
import { clamp } from './paramMath.js';

export const MAX_POINTS = 2048;
export const HISTORY_SECONDS = 3;
export const FLOOR_DB = -54;
export const HEADER_PX = 12;
export const READ_COLOURS_EVERY = 15;
// The picture trails the newest point by at most this many points.
export const HEAD_LAG_POINTS = 24;
// The gain line never rises into the header band.
export const GAIN_TOP_PX = 12.75;

export const toDb = (x) => (x > 1e-6 ? 20 * Math.log10(x) : -120);
export const gainReductionText = (db) => (db > -0.05 ? '0.0' : db.toFixed(1));

// 0 dB at the foot of the header band, FLOOR_DB at the bottom.
export const meterY = (db, height) => HEADER_PX + (clamp(db, FLOOR_DB, 0) / FLOOR_DB) * (height - HEADER_PX);
export const thresholdY = (thr, height) => Math.round(meterY(thr, height)) + 0.5;

export function createCompHistory() {
  return { points: new Float32Array(MAX_POINTS * 3), received: 0, head: 0, period: 0.005, thr: -27, lastGain: 0 };
}

// Every complete triple of "pts"; a valid period or threshold replaces the one held.
export function receiveCompPayload(h, p) {
  if (!p || typeof p !== 'object') return h;
  if (Array.isArray(p.pts)) {
    for (let i = 0; i + 2 < p.pts.length; i += 3) {
      const at = (h.received % MAX_POINTS) * 3;
      h.points[at] = Number(p.pts[i]);
      h.points[at + 1] = Number(p.pts[i + 1]);
      h.points[at + 2] = Number(p.pts[i + 2]);
      h.received += 1;
      h.lastGain = Number(p.pts[i + 2]);
    }
  }
  const period = Number(p.period);
  if (p.period !== null && Number.isFinite(period) && period > 0) h.period = period;
  const thr = Number(p.thr);
  if (p.thr !== null && p.thr !== undefined && Number.isFinite(thr)) h.thr = thr;
  return h;
}

export function advanceHead(h, dtSeconds) {
  const dt = Math.min(0.1, Math.max(0, dtSeconds));
  h.head = clamp(h.head + dt / h.period, h.received - HEAD_LAG_POINTS, h.received);
  return h.head;
}

// One column per CSS pixel, the newest on the right: the highest input and the deepest gain
// of the points each covers.
export function compColumns(h, width) {
  const count = Math.max(0, Math.ceil(width));
  const perColumn = HISTORY_SECONDS / h.period / width;
  const span = Math.max(1, Math.ceil(perColumn));
  const oldest = Math.max(0, h.received - MAX_POINTS);
  const head = Math.floor(h.head);
  const columns = [];
  for (let k = 0; k < count; ++k) {
    const end = head - Math.floor((count - 1 - k) * perColumn);
    let input = 0;
    let gain = 0;
    let any = false;
    for (let i = Math.max(oldest, end - span, 0); i < end; ++i) {
      const at = (i % MAX_POINTS) * 3;
      input = Math.max(input, h.points[at]);
      gain = Math.min(gain, h.points[at + 2]);
      any = true;
    }
    columns.push({ input, gain, any });
  }
  return columns;
}

// The soft-knee curve of the demo's compressor: knee 12 dB, threshold -12 dB, ratio 6.
function demoGainDb(levelDb) {
  const over = levelDb + 12;
  const slope = 1 / 6 - 1;
  if (2 * over < -12) return 0;
  if (2 * Math.abs(over) <= 12) return (slope * (over + 6) * (over + 6)) / 24;
  return slope * over;
}

// The demo's points: hits at random intervals that decay, a compressor following them.
export function demoCompSource(random = Math.random) {
  let clock = 0;
  let nextHit = 0;
  let hitAt = 0;
  let peak = 0;
  let gain = 0;
  const falling = 1 - Math.exp(-1);
  const rising = 1 - Math.exp(-0.005 / 0.15);
  const point = () => {
    if (clock >= nextHit) {
      hitAt = clock;
      peak = 0.04 + 0.4 * random();
      nextHit = clock + 0.35 + 0.45 * random();
    }
    const input = peak * Math.exp(-(clock - hitAt) / 0.22) * (0.8 + 0.2 * random());
    const target = demoGainDb(toDb(input) + 15);
    gain += (target < gain ? falling : rising) * (target - gain);
    clock += 0.005;
    return [input, Math.min(1, input * Math.pow(10, (15 + gain) / 20) * 0.5), gain];
  };
  return () => ({ pts: [point(), point(), point(), point()].flat(), period: 0.005, thr: -27 });
}

// Every 20 ms, four points; returns the stop.
export function demoCompFeed(onPayload, { random = Math.random, everyMs = 20 } = {}) {
  const next = demoCompSource(random);
  const timer = setInterval(() => onPayload(next()), everyMs);
  return () => clearInterval(timer);
}
