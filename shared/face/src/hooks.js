// React bindings on the parameter relays, natives and events.
import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from 'react';
import {
  callNative, comboListed, comboState, onBackendEvent, setChoice, setNormalised, setToggle, sliderListed,
  sliderState, subscribe, toggleListed, toggleState,
} from './bridge.js';
import { choiceIndexFromValue, normalisedFromValue, valueFromNormalised } from './logic/paramMath.js';
import { useScopedId } from './scope.js';

function useRelay(state) {
  const version = useRef(0);
  const sub = useCallback((fn) => subscribe(state, () => { version.current += 1; fn(); }), [state]);
  return useSyncExternalStore(sub, () => version.current);
}

export function useJuceSliderValue(id, { absolute = false, defaultPosition = 0 } = {}) {
  const fullId = useScopedId(id, absolute);
  const state = sliderState(fullId);
  useRelay(state);
  const known = sliderListed(fullId);
  const p = state.properties;
  const position = known ? normalisedFromValue(state.getScaledValue(), p) : defaultPosition;
  const set = useCallback((pos) => setNormalised(fullId, pos), [fullId]);
  const setValue = useCallback((v) => setNormalised(fullId, normalisedFromValue(v, sliderState(fullId).properties)), [fullId]);
  const begin = useCallback(() => sliderState(fullId).sliderDragStarted(), [fullId]);
  const end = useCallback(() => sliderState(fullId).sliderDragEnded(), [fullId]);
  return {
    id: fullId, known, position, value: known ? state.getScaledValue() : valueFromNormalised(position, p),
    properties: p, set, setValue, begin, end,
  };
}

export function useJuceScaledValue(id, defaultValue = 0, opts) {
  const s = useJuceSliderValue(id, opts);
  return s.known ? s.value : defaultValue;
}

export function useJuceToggleValue(id, defaultValue = false, { absolute = false } = {}) {
  const fullId = useScopedId(id, absolute);
  const state = toggleState(fullId);
  useRelay(state);
  const value = toggleListed(fullId) ? !!state.getValue() : defaultValue;
  const set = useCallback((on) => setToggle(fullId, on), [fullId]);
  return [value, set, fullId];
}

export function useJuceChoiceValue(id, count, defaultIndex = 0, { absolute = false } = {}) {
  const fullId = useScopedId(id, absolute);
  const state = comboState(fullId);
  useRelay(state);
  const choices = state.properties.choices || [];
  const index = choices.length > 1 && comboListed(fullId) ? choiceIndexFromValue(state.value, choices.length) : defaultIndex;
  const set = useCallback((i) => setChoice(fullId, i, count), [fullId, count]);
  return [index, set, choices, fullId];
}

// The editor's text for a value; asked again after every change, late answers dropped.
export function useFormattedText(id, value) {
  const [text, setText] = useState('');
  const ask = useRef(0);
  useEffect(() => {
    const mine = ++ask.current;
    callNative('formatKnobValue', id).then((reply) => {
      if (mine === ask.current && typeof reply === 'string') setText(reply);
    });
  }, [id, value]);
  useEffect(() => () => { ask.current += 1; }, []);
  return text;
}

export function useBackendEvent(name, handler) {
  const ref = useRef(handler);
  ref.current = handler;
  useEffect(() => onBackendEvent(name, (payload) => ref.current(payload)), [name]);
}
