// The breakpoint LFO's editor: the drawn cycle with its points and bends, the toolbar with
// the "LFO" chip, rate, sync, presets, dice, undo and redo, and the power toggle.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { IconButton, JuceKnob, JucePill, PowerToggle, callNative, onBackendEvent, useJuceToggleValue } from '@quillmere/face';
import { ModSourceChip, useLfoPhase, useLfoPlayback } from './mod.jsx';
import {
  addPoint, bendableSegments, bentCurve, commitShape, diceShape, dragBounds, freshHistory, kPresetNames, lfoValueAt, movePoint,
  parseBreakpoints, presetShape, redoShape, removePoint, setCurve, sortedPoints, undoShape,
} from './logic/lfo.js';

const kMargin = 12;
const kStill = 4;
const kSamples = 201;

function useSize(ref, fallback) {
  const [size, setSize] = useState(fallback);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return undefined;
    const measure = () => { if (el.clientWidth > 0 && el.clientHeight > 0) setSize({ width: el.clientWidth, height: el.clientHeight }); };
    measure();
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, [ref]);
  return size;
}

function Playhead({ points, gx, gy }) {
  const phase = useLfoPhase();
  return <circle className="px-playhead" cx={gx(phase)} cy={gy(lfoValueAt(points, phase))} r={4} />;
}

function PresetMenu({ onPick, disabled }) {
  const [open, setOpen] = useState(false);
  const box = useRef(null);
  useEffect(() => {
    if (!open) return undefined;
    const outside = (e) => { if (box.current && !box.current.contains(e.target)) setOpen(false); };
    const escape = (e) => { if (e.key === 'Escape') setOpen(false); };
    window.addEventListener('pointerdown', outside, true);
    window.addEventListener('keydown', escape, true);
    return () => { window.removeEventListener('pointerdown', outside, true); window.removeEventListener('keydown', escape, true); };
  }, [open]);
  return (
    <div className="px-preset-menu" ref={box}>
      <button type="button" className="px-tool" aria-label="Shape presets" aria-haspopup="menu" aria-expanded={open} disabled={disabled}
        onClick={() => setOpen((o) => !o)}>Shapes</button>
      {open && (
        <div className="px-menu-up" role="menu" aria-label="Shape presets">
          {kPresetNames.map((n) => <button key={n} type="button" role="menuitem" onClick={() => { setOpen(false); onPick(n); }}>{n}</button>)}
        </div>
      )}
    </div>
  );
}

