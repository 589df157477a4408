// Lane length handles: the drag on a lane's end line (with growth past the grid), and the
// length number dragged up or down.
import { useEffect, useRef, useState } from 'react';
import { MAX_STEPS, cellPitch, clampLength, dragValueAt, dragValueKey, grownLength, lengthAtPointer, pastTheEnd } from '../logic/seqMath.js';

export const GROW_MS = 70;

// measure() gives the cells' box { left, right, gap, columns }. onChange(length, first) is
// told every change; first marks the drag's first (the undoable one). onTap runs for a
// press and release that changed nothing. held is the longest length the drag reached
// (0 when none runs), which the grid keeps as columns so the cells do not jump.
export function useLengthDrag({ length, measure, onChange, onTap, onDoubleClick }) {
  const drag = useRef(null);
  const [held, setHeld] = useState(0);
  const stopTimer = () => {
    const d = drag.current;
    if (d && d.timer) { clearInterval(d.timer); d.timer = 0; }
  };
  useEffect(() => () => stopTimer(), []);
  const set = (n) => {
    const d = drag.current;
    if (!d || n === d.last) return;
    d.last = n;
    if (n > d.held) { d.held = n; setHeld(n); }
    onChange(n, !d.changed);
    d.changed = true;
  };
  const grow = () => {
    const d = drag.current;
    if (!d) return;
    const m = measure();
    const next = grownLength(d.last, Math.max(m.columns, d.held));
    if (next === d.last || d.last >= MAX_STEPS) return;
    set(next);
  };
  const onPointerDown = (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    e.stopPropagation();
    if (e.currentTarget.setPointerCapture) e.currentTarget.setPointerCapture(e.pointerId);
    drag.current = { last: length, held: length, changed: false, timer: 0 };
    setHeld(length);
  };
  const onPointerMove = (e) => {
    const d = drag.current;
    if (!d) return;
    const m = measure();
    const columns = Math.max(m.columns, d.held);
    const pitch = cellPitch(m.right - m.left, m.gap, columns);
    if (pastTheEnd(e.clientX, m.right, pitch)) {
      if (!d.timer) d.timer = setInterval(grow, GROW_MS);
      return;
    }
    stopTimer();
    set(lengthAtPointer(e.clientX, m.left, pitch));
  };
  const finish = (e, cancelled) => {
    const d = drag.current;
    if (!d) return;
    stopTimer();
    drag.current = null;
    setHeld(0);
    if (!d.changed && !cancelled && onTap) onTap(e);
  };
  return {
    held,
    dragging: held > 0,
    handlers: {
      onPointerDown, onPointerMove,
      onPointerUp: (e) => finish(e, false),
      onPointerCancel: (e) => finish(e, true),
      onLostPointerCapture: (e) => finish(e, true),
      onDoubleClick: (e) => { e.stopPropagation(); if (onDoubleClick) onDoubleClick(); },
    },
  };
}

// The length number: drag up for more (5 px a step, Shift for multiples of 4 every 15 px),
// the arrow and page keys, a double-click for 16. onChange(value, undoable).
export function DragValue({ value, onChange, label, title, groupTitle, min = 1, max = MAX_STEPS, className = '', children }) {
  const drag = useRef(null);
  const clamp = (v) => Math.min(max, Math.max(min, clampLength(v)));
  const onPointerDown = (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    if (e.currentTarget.setPointerCapture) e.currentTarget.setPointerCapture(e.pointerId);
    drag.current = { y: e.clientY, base: value, last: value, shift: e.shiftKey, changed: false };
  };
  const onPointerMove = (e) => {
    const d = drag.current;
    if (!d) return;
    if (e.shiftKey !== d.shift) { d.shift = e.shiftKey; d.base = d.last; d.y = e.clientY; return; }
    const next = clamp(dragValueAt(d.base, d.y - e.clientY, d.shift));
    if (next === d.last) return;
    d.last = next;
    onChange(next, !d.changed);
    d.changed = true;
  };
  const finish = () => { drag.current = null; };
  const onKeyDown = (e) => {
    const next = dragValueKey(value, e.key, e.shiftKey);
    if (next === null) return;
    e.preventDefault();
    const v = clamp(next);
    if (v !== value) onChange(v, true);
  };
  return (
    <div className={`qf-drag-value ${className}`} role="group" title={groupTitle}>
      <div role="spinbutton" tabIndex={0} aria-label={label} title={title} aria-valuemin={min} aria-valuemax={max} aria-valuenow={value}
        className="qf-drag-number" onPointerDown={onPointerDown} onPointerMove={onPointerMove} onPointerUp={finish}
        onPointerCancel={finish} onLostPointerCapture={finish} onKeyDown={onKeyDown}
        onDoubleClick={() => { if (value !== 16) onChange(clamp(16), true); }}>
        {value}
      </div>
      {children}
    </div>
  );
}
