// The song as the page holds it: edits applied at once and sent once an animation frame,
// action replies and song events from the editor.
import { cloneSong, demoSong } from './lanes.js';

export function parseSong(text) {
  if (typeof text !== 'string') return null;
  try {
    const v = JSON.parse(text);
    return v && typeof v === 'object' && Array.isArray(v.patterns) ? v : null;
  } catch { return null; }
}

const count = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

// send(text, undoable): ostinSet; frame(fn): requestAnimationFrame; inPlugin: the editor lists ostinGet.
export function createSession({ inPlugin, send = () => {}, frame = (fn) => requestAnimationFrame(fn), flashMs = 700, timers = globalThis } = {}) {
  let state = {
    song: inPlugin ? null : demoSong(), undo: 0, redo: 0, history: [], flash: [],
  };
  let pending = null;
  let flashTimer = null;
  const listeners = new Set();
  const set = (change) => { state = { ...state, ...change }; listeners.forEach((fn) => fn()); };

  const applyFlash = (flash) => {
    if (!Array.isArray(flash) || flash.length === 0) return;
    set({ flash: flash.slice() });
    if (flashTimer) timers.clearTimeout(flashTimer);
    flashTimer = timers.setTimeout(() => { flashTimer = null; set({ flash: [] }); }, flashMs);
  };

  const flush = () => {
    const p = pending;
    pending = null;
    if (p) send(JSON.stringify(p.song), p.undoable);
  };

  return {
    get: () => state,
    subscribe(fn) { listeners.add(fn); return () => listeners.delete(fn); },
    // change(copy) edits a deep copy of the song in place.
    edit(change, undoable = false) {
      if (!state.song) return;
      const copy = cloneSong(state.song);
      change(copy);
      const counts = undoable && inPlugin ? { undo: state.undo + 1, redo: 0 } : {};
      set({ song: copy, ...counts });
      if (!inPlugin) return;
      const first = !pending;
      pending = { song: copy, undoable: undoable || (pending ? pending.undoable : false) };
      if (first) frame(flush);
    },
    applyReply(reply) {
      if (!reply || typeof reply !== 'object') return;
      const song = parseSong(reply.song);
      if (!song) return;
      set({ song, undo: count(reply.undo), redo: count(reply.redo), ...(Array.isArray(reply.history) ? { history: reply.history } : {}) });
      applyFlash(reply.flash);
    },
    applySongEvent(payload) {
      if (!payload || typeof payload !== 'object') return;
      const song = parseSong(payload.song);
      if (song) set({ song });
      applyFlash(payload.flash);
    },
    dispose() { if (flashTimer) timers.clearTimeout(flashTimer); pending = null; listeners.clear(); },
  };
}

// The playhead lives outside React's state: each lane moves one marker.
export function createPlayhead() {
  let step = -1;
  const listeners = new Set();
  return {
    get: () => step,
    set(s) { const v = typeof s === 'number' && Number.isFinite(s) ? s : -1; if (v !== step) { step = v; listeners.forEach((fn) => fn(v)); } },
    subscribe(fn) { listeners.add(fn); return () => listeners.delete(fn); },
  };
}

const kPositionKeys = ['playing', 'host', 'pattern', 'keys', 'held', 'clipBars'];
// The position state changes only when one of its fields does.
export function nextPosition(previous, payload) {
  if (!payload || typeof payload !== 'object') return previous;
  const next = {};
  kPositionKeys.forEach((k) => { next[k] = payload[k] === undefined ? previous[k] : payload[k]; });
  return kPositionKeys.some((k) => next[k] !== previous[k]) ? next : previous;
}
export const kStartPosition = { playing: false, host: true, pattern: 0, keys: 0, held: 0, clipBars: 0 };
