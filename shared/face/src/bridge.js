// The page's side of the editor bridge: relays, natives and events.
import * as Juce from 'juce-framework-frontend';

const juce = () => window.__JUCE__;

export function initialisationData() {
  return (juce() && juce().initialisationData) || {};
}

export function initValue(name) {
  const entry = initialisationData()[name];
  return Array.isArray(entry) ? entry : [];
}

export function hasNative(name) {
  return initValue('__juce__functions').includes(name);
}

const natives = new Map();

// Natives the editor does not list answer undefined, which callers treat as a failure.
export function callNative(name, ...args) {
  if (!hasNative(name)) return Promise.resolve(undefined);
  if (!natives.has(name)) natives.set(name, Juce.getNativeFunction(name));
  return Promise.resolve(natives.get(name)(...args)).catch(() => undefined);
}

// The framework's own removal does not take the token it hands out, so a listener
// is also muted through its own flag.
export function onBackendEvent(name, fn) {
  const backend = juce() && juce().backend;
  if (!backend) return () => {};
  let live = true;
  const token = backend.addEventListener(name, (payload) => {
    if (live) fn(payload);
  });
  return () => {
    live = false;
    if (backend.listeners && backend.listeners.removeEventListener) backend.listeners.removeEventListener(token);
  };
}

const listed = (kind, id) => initValue(kind).includes(id);

// A relay the editor does not list shows its default until the page itself sets it
// (a plain browser tab, where the stand-in echoes every change back).
const touched = new WeakSet();

export const sliderListed = (id) => listed('__juce__sliders', id) || touched.has(Juce.getSliderState(id));
export const toggleListed = (id) => listed('__juce__toggles', id) || touched.has(Juce.getToggleState(id));
export const comboListed = (id) => listed('__juce__comboBoxes', id) || touched.has(Juce.getComboBoxState(id));

export const sliderState = (id) => Juce.getSliderState(id);
export const toggleState = (id) => Juce.getToggleState(id);
export const comboState = (id) => Juce.getComboBoxState(id);

export function subscribe(state, fn) {
  const a = state.valueChangedEvent.addListener(fn);
  const b = state.propertiesChangedEvent.addListener(fn);
  return () => {
    state.valueChangedEvent.removeListener(a);
    state.propertiesChangedEvent.removeListener(b);
  };
}

// The editor does not echo what the page sets, so the page tells its own listeners.
export function notifyLocal(state) {
  touched.add(state);
  state.valueChangedEvent.callListeners();
}

export function setNormalised(id, position) {
  const s = sliderState(id);
  s.setNormalisedValue(Math.min(1, Math.max(0, position)));
  notifyLocal(s);
}

export function setToggle(id, on) {
  const s = toggleState(id);
  s.setValue(!!on);
  notifyLocal(s);
}

export function setChoice(id, index, count) {
  const s = comboState(id);
  const n = count || s.properties.choices.length;
  s.setChoiceIndex(n > 0 ? ((Math.round(index) % n) + n) % n : 0);
  notifyLocal(s);
}

// One complete gesture: begin, the writes, end.
export function gesture(ids, write) {
  const list = Array.isArray(ids) ? ids : [ids];
  list.forEach((id) => sliderState(id).sliderDragStarted());
  try {
    write();
  } finally {
    list.forEach((id) => sliderState(id).sliderDragEnded());
  }
}

export { Juce };
