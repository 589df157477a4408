// Small live pictures of each engine, drawn from its parameter positions.
import { useEffect, useRef, useState } from 'react';
import { useJuceChoiceValue, useJuceSliderValue, prefersReducedMotion } from '@quillmere/face';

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

// The delay's taps, flashing as the input strikes.
export function useStrikeFlashes(meter) {
  const strikes = useRef([]);
  const last = useRef(null);
  const [now, setNow] = useState(0);
  const frame = useRef(0);
  useEffect(() => {
    if (meter.strikes === undefined || meter.strikes === last.current) return;
    const first = last.current === null;
    last.current = meter.strikes;
    if (first || prefersReducedMotion()) return;
    strikes.current.push({ at: performance.now(), level: Math.max(0.4, meter.level || 0) });
    if (strikes.current.length > 8) strikes.current.shift();
    cancelAnimationFrame(frame.current);
    const tick = (t) => { setNow(t); if (t - strikes.current[strikes.current.length - 1].at < 6000) frame.current = requestAnimationFrame(tick); };
    frame.current = requestAnimationFrame(tick);
  }, [meter.strikes, meter.level]);
  useEffect(() => () => cancelAnimationFrame(frame.current), []);
  return (delayMs, fadeMs) => {
    let b = 0.26;
    for (const s of strikes.current) {
      const t = now - s.at - delayMs;
      if (t >= 0 && t < fadeMs) b = Math.max(b, 0.26 + (1 - 0.26) * s.level * (1 - t / fadeMs));
    }
    return b;
  };
}
