// Controls bound to the relays.
import { useCallback, useRef, useState } from 'react';
import { Tooltip } from '@mantine/core';
import { Knob, wantsPointerLock } from './Knob.jsx';
import { useFormattedText, useJuceChoiceValue, useJuceSliderValue, useJuceToggleValue } from './hooks.js';
import { usePresetGlide } from './motion.js';
import { clamp, normalisedFromValue } from './logic/paramMath.js';

// textKey: what else the editor's text depends on (a sync switch), so it is asked again.
export function JuceKnob({ parameterId, caption, variant = 'flat', size = 32, scaleFrom = 'min', bare, absolute, label, inactive, showValue, defaultPosition, textKey }) {
  // Without the editor a knob drawn from the centre rests there.
  const rest = defaultPosition ?? (scaleFrom === 'centre' ? 0.5 : 0);
  const s = useJuceSliderValue(parameterId, { absolute, defaultPosition: rest });
  const drawn = usePresetGlide(s.position);
  const text = useFormattedText(s.id, textKey === undefined ? s.position : `${s.position}:${textKey}`);
  return (
    <Knob
      position={drawn} onChange={s.set} onBegin={s.begin} onEnd={s.end} size={size} variant={variant}
      scaleFrom={scaleFrom} caption={caption} valueText={showValue ? text || caption : text} bare={bare}
      label={label || caption} inactive={inactive} paramIndex={s.properties.parameterIndex}
    />
  );
}

// under: the text below the knob rather than beside it.
export function JuceModuleLevel({ parameterId = 'level', absolute, under }) {
  const s = useJuceSliderValue(parameterId, { absolute, defaultPosition: 0.5 });
  const drawn = usePresetGlide(s.position);
  const text = useFormattedText(s.id, s.position);
  return (
    <div className={`qf-module-level ${under ? 'qf-module-level-under' : ''}`}>
      <Knob position={drawn} onChange={s.set} onBegin={s.begin} onEnd={s.end} size={24} variant="flat" scaleFrom="centre" bare label="Level" />
      <span className="qf-module-level-text">{text}</span>
    </div>
  );
}

export function Fader({ position, onChange, onBegin, onEnd, length = 96, orientation = 'horizontal', fine, resetPosition = 0.5, label, caption, valueText }) {
  const track = useRef(null);
  const drag = useRef(null);
  const horizontal = orientation === 'horizontal';
  const posFromPointer = (e) => {
    const r = track.current.getBoundingClientRect();
    return horizontal ? clamp((e.clientX - r.left) / r.width, 0, 1) : clamp(1 - (e.clientY - r.top) / r.height, 0, 1);
  };
  const onPointerDown = (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    e.stopPropagation();
    e.currentTarget.setPointerCapture && e.currentTarget.setPointerCapture(e.pointerId);
    onBegin && onBegin();
    drag.current = { x: e.clientX, y: e.clientY, pos: position };
    if (!fine) { drag.current.pos = posFromPointer(e); onChange(drag.current.pos); }
    else if (wantsPointerLock() && e.currentTarget.requestPointerLock) {
      try { e.currentTarget.requestPointerLock(); } catch { /* not granted */ }
    }
  };
  const onPointerMove = (e) => {
    const d = drag.current;
    if (!d) return;
    if (fine) {
      const locked = document.pointerLockElement === e.currentTarget;
      const delta = locked ? (horizontal ? e.movementX : -e.movementY) : horizontal ? e.clientX - d.x : d.y - e.clientY;
      d.x = e.clientX; d.y = e.clientY;
      d.pos = clamp(d.pos + (delta / 200) * (e.shiftKey ? 0.2 : 1), 0, 1);
    } else d.pos = posFromPointer(e);
    onChange(d.pos);
  };
  const finish = () => {
    if (!drag.current) return;
    drag.current = null;
    if (document.pointerLockElement && document.exitPointerLock) document.exitPointerLock();
    onEnd && onEnd();
  };
  const live = useRef(position);
  live.current = position;
  const complete = (p) => { live.current = p; onBegin && onBegin(); onChange(p); onEnd && onEnd(); };
  const onKeyDown = (e) => {
    const dir = ['ArrowUp', 'ArrowRight'].includes(e.key) ? 1 : ['ArrowDown', 'ArrowLeft'].includes(e.key) ? -1 : 0;
    if (!dir) return;
    e.preventDefault();
    complete(clamp(live.current + dir * 0.01, 0, 1));
  };
  const pct = `${(position * 100).toFixed(2)}%`;
  return (
    <div className={`qf-fader qf-fader-${orientation}`}>
      {caption && <span className="qf-fader-caption">{caption}</span>}
      <div
        ref={track} role="slider" tabIndex={0} aria-label={label || caption} aria-orientation={orientation}
        aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(position * 100)} aria-valuetext={valueText || undefined}
        data-position={position.toFixed(4)}
        className="qf-fader-track" style={horizontal ? { width: length } : { height: length }}
        onPointerDown={onPointerDown} onPointerMove={onPointerMove} onPointerUp={finish} onPointerCancel={finish} onLostPointerCapture={finish}
        onDoubleClick={() => complete(resetPosition)} onKeyDown={onKeyDown}
      >
        <div className="qf-fader-fill" style={horizontal ? { width: pct } : { height: pct }} />
        <div className="qf-fader-thumb" style={horizontal ? { left: pct } : { bottom: pct }} />
      </div>
    </div>
  );
}

