// The grain cosmos's model: particles born from grain events, shock rings, the levels the
// drawing follows, and the stand-alone demonstration feed. Random numbers come from `random`.
export const kMaxParticles = 320;
export const kMaxRings = 20;
export const kRingLife = 0.9;
export const kSpriteCount = 40;
export const kQuiet = 0.003;
export const kStaleMs = 250;
export const kNoFeedMs = 500;

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

// Octave colours: -2, -1, 0, 1, 1.8.
export const kOctavePalette = [[-2, [92, 104, 236]], [-1, [127, 210, 216]], [0, [204, 190, 244]], [1, [231, 143, 179]], [1.8, [240, 190, 130]]];
export const kIce = [176, 232, 255];

export function octaveColour(octaves) {
  const o = clamp(octaves, -2, 1.8);
  for (let i = 0; i + 1 < kOctavePalette.length; ++i) {
    const [a, ca] = kOctavePalette[i];
    const [b, cb] = kOctavePalette[i + 1];
    if (o <= b) {
      const t = (o - a) / (b - a);
      return ca.map((c, k) => Math.round(c + (cb[k] - c) * t));
    }
  }
  return kOctavePalette[kOctavePalette.length - 1][1];
}

// The sprite of a grain's octave, one of kSpriteCount along -2..1.8.
export const spriteIndex = (octaves) => Math.round(((clamp(octaves, -2, 1.8) + 2) / 3.8) * (kSpriteCount - 1));
export const spriteOctave = (i) => -2 + (3.8 * i) / (kSpriteCount - 1);

export function createCosmos() {
  return {
    particles: [], rings: [], spawns: [], level: 0, lastEventAt: -Infinity, lastFrameAt: -Infinity,
    follower: 0, activity: 0, pulse: 0, flare: 0, freezeBlend: 0,
  };
}

export const octaveSpacing = (height) => Math.max(20, (height / 2 - 26 - 50) / 2);

// One grain [octaves, pan, gain, seconds, reversed, position] into a particle, at time t (s).
export function spawnGrain(state, grain, { width, height, feedback = 0, random = Math.random, t = 0 }) {
  if (!(state.level >= kQuiet)) return null;
  const g = Array.isArray(grain) ? grain : [];
  const at = (i, d = 0) => (typeof g[i] === 'number' && Number.isFinite(g[i]) ? g[i] : d);
  const octaves = at(0); const pan = at(1); const gain = at(2); const seconds = at(3, 0.1); const position = at(5);
  const cx = width / 2; const cy = height / 2;
  const x = cx + clamp(pan, -1, 1) * (width / 2 - 24) + (random() * 2 - 1) * 4;
  const y = cy - octaves * octaveSpacing(height) + clamp(position, -1, 1) * 50 + (random() * 2 - 1) * 30;
  const brightness = clamp((0.45 + 0.35 * clamp(gain, 0, 1)) * (0.4 + 0.6 * clamp(4 * state.level, 0, 1)), 0, 1);
  const d = clamp(seconds, 0.01, 2);
  const b = Math.max(d, 0.15);
  const attack = Math.min(0.03, 0.2 * b);
  const hold = 0.35 * b;
  const decay = 0.18 * b + 0.04 * (1 + 2 * feedback);
  const life = Math.min(2.2, hold + 3 * decay);
  const size = (2.6 + 12 * Math.sqrt(clamp(d, 0.02, 1))) * clamp(1 - 0.27 * octaves, 0.5, 1.6);
  const p = { x, y, born: t, brightness, attack, hold, decay, life, size, sprite: spriteIndex(octaves) };
  state.particles.push(p);
  if (state.particles.length > kMaxParticles) state.particles.splice(0, state.particles.length - kMaxParticles);
  state.pulse = Math.min(1.5, state.pulse + 0.03 + 0.05 * brightness);
  state.rings.push({ born: t, amplitude: brightness * (0.4 + 0.6 * Math.min(1, d / 0.3)) });
  if (state.rings.length > kMaxRings) state.rings.splice(0, state.rings.length - kMaxRings);
  state.spawns.push(t);
  return p;
}

