// The song store as a React hook: one store for the page's lifetime.
import { createContext, useContext, useEffect, useState, useSyncExternalStore } from 'react';
import { callNative, hasNative, onBackendEvent } from '@quillmere/face';
import { createTambrelStore } from './store.js';

export const juceBridge = { has: hasNative, call: callNative, on: onBackendEvent };

export const TambrelContext = createContext(null);

export function useTambrelStore(bridge = juceBridge) {
  const [store] = useState(() => createTambrelStore({ bridge }));
  useEffect(() => () => store.dispose(), [store]);
  return store;
}

// song, live, undo, redo, flash, position, and the store's edit and action.
export function useTambrel() {
  const store = useContext(TambrelContext);
  const state = useSyncExternalStore(store.subscribe, store.get);
  return { ...state, edit: store.edit, action: store.action, playhead: store.playhead };
}

export function usePlayhead() {
  const store = useContext(TambrelContext);
  return useSyncExternalStore(store.playhead.subscribe, store.playhead.get);
}
