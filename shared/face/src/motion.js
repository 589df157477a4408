// Preset motion: while a preset call is in flight, and 150 ms after, drawn values glide.
import { useEffect, useRef, useState } from 'react';
import { easeOutCubic } from './logic/knobMath.js';

let inFlight = 0;
let settledAt = -Infinity;
const kTail = 150;
const kGlide = 300;

export function presetMotionArmed(now = performance.now()) {
  return inFlight > 0 || now - settledAt < kTail;
}

export async function withPresetMotion(call) {
  inFlight += 1;
  try {
    return await call();
  } finally {
    inFlight -= 1;
    if (inFlight === 0) settledAt = performance.now();
  }
}

export function prefersReducedMotion() {
  return typeof window !== 'undefined' && window.matchMedia && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
}

export function usePresetGlide(value) {
  const [drawn, setDrawn] = useState(value);
  const shown = useRef(value);
  const frame = useRef(0);
  useEffect(() => {
    cancelAnimationFrame(frame.current);
    const from = shown.current;
    if (from === value || !presetMotionArmed() || prefersReducedMotion()) {
      shown.current = value;
      setDrawn(value);
      return undefined;
    }
    const start = performance.now();
    const step = (now) => {
      const t = Math.min(1, (now - start) / kGlide);
      shown.current = from + (value - from) * easeOutCubic(t);
      setDrawn(shown.current);
      if (t < 1) frame.current = requestAnimationFrame(step);
    };
    frame.current = requestAnimationFrame(step);
    return () => cancelAnimationFrame(frame.current);
  }, [value]);
  return drawn;
}
