// The song store: local edits batched into one message a frame, replies and events.
import { describe, expect, it } from 'vitest';
import { createTambrelStore } from '../src/logic/store.js';
import { demoSong, normaliseSong, serialiseSong } from '../src/logic/song.js';

function fakeBridge(natives, replies = {}) {
  const calls = [];
  const handlers = {};
  return {
    calls, handlers,
    has: (name) => natives.includes(name),
    call: (name, ...args) => { calls.push([name, ...args]); return Promise.resolve(typeof replies[name] === 'function' ? replies[name](...args) : replies[name]); },
    on: (name, fn) => { handlers[name] = fn; return () => { delete handlers[name]; }; },
  };
}

function liveStore(replies = {}) {
  const frames = [];
  const timers = [];
  const plugged = demoSong();
  const bridge = fakeBridge(['tambrelGet', 'tambrelSet', 'tambrelAction'], { tambrelAction: { song: serialiseSong(plugged), undo: 3, redo: 1, flash: [5] }, ...replies });
  const store = createTambrelStore({ bridge, frame: (fn) => frames.push(fn), setTimer: (fn, ms) => { timers.push({ fn, ms }); return timers.length; }, clearTimer: () => {} });
  return { store, bridge, frames, timers, plugged };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('song store', () => {
  it('starts from the demo song without a plug-in and sends nothing', () => {
    const bridge = fakeBridge([]);
    const store = createTambrelStore({ bridge, frame: () => { throw new Error('no frame'); } });
    expect(store.get().live).toBe(false);
    store.edit((s) => { s.muted[0] = true; }, true);
    expect([store.get().song.muted[0], store.get().undo, bridge.calls.length]).toEqual([true, 0, 0]);
  });

  it('waits for the state reply, then takes its song, counts and flash, cleared after 700 ms', async () => {
    const { store, bridge, timers, plugged } = liveStore();
    expect(store.get().song).toBe(null);
    store.edit(() => { throw new Error('no song to edit'); }, true);
    expect(bridge.calls[0]).toEqual(['tambrelAction', 'state', -1]);
    await settle();
    const s = store.get();
    expect([s.song, s.undo, s.redo, s.flash]).toEqual([plugged, 3, 1, [5]]);
    expect(timers[timers.length - 1].ms).toBe(700);
    timers[timers.length - 1].fn();
    expect(store.get().flash).toEqual([]);
  });

  it('sends a burst of edits in one frame as one tambrelSet, undoable when any edit was', async () => {
    const { store, bridge, frames } = liveStore();
    await settle();
    store.edit((s) => { s.patterns[0].rows[1].on[0] = true; }, false);
    store.edit((s) => { s.patterns[0].rows[1].on[1] = true; }, true);
    store.edit((s) => { s.patterns[0].rows[1].on[2] = true; }, true);
    store.edit((s) => { s.patterns[0].rows[1].on[3] = true; }, false);
    expect([store.get().undo, store.get().redo, frames.length]).toEqual([5, 0, 1]);
    frames.shift()();
    const sets = bridge.calls.filter((c) => c[0] === 'tambrelSet');
    expect(sets).toHaveLength(1);
    expect(sets[0][2]).toBe(true);
    expect(normaliseSong(sets[0][1]).patterns[0].rows[1].on.slice(0, 4)).toEqual([true, true, true, true]);
    store.edit((s) => { s.kit = 1; }, false);
    frames.shift()();
    expect(bridge.calls.filter((c) => c[0] === 'tambrelSet')[1][2]).toBe(false);
  });

  it('takes an action reply whole, ignores one without a song, and keeps the counts on a song event', async () => {
    const { store, bridge } = liveStore();
    await settle();
    const other = demoSong();
    other.kit = 4;
    bridge.call = (name, ...args) => { bridge.calls.push([name, ...args]); return Promise.resolve(args[0] === 'dice' ? { song: serialiseSong(other), undo: 7, redo: 0, flash: [1, 2] } : null); };
    await store.action('dice');
    expect(bridge.calls[bridge.calls.length - 1]).toEqual(['tambrelAction', 'dice', -1]);
    expect([store.get().song.kit, store.get().undo, store.get().flash]).toEqual([4, 7, [1, 2]]);
    await store.action('nothing', 3);
    expect(store.get().song.kit).toBe(4);
    const third = demoSong();
    third.kit = 5;
    bridge.handlers.tambrelSong({ song: serialiseSong(third), flash: [9] });
    expect([store.get().song.kit, store.get().undo, store.get().flash]).toEqual([5, 7, [9]]);
    bridge.handlers.tambrelSong({});
    expect([store.get().song.kit, store.get().flash]).toEqual([5, []]);
  });

  it('keeps the playhead apart and replaces the position only when it changed', async () => {
    const { store, bridge } = liveStore();
    await settle();
    const first = store.get().position;
    let told = 0;
    store.subscribe(() => { told += 1; });
    bridge.handlers.tambrelPos({ step: 3, playing: false, host: false, pattern: 0, clipBars: 1 });
    expect([store.playhead.get(), store.get().position, told]).toEqual([3, first, 0]);
    bridge.handlers.tambrelPos({ step: 4, playing: true, host: true, pattern: 2, clipBars: 4 });
    expect([store.playhead.get(), store.get().position, told]).toEqual([4, { playing: true, host: true, pattern: 2, clipBars: 4 }, 1]);
    bridge.handlers.tambrelPos({ playing: true, host: true, pattern: 2, clipBars: 4 });
    expect(store.playhead.get()).toBe(-1);
    store.dispose();
    expect(bridge.handlers.tambrelPos).toBe(undefined);
  });
});
