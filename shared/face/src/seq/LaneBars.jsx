// A lane's bars, one per column, and drawing on them with the pointer.
import { useRef } from 'react';
import { barShare, laneColumn, laneLevel } from '../logic/seqMath.js';

// bars: [{ share (0..1, or -1..1 from the middle), active, ticks: [shares], title, outside, playhead }].
// onDraw(column, level 0..1, first) for columns inside the lane; the press is first.
export function LaneBars({ bars, fromMiddle, onDraw, length, accent, locked, className = '' }) {
  const box = useRef(null);
  const drawing = useRef(false);
  const draw = (e, first) => {
    const r = box.current.getBoundingClientRect();
    const c = laneColumn(e.clientX, r.left, r.width, bars.length);
    if (c < 0 || c >= length) return;
    onDraw(c, laneLevel(e.clientY, r.top, r.height), first);
  };
  const stop = () => { drawing.current = false; };
  return (
    <div ref={box} className={`qf-lane-bars ${locked ? 'qf-locked' : ''} ${className}`} style={accent ? { '--qf-accent': accent } : undefined}
      onPointerDown={(e) => {
        if (e.button !== 0 || !onDraw) return;
        e.preventDefault();
        if (e.currentTarget.setPointerCapture) e.currentTarget.setPointerCapture(e.pointerId);
        drawing.current = true;
        draw(e, true);
      }}
      onPointerMove={(e) => { if (drawing.current) draw(e, false); }}
      onPointerUp={stop} onPointerCancel={stop} onLostPointerCapture={stop}>
      {bars.map((b, i) => (
        <div key={i} className={`qf-lane-cell ${b.outside ? 'qf-outside' : ''} ${b.playhead ? 'qf-playhead' : ''}`} title={b.title}>
          {!b.outside && (fromMiddle ? (
            <div className={`qf-lane-bar ${b.active ? 'qf-active' : ''}`}
              style={b.share >= 0 ? { bottom: '50%', height: `${b.share * 50}%` } : { top: '50%', height: `${-b.share * 50}%` }} />
          ) : (
            <div className={`qf-lane-bar ${b.active ? 'qf-active' : ''}`} style={{ bottom: 2, height: `calc(${barShare(b.share) * 100}% - 4px)` }}>
              {(b.ticks || []).map((t) => <span key={t} className="qf-lane-tick" style={{ bottom: `${t * 100}%` }} />)}
            </div>
          ))}
        </div>
      ))}
    </div>
  );
}
