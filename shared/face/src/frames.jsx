// Page frames: the card, module panels and engine steppers.
import { useEffect, useRef, useState } from 'react';
import { PowerToggle } from './controls.jsx';
import { useJuceChoiceValue } from './hooks.js';
import { wrapIndex } from './logic/paramMath.js';

export function Card({ title, showLogo, subtitle, headerLeftExtra, headerCenter, headerCenterPlacement = 'inline', headerRight, className = '', children, cardRef }) {
  const hasHeader = title || showLogo || headerCenter || headerRight;
  return (
    <div className="qf-card-surround">
      <div className={`qf-card ${className}`} ref={cardRef}>
        {hasHeader && (
          <header className="qf-card-header">
            <div className="qf-card-header-left">
              {(title || showLogo) && (
                <div className="qf-title-block">
                  <div className="qf-title" aria-label={[showLogo ? 'Quillmere' : '', title].filter(Boolean).join(' ')}>{showLogo && <span className="qf-wordmark">Quillmere</span>}{title && <span className="qf-product">{title}</span>}</div>
                  {subtitle && <div className="qf-subtitle">{subtitle}</div>}
                </div>
              )}
              {headerLeftExtra}
            </div>
            {headerCenterPlacement !== 'below' && <div className="qf-card-header-center">{headerCenter}</div>}
            <div className="qf-card-header-right">{headerRight}</div>
          </header>
        )}
        {headerCenterPlacement === 'below' && headerCenter && <div className="qf-card-header-below">{headerCenter}</div>}
        <div className="qf-card-body">{children}</div>
      </div>
    </div>
  );
}

export function ModulePanel({ name, accent, width = 168, on = true, onToggle, headerRight, footer, children, headerProps = {}, className = '', style }) {
  return (
    <section className={`qf-module ${on ? '' : 'qf-off'} ${className}`} style={{ width, '--qf-accent': accent, ...style }} aria-label={name}>
      <div className="qf-module-header" {...headerProps}>
        <PowerToggle on={on} onToggle={onToggle} label={`${name}: power`} />
        <span className="qf-module-name">{name}</span>
        <span className="qf-spacer" />
        <div className="qf-module-header-right" inert={on ? undefined : ''}>{headerRight}</div>
      </div>
      <div className="qf-module-body" inert={on ? undefined : ''}>{children}</div>
      {footer && <div className="qf-module-footer" inert={on ? undefined : ''}>{footer}</div>}
    </section>
  );
}

const Arrow = ({ dir }) => (
  <svg viewBox="0 0 10 10" width="10" height="10"><path d={dir < 0 ? 'M6.5 1.5 3 5l3.5 3.5' : 'M3.5 1.5 7 5 3.5 8.5'} fill="none" stroke="currentColor" strokeWidth="1.6" strokeLinecap="round" /></svg>
);

export function EngineStepper({ engines, value, icon, icons, label, menu, onChange, onNameClick }) {
  const [open, setOpen] = useState(false);
  const [mark, setMark] = useState(value);
  const box = useRef(null);
  const n = engines.length;
  const pick = (i) => { setOpen(false); if (i !== value) onChange(i); };
  useEffect(() => {
    if (!open) return undefined;
    const outside = (e) => { if (box.current && !box.current.contains(e.target)) setOpen(false); };
    window.addEventListener('pointerdown', outside, true);
    return () => window.removeEventListener('pointerdown', outside, true);
  }, [open]);
  const onKeyDown = (e) => {
    if (!open) return;
    if (e.key === 'ArrowDown') { e.preventDefault(); setMark((m) => wrapIndex(m + 1, n)); }
    else if (e.key === 'ArrowUp') { e.preventDefault(); setMark((m) => wrapIndex(m - 1, n)); }
    else if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); pick(mark); }
    else if (e.key === 'Escape') { e.preventDefault(); e.stopPropagation(); setOpen(false); }
  };
  const iconFor = (i) => (icons && icons[i]) || icon;
  return (
    <div className="qf-stepper" ref={box} onKeyDown={onKeyDown}>
      <button type="button" className="qf-stepper-arrow" aria-label={`${label}: previous`} onClick={() => onChange(wrapIndex(value - 1, n))}><Arrow dir={-1} /></button>
      <button type="button" className="qf-stepper-name" aria-label={label} aria-haspopup={menu ? 'listbox' : undefined} aria-expanded={menu ? open : undefined}
        onClick={() => { if (onNameClick) onNameClick(); else if (menu) { setMark(value); setOpen((o) => !o); } }}>
        {iconFor(value) && <span className="qf-stepper-icon">{iconFor(value)}</span>}
        <span>{engines[value]}</span>
      </button>
      <button type="button" className="qf-stepper-arrow" aria-label={`${label}: next`} onClick={() => onChange(wrapIndex(value + 1, n))}><Arrow dir={1} /></button>
      {menu && open && (
        <ul className="qf-stepper-menu" role="listbox" aria-label={label}>
          {engines.map((e, i) => (
            <li key={e} role="option" aria-selected={i === value} className={`${i === mark ? 'qf-marked' : ''} ${i === value ? 'qf-current' : ''}`}
              onPointerEnter={() => setMark(i)} onClick={() => pick(i)}>
              {iconFor(i) && <span className="qf-stepper-icon">{iconFor(i)}</span>}{e}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

export function PickerStepper({ prefix = '', paramId, options, label, defaultIndex = 0, menu }) {
  const [index, set] = useJuceChoiceValue(prefix + paramId, options.length, defaultIndex, { absolute: true });
  return <EngineStepper engines={options} value={Math.min(index, options.length - 1)} label={label} menu={menu} onChange={set} />;
}

export function VerticalTabs({ tabs, value, onChange }) {
  return (
    <div className="qf-vtabs" role="tablist">
      {tabs.map((t, i) => (
        <button key={t} type="button" role="tab" aria-selected={i === value} className={i === value ? 'qf-active' : ''} onClick={() => onChange(i)}>{t}</button>
      ))}
    </div>
  );
}
