// A number dragged vertically, stepped by keys and small arrows; Shift steps coarsely.
// drag(start, dy, shift) and keyStep(value, key, shift) give the new value.
import { useRef } from 'react';

export function LengthNumber({ value, label, onChange, drag, keyStep, resetValue, format = String, coarse, onBegin, onEnd, className = '' }) {
  const d = useRef(null);
  const live = useRef(value);
  live.current = value;
  // One gesture is one undo step: only its first change is undoable.
  const put = (v, undoable) => { if (v !== null && v !== live.current) { live.current = v; onChange(v, undoable); return true; } return false; };
  const onPointerDown = (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    e.currentTarget.setPointerCapture && e.currentTarget.setPointerCapture(e.pointerId);
    d.current = { y: e.clientY, start: value, shift: e.shiftKey, changed: false };
    onBegin && onBegin();
  };
  const onPointerMove = (e) => {
    const g = d.current;
    if (!g) return;
    // Pressing or letting go of Shift restarts from the value now.
    if (e.shiftKey !== g.shift) { g.shift = e.shiftKey; g.y = e.clientY; g.start = live.current; }
    if (put(drag(g.start, e.clientY - g.y, g.shift), !g.changed)) g.changed = true;
  };
  const finish = () => { if (d.current) { d.current = null; onEnd && onEnd(); } };
  const step = (dir, shift) => put(keyStep(live.current, dir > 0 ? 'ArrowUp' : 'ArrowDown', shift), true);
  return (
    <div className={`os-number ${className}`}>
      <button type="button" className="os-number-arrow" tabIndex={-1} aria-label={`${label} down`} onClick={(e) => step(-1, e.shiftKey)}>‹</button>
      <span role="spinbutton" tabIndex={0} aria-label={label} aria-valuenow={value} className="os-number-value"
        onPointerDown={onPointerDown} onPointerMove={onPointerMove} onPointerUp={finish} onPointerCancel={finish} onLostPointerCapture={finish}
        onDoubleClick={() => put(resetValue, true)}
        onKeyDown={(e) => {
          const v = keyStep(live.current, e.key, e.shiftKey);
          if (v === null) return;
          e.preventDefault();
          put(v, true);
        }}>{format(value)}</span>
      <button type="button" className="os-number-arrow" tabIndex={-1} aria-label={`${label} up`} onClick={(e) => step(1, e.shiftKey)}>›</button>
    </div>
  );
}
