// The grain cosmos: every grain the engine emits is born here as a glowing particle, placed by
// pitch (up and down), pan (left and right) and start jitter, with a shock ring and a pulse.
import { useEffect, useRef, useState } from 'react';
import { fitCanvas, hasNative, onBackendEvent, useJuceSliderValue, useJuceToggleValue, useSleepingLoop } from '@quillmere/face';
import {
  createCosmos, demoCount, demoGrain, demoLevel, envelope, grainsPerSecond, kIce, kQuiet, kRingLife, kSpriteCount, kStaleMs,
  nebulaStrength, octaveColour, spriteOctave, statusWord, stepCosmos, takeCosmosEvent, clearCosmos,
} from './logic/cosmos.js';

const kSprite = 64;
let sprites = null;

// 40 glow sprites along the octave palette and one of ice, made once.
function glowSprites() {
  if (sprites) return sprites;
  const make = ([r, g, b]) => {
    const c = document.createElement('canvas');
    c.width = kSprite; c.height = kSprite;
    const x = c.getContext('2d');
    if (x) {
      const grad = x.createRadialGradient(kSprite / 2, kSprite / 2, 0, kSprite / 2, kSprite / 2, kSprite / 2);
      grad.addColorStop(0, `rgba(255,255,255,1)`);
      grad.addColorStop(0.12, `rgba(${r},${g},${b},0.95)`);
      grad.addColorStop(0.4, `rgba(${r},${g},${b},0.35)`);
      grad.addColorStop(1, `rgba(${r},${g},${b},0)`);
      x.fillStyle = grad;
      x.fillRect(0, 0, kSprite, kSprite);
    }
    return c;
  };
  sprites = { glow: Array.from({ length: kSpriteCount }, (_, i) => make(octaveColour(spriteOctave(i)))), ice: make(kIce) };
  return sprites;
}
export const spriteCount = () => glowSprites().glow.length + 1;

const visible = () => typeof document === 'undefined' || document.visibilityState !== 'hidden';
const nowSeconds = () => performance.now() / 1000;