// A "grainCosmos" payload (an object or its text) at time t; fresh: the page is visible and its
// last frame is recent. Answers whether the payload was taken.
export function takeCosmosEvent(state, payload, { fresh = true, ...opts }) {
  let data = payload;
  if (typeof payload === 'string') {
    try { data = JSON.parse(payload); } catch { return false; }
  }
  if (!data || typeof data !== 'object' || Array.isArray(data)) return false;
  state.level = typeof data.level === 'number' && Number.isFinite(data.level) ? data.level : 0;
  state.lastEventAt = opts.t || 0;
  if (fresh && Array.isArray(data.grains)) data.grains.forEach((g) => spawnGrain(state, g, opts));
  return true;
}

export function envelope(p, age) {
  if (age < p.attack) return p.attack > 0 ? age / p.attack : 1;
  if (age < p.hold) return 1;
  return Math.exp(-(age - p.hold) / p.decay);
}

export function clearCosmos(state) {
  state.particles.length = 0;
  state.rings.length = 0;
}

const approach = (v, target, rate, dt) => v + (target - v) * (1 - Math.exp(-rate * dt));

// One animation frame at t (s). Answers whether anything still lives.
export function stepCosmos(state, t, { freeze = false }) {
  const gap = t - state.lastFrameAt;
  state.lastFrameAt = t;
  if (gap > kStaleMs / 1000) clearCosmos(state);
  const dt = clamp(gap, 0, 0.05);
  state.freezeBlend = clamp(state.freezeBlend + (freeze ? 1 : -1) * 3.5 * dt, 0, 1);
  const quiet = state.level < kQuiet;
  const target = quiet ? 0 : clamp(1.6 * state.level, 0, 1);
  state.follower = approach(state.follower, target, target > state.follower ? 14 : 3.2, dt);
  state.activity = approach(state.activity, quiet ? 0 : Math.min(1, state.follower + 0.35 * state.pulse), 6, dt);
  state.pulse *= Math.exp(-6 * dt);
  state.flare *= Math.exp(-4 * dt);
  if (state.pulse < 0.004) state.pulse = 0;
  if (state.flare < 0.004) state.flare = 0;
  if (state.follower < 0.004 && quiet) state.follower = 0;
  if (state.activity < 0.004 && quiet) state.activity = 0;
  state.particles = state.particles.filter((p) => t - p.born < p.life);
  state.rings = state.rings.filter((r) => t - r.born < kRingLife);
  const freezing = state.freezeBlend > 0 && state.freezeBlend < 1;
  return state.particles.length > 0 || state.rings.length > 0 || state.activity > 0 || state.pulse > 0 || state.follower > 0 || freezing;
}

// Grains spawned in the last second.
export function grainsPerSecond(state, t) {
  state.spawns = state.spawns.filter((s) => t - s < 1);
  return state.spawns.length;
}

export function statusWord({ inHost, lastEventAt, t }) {
  if (!inHost) return 'demo';
  return t - lastEventAt > kNoFeedMs / 1000 ? 'no feed' : '';
}

// Outside a host: the demonstration's level at T and grains for dt seconds.
export const demoLevel = (T) => 0.32 + 0.22 * Math.sin(0.7 * T) + 0.1 * Math.sin(2.3 * T);
const kDemoOctaves = [[0.5, 0], [0.22, -1], [0.18, 1], [0.06, -2], [0.04, 1.58]];

export function demoGrain({ stereo, size, scatter }, random = Math.random) {
  let r = random();
  let octaves = 0;
  for (const [p, o] of kDemoOctaves) { if (r < p) { octaves = o; break; } r -= p; }
  const u = () => random() * 2 - 1;
  const pan = stereo * u();
  const gain = 0.4 + 0.5 * random();
  const seconds = 0.02 * Math.pow(50, size) * (1 + 0.4 * scatter * u());
  const position = scatter * u();
  return [octaves, pan, gain, seconds, 0, position];
}

// How many demonstration grains fall in a frame of dt seconds, carrying the fraction.
export function demoCount(carry, density, dt) {
  const due = carry + (1 + 40 * density) * dt;
  const n = Math.floor(due);
  return { n, carry: due - n };
}

// The nebula's strength from the reverb (normalised rmix and decay).
export const nebulaStrength = ({ revon, rmix, decay }) => (revon ? 1 : 0.4) * (0.35 + 0.65 * clamp(rmix * (0.4 + decay), 0, 1));
