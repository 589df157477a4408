// An animation loop for a canvas that sleeps while nothing lives: frame(t) answers whether to
// go on; wake() starts it again. The page becoming visible again wakes it too.
import { useEffect, useRef } from 'react';

export function startSleepingLoop(frame, { raf = (f) => requestAnimationFrame(f), cancel = (id) => cancelAnimationFrame(id), onVisible } = {}) {
  let id = 0;
  let running = false;
  let stopped = false;
  const tick = (now) => {
    id = 0;
    if (stopped) return;
    running = frame(now / 1000) !== false;
    if (running) id = raf(tick);
  };
  const wake = () => {
    if (stopped || id) return;
    running = true;
    id = raf(tick);
  };
  const visible = () => {
    if (typeof document !== 'undefined' && document.visibilityState === 'hidden') return;
    if (onVisible) onVisible();
    wake();
  };
  if (typeof document !== 'undefined') document.addEventListener('visibilitychange', visible);
  wake();
  return {
    wake,
    get running() { return running; },
    stop() {
      stopped = true;
      if (id) cancel(id);
      id = 0;
      if (typeof document !== 'undefined') document.removeEventListener('visibilitychange', visible);
    },
  };
}

// The canvas's backing store for a CSS size, its pixel ratio capped (2 by default).
export function fitCanvas(canvas, width, height, maxRatio = 2) {
  const ratio = Math.min(maxRatio, (typeof window !== 'undefined' && window.devicePixelRatio) || 1);
  const w = Math.max(1, Math.round(width * ratio));
  const h = Math.max(1, Math.round(height * ratio));
  if (canvas.width !== w || canvas.height !== h) { canvas.width = w; canvas.height = h; }
  return ratio;
}

// The loop for a component's life; the answer's current holds { wake }.
export function useSleepingLoop(frame, opts) {
  const ref = useRef(frame);
  ref.current = frame;
  const loop = useRef(null);
  useEffect(() => {
    loop.current = startSleepingLoop((t) => ref.current(t), opts);
    return () => { loop.current.stop(); loop.current = null; };
  }, []); // eslint-disable-line react-hooks/exhaustive-deps
  return loop;
}