function draw(ctx, state, { width, height, t, theme, settings }) {
  const cx = width / 2; const cy = height / 2;
  const R = 0.36 * Math.min(width, height);
  const ice = state.freezeBlend > 0.5;
  ctx.globalCompositeOperation = 'source-over';
  ctx.globalAlpha = 1;
  ctx.fillStyle = theme.background;
  ctx.fillRect(0, 0, width, height);
  // Nebula, after the reverb.
  const strength = nebulaStrength(settings);
  const nebula = [[0.3, 0.3, [127, 210, 216]], [0.7, 0.4, [179, 155, 216]], [0.4, 0.72, [231, 143, 179]], [0.65, 0.8, [92, 104, 236]]];
  nebula.forEach(([nx, ny, [r, g, b]], i) => {
    const x = width * (nx + 0.06 * Math.sin(0.11 * t + i * 1.7));
    const y = height * (ny + 0.04 * Math.cos(0.09 * t + i * 2.3));
    const rad = 0.55 * Math.max(width, height) * (0.6 + 0.1 * i);
    const grad = ctx.createRadialGradient(x, y, 0, x, y, rad);
    grad.addColorStop(0, `rgba(${r},${g},${b},${(0.16 * strength * theme.nebula).toFixed(3)})`);
    grad.addColorStop(1, `rgba(${r},${g},${b},0)`);
    ctx.fillStyle = grad;
    ctx.fillRect(0, 0, width, height);
  });
  // Lattice pulled toward the centre by the activity and pushed by the shock rings.
  ctx.fillStyle = theme.lattice;
  const pull = 0.06 * state.activity;
  for (let gx = 8; gx < width; gx += 17) {
    for (let gy = 8; gy < height; gy += 17) {
      let x = gx + (cx - gx) * pull; let y = gy + (cy - gy) * pull;
      const dx = x - cx; const dy = y - cy; const dist = Math.hypot(dx, dy) || 1;
      for (const ring of state.rings) {
        const age = (t - ring.born) / kRingLife;
        const front = age * R * 1.6;
        const push = ring.amplitude * 6 * Math.exp(-((dist - front) ** 2) / 200) * (1 - age);
        x += (dx / dist) * push; y += (dy / dist) * push;
      }
      ctx.fillRect(x - 0.6, y - 0.6, 1.2, 1.2);
    }
  }
  // Ring and the lines a position jitter of one apart.
  const lineColour = ice ? `rgba(${kIce.join(',')},0.55)` : theme.ring;
  ctx.strokeStyle = lineColour;
  ctx.lineWidth = 1;
  ctx.beginPath(); ctx.arc(cx, cy, R, 0, 2 * Math.PI); ctx.stroke();
  ctx.setLineDash([3, 4]);
  ctx.beginPath(); ctx.moveTo(0, cy - 50); ctx.lineTo(width, cy - 50); ctx.moveTo(0, cy + 50); ctx.lineTo(width, cy + 50); ctx.stroke();
  ctx.setLineDash([]);
  // Shock rings.
  for (const ring of state.rings) {
    const age = (t - ring.born) / kRingLife;
    ctx.globalAlpha = Math.max(0, ring.amplitude * 0.35 * (1 - age));
    ctx.beginPath(); ctx.arc(cx, cy, R * (0.2 + 1.2 * age), 0, 2 * Math.PI); ctx.stroke();
  }
  // Particles.
  const s = glowSprites();
  ctx.globalCompositeOperation = theme.additive ? 'lighter' : 'source-over';
  for (const p of state.particles) {
    const env = envelope(p, t - p.born);
    const light = Math.min(1, 1.1 * p.brightness * env * (1 - 0.75 * state.freezeBlend));
    const iceLight = 1.1 * p.brightness * env * 0.75 * state.freezeBlend;
    if (light < 0.01 && iceLight < 0.01) continue;
    const size = p.size * 3.4 * (0.75 + 0.25 * env);
    if (light >= 0.01) { ctx.globalAlpha = light; ctx.drawImage(s.glow[p.sprite], p.x - size / 2, p.y - size / 2, size, size); }
    if (iceLight >= 0.01) { ctx.globalAlpha = Math.min(1, iceLight); ctx.drawImage(s.ice, p.x - size / 2, p.y - size / 2, size, size); }
  }
  // Central glow and two wavy lines after the activity and the pulse.
  const glow = Math.min(1, 0.15 + 0.6 * state.activity + 0.3 * state.pulse);
  const [gr, gg, gb] = ice ? kIce : [204, 190, 244];
  const g = ctx.createRadialGradient(cx, cy, 0, cx, cy, R * 0.5);
  g.addColorStop(0, `rgba(${gr},${gg},${gb},${(0.35 * glow).toFixed(3)})`);
  g.addColorStop(1, `rgba(${gr},${gg},${gb},0)`);
  ctx.globalAlpha = 1;
  ctx.fillStyle = g;
  ctx.fillRect(cx - R, cy - R, 2 * R, 2 * R);
  const amp = 2 + 10 * state.activity + 8 * state.pulse;
  ctx.strokeStyle = `rgba(${gr},${gg},${gb},${(0.25 + 0.5 * glow).toFixed(3)})`;
  [0, 1].forEach((k) => {
    ctx.beginPath();
    for (let x = cx - R; x <= cx + R; x += 3) {
      const u = (x - (cx - R)) / (2 * R);
      const y = cy + Math.sin(u * Math.PI) * amp * Math.sin(8 * u * Math.PI + t * (3 + k) + k * 2) * (k ? -0.7 : 1);
      if (x === cx - R) ctx.moveTo(x, y); else ctx.lineTo(x, y);
    }
    ctx.stroke();
  });
  ctx.globalCompositeOperation = 'source-over';
}

const kThemeColours = {
  onyx: { background: '#0b0f11', lattice: 'rgba(180,200,210,0.16)', ring: 'rgba(204,190,244,0.32)', nebula: 1, additive: true },
  light: { background: '#1a2026', lattice: 'rgba(200,215,225,0.18)', ring: 'rgba(204,190,244,0.4)', nebula: 0.9, additive: true },
};