export function JuceFader({ parameterId, caption, length = 96, orientation = 'horizontal', fine, resetValue = 0, absolute, label }) {
  const s = useJuceSliderValue(parameterId, { absolute });
  const drawn = usePresetGlide(s.position);
  const text = useFormattedText(s.id, s.position);
  return (
    <Tooltip label={text || caption} withinPortal disabled={!text}>
      <div>
        <Fader position={drawn} onChange={s.set} onBegin={s.begin} onEnd={s.end} length={length} orientation={orientation}
          fine={fine} resetPosition={normalisedFromValue(resetValue, s.properties)} caption={caption} label={label || caption} valueText={text} />
      </div>
    </Tooltip>
  );
}

export function Pill({ pressed, onClick, children, title, label, disabled, className = '' }) {
  const pill = (
    <button type="button" className={`qf-pill ${pressed ? 'qf-pressed' : ''} ${className}`} aria-pressed={!!pressed}
      aria-label={label} disabled={disabled} onClick={onClick}>{children}</button>
  );
  return title ? <Tooltip label={title} withinPortal>{pill}</Tooltip> : pill;
}

export function JucePill({ parameterId, label, title, absolute, defaultValue = false }) {
  const [on, set] = useJuceToggleValue(parameterId, defaultValue, { absolute });
  return <Pill pressed={on} onClick={() => set(!on)} title={title}>{label}</Pill>;
}

export function JuceChoicePill({ parameterId, label, index = 1, count = 2, absolute }) {
  const [value, set] = useJuceChoiceValue(parameterId, count, 0, { absolute });
  return <Pill pressed={value === index} onClick={() => set(value === index ? 0 : index)}>{label}</Pill>;
}

// Two labels around a toggle: the left one for off (or choice 0), the right one for on.
export function Switch({ value: on, onChange, offLabel, onLabel, label, onFirst }) {
  const first = onFirst ? [onLabel, true] : [offLabel, false];
  const second = onFirst ? [offLabel, false] : [onLabel, true];
  const lit = onFirst ? !on : !!on;
  return (
    <div className="qf-switch" role="group" aria-label={label}>
      <button type="button" className={`qf-switch-side ${on === first[1] ? 'qf-active' : ''}`} onClick={() => onChange(first[1])}>{first[0]}</button>
      <button type="button" role="switch" aria-checked={!!on} aria-label={label || `${first[0]} / ${second[0]}`} className={`qf-switch-toggle ${lit ? 'qf-on' : ''}`} onClick={() => onChange(!on)}>
        <span className="qf-switch-knob" />
      </button>
      <button type="button" className={`qf-switch-side ${on === second[1] ? 'qf-active' : ''}`} onClick={() => onChange(second[1])}>{second[0]}</button>
    </div>
  );
}

export function JuceSwitch({ parameterId, off, on, choice, absolute, defaultValue = false, label, onFirst }) {
  const [t, setT] = useJuceToggleValue(parameterId, defaultValue, { absolute });
  const [c, setC] = useJuceChoiceValue(parameterId, 2, defaultValue ? 1 : 0, { absolute });
  const value = choice ? c === 1 : t;
  const set = useCallback((v) => (choice ? setC(v ? 1 : 0) : setT(v)), [choice, setC, setT]);
  return <Switch value={value} onChange={set} offLabel={off} onLabel={on} label={label} onFirst={onFirst} />;
}

export function PowerToggle({ on, onToggle, label }) {
  return (
    <button type="button" className={`qf-power ${on ? 'qf-on' : ''}`} aria-pressed={!!on} aria-label={label} onClick={() => onToggle(!on)}>
      <svg viewBox="0 0 16 16" width="14" height="14"><path d="M8 2v6M4.5 4.2a5 5 0 1 0 7 0" fill="none" stroke="currentColor" strokeWidth="1.7" strokeLinecap="round" /></svg>
    </button>
  );
}

export function JucePower({ parameterId, label, absolute, defaultValue = true }) {
  const [on, set] = useJuceToggleValue(parameterId, defaultValue, { absolute });
  return <PowerToggle on={on} onToggle={set} label={label} />;
}

export function Readout({ children, className = '' }) {
  return <div className={`qf-readout ${className}`}>{children}</div>;
}

export function useHover() {
  const [hover, setHover] = useState(false);
  return [hover, { onPointerEnter: () => setHover(true), onPointerLeave: () => setHover(false) }];
}
