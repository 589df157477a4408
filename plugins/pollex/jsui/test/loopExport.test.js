// The loop export button's press.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createExportPress } from '../src/logic/loopExport.js';

const settle = () => new Promise((r) => { queueMicrotask(r); }).then(() => Promise.resolve());

describe('loop export press', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());
  const make = (reply) => {
    const calls = [];
    const waiting = [];
    const press = createExportPress({ call: (mode) => { calls.push(mode); return typeof reply === 'function' ? reply() : reply; }, onWaiting: (w) => waiting.push(w) });
    return { press, calls, waiting };
  };

  it('asks for "drag" once per press however long the drag, "reveal" on a still click', async () => {
    const { press, calls } = make(true);
    press.down(10, 10);
    press.move(12, 11);
    expect(calls).toEqual([]);
    expect(press.move(14, 10)).toBe(true);
    for (let x = 15; x < 60; x += 5) press.move(x, 10);
    press.up();
    press.down(10, 10);
    press.move(13, 10);
    press.up();
    press.down(10, 10, 2);
    press.up();
    press.down(10, 10);
    press.cancel();
    press.up();
    expect(calls).toEqual(['drag', 'reveal']);
  });

  it('shows "Play first" for 1600 ms on a false or empty reply, restarted by a new one; a rejected call shows nothing', async () => {
    let reply = false;
    const { press, waiting } = make(() => reply);
    press.down(0, 0); press.up();
    await settle();
    expect(waiting).toEqual([true]);
    vi.advanceTimersByTime(1000);
    press.down(0, 0); press.up();
    await settle();
    vi.advanceTimersByTime(1000);
    expect(waiting).toEqual([true, true]);
    vi.advanceTimersByTime(600);
    expect(waiting).toEqual([true, true, false]);
    reply = undefined;
    press.down(0, 0); press.up();
    await settle();
    expect(waiting.at(-1)).toBe(true);
    vi.advanceTimersByTime(1600);
    reply = Promise.reject(new Error('gone'));
    press.down(0, 0); press.up();
    reply = true;
    press.down(0, 0); press.up();
    await settle(); await settle();
    expect(waiting).toEqual([true, true, false, true, false]);
  });
});
