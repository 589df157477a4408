// Small live pictures of each engine, drawn from its parameter positions.
import { useRef, useState } from 'react';
import { useBackendEvent, useJuceChoiceValue, useJuceSliderValue } from '@quillmere/face';

export const kPicW = 152;
export const kPicH = 64;

const line = (fn, n = 120, w = kPicW, h = kPicH) => {
  let d = '';
  for (let i = 0; i <= n; ++i) {
    const x = i / n;
    const y = Math.max(-1, Math.min(1, fn(x)));
    d += `${i ? 'L' : 'M'} ${(x * w).toFixed(1)} ${((0.5 - y * 0.42) * h).toFixed(1)} `;
  }
  return d;
};

function Svg({ children }) {
  return <svg width={kPicW} height={kPicH} viewBox={`0 0 ${kPicW} ${kPicH}`} className="hd-picture">{children}</svg>;
}

const P = (id) => useJuceSliderValue(id).position; // eslint-disable-line react-hooks/rules-of-hooks

function hash(i) { const s = Math.sin(i * 12.9898) * 43758.5453; return s - Math.floor(s); }

export function RingPicture() {
  const freq = P('ring.freq'); const tweak = P('ring.tweak'); const rect = P('ring.rect') * 2 - 1;
  const [mode] = useJuceChoiceValue('ring.mode', 2, 0);
  const cycles = 5 + 41 * freq;
  return <Svg><path className="hd-line" d={line((x) => {
    let c = Math.sin(2 * Math.PI * cycles * x * (mode ? 2 : 1) + tweak * Math.sin(6 * x));
    if (rect > 0) c = c * (1 - rect) + Math.abs(c) * rect; else c = c * (1 + rect) - Math.abs(c) * rect;
    return c * Math.sin(2 * Math.PI * 2 * x) * 0.9;
  }, 300)} /></Svg>;
}

export function CrasherPicture() {
  const bits = P('crush.bits'); const rate = P('crush.rate'); const jitter = P('crush.jitter');
  const crushed = (bits + rate) / 2;
  const steps = Math.round(150 - 145 * crushed); const levels = Math.max(2, Math.round(56 - 54 * bits));
  return <Svg><path className="hd-line" d={line((x) => {
    const k = Math.floor(x * steps + jitter * (hash(Math.floor(x * steps)) - 0.5));
    const v = Math.sin(2 * Math.PI * 2 * (k / steps));
    return Math.round(v * levels) / levels;
  }, 400)} /></Svg>;
}

export function RustPicture() {
  const grind = P('rust.grind'); const [mode] = useJuceChoiceValue('rust.mode', 2, 0);
  return <Svg><path className="hd-line" d={line((x) => {
    const s = Math.sin(2 * Math.PI * 3 * x);
    const n = (hash(Math.floor(x * 300)) - 0.5) * grind * (mode ? 1.4 : 0.7);
    return mode ? Math.sign(s) * Math.min(1, Math.abs(s) * (1 + 3 * grind)) * 0.8 + n * 0.4 : s * 0.8 + n;
  }, 300)} /></Svg>;
}

export function DrivePicture() {
  const drive = P('amp.drive'); const bit = P('amp.bit');
  const g = 1 + 12 * drive;
  return <Svg><path className="hd-line" d={line((x) => {
    const s = Math.sin(2 * Math.PI * 4 * x);
    const shaped = Math.tanh(g * s) / Math.tanh(g);
    return (Math.round(shaped * (4 + 60 * (1 - bit))) / (4 + 60 * (1 - bit))) * 0.9;
  }, 300)} /></Svg>;
}

export function CompPicture() {
  const hist = useRef([]);
  const [thr, setThr] = useState(-20);
  const [, redraw] = useState(0);
  useBackendEvent('compMeter', (p) => {
    if (!p || !Array.isArray(p.pts)) return;
    for (let i = 0; i + 2 < p.pts.length; i += 3) hist.current.push([p.pts[i], p.pts[i + 2]]);
    if (hist.current.length > 2048) hist.current.splice(0, hist.current.length - 2048);
    hist.current.period = p.period || hist.current.period || 0.01;
    if (typeof p.thr === 'number') setThr(p.thr);
    redraw((n) => n + 1);
  });
  const period = hist.current.period || 0.01;
  const count = Math.min(hist.current.length, Math.ceil(3 / period));
  const pts = hist.current.slice(-count);
  const y = (db) => 12 + (kPicH - 12) * Math.min(1, Math.max(0, -db / 54));
  let area = `M 0 ${kPicH}`; let gr = 'M 0 12';
  pts.forEach(([peak, red], i) => {
    const x = (i / Math.max(1, Math.ceil(3 / period))) * kPicW;
    area += ` L ${x.toFixed(1)} ${y(20 * Math.log10(Math.max(peak, 1e-6))).toFixed(1)}`;
    gr += ` L ${x.toFixed(1)} ${(12 + Math.min(kPicH - 12, -red * 2)).toFixed(1)}`;
  });
  area += ` L ${kPicW} ${kPicH} Z`;
  const last = pts.length ? pts[pts.length - 1][1] : 0;
  return (
    <Svg>
      <path className="hd-fill" d={area} />
      <path className="hd-line" d={gr} />
      <line x1="0" x2={kPicW} y1={y(thr)} y2={y(thr)} className="hd-mark" />
      <text x={kPicW - 4} y="10" textAnchor="end" className="hd-text">{last > -0.05 ? '0.0' : last.toFixed(1)}</text>
    </Svg>
  );
}

function decay(fn) { return <Svg><path className="hd-fill" d={`${line(fn, 120)} L ${kPicW} ${kPicH} L 0 ${kPicH} Z`} /></Svg>; }

export function SpringPicture() {
  const d = P('spring.decay'); const t = P('spring.tension'); const lo = P('spring.locut'); const hi = P('spring.hicut');
  return decay((x) => (Math.exp(-x * (6 - 5 * d)) * (0.6 + 0.4 * Math.cos(2 * Math.PI * x * (8 + 20 * t))) * (0.5 + 0.5 * hi) * (1 - 0.4 * lo)) * 1.8 - 0.9);
}
export function ShimmerPicture() {
  const d = P('space.decay'); const lo = P('space.locut'); const hi = P('space.hicut');
  const [oct] = useJuceChoiceValue('space.octave', 3, 2);
  return decay((x) => ((1 - Math.exp(-x * 20)) * Math.exp(-x * (3 - 2.5 * d)) * (0.7 + 0.15 * oct) * (0.5 + 0.5 * hi) * (1 - 0.4 * lo)) * 1.8 - 0.9);
}
export function StudioPicture() {
  const d = P('studio.decay'); const size = P('studio.size'); const pre = P('studio.predelay'); const lo = P('studio.locut'); const hi = P('studio.hicut');
  return decay((x) => (x < pre * 0.2 ? 0 : (1 - Math.exp(-(x - pre * 0.2) * 30 * (1.5 - size))) * Math.exp(-(x - pre * 0.2) * (6 - 5 * d)) * (0.5 + 0.5 * hi) * (1 - 0.4 * lo)) * 1.8 - 0.9);
}
export function SimplePicture() {
  const a = P('simple.amount');
  return decay((x) => Math.exp(-x * (8 - 6 * a)) * 1.8 * (0.4 + 0.6 * a) - 0.9);
}