export function Cosmos({ theme = 'onyx' }) {
  const canvas = useRef(null);
  const [state] = useState(createCosmos);
  const inHost = hasNative('formatKnobValue');
  const density = useJuceSliderValue('density', { absolute: true }).position;
  const stereo = useJuceSliderValue('stereo', { absolute: true }).position;
  const size = useJuceSliderValue('size', { absolute: true }).position;
  const scatter = useJuceSliderValue('scatter', { absolute: true }).position;
  const feedback = useJuceSliderValue('feedback', { absolute: true }).position;
  const rmix = useJuceSliderValue('rmix', { absolute: true, defaultPosition: 0.3 }).position;
  const decay = useJuceSliderValue('decay', { absolute: true }).position;
  const [revon] = useJuceToggleValue('revon', true, { absolute: true });
  const [freeze] = useJuceToggleValue('freeze', false, { absolute: true });
  const settings = { density, stereo, size, scatter, feedback, rmix, decay, revon, freeze, theme };
  const live = useRef(settings);
  live.current = settings;
  const dirty = useRef(true);
  const drewAlive = useRef(false);
  const demo = useRef({ carry: 0, start: null });
  const [readout, setReadout] = useState({ count: '00', status: inHost ? 'no feed' : 'demo' });
  const sleeping = useRef(false);

  const frame = (t) => {
    const el = canvas.current;
    if (!el) return false;
    const cfg = live.current;
    if (!inHost) {
      if (demo.current.start === null) demo.current.start = t;
      const T = t - demo.current.start;
      state.level = demoLevel(T);
      const { n, carry } = demoCount(demo.current.carry, cfg.density, Math.min(0.05, Math.max(0, t - state.lastFrameAt)));
      demo.current.carry = carry;
      const dims = { width: el.clientWidth, height: el.clientHeight };
      for (let i = 0; i < n; ++i) takeDemo(dims, t);
    } else if (t - state.lastEventAt > 0.5) state.level = 0;
    const alive = stepCosmos(state, t, { freeze: cfg.freeze });
    sleeping.current = false;
    if (alive || dirty.current || drewAlive.current) {
      const width = el.clientWidth; const height = el.clientHeight;
      const ratio = fitCanvas(el, width, height, 2);
      const ctx = el.getContext('2d');
      if (ctx) {
        ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
        draw(ctx, state, { width, height, t, theme: kThemeColours[cfg.theme] || kThemeColours.light, settings: cfg });
      }
      dirty.current = false;
    }
    drewAlive.current = alive;
    if (el.parentElement) el.parentElement.dataset.particles = String(state.particles.length);
    const going = alive || !inHost;
    sleeping.current = !going;
    return going;
  };
  const takeDemo = (dims, t) => {
    const cfg = live.current;
    takeCosmosEvent(state, { level: state.level, grains: [demoGrain(cfg)] }, { ...dims, t, feedback: cfg.feedback, fresh: true });
  };
  const loop = useSleepingLoop(frame, { onVisible: () => { clearCosmos(state); state.lastFrameAt = nowSeconds(); } });

  // Waking from sleep is not a stale frame: the loop was idle, not starved.
  const wake = () => {
    if (!loop.current) return;
    if (sleeping.current) { state.lastFrameAt = nowSeconds(); sleeping.current = false; }
    loop.current.wake();
  };

  useEffect(() => {
    if (!inHost) return undefined;
    return onBackendEvent('grainCosmos', (payload) => {
      const el = canvas.current;
      const t = nowSeconds();
      const fresh = visible() && (sleeping.current || t - state.lastFrameAt < kStaleMs / 1000);
      if (sleeping.current) state.lastFrameAt = t;
      const ok = takeCosmosEvent(state, payload, {
        width: el ? el.clientWidth : 260, height: el ? el.clientHeight : 400, t, feedback: live.current.feedback, fresh,
      });
      if (ok && (state.level >= kQuiet || state.particles.length > 0)) wake();
    });
  }, [inHost, state]); // eslint-disable-line react-hooks/exhaustive-deps

  // A colouring setting changed: one more drawing.
  useEffect(() => { dirty.current = true; wake(); }, [rmix, decay, revon, freeze, theme]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    const id = setInterval(() => {
      const t = nowSeconds();
      const n = grainsPerSecond(state, t);
      const status = statusWord({ inHost, lastEventAt: state.lastEventAt, t });
      setReadout((r) => {
        const count = String(Math.min(99, n)).padStart(2, '0');
        return r.count === count && r.status === status ? r : { count, status };
      });
    }, 250);
    return () => clearInterval(id);
  }, [inHost, state]);

  return (
    <div className="px-cosmos">
      <canvas ref={canvas} className="px-cosmos-canvas" aria-label="Grain cosmos" />
      <div className="px-cosmos-label px-left"><span>Field</span><span className="px-status">{readout.status}</span></div>
      <div className="px-cosmos-label px-right"><span className="px-count">{readout.count}</span><span>grains/s</span></div>
    </div>
  );
}
