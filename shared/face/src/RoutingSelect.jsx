// A choice shown as a button that opens a small titled menu of radio items.
import { useEffect, useRef, useState } from 'react';
import { useJuceChoiceValue } from './hooks.js';

const Check = () => (
  <svg viewBox="0 0 12 12" width="10" height="10" aria-hidden="true"><path d="M2 6.5 5 9l5-6" fill="none" stroke="currentColor" strokeWidth="1.7" strokeLinecap="round" strokeLinejoin="round" /></svg>
);

export function RoutingSelect({ title, labels, value, onChange, disabled }) {
  const [open, setOpen] = useState(false);
  const box = useRef(null);
  useEffect(() => {
    if (!open) return undefined;
    const outside = (e) => { if (box.current && !box.current.contains(e.target)) setOpen(false); };
    const escape = (e) => { if (e.key === 'Escape') { e.stopPropagation(); setOpen(false); } };
    window.addEventListener('pointerdown', outside, true);
    window.addEventListener('keydown', escape, true);
    return () => { window.removeEventListener('pointerdown', outside, true); window.removeEventListener('keydown', escape, true); };
  }, [open]);
  const current = Math.min(Math.max(0, value), labels.length - 1);
  return (
    <div className="qf-routing" ref={box}>
      <button type="button" className="qf-routing-button" aria-label={title} aria-haspopup="menu" aria-expanded={open} disabled={disabled}
        onClick={() => setOpen((o) => !o)}>
        {/* Every label takes the same cell, so the button keeps one width. */}
        <span className="qf-routing-labels">
          {labels.map((l, i) => <span key={l} className={i === current ? 'qf-routing-current' : 'qf-routing-spare'} aria-hidden={i !== current}>{l}</span>)}
        </span>
        <svg viewBox="0 0 10 10" width="8" height="8" aria-hidden="true"><path d="M2 3.5 5 6.5 8 3.5" fill="none" stroke="currentColor" strokeWidth="1.5" strokeLinecap="round" /></svg>
      </button>
      {open && (
        <div className="qf-routing-menu" role="menu" aria-label={title}>
          <div className="qf-routing-title">{title}</div>
          {labels.map((l, i) => (
            <button key={l} type="button" role="menuitemradio" aria-checked={i === current} className={i === current ? 'qf-current' : ''}
              onClick={() => { setOpen(false); onChange(i); }}>
              <span className="qf-routing-check">{i === current && <Check />}</span>{l}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

export function JuceRoutingSelect({ parameterId, title, labels, defaultIndex = 0, absolute, disabled }) {
  const [index, set] = useJuceChoiceValue(parameterId, labels.length, defaultIndex, { absolute });
  return <RoutingSelect title={title} labels={labels} value={index} onChange={set} disabled={disabled} />;
}