export function LfoEditor() {
  const playback = useLfoPlayback();
  const [on, setOn] = useJuceToggleValue('lfoon', true, { absolute: true });
  const [sync] = useJuceToggleValue('lfosync', false, { absolute: true });
  const [points, setShownPoints] = useState(() => presetShape('Sine'));
  // Moves render later than the release arrives: the release commits what was last drawn.
  const livePoints = useRef(points);
  const setPoints = useCallback((next) => {
    livePoints.current = typeof next === 'function' ? next(livePoints.current) : next;
    setShownPoints(livePoints.current);
  }, []);
  const history = useRef(freshHistory(points));
  const [, redrawHistory] = useState(0);
  const graph = useRef(null);
  const { width, height } = useSize(graph, { width: 480, height: 150 });
  const drag = useRef(null);
  const over = useRef(false);
  const lastDrag = useRef({ id: null, distance: 0 });
  const edited = useRef(false);

  if (playback) playback.store.shape = points;

  const fromPlugin = useCallback((input) => {
    const parsed = parseBreakpoints(input);
    if (!parsed) return;
    history.current = freshHistory(parsed);
    setPoints(parsed);
    redrawHistory((n) => n + 1);
  }, []);
  useEffect(() => {
    let alive = true;
    // A shape the user drew before the stored one arrived is the later of the two.
    callNative('lfoGetBreakpoints').then((reply) => { if (alive && !edited.current) fromPlugin(reply); });
    const off = onBackendEvent('lfoBreakpoints', fromPlugin);
    return () => { alive = false; off(); };
  }, [fromPlugin]);

  const commit = useCallback((next) => {
    edited.current = true;
    const { history: h, send } = commitShape(history.current, next);
    history.current = h;
    setPoints(next);
    redrawHistory((n) => n + 1);
    callNative('lfoSetBreakpoints', send);
  }, []);
  const travel = useCallback((step) => {
    const r = step(history.current);
    if (!r) return;
    history.current = r.history;
    setPoints(r.points);
    redrawHistory((n) => n + 1);
    callNative('lfoSetBreakpoints', r.send);
  }, []);
  const undo = useCallback(() => travel(undoShape), [travel]);
  const redo = useCallback(() => travel(redoShape), [travel]);

  useEffect(() => {
    const keys = (e) => {
      if (!over.current || !(e.metaKey || e.ctrlKey)) return;
      const k = e.key.toLowerCase();
      if (k === 'z' && !e.shiftKey) { e.preventDefault(); undo(); } else if ((k === 'z' && e.shiftKey) || k === 'y') { e.preventDefault(); redo(); }
    };
    window.addEventListener('keydown', keys);
    return () => window.removeEventListener('keydown', keys);
  }, [undo, redo]);

  const half = height / 2 - kMargin;
  const mid = height / 2;
  const gx = (t) => t * width;
  const gy = (v) => mid - v * half;
  // The pointer in graph pixels, through the page's scale.
  const local = (e) => {
    const r = graph.current.getBoundingClientRect();
    const sx = r.width / (graph.current.clientWidth || r.width || 1);
    const sy = r.height / (graph.current.clientHeight || r.height || 1);
    return { px: (e.clientX - r.left) / sx, py: (e.clientY - r.top) / sy };
  };
  const toShape = ({ px, py }) => ({ x: px / width, y: (mid - py) / half });

  const start = (e, info) => {
    if (e.button !== 0 || !on) return;
    // No text selection or native drag: either would cancel the press.
    e.preventDefault();
    e.stopPropagation();
    const p = local(e);
    drag.current = { ...info, p0: p, moved: false, distance: 0 };
    // The press is followed on the window: a redraw under the pointer can cost a capture.
    const move = (ev) => handlers.current.onMove(ev);
    const up = (ev) => { done(); handlers.current.onUp(ev); };
    const cancel = () => { done(); handlers.current.onCancel(); };
    const done = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      window.removeEventListener('pointercancel', cancel);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
    window.addEventListener('pointercancel', cancel);
  };
  const onMove = (e) => {
    const d = drag.current;
    if (!d) return;
    const p = local(e);
    d.distance = Math.max(d.distance, Math.hypot(p.px - d.p0.px, p.py - d.p0.py));
    if (d.distance >= kStill) d.moved = true;
    if (d.kind === 'point' && d.moved) {
      const s = toShape(p);
      setPoints((cur) => movePoint(cur, d.id, d.bounds, d.x0 + (p.px - d.p0.px) / width, s.y));
    } else if (d.kind === 'bend' && d.distance > kStill) {
      setPoints((cur) => setCurve(cur, d.id, bentCurve(d.curve0, d.rise, d.p0.py - p.py)));
    }
  };
  const onUp = (e) => {
    const d = drag.current;
    if (!d) return;
    drag.current = null;
    const p = local(e);
    lastDrag.current = { id: d.id || null, distance: d.distance };
    if (d.kind === 'background' || (d.kind === 'bend' && !d.handle && d.distance <= kStill)) {
      if (d.distance < kStill) { const s = toShape(p); commit(addPoint(livePoints.current, s.x, s.y)); }
      return;
    }
    if (d.kind === 'bend' && d.distance <= kStill) return;
    commit(livePoints.current);
  };
  const onCancel = () => {
    if (!drag.current) return;
    drag.current = null;
    commit(livePoints.current);
  };
  // A double click is placed by hit test: the first click's redraw may have moved what it hit.
  const onDoubleClick = (e) => {
    const hit = document.elementFromPoint(e.clientX, e.clientY);
    const el = hit && hit.closest && hit.closest('[data-point], [data-bend]');
    if (!el || !on) return;
    if (el.dataset.point) removeAt(el.dataset.point);
    else commit(setCurve(livePoints.current, el.dataset.bend, 0));
  };
  const handlers = useRef({});
  handlers.current = { onMove, onUp, onCancel };
  const removeAt = (id) => {
    const just = lastDrag.current;
    if (just.id === id && just.distance > kStill) return;
    commit(removePoint(livePoints.current, id));
  };

  const sorted = sortedPoints(points);
  const curve = Array.from({ length: kSamples }, (_, i) => {
    const t = i / (kSamples - 1);
    return `${i ? 'L' : 'M'}${gx(t).toFixed(1)} ${gy(lfoValueAt(points, t)).toFixed(1)}`;
  }).join(' ');
  const segments = bendableSegments(points);
  const h = history.current;
  return (
    <div className={`px-lfo ${on ? '' : 'px-off'}`}>
      <div className="px-lfo-toolbar">
        <ModSourceChip />
        <div className="px-lfo-tools" inert={on ? undefined : ''}>
          <JuceKnob parameterId="lforate" absolute caption="Rate" size={28} textKey={sync} />
          <JucePill parameterId="lfosync" absolute label="Sync" defaultValue={false} />
          <PresetMenu disabled={!on} onPick={(n) => commit(presetShape(n, Date.now()))} />
          <IconButton label="Random shape" icon="dice" onClick={() => commit(diceShape())} />
          <IconButton label="Undo shape edit (Cmd-Z over the graph)" icon="M6 4 3 7l3 3M3.5 7H10a3 3 0 0 1 0 6H8" onClick={undo} disabled={h.past.length === 0} />
          <IconButton label="Redo shape edit (Shift-Cmd-Z over the graph)" icon="M10 4l3 3-3 3M12.5 7H6a3 3 0 0 0 0 6h2" onClick={redo} disabled={h.future.length === 0} />
        </div>
        <span className="qf-spacer" />
        <div className="px-power-label"><PowerToggle on={on} onToggle={setOn} label="Mod on" /><span>Mod on</span></div>
      </div>
      <div ref={graph} className="px-lfo-graph" inert={on ? undefined : ''}
        onPointerEnter={() => { over.current = true; }} onPointerLeave={() => { over.current = false; }}
        onPointerDown={(e) => start(e, { kind: 'background' })} onDoubleClick={onDoubleClick}>
        <svg width={width} height={height} role="img" aria-label="LFO shape">
          {Array.from({ length: 15 }, (_, i) => <line key={i} className="px-grid" x1={gx((i + 1) / 16)} x2={gx((i + 1) / 16)} y1={0} y2={height} />)}
          <line className="px-grid px-axis" x1={0} x2={width} y1={mid} y2={mid} />
          <text className="px-label" x={4} y={kMargin + 3}>100</text>
          <text className="px-label" x={4} y={mid - 3}>50</text>
          <text className="px-label" x={4} y={height - 3}>0</text>
          <path d={curve} className="px-lfo-curve" />
          {segments.map((s) => {
            const mx = (s.start.x + s.endX) / 2;
            const seg = Array.from({ length: 17 }, (_, i) => {
              const t = s.start.x + ((s.endX - s.start.x) * i) / 16;
              return `${i ? 'L' : 'M'}${gx(t).toFixed(1)} ${gy(lfoValueAt(points, t)).toFixed(1)}`;
            }).join(' ');
            const info = { kind: 'bend', id: s.start.id, rise: s.end.y - s.start.y, curve0: s.start.curve };
            return (
              <g key={s.start.id} className="px-segment">
                <path d={seg} className="px-hit" onPointerDown={(e) => start(e, info)} />
                {s.wrap && <path d={seg} className="px-hit" transform={`translate(${-width} 0)`} onPointerDown={(e) => start(e, info)} />}
                <circle className="px-bend" data-bend={s.start.id} cx={gx(mx % 1)} cy={gy(lfoValueAt(points, mx))} r={3.5}
                  onPointerDown={(e) => start(e, { ...info, handle: true })} />
              </g>
            );
          })}
          {sorted.map((p) => (
            <circle key={p.id} className={`px-point ${p.hold ? 'px-held' : ''}`} data-point={p.id} cx={gx(p.x)} cy={gy(p.y)} r={5}
              onPointerDown={(e) => start(e, { kind: 'point', id: p.id, x0: p.x, bounds: dragBounds(points, p.id) })} />
          ))}
          <Playhead points={points} gx={gx} gy={gy} />
        </svg>
      </div>
    </div>
  );
}
