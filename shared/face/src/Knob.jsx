// Rotary knob: vertical drag, Shift for fine moves, arrows, double click to the middle.
import { useRef, useState } from 'react';
import { angleForPosition, arcSpan, dragPosition, keyStep } from './logic/knobMath.js';

// Pointer lock hides the pointer only where the host's plain WebKit view supports it well.
export function wantsPointerLock() {
  const ua = navigator.userAgent || '';
  return /AppleWebKit/.test(ua) && !/Chrome|Chromium|Edg|Firefox/.test(ua);
}

const polar = (cx, cy, r, deg) => {
  const a = ((deg - 90) * Math.PI) / 180;
  return [cx + r * Math.cos(a), cy + r * Math.sin(a)];
};

export function arcPath(cx, cy, r, from, to) {
  if (Math.abs(to - from) < 0.01) return '';
  const [x1, y1] = polar(cx, cy, r, from);
  const [x2, y2] = polar(cx, cy, r, to);
  const large = to - from > 180 ? 1 : 0;
  return `M ${x1.toFixed(2)} ${y1.toFixed(2)} A ${r} ${r} 0 ${large} 1 ${x2.toFixed(2)} ${y2.toFixed(2)}`;
}

export function useVerticalDrag({ position, onChange, onBegin, onEnd, pixels = 200 }) {
  const drag = useRef(null);
  const [dragging, setDragging] = useState(false);
  const onPointerDown = (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    e.stopPropagation();
    const el = e.currentTarget;
    el.setPointerCapture && el.setPointerCapture(e.pointerId);
    if (wantsPointerLock() && el.requestPointerLock) {
      try { el.requestPointerLock(); } catch { /* not granted */ }
    }
    drag.current = { y: e.clientY, pos: position };
    setDragging(true);
    onBegin && onBegin();
  };
  const onPointerMove = (e) => {
    const d = drag.current;
    if (!d) return;
    const locked = document.pointerLockElement === e.currentTarget;
    const dy = locked ? e.movementY : e.clientY - d.y;
    d.y = locked ? d.y : e.clientY;
    d.pos = dragPosition(d.pos, dy, e.shiftKey, pixels);
    onChange(d.pos);
  };
  const finish = () => {
    if (!drag.current) return;
    drag.current = null;
    setDragging(false);
    if (document.pointerLockElement && document.exitPointerLock) document.exitPointerLock();
    onEnd && onEnd();
  };
  return { dragging, handlers: { onPointerDown, onPointerMove, onPointerUp: finish, onPointerCancel: finish, onLostPointerCapture: finish } };
}

export function Knob({
  position, onChange, onBegin, onEnd, size = 32, variant = 'flat', scaleFrom = 'min', caption, valueText,
  label, disabled, bare, accent, className = '', paramIndex, inactive, resetPosition = 0.5, showValueText = false,
}) {
  const [hover, setHover] = useState(false);
  const { dragging, handlers } = useVerticalDrag({ position, onChange, onBegin, onEnd });
  // Key repeats can come faster than the page redraws: step from the last value sent.
  const live = useRef(position);
  live.current = position;
  const complete = (p) => { live.current = p; onBegin && onBegin(); onChange(p); onEnd && onEnd(); };
  const onKeyDown = (e) => {
    const dir = e.key === 'ArrowUp' || e.key === 'ArrowRight' ? 1 : e.key === 'ArrowDown' || e.key === 'ArrowLeft' ? -1 : 0;
    if (!dir) return;
    e.preventDefault();
    complete(keyStep(live.current, dir, e.shiftKey));
  };
  const r = size / 2;
  const track = r - 2.5;
  const [a0, a1] = arcSpan(position, scaleFrom);
  const angle = angleForPosition(position);
  const [px, py] = polar(r, r, track * 0.62, angle);
  // showValueText: a twin control is being turned and this one shows its value with it.
  const showValue = (dragging || hover || showValueText) && valueText;
  return (
    <div className={`qf-knob qf-knob-${variant} ${inactive ? 'qf-inactive' : ''} ${className}`} style={accent ? { '--qf-accent': accent } : undefined}>
      <div
        role="slider"
        tabIndex={disabled ? -1 : 0}
        aria-label={label || caption}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={Math.round(position * 100)}
        aria-valuetext={valueText || undefined}
        aria-disabled={disabled || undefined}
        data-position={position.toFixed(4)}
        {...(paramIndex >= 0 ? { 'data-juce-parameter-index': paramIndex } : {})}
        className="qf-knob-dial"
        style={{ width: size, height: size }}
        onDoubleClick={(e) => { e.stopPropagation(); complete(resetPosition); }}
        onKeyDown={onKeyDown}
        onPointerEnter={() => setHover(true)}
        onPointerLeave={() => setHover(false)}
        {...handlers}
      >
        <svg width={size} height={size} viewBox={`0 0 ${size} ${size}`}>
          <path d={arcPath(r, r, track, -135, 135)} className="qf-knob-track" />
          <path d={arcPath(r, r, track, a0, a1)} className="qf-knob-value" />
          <circle cx={r} cy={r} r={track - 3} className="qf-knob-body" />
          <line x1={r} y1={r} x2={px} y2={py} className="qf-knob-pointer" />
        </svg>
      </div>
      {!bare && <div className="qf-knob-caption">{showValue ? valueText : caption}</div>}
    </div>
  );
}
