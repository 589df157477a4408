// Eight pattern slots in two rows of four, each with a copy, paste and clear menu, and the
// handle after the slot where a chain ends.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { nearestSlotEdge } from '../logic/seqMath.js';

export const slotName = (n, used) => `Pattern ${n}${used ? '' : ', empty'}. Right-click to copy, paste or clear.`;

// onChainLength(n) inside onChainStart() .. onChainEnd(), the handle's parameter gesture.
export function PatternSlots({
  current, used, playing = -1, onPick, copied = -1, onCopy, onPaste, onClear, withMenu = true,
  chainEnd, chainLength = 1, onChainLength, onChainStart, onChainEnd, chainTitle,
}) {
  const [menu, setMenu] = useState(-1);
  const box = useRef(null);
  const slots = useRef([]);
  const drag = useRef(false);
  // The handle is placed from the slots' boxes, known once they are drawn.
  const [, setDrawn] = useState(0);
  useLayoutEffect(() => { setDrawn(1); }, []);
  useEffect(() => {
    if (menu < 0) return undefined;
    const outside = (e) => { if (!e.target.closest || !e.target.closest('.qf-slot-menu')) setMenu(-1); };
    const key = (e) => { if (e.key === 'Escape') { e.stopPropagation(); setMenu(-1); } };
    window.addEventListener('pointerdown', outside, true);
    window.addEventListener('keydown', key, true);
    return () => { window.removeEventListener('pointerdown', outside, true); window.removeEventListener('keydown', key, true); };
  }, [menu]);
  const pickChain = (e) => {
    const rects = slots.current.map((s) => s.getBoundingClientRect());
    const n = nearestSlotEdge(e.clientX, e.clientY, rects) + 1;
    if (n !== chainLength) onChainLength(n);
  };
  const handle = chainEnd && (() => {
    const el = slots.current[chainLength - 1];
    const boxRect = box.current && box.current.getBoundingClientRect();
    const r = el && el.getBoundingClientRect();
    const scale = boxRect && box.current.offsetWidth ? boxRect.width / box.current.offsetWidth : 1;
    const style = r && boxRect ? { left: (r.right - boxRect.left) / scale + 1, top: (r.top - boxRect.top) / scale, height: r.height / scale } : { display: 'none' };
    const step = (d) => {
      const n = Math.min(8, Math.max(1, chainLength + d));
      if (n === chainLength) return;
      if (onChainStart) onChainStart();
      onChainLength(n);
      if (onChainEnd) onChainEnd();
    };
    return (
      <div role="slider" tabIndex={0} className="qf-chain-end" style={style} aria-label="Where the chain ends" aria-valuemin={1} aria-valuemax={8}
        aria-valuenow={chainLength} title={chainTitle}
        onPointerDown={(e) => { if (e.button !== 0) return; e.preventDefault(); e.currentTarget.setPointerCapture(e.pointerId); drag.current = true; if (onChainStart) onChainStart(); }}
        onPointerMove={(e) => { if (drag.current) pickChain(e); }}
        onPointerUp={() => { if (drag.current) { drag.current = false; if (onChainEnd) onChainEnd(); } }}
        onLostPointerCapture={() => { if (drag.current) { drag.current = false; if (onChainEnd) onChainEnd(); } }}
        onKeyDown={(e) => {
          const d = e.key === 'ArrowRight' || e.key === 'ArrowUp' ? 1 : e.key === 'ArrowLeft' || e.key === 'ArrowDown' ? -1 : 0;
          if (d) { e.preventDefault(); step(d); }
        }} />
    );
  });
  return (
    <div className="qf-slots" ref={box}>
      {Array.from({ length: 8 }, (_, i) => (
        <div key={i} className="qf-slot-cell">
          <button type="button" ref={(el) => { slots.current[i] = el; }}
            className={`qf-slot ${i === current ? 'qf-current' : ''} ${used[i] ? 'qf-used' : ''} ${i === playing ? 'qf-playing' : ''}`}
            aria-label={slotName(i + 1, used[i])} aria-pressed={i === current}
            onClick={() => { setMenu(-1); onPick(i); }}
            onContextMenu={(e) => { e.preventDefault(); if (withMenu) setMenu(menu === i ? -1 : i); }}>
            {i + 1}
          </button>
          {menu === i && (
            <div className="qf-slot-menu" role="menu">
              <button type="button" role="menuitem" onClick={() => { onCopy(i); setMenu(-1); }}>Copy</button>
              <button type="button" role="menuitem" disabled={copied < 0} onClick={() => { onPaste(i); setMenu(-1); }}>{copied < 0 ? 'Paste' : `Paste from ${copied + 1}`}</button>
              <button type="button" role="menuitem" onClick={() => { onClear(i); setMenu(-1); }}>Clear</button>
            </div>
          )}
        </div>
      ))}
      {handle && handle()}
    </div>
  );
}
