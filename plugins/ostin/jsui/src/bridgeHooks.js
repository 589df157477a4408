// The page's own bindings: integer parameters, the song session, profiles, palette, follow.
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { callNative, hasNative, onBackendEvent, useJuceSliderValue } from '@quillmere/face';
import { createPlayhead, createSession, kStartPosition, nextPosition } from './logic/session.js';
import { kGeneric, readProfile, readProfiles } from './logic/panels.js';

// An integer parameter lo..hi over the relay's normalised range.
export function useIntParam(id, lo, hi, def) {
  const s = useJuceSliderValue(id, { absolute: true, defaultPosition: (def - lo) / (hi - lo) });
  const value = Math.round(lo + s.position * (hi - lo));
  const set = useCallback((v) => s.set((Math.min(hi, Math.max(lo, Math.round(v))) - lo) / (hi - lo)), [s.set, lo, hi]); // eslint-disable-line react-hooks/exhaustive-deps
  return { value, set, begin: s.begin, end: s.end, position: s.position, setPosition: s.set, index: s.properties.parameterIndex };
}

// The song, its counts and history, the playhead and the position, with the bridge to the editor.
export function useSongSession() {
  const inPlugin = hasNative('ostinGet');
  const session = useMemo(() => createSession({
    inPlugin,
    send: (text, undoable) => callNative('ostinSet', text, undoable),
  }), [inPlugin]);
  const state = useSyncExternalStore(session.subscribe, session.get);
  const playhead = useMemo(() => createPlayhead(), []);
  const [position, setPosition] = useState(kStartPosition);
  const onSong = useRef([]);
  useEffect(() => {
    let live = true;
    const offSong = onBackendEvent('ostinSong', (payload) => {
      if (!live) return;
      session.applySongEvent(payload);
      onSong.current.forEach((fn) => fn());
    });
    const offPos = onBackendEvent('ostinPos', (payload) => {
      if (!live || !payload) return;
      playhead.set(typeof payload.step === 'number' ? payload.step : -1);
      setPosition((p) => nextPosition(p, payload));
    });
    if (hasNative('ostinAction')) {
      callNative('ostinAction', 'history', -1).then((reply) => { if (live) session.applyReply(reply); });
    }
    return () => { live = false; offSong(); offPos(); session.dispose(); };
  }, [session, playhead]);
  const run = useCallback((action, index = -1) => {
    if (!hasNative('ostinAction')) return Promise.resolve(undefined);
    return callNative('ostinAction', action, index).then((reply) => { session.applyReply(reply); return reply; });
  }, [session]);
  const whenSong = useCallback((fn) => { onSong.current.push(fn); return () => { onSong.current = onSong.current.filter((f) => f !== fn); }; }, []);
  return { session, state, playhead, position, actions: { run }, inPlugin, whenSong };
}

// Synth profiles: asked at start and on every song event.
export function useSynths(whenSong) {
  const [selected, setSelected] = useState(null);
  const [custom, setCustom] = useState([]);
  const load = useCallback(() => {
    if (!hasNative('synthGet')) return;
    callNative('synthGet').then((reply) => {
      if (!reply || typeof reply !== 'object') return;
      setSelected(readProfile(reply.selected));
      setCustom(readProfiles(reply.custom) || []);
    });
  }, []);
  useEffect(() => { load(); return whenSong(load); }, [load, whenSong]);
  return { selected, profile: selected || kGeneric, custom, setSelected, setCustom };
}

export function usePalette(whenSong) {
  const [palette, setPalette] = useState(0);
  const load = useCallback(() => {
    if (!hasNative('paletteGet')) return;
    callNative('paletteGet').then((v) => setPalette(typeof v === 'number' && Number.isFinite(v) ? v : 0));
  }, []);
  useEffect(() => { load(); return whenSong(load); }, [load, whenSong]);
  const pick = useCallback((i) => {
    setPalette(i);
    callNative('paletteSet', i).then((v) => { if (typeof v === 'number') setPalette(v); });
  }, []);
  return [palette, pick];
}

// Drum follow (full edition): at start, every 3 s and when the Style menu opens.
export function useTambrelFollow(enabled) {
  const [state, setState] = useState(null);
  const refresh = useCallback(() => {
    if (!enabled || !hasNative('followGet')) return;
    callNative('followGet').then((reply) => { if (reply && typeof reply === 'object') setState(reply); });
  }, [enabled]);
  useEffect(() => {
    if (!enabled) return undefined;
    refresh();
    const timer = setInterval(refresh, 3000);
    return () => clearInterval(timer);
  }, [enabled, refresh]);
  const send = useCallback((text) => {
    if (!hasNative('followSet')) return;
    callNative('followSet', text).then((reply) => { if (reply && typeof reply === 'object') setState(reply); });
  }, []);
  return { state, refresh, send };
}
