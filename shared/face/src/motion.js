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

// Without motion the new value is drawn in the same render; only a glide is animated.
export function usePresetGlide(value) {
  const [, redraw] = useState(0);
  const glide = useRef(null);
  const shown = useRef(value);
  const last = useRef(value);
  if (value !== last.current) {
    last.current = value;
    glide.current = presetMotionArmed() && !prefersReducedMotion() ? { from: shown.current, to: value, start: performance.now() } : null;
  }
  useEffect(() => {
    if (!glide.current) return undefined;
    let frame = requestAnimationFrame(function step() {
      redraw((n) => n + 1);
      if (glide.current) frame = requestAnimationFrame(step);
    });
    return () => cancelAnimationFrame(frame);
  }, [value]);
  const g = glide.current;
  if (!g) {
    shown.current = value;
    return value;
  }
  const t = Math.min(1, (performance.now() - g.start) / kGlide);
  shown.current = g.from + (g.to - g.from) * easeOutCubic(t);
  if (t >= 1) glide.current = null;
  return shown.current;
}
