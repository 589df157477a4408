// The LFO's playback and its routing: the shared LFO value, the assignments, the drop of the
// "LFO" chip onto a control, and the controls that take assignments.
import { createContext, useCallback, useContext, useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { createPortal } from 'react-dom';
import { DndContext, KeyboardSensor, PointerSensor, useDraggable, useDroppable, useSensor, useSensors } from '@dnd-kit/core';
import {
  Fader, Knob, callNative, normalisedFromValue, onBackendEvent, setToggle, useFormattedText, useJuceSliderValue, useJuceToggleValue,
  usePresetGlide,
} from '@quillmere/face';
import { lfoValueAt, phaseEvent, phaseNow, presetShape } from './logic/lfo.js';
import { assign, depthText, modulatedValue, parseRouting, routingJson, setDepth, shownDepth, unassign } from './logic/routing.js';

// LFO playback: phase events, the shape, and on every frame the phase and value now.
const PlaybackContext = createContext(null);

function createPlaybackStore() {
  const listeners = new Set();
  const store = { playback: null, shape: presetShape('Sine'), phase: 0, value: 0 };
  return {
    store,
    subscribe(fn) { listeners.add(fn); return () => listeners.delete(fn); },
    get listening() { return listeners.size > 0; },
    publish(now) {
      // Nothing to follow before the first phase arrives.
      if (!store.playback) return;
      store.phase = phaseNow(store.playback, now);
      store.value = store.playback && store.playback.received ? lfoValueAt(store.shape, store.phase) : 0;
      listeners.forEach((fn) => fn());
    },
  };
}

export function LfoPlaybackProvider({ children }) {
  const [playback] = useState(createPlaybackStore);
  useEffect(() => {
    const off = onBackendEvent('lfoPhase', (payload) => {
      const phase = typeof payload === 'string' ? Number(payload) : payload;
      playback.store.playback = phaseEvent(playback.store.playback, phase, performance.now());
    });
    let frame = requestAnimationFrame(function step(now) {
      if (playback.listening) playback.publish(now);
      frame = requestAnimationFrame(step);
    });
    return () => { off(); cancelAnimationFrame(frame); };
  }, [playback]);
  return <PlaybackContext.Provider value={playback}>{children}</PlaybackContext.Provider>;
}

export const useLfoPlayback = () => useContext(PlaybackContext);

const noSubscribe = () => () => {};
// The shared LFO value, followed only while `live`.
export function useLfoValue(live) {
  const p = useLfoPlayback();
  return useSyncExternalStore(live && p ? p.subscribe : noSubscribe, () => (live && p ? p.store.value : 0));
}

export function useLfoPhase() {
  const p = useLfoPlayback();
  return useSyncExternalStore(p ? p.subscribe : noSubscribe, () => (p ? p.store.phase : 0));
}

// Routing: the whole list, replaced by the editor's reply and events, sent whole on every change.
const RoutingContext = createContext(null);

export function ModRoutingProvider({ children }) {
  const [list, setList] = useState([]);
  const [openFor, setOpenFor] = useState(null);
  const listRef = useRef(list);
  listRef.current = list;
  const edited = useRef(false);
  useEffect(() => {
    let alive = true;
    callNative('lfoRoutingGet').then((reply) => {
      const parsed = parseRouting(reply);
      if (alive && parsed && !edited.current) setList(parsed);
    });
    const off = onBackendEvent('lfoRouting', (payload) => {
      const parsed = parseRouting(payload);
      if (parsed) setList(parsed);
    });
    return () => { alive = false; off(); };
  }, []);
  const change = useCallback((next) => {
    if (next === listRef.current) return;
    edited.current = true;
    listRef.current = next;
    setList(next);
    callNative('lfoRoutingSet', routingJson(next));
  }, []);
  const value = useMemo(() => ({
    list,
    openFor,
    setOpenFor,
    find: (id) => list.find((a) => a.paramId === id),
    assign: (id, inverted) => {
      const next = assign(listRef.current, id, inverted);
      change(next);
      return next !== listRef.current || next.some((a) => a.paramId === id);
    },
    setDepth: (id, depth) => change(setDepth(listRef.current, id, depth)),
    remove: (id) => change(unassign(listRef.current, id)),
  }), [list, openFor, change]);
  return <RoutingContext.Provider value={value}>{children}</RoutingContext.Provider>;
}

export const useModRouting = () => useContext(RoutingContext);

export const kLfoDragId = 'lfo';

export function ModDropHandler({ children }) {
  const routing = useModRouting();
  const sensors = useSensors(
    useSensor(PointerSensor, { activationConstraint: { distance: 5 } }),
    useSensor(KeyboardSensor),
  );
  const onDragEnd = ({ active, over }) => {
    if (!over || active.id !== kLfoDragId) return;
    const data = over.data.current || {};
    const before = routing.list.length;
    const had = routing.list.some((a) => a.paramId === over.id);
    routing.assign(over.id, !!data.inverted);
    setToggle('lfoon', true);
    if (!had && before < 8) routing.setOpenFor(over.id);
  };
  return <DndContext sensors={sensors} onDragEnd={onDragEnd}>{children}</DndContext>;
}

export function ModSourceChip({ disabled }) {
  const { attributes, listeners, setNodeRef, transform, isDragging } = useDraggable({ id: kLfoDragId, disabled });
  const style = transform ? { transform: `translate(${transform.x}px, ${transform.y}px)`, zIndex: 30 } : undefined;
  return (
    <button type="button" ref={setNodeRef} className={`px-chip ${isDragging ? 'px-dragging' : ''}`} style={style}
      title="Drag onto a knob or fader to modulate it" {...listeners} {...attributes} aria-label="LFO" aria-roledescription="modulation source">
      LFO
    </button>
  );
}

// The plate a popover stays inside.
export const PlateContext = createContext({ current: null });

const kPopoverGap = 6;
const kPlateMargin = 8;

export function ModAssignmentPopover({ anchor, assignment, inverted, onClose }) {
  const routing = useModRouting();
  const plate = useContext(PlateContext);
  const box = useRef(null);
  const [place, setPlace] = useState(null);
  useLayoutEffect(() => {
    const el = plate.current; const a = anchor.current; const b = box.current;
    if (!el || !a || !b) return;
    const pr = el.getBoundingClientRect(); const ar = a.getBoundingClientRect();
    const scale = el.offsetWidth > 0 ? pr.width / el.offsetWidth : 1;
    const w = b.offsetWidth; const h = b.offsetHeight;
    const left0 = (ar.left - pr.left) / scale + ar.width / scale / 2 - w / 2;
    const left = Math.min(el.offsetWidth - kPlateMargin - w, Math.max(kPlateMargin, left0));
    let top = (ar.bottom - pr.top) / scale + kPopoverGap;
    if (top + h > el.offsetHeight - kPlateMargin) top = (ar.top - pr.top) / scale - kPopoverGap - h;
    setPlace((old) => (old && old.left === left && old.top === top ? old : { left, top }));
  });
  useEffect(() => {
    const outside = (e) => {
      if (box.current && box.current.contains(e.target)) return;
      if (e.target instanceof Element && e.target.closest(`[data-mod-badge="${assignment.paramId}"]`)) return;
      onClose();
    };
    window.addEventListener('pointerdown', outside, true);
    return () => window.removeEventListener('pointerdown', outside, true);
  }, [assignment.paramId, onClose]);
  const shown = shownDepth(assignment.depth, inverted);
  const set = (v) => routing.setDepth(assignment.paramId, shownDepth(v / 100, inverted));
  const body = (
    <div ref={box} className="px-popover" role="dialog" aria-label="Modulation depth"
      style={place ? { left: place.left, top: place.top } : { visibility: 'hidden', left: 0, top: 0 }}>
      <div className="px-popover-head"><span>Depth</span><span className="px-popover-value">{depthText(shown)}</span></div>
      <input type="range" min={-100} max={100} step={1} value={Math.round(shown * 100)} aria-label="Depth"
        onChange={(e) => set(Number(e.target.value))} onDoubleClick={() => set(0)} />
      <div className="px-popover-buttons">
        <button type="button" onClick={() => { routing.remove(assignment.paramId); onClose(); }}>Remove</button>
        <button type="button" onClick={onClose}>Done</button>
      </div>
    </div>
  );
  return plate.current ? createPortal(body, plate.current) : null;
}

// A control's assignment, the badge and popover state, and the drop target.
function useModdable(parameterId, inverted) {
  const routing = useModRouting();
  const [lfoOn] = useJuceToggleValue('lfoon', true, { absolute: true });
  const assignment = routing ? routing.find(parameterId) : undefined;
  const live = !!assignment && lfoOn;
  const lfo = useLfoValue(live);
  const { setNodeRef, isOver } = useDroppable({ id: parameterId, data: { inverted } });
  // A steady ref: an inline one is let go and taken again on every render, after the popover's layout.
  const anchor = useRef(null);
  const ref = useCallback((el) => { anchor.current = el; setNodeRef(el); }, [setNodeRef]);
  const open = routing && routing.openFor === parameterId && !!assignment;
  const close = useCallback(() => routing && routing.setOpenFor((o) => (o === parameterId ? null : o)), [routing, parameterId]);
  const toggle = () => routing.setOpenFor((o) => (o === parameterId ? null : parameterId));
  return { assignment, live, lfo, ref, anchor, isOver, open, close, toggle };
}

function Badge({ parameterId, onClick }) {
  return (
    <button type="button" className="px-badge" data-mod-badge={parameterId} title="Modulated by the LFO - click to edit"
      aria-label="Modulated by the LFO - click to edit" onClick={onClick}>
      <svg viewBox="0 0 10 10" width="8" height="8" aria-hidden="true"><path d="M1 5c1.3-3 2.7-3 4 0s2.7 3 4 0" fill="none" stroke="currentColor" strokeWidth="1.5" strokeLinecap="round" /></svg>
    </button>
  );
}

// The modulated position of a parameter for displays (its plain position while unassigned);
// withLive: { position, live } instead.
export function useModulatedPosition(parameterId, position, withLive = false) {
  const routing = useModRouting();
  const [lfoOn] = useJuceToggleValue('lfoon', true, { absolute: true });
  const a = routing ? routing.find(parameterId) : undefined;
  const live = !!a && lfoOn;
  const lfo = useLfoValue(live);
  const p = live ? modulatedValue(position, a.depth, lfo) : position;
  return withLive ? { position: p, live } : p;
}

const polar = (r, deg) => { const a = ((deg - 90) * Math.PI) / 180; return [r + (r - 2.5) * Math.cos(a), r + (r - 2.5) * Math.sin(a)]; };

// inverted: shown and turned as 1 - value, its depth mirrored. noText: no value text.
export function ModdableKnob({ parameterId, caption, size = 30, inverted = false, scaleFrom = 'min', noText, frozen, lit, className = '' }) {
  const s = useJuceSliderValue(parameterId, { absolute: true });
  const drawn = usePresetGlide(s.position);
  const text = useFormattedText(s.id, s.position);
  const m = useModdable(parameterId, inverted);
  const { anchor } = m;
  const shown = inverted ? 1 - drawn : drawn;
  let mark = null;
  if (m.live) {
    const v = modulatedValue(drawn, m.assignment.depth, m.lfo);
    const [x, y] = polar(size / 2, -135 + 270 * (inverted ? 1 - v : v));
    mark = <svg className="px-mod-mark" width={size} height={size} aria-hidden="true"><circle cx={x} cy={y} r={2.4} /></svg>;
  }
  return (
    <div ref={m.ref} className={`px-moddable ${m.isOver ? 'px-over' : ''} ${frozen ? 'px-frozen' : ''} ${className}`}
      data-param={parameterId} data-modulated={m.live ? 'true' : undefined} style={lit ? { '--qf-accent': lit } : undefined}>
      <Knob position={shown} onChange={(p) => s.set(inverted ? 1 - p : p)} onBegin={s.begin} onEnd={s.end} size={size} scaleFrom={scaleFrom}
        caption={caption} valueText={noText ? undefined : text} label={caption} paramIndex={s.properties.parameterIndex}
      />
      {mark}
      {m.assignment && <Badge parameterId={parameterId} onClick={m.toggle} />}
      {m.open && <ModAssignmentPopover anchor={anchor} assignment={m.assignment} inverted={inverted} onClose={m.close} />}
    </div>
  );
}

export function ModdableFader({ parameterId, caption, length = 100, resetValue = 75, meterLeft, meterRight }) {
  const s = useJuceSliderValue(parameterId, { absolute: true });
  const drawn = usePresetGlide(s.position);
  const text = useFormattedText(s.id, s.position);
  const m = useModdable(parameterId, false);
  const { anchor } = m;
  const v = m.live ? modulatedValue(drawn, m.assignment.depth, m.lfo) : null;
  return (
    <div ref={m.ref} className={`px-moddable px-fader ${m.isOver ? 'px-over' : ''}`} data-param={parameterId}
      data-modulated={m.live ? 'true' : undefined}>
      <div className="px-fader-row">
        {meterLeft}
        <div className="px-fader-track" style={{ height: length }}>
          <Fader position={drawn} onChange={s.set} onBegin={s.begin} onEnd={s.end} length={length} orientation="vertical"
            resetPosition={normalisedFromValue(resetValue, s.properties)} label={caption} valueText={text} />
          {v !== null && <span className="px-fader-mark" style={{ bottom: `calc(${(v * 100).toFixed(2)}% - 1px)` }} />}
        </div>
        {meterRight}
      </div>
      <div className="px-caption">{caption}</div>
      <div className="px-value">{text}</div>
      {m.assignment && <Badge parameterId={parameterId} onClick={m.toggle} />}
      {m.open && <ModAssignmentPopover anchor={anchor} assignment={m.assignment} inverted={false} onClose={m.close} />}
    </div>
  );
}

