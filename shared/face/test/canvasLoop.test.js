// The sleeping canvas loop: frames only while something lives, woken again on demand.
import { describe, expect, it } from 'vitest';
import { startSleepingLoop } from '../src/canvasLoop.js';

function fakeFrames() {
  const queue = [];
  let now = 0;
  return {
    raf: (f) => { queue.push(f); return queue.length; },
    cancel: () => { queue.length = 0; },
    run(n = 1) { for (let i = 0; i < n && queue.length; ++i) { now += 16; queue.shift()(now); } },
    get pending() { return queue.length; },
  };
}

describe('sleeping loop', () => {
  it('stops asking for frames once nothing lives, and a wake starts it once', () => {
    const frames = fakeFrames();
    let alive = 3;
    const seen = [];
    const loop = startSleepingLoop((t) => { seen.push(t); alive -= 1; return alive > 0; }, frames);
    frames.run(10);
    expect(seen).toHaveLength(3);
    expect(frames.pending).toBe(0);
    expect(loop.running).toBe(false);
    loop.wake(); loop.wake();
    expect(frames.pending).toBe(1);
    frames.run(5);
    expect(seen).toHaveLength(4);
    loop.wake();
    loop.stop();
    loop.wake();
    frames.run(5);
    expect(seen).toHaveLength(4);
  });
});
