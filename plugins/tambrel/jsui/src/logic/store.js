// The page's song store: its copy of the song, kept in step with the plug-in. Edits show at
// once and reach the plug-in as at most one tambrelSet per animation frame.
import { cloneSong, demoSong, normaliseSong, serialiseSong } from './song.js';

export const FLASH_MS = 700;

// A small observable value, for the playhead: only the cells that show it listen.
export function createCell(value) {
  let v = value;
  const listeners = new Set();
  return {
    get: () => v,
    set(next) { if (next === v) return; v = next; listeners.forEach((fn) => fn()); },
    subscribe(fn) { listeners.add(fn); return () => listeners.delete(fn); },
  };
}

const samePosition = (a, b) => a.playing === b.playing && a.host === b.host && a.pattern === b.pattern && a.clipBars === b.clipBars;

// bridge: { has(name), call(name, ...args) -> Promise, on(name, fn) -> off }; frame(fn) schedules
// fn for the next animation frame; timers for the flash.
export function createTambrelStore({ bridge, frame = (fn) => requestAnimationFrame(fn), setTimer = setTimeout, clearTimer = clearTimeout }) {
  const live = bridge.has('tambrelGet');
  let state = {
    song: live ? null : demoSong(), live, undo: 0, redo: 0, flash: [],
    position: { playing: false, host: false, pattern: 0, clipBars: 1 },
  };
  const playhead = createCell(-1);
  const listeners = new Set();
  let pending = null;
  let pendingUndoable = false;
  let scheduled = false;
  let flashTimer = 0;
  let alive = true;
  const offs = [];

  const set = (patch) => { state = { ...state, ...patch }; listeners.forEach((fn) => fn()); };
  const setFlash = (flash) => {
    clearTimer(flashTimer);
    const list = Array.isArray(flash) ? flash.filter((n) => Number.isInteger(n)) : [];
    if (list.length) flashTimer = setTimer(() => { if (alive) set({ flash: [] }); }, FLASH_MS);
    return list;
  };

  const send = () => {
    scheduled = false;
    if (!pending || !alive) return;
    const text = serialiseSong(pending);
    const undoable = pendingUndoable;
    pending = null;
    pendingUndoable = false;
    bridge.call('tambrelSet', text, undoable);
  };

  function edit(change, undoable) {
    if (!state.song) return;
    const copy = cloneSong(state.song);
    change(copy);
    const patch = { song: copy };
    if (live && undoable) { patch.undo = state.undo + 1; patch.redo = 0; }
    set(patch);
    if (!live) return;
    pending = copy;
    pendingUndoable = pendingUndoable || !!undoable;
    if (!scheduled) { scheduled = true; frame(send); }
  }

  const takeReply = (reply) => {
    if (!alive || !reply || typeof reply !== 'object') return;
    const song = reply.song === undefined ? null : normaliseSong(reply.song);
    if (!song) return;
    set({ song, undo: Number(reply.undo) || 0, redo: Number(reply.redo) || 0, flash: setFlash(reply.flash) });
  };

  function action(name, index = -1) {
    return Promise.resolve(bridge.call('tambrelAction', name, index)).then(takeReply);
  }

  if (live) {
    offs.push(bridge.on('tambrelSong', (p) => {
      if (!alive || !p) return;
      const song = p.song === undefined ? null : normaliseSong(p.song);
      set(song ? { song, flash: setFlash(p.flash) } : { flash: setFlash(p.flash) });
    }));
    offs.push(bridge.on('tambrelPos', (p) => {
      if (!alive || !p) return;
      playhead.set(Number.isInteger(p.step) ? p.step : -1);
      const next = { playing: !!p.playing, host: !!p.host, pattern: Number(p.pattern) || 0, clipBars: Number(p.clipBars) || 1 };
      if (!samePosition(next, state.position)) set({ position: next });
    }));
    action('state', -1);
  }

  return {
    get: () => state,
    subscribe(fn) { listeners.add(fn); return () => listeners.delete(fn); },
    playhead,
    edit,
    action,
    dispose() { alive = false; clearTimer(flashTimer); offs.forEach((off) => off()); listeners.clear(); },
  };
}
