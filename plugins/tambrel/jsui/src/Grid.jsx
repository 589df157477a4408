// The pattern grid: step numbers with column locks, one line of cells per row with its
// label and controls, the beat marks, and the selected row's value lanes.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { DndContext, KeyboardSensor, PointerSensor, closestCenter, useSensor, useSensors } from '@dnd-kit/core';
import { SortableContext, arrayMove, sortableKeyboardCoordinates, useSortable, verticalListSortingStrategy } from '@dnd-kit/sortable';
import { CSS } from '@dnd-kit/utilities';
import { DragValue, LaneBars, LiftKnob, callNative, coarseStep, gridColumns, hasNative, strokeCells, useLengthDrag } from '@quillmere/face';
import { Die, useDie } from './Die.jsx';
import { Svg, paths } from './icons.jsx';
import {
  DICE_HINT, LANES, ROW_PATTERNS, applyPattern, columnLocked, diceLane, displayRows, drawLane, drawnValue, liftedRow, nudgeText,
  parseRowPattern, playAs, resetLane, rowMatches, rowName, setColumnLock, setLength, shiftPattern,
} from './logic/song.js';
import { MAX_NUDGE, TRIPLET_RATES, VOICES } from './logic/tables.js';
import { usePlayhead } from './logic/useTambrel.js';

export const NUDGE_START_PX = 4;
export const NUDGE_PER_PX = 0.5 / 250;
export const VELOCITY_PER_PX = 1 / 300;
const GAP = 2;
const round3 = (v) => Math.round(v * 1000) / 1000;
const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

// The box of a row of cells for the length handles.
function cellsBox(el, columns) {
  const r = el.getBoundingClientRect();
  const scale = el.offsetWidth ? r.width / el.offsetWidth : 1;
  return { left: r.left, right: r.right, gap: GAP * scale, columns };
}

// Moves with the pointer: only up and down.
const verticalOnly = ({ transform }) => ({ ...transform, x: 0 });

// A row's end handle.
export function LaneEnd({ name, length, columns, measure, onLength, onHeld }) {
  const drag = useLengthDrag({ length, measure, onChange: onLength, onDoubleClick: () => onLength(16, true) });
  useEffect(() => onHeld(drag.held), [drag.held]); // eslint-disable-line react-hooks/exhaustive-deps
  return (
    <div role="slider" tabIndex={-1} className="tb-lane-end" aria-label={`${name} length`} aria-valuemin={1} aria-valuemax={64} aria-valuenow={length}
      title={`${name}: ${length} steps - drag to change, double-click for 16`}
      style={{ left: `calc((100% + ${GAP}px) * ${length / columns} - ${GAP / 2}px)` }} {...drag.handlers} />
  );
}

// The handle that moves every row's end, and links or unlinks the lengths.
export function AllEnds({ length, linked, columns, measure, onLength, onToggle, onHeld }) {
  const drag = useLengthDrag({ length, measure, onChange: onLength, onTap: onToggle, onDoubleClick: () => onLength(16, true) });
  useEffect(() => onHeld(drag.held), [drag.held]); // eslint-disable-line react-hooks/exhaustive-deps
  const title = `${linked ? 'Rows linked - click to unlink' : "Click to link the rows' lengths"}; drag to move every row's end, double-click for 16`;
  return (
    <div role="switch" tabIndex={0} aria-checked={linked} className={`tb-all-ends ${linked ? 'tb-on' : ''}`} aria-label="Link the rows' lengths" title={title}
      style={{ left: `calc((100% + ${GAP}px) * ${length / columns} - ${GAP / 2}px)` }}
      onKeyDown={(e) => { if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); onToggle(); } }} {...drag.handlers} />
  );
}

// A 16-step drawing of a canned pattern.
export function PatternStrip({ text, colour }) {
  const steps = parseRowPattern(text);
  return (
    <svg className="tb-strip" viewBox="0 0 96 10" width="96" height="10" aria-hidden="true">
      {Array.from({ length: 16 }, (_, i) => {
        const p = steps[i % steps.length];
        return (
          <g key={i}>
            <rect x={i * 6} y="1" width="5" height="8" rx="1" fill={p ? colour : 'currentColor'} opacity={p ? 0.4 + 0.6 * p.velocity : i % 4 === 0 ? 0.28 : 0.14} />
            {p && p.velocity >= 0.99 && <rect x={i * 6 + 1} y="2" width="3" height="6" rx="0.5" fill="none" stroke="#fff" strokeOpacity="0.6" strokeWidth="0.7" />}
            {p && p.ratchet > 1 && <rect x={i * 6} y="9.2" width="5" height="0.8" fill={colour} />}
          </g>
        );
      })}
    </svg>
  );
}

function Playhead({ row, patternIndex, position, columns }) {
  const step = usePlayhead();
  if (!position.playing || position.pattern !== patternIndex || step < 0) return null;
  const c = step % Math.max(1, row.length);
  if (c >= columns) return null;
  return <div className="tb-playhead" style={{ gridColumn: c + 1, gridRow: 1 }} />;
}

// The playhead over a lane: only this mark follows the position ticks.
function LanePlayhead({ row, patternIndex, position, columns }) {
  const step = usePlayhead();
  if (!position.playing || position.pattern !== patternIndex || step < 0) return null;
  const c = step % Math.max(1, row.length);
  if (c >= columns) return null;
  return <div className="tb-lane-playhead" style={{ left: `calc((100% + ${GAP}px) * ${c / columns})`, width: `calc((100% + ${GAP}px) / ${columns} - ${GAP}px)` }} />;
}

// One row: label, cells, end handle and controls.
export function VoiceRow(props) {
  const {
    song, r, patternIndex, columns, beat, colour, selected, dim, flash, preview, position, grid, onSelect, editRow, edit, action,
    menuOpen, onMenu, onHeld,
  } = props;
  const row = song.patterns[patternIndex].rows[r];
  const shown = liftedRow(row);
  const name = rowName(song, r);
  const cells = useRef(null);
  const [playsAs, setPlaysAs] = useState(false);
  const [readout, setReadout] = useState(null);
  const die = useDie();
  const sortable = useSortable({ id: `row-${r}` });
  const style = { transform: CSS.Translate.toString(sortable.transform), transition: sortable.transition, zIndex: sortable.isDragging ? 30 : undefined, '--tb-row': colour };
  const measure = () => cellsBox(cells.current, columns);
  const previewHits = preview ? parseRowPattern(preview) : null;
  useEffect(() => {
    if (!playsAs) return undefined;
    const close = (e) => { if (!e.target.closest || !e.target.closest('.tb-plays-as')) setPlaysAs(false); };
    const key = (e) => { if (e.key === 'Escape') setPlaysAs(false); };
    window.addEventListener('pointerdown', close, true);
    window.addEventListener('keydown', key, true);
    return () => { window.removeEventListener('pointerdown', close, true); window.removeEventListener('keydown', key, true); };
  }, [playsAs]);

  const onCellDown = (e, s) => {
    if (e.button !== 0) return;
    onSelect(r);
    if (row.on[s] && e.shiftKey) {
      e.preventDefault();
      e.currentTarget.setPointerCapture(e.pointerId);
      grid.hit = { r, s, x: e.clientX, y: e.clientY, mode: null, startNudge: row.nudge[s], startVelocity: row.velocity[s], changed: false };
      return;
    }
    e.preventDefault();
    if (e.currentTarget.hasPointerCapture && e.currentTarget.hasPointerCapture(e.pointerId)) e.currentTarget.releasePointerCapture(e.pointerId);
    const value = !row.on[s];
    grid.paint = { value, last: { step: s, row: grid.displayIndex(r) } };
    editRow(r, (w) => { w.on[s] = value; }, true);
  };
  const onCellMove = (e, s) => {
    const h = grid.hit;
    if (!h || h.r !== r || h.s !== s) return;
    const dx = e.clientX - h.x;
    const dy = e.clientY - h.y;
    if (!h.mode) {
      if (Math.abs(dx) < NUDGE_START_PX && Math.abs(dy) < NUDGE_START_PX) return;
      h.mode = Math.abs(dx) >= Math.abs(dy) ? 'nudge' : 'velocity';
      h.x = e.clientX;
      h.y = e.clientY;
      setReadout({ s, text: h.mode === 'nudge' ? nudgeText(h.startNudge) : `Velocity ${Math.round(h.startVelocity * 127)}` });
      return;
    }
    const first = !h.changed;
    h.changed = true;
    if (h.mode === 'nudge') {
      const v = round3(clamp(h.startNudge + dx * NUDGE_PER_PX, -MAX_NUDGE, MAX_NUDGE));
      setReadout({ s, text: nudgeText(v) });
      editRow(r, (w) => { w.nudge[s] = v; }, first);
    } else {
      const v = round3(clamp(h.startVelocity - dy * VELOCITY_PER_PX, 0.02, 1));
      setReadout({ s, text: `Velocity ${Math.round(v * 127)}` });
      editRow(r, (w) => { w.velocity[s] = v; }, first);
    }
  };
  const endHit = () => { grid.hit = null; setReadout(null); };
  const onCellEnter = (s) => {
    const p = grid.paint;
    if (!p) return;
    const to = { step: s, row: grid.displayIndex(r) };
    const reached = strokeCells(p.last, to);
    p.last = to;
    edit((song2) => {
      const rows = song2.patterns[patternIndex].rows;
      reached.forEach((c) => {
        const target = grid.rowAt(c.row);
        if (target === undefined) return;
        if (c.step < rows[target].length) rows[target].on[c.step] = p.value;
      });
    }, false);
  };
  const setLen = (n, undoable) => edit((s2) => setLength(s2, patternIndex, r, n), undoable);
  const lockTitle = 'Lock: dice and mutate skip this row - right-click a step to lock just that one';
  return (
    <div ref={sortable.setNodeRef} style={style} className={`tb-row ${selected ? 'tb-selected' : ''}`} data-row={r}>
      <div className="tb-label">
        <button type="button" className="tb-grip" ref={sortable.setActivatorNodeRef} {...sortable.listeners} {...sortable.attributes}
          aria-label={`Move ${name} up or down`} title="Drag to move this row up or down"><Svg d={paths.grip} width={2.4} /></button>
        <button type="button" className={`tb-ms ${song.muted[r] ? 'tb-on' : ''}`} aria-label={song.muted[r] ? `Unmute ${name}` : `Mute ${name}`} aria-pressed={song.muted[r]}
          title={song.muted[r] ? `${name} muted - click to hear it` : `Mute ${name}`} onClick={() => edit((s2) => { s2.muted[r] = !s2.muted[r]; }, true)}>M</button>
        <button type="button" className={`tb-ms ${song.soloed[r] ? 'tb-on' : ''}`} aria-label={song.soloed[r] ? `Unsolo ${name}` : `Solo ${name}`} aria-pressed={song.soloed[r]}
          title={song.soloed[r] ? `${name} soloed - click to hear every row` : `Solo ${name}: only soloed rows play`} onClick={() => edit((s2) => { s2.soloed[r] = !s2.soloed[r]; }, true)}>S</button>
        <button type="button" className="tb-play" aria-label={`Play ${name}'s note`} title={`Hear ${name}: sends its note once`}
          onClick={() => { onSelect(r); if (hasNative('tambrelAudition')) callNative('tambrelAudition', r); }}><Svg d={paths.play} fill="currentColor" size={10} /></button>
        <button type="button" className="tb-name" title={`${name}: its Velocity, Chance and Ratchet below - right-click to change what it plays as`}
          onClick={() => onSelect(r)} onContextMenu={(e) => { e.preventDefault(); onSelect(r); setPlaysAs(true); }}>{name}</button>
        {playsAs && (
          <div className="tb-plays-as tb-menu" role="menu" aria-label="Plays as">
            <div className="tb-menu-title">Plays as</div>
            {VOICES.map((v, i) => (
              <button key={v} type="button" role="menuitemradio" aria-checked={song.part[r] === i}
                onClick={() => { setPlaysAs(false); if (song.part[r] !== i) edit((s2) => playAs(s2, r, i), true); }}>
                <span className="tb-check">{song.part[r] === i ? '✓' : ''}</span>{v}
              </button>
            ))}
          </div>
        )}
      </div>
      <div className="tb-cells-box">
        <div className="tb-cells" ref={cells} style={{ gridTemplateColumns: `repeat(${columns}, 1fr)`, opacity: dim ? 0.3 : 1 }}>
          {Array.from({ length: columns }, (_, s) => {
            const inside = s < row.length;
            const on = shown.on[s];
            const vel = shown.velocity[s];
            const locked = row.locked || row.stepLocked[s];
            const ringed = flash.includes(r * 64 + s) && !locked;
            const pv = previewHits && inside ? previewHits[s % previewHits.length] : null;
            return (
              <button key={s} type="button" disabled={!inside} style={{ gridColumn: s + 1, gridRow: 1 }}
                className={`tb-cell ${inside ? '' : 'tb-outside'} ${s % beat === 0 ? 'tb-beat' : ''} ${ringed ? 'tb-flash' : ''} ${locked && inside ? 'tb-locked' : ''}`}
                aria-label={`${name} step ${s + 1}${inside && on ? ', on' : ''}`}
                onPointerDown={(e) => onCellDown(e, s)} onPointerMove={(e) => onCellMove(e, s)} onPointerUp={endHit} onPointerCancel={endHit}
                onLostPointerCapture={() => { if (grid.hit) endHit(); }} onPointerEnter={() => onCellEnter(s)}
                onContextMenu={(e) => { e.preventDefault(); if (inside) editRow(r, (w) => { w.stepLocked[s] = !w.stepLocked[s]; }, true); }}>
                {inside && on && (
                  <span className={`tb-hit ${vel >= 0.99 ? 'tb-accent' : ''} ${shown.chance[s] < 1 ? 'tb-chancy' : ''}`}
                    style={{ opacity: 0.4 + 0.6 * vel, transform: shown.nudge[s] ? `translateX(${(shown.nudge[s] / 0.5) * 33}%)` : undefined }}>
                    {shown.ratchet[s] > 1 && <span className="tb-ratchets">{Array.from({ length: shown.ratchet[s] }, (_, k) => <i key={k} />)}</span>}
                  </span>
                )}
                {pv && <span className="tb-preview" style={{ opacity: 0.4 + 0.6 * pv.velocity }} />}
                {locked && inside && <span className="tb-lock-mark"><Svg d={paths.lock} size={9} /></span>}
                {readout && readout.s === s && <span className="tb-readout">{readout.text}</span>}
              </button>
            );
          })}
          <Playhead row={row} patternIndex={patternIndex} position={position} columns={columns} />
        </div>
        <LaneEnd name={name} length={row.length} columns={columns} measure={measure} onLength={setLen} onHeld={onHeld} />
      </div>
      <div className="tb-controls">
        <DragValue value={row.length} onChange={setLen} label={`${name} length ${row.length} steps. Drag up or down, or use the arrow keys, Shift for 4 steps at a time. Double-click for 16.`}
          title="Drag up or down, Shift for 4 steps at a time - double-click for 16" groupTitle="Row length - drag the number, or the line at the row's end">
          <div className="tb-len-arrows">
            <button type="button" aria-label={`Lengthen ${name}`} title="Shift for 4 steps" onClick={(e) => setLen(e.shiftKey ? coarseStep(row.length, 1) : Math.min(64, row.length + 1), true)}><Svg d={paths.up} size={9} /></button>
            <button type="button" aria-label={`Shorten ${name}`} title="Shift for 4 steps" onClick={(e) => setLen(e.shiftKey ? coarseStep(row.length, -1) : Math.max(1, row.length - 1), true)}><Svg d={paths.down} size={9} /></button>
          </div>
        </DragValue>
        <button type="button" className={`qf-icon-button tb-pattern-button ${menuOpen ? 'qf-lit' : ''}`} aria-label={`Choose a pattern for ${name}`} aria-expanded={menuOpen}
          title="Patterns: choose a common one for this row" onClick={(e) => { onSelect(r); onMenu(menuOpen ? null : e.currentTarget); }}><Svg d={paths.menu} /></button>
        <button type="button" className="qf-icon-button" aria-label={`Dice ${name} only`} title="Dice this row: from another groove of the style"
          onClick={() => { die.roll(); action('dice', r); }}><Die die={die} size={14} /></button>
        <button type="button" className={`qf-icon-button tb-lock ${row.locked ? 'qf-lit' : ''}`} aria-label={`Lock ${name}: dice and mutate skip it`} aria-pressed={row.locked}
          title={lockTitle} onClick={() => editRow(r, (w) => { w.locked = !w.locked; }, true)}><Svg d={row.locked ? paths.lock : paths.unlock} /></button>
      </div>
    </div>
  );
}

// The canned patterns of a row's voice.
function PatternMenu({ song, r, anchor, colour, onPreview, onChoose, onClose, faceRef }) {
  const box = useRef(null);
  const [top, setTop] = useState(0);
  const row = song.patterns[song.__shown].rows[r];
  const groups = ROW_PATTERNS[VOICES[song.part[r]]];
  useLayoutEffect(() => {
    const face = faceRef.current;
    if (!face || !anchor || !box.current) return;
    const scale = face.getBoundingClientRect().height / face.offsetHeight || 1;
    const a = anchor.getBoundingClientRect();
    const f = face.getBoundingClientRect();
    const h = box.current.offsetHeight;
    const want = (a.bottom - f.top) / scale + 4;
    const maxTop = (window.innerHeight - f.top) / scale - h - 8;
    const minTop = (8 - f.top) / scale;
    setTop(Math.max(minTop, Math.min(want, maxTop)));
  }, [anchor, faceRef]);
  useEffect(() => {
    const close = (e) => { if (!box.current.contains(e.target) && !anchor.contains(e.target)) onClose(); };
    const key = (e) => { if (e.key === 'Escape') onClose(); };
    window.addEventListener('pointerdown', close, true);
    window.addEventListener('keydown', key, true);
    return () => { window.removeEventListener('pointerdown', close, true); window.removeEventListener('keydown', key, true); };
  }, [anchor, onClose]);
  return (
    <div ref={box} className="tb-pattern-menu tb-menu" role="menu" aria-label={`Patterns for ${rowName(song, r)}`} style={{ top }} onPointerLeave={() => onPreview(null)}>
      {groups.map(([title, list]) => (
        <div key={title} className="tb-pattern-group">
          <div className="tb-menu-title">{title}</div>
          {list.map((text) => (
            <button key={text} type="button" role="menuitem" aria-label={`${title}: ${text.replace(/\s+/g, '')}`}
              onPointerEnter={() => onPreview(text)} onFocus={() => onPreview(text)} onClick={() => onChoose(text)}>
              <PatternStrip text={text} colour={colour} />
              <span className="tb-check">{rowMatches(row, text) ? '✓' : ''}</span>
            </button>
          ))}
        </div>
      ))}
    </div>
  );
}

// One value lane of the selected row.
export function ValueLane({ lane, song, r, patternIndex, columns, beat, colour, edit, editRow, position }) {
  const row = song.patterns[patternIndex].rows[r];
  const shown = liftedRow(row);
  const name = rowName(song, r);
  const li = LANES.indexOf(lane);
  const locked = row.locked || row.laneLocked[li];
  const lockedTitle = `${name}'s ${lane.label} is locked`;
  const bars = Array.from({ length: columns }, (_, s) => {
    const v = shown[lane.key][s];
    const share = lane.fromMiddle ? v / MAX_NUDGE : lane.whole ? v / 4 : v;
    return {
      share, active: shown.on[s], outside: s >= row.length, title: `${s + 1}: ${lane.text(v)}`,
      ticks: lane.key === 'ratchet' ? Array.from({ length: v - 1 }, (_, k) => (k + 1) / v) : undefined,
    };
  });
  const draw = (c, level, first) => {
    const v = drawnValue(lane, level);
    editRow(r, (w) => drawLane(w, lane.key, c, v), first);
  };
  return (
    <div className={`tb-lane ${locked ? 'tb-lane-locked' : ''}`} data-lane={lane.key}>
      <div className="tb-lane-label">
        <span>{lane.label}</span>
        <LiftKnob lift={row.lift[li]} accent={colour} label={`${name}'s ${lane.label} lift`}
          onChange={(v, undoable) => editRow(r, (w) => { w.lift[li] = v; }, undoable)} />
      </div>
      <div className="tb-lane-bars-box" data-beat={beat}>
        <LaneBars bars={bars} fromMiddle={lane.fromMiddle} onDraw={draw} length={row.length} accent={colour} locked={locked} />
        <LanePlayhead row={row} patternIndex={patternIndex} position={position} columns={columns} />
      </div>
      <div className="tb-lane-controls">
        <button type="button" className="qf-icon-button" disabled={locked} aria-label={`Dice ${name}'s ${lane.label}`}
          title={locked ? lockedTitle : `Dice ${name}'s ${lane.label}: ${DICE_HINT[lane.key]}`}
          onClick={() => edit((s2) => diceLane(s2.patterns[patternIndex].rows[r], lane.key, laneRandom), true)}><Svg d="M3 3h10v10H3zM6 6h.01M10 10h.01" /></button>
        <button type="button" className="qf-icon-button" disabled={locked} aria-label={`Reset ${name}'s ${lane.label}`}
          title={locked ? lockedTitle : `Reset ${name}'s ${lane.label}: every step back to ${lane.text(lane.rest)}`}
          onClick={() => edit((s2) => resetLane(s2.patterns[patternIndex].rows[r], lane.key), true)}><Svg d={paths.reset} /></button>
        <button type="button" className={`qf-icon-button ${row.laneLocked[li] ? 'qf-lit' : ''}`} aria-pressed={row.laneLocked[li]}
          aria-label={`Lock ${name}'s ${lane.label}: dice and mutate leave it`}
          title={`Lock ${name}'s ${lane.label}: dice and mutate change the hits but leave this lane as drawn`}
          onClick={() => editRow(r, (w) => { w.laneLocked[li] = !w.laneLocked[li]; }, true)}><Svg d={row.laneLocked[li] ? paths.lock : paths.unlock} /></button>
      </div>
    </div>
  );
}

let laneRandom = Math.random;
// Tests hand the lane dice a random source of their own.
export const setLaneRandom = (fn) => { laneRandom = fn || Math.random; };

export function Grid({ song, edit, action, patternIndex, rate, colours, selected, onSelect, position, flash, faceRef }) {
  const pattern = song.patterns[patternIndex];
  const [held, setHeldRows] = useState({});
  const heldMax = Math.max(0, ...Object.values(held));
  const columns = gridColumns(pattern.rows.map((r) => r.length), heldMax);
  const beat = TRIPLET_RATES.includes(rate) ? 6 : 4;
  const display = displayRows(song);
  const [menu, setMenu] = useState(null);
  const [preview, setPreview] = useState(null);
  const numbers = useRef(null);
  const anySolo = song.soloed.some(Boolean);
  const grid = useRef({ paint: null, hit: null, lock: null }).current;
  grid.displayIndex = (r) => display.indexOf(r);
  grid.rowAt = (i) => display[i];
  useEffect(() => {
    const end = () => { grid.paint = null; };
    window.addEventListener('pointerup', end);
    window.addEventListener('pointercancel', end);
    return () => { window.removeEventListener('pointerup', end); window.removeEventListener('pointercancel', end); };
  }, [grid]);
  const editRow = (r, fn, undoable) => edit((s) => fn(s.patterns[patternIndex].rows[r], s), undoable);
  const heldFor = (key) => (n) => setHeldRows((h) => (h[key] === n ? h : { ...h, [key]: n }));
  const sensors = useSensors(
    useSensor(PointerSensor, { activationConstraint: { distance: 3 } }),
    useSensor(KeyboardSensor, { coordinateGetter: sortableKeyboardCoordinates }),
  );
  const onDragEnd = ({ active, over }) => {
    if (!over || active.id === over.id) return;
    const ids = display.map((r) => `row-${r}`);
    const next = arrayMove(display, ids.indexOf(active.id), ids.indexOf(over.id));
    edit((s) => { s.order = next.slice().reverse(); }, true);
  };
  // Column locks: a press sets the opposite of the column's state, a drag carries it on.
  const columnAt = (x) => {
    const buttons = [...numbers.current.querySelectorAll('.tb-col')];
    let best = 0;
    let bestD = Infinity;
    buttons.forEach((b, i) => { const r = b.getBoundingClientRect(); const d = Math.abs(x - (r.left + r.width / 2)); if (d < bestD) { bestD = d; best = i; } });
    return best;
  };
  const onColumnDown = (e, s) => {
    if (e.button !== 0) return;
    e.preventDefault();
    numbers.current.setPointerCapture(e.pointerId);
    const value = !columnLocked(pattern, s);
    grid.lock = { value, last: s };
    edit((song2) => setColumnLock(song2.patterns[patternIndex], s, value), true);
  };
  const onNumbersMove = (e) => {
    const l = grid.lock;
    if (!l) return;
    const c = columnAt(e.clientX);
    if (c === l.last) return;
    const [a, b] = c > l.last ? [l.last, c] : [c, l.last];
    l.last = c;
    edit((song2) => { for (let s = a; s <= b; s += 1) setColumnLock(song2.patterns[patternIndex], s, l.value); }, false);
  };
  const endLock = () => { grid.lock = null; };
  const top = display[0];
  const measureTop = () => cellsBox(numbers.current.querySelector('.tb-cols'), columns);
  const setAll = (n, undoable) => edit((s) => { s.patterns[patternIndex].rows.forEach((r) => { r.length = n; }); }, undoable);
  const toggleLink = () => edit((s) => {
    s.linked = !s.linked;
    if (s.linked) { const n = s.patterns[patternIndex].rows[top].length; s.patterns[patternIndex].rows.forEach((r) => { r.length = n; }); }
  }, true);
  const shown = { ...song, __shown: patternIndex };
  return (
    <div className="tb-grid">
      <div className="tb-numbers" ref={numbers} onPointerMove={onNumbersMove} onPointerUp={endLock} onPointerCancel={endLock} onLostPointerCapture={endLock}>
        <div className="tb-shift" role="group" title="Shift every row one step">
          <span>Shift</span>
          <button type="button" aria-label="Shift every row one step left" onClick={() => edit((s) => shiftPattern(s.patterns[patternIndex], -1), true)}><Svg d={paths.left} size={10} /></button>
          <button type="button" aria-label="Shift every row one step right" onClick={() => edit((s) => shiftPattern(s.patterns[patternIndex], 1), true)}><Svg d={paths.right} size={10} /></button>
        </div>
        <div className="tb-cells-box">
          <div className="tb-cols tb-cells" style={{ gridTemplateColumns: `repeat(${columns}, 1fr)` }}>
            {Array.from({ length: columns }, (_, s) => {
              const locked = columnLocked(pattern, s);
              return (
                <button key={s} type="button" className={`tb-col ${s % beat === 0 ? 'tb-beat' : ''} ${locked ? 'tb-on' : ''}`} aria-pressed={locked}
                  aria-label={`Lock step ${s + 1} in every row`}
                  title={`Step ${s + 1}: ${locked ? 'locked - click to unlock' : 'lock it in every row, so dice and mutate leave it'}; drag across to set more`}
                  onPointerDown={(e) => onColumnDown(e, s)}
                  onClick={(e) => { if (e.detail === 0) edit((song2) => setColumnLock(song2.patterns[patternIndex], s, !locked), true); }}>
                  {s + 1}{locked && <Svg d={paths.lock} size={7} />}
                </button>
              );
            })}
          </div>
          <AllEnds length={pattern.rows[top].length} linked={song.linked} columns={columns} measure={measureTop} onLength={setAll} onToggle={toggleLink} onHeld={heldFor('all')} />
        </div>
        <div />
      </div>
      <DndContext sensors={sensors} collisionDetection={closestCenter} onDragEnd={onDragEnd} modifiers={[verticalOnly]}>
        <SortableContext items={display.map((r) => `row-${r}`)} strategy={verticalListSortingStrategy}>
          <div className="tb-rows">
            {display.map((r) => (
              <VoiceRow key={r} song={song} r={r} patternIndex={patternIndex} columns={columns} beat={beat} colour={colours[r]} selected={r === selected}
                dim={song.muted[r] || (anySolo && !song.soloed[r])} flash={flash} preview={menu && menu.r === r ? preview : null} position={position} grid={grid}
                onSelect={onSelect} editRow={editRow} edit={edit} action={action} menuOpen={!!menu && menu.r === r}
                onMenu={(anchor) => { setPreview(null); setMenu(anchor ? { r, anchor } : null); }} onHeld={heldFor(r)} />
            ))}
          </div>
        </SortableContext>
      </DndContext>
      <div className="tb-beats">
        <div />
        <div className="tb-cells" style={{ gridTemplateColumns: `repeat(${columns}, 1fr)` }}>
          {Array.from({ length: columns }, (_, s) => <span key={s} className={s % beat === 0 ? 'tb-beat-mark' : ''} />)}
        </div>
        <div />
      </div>
      <div className="tb-lanes" style={{ '--tb-row': colours[selected] }}>
        {LANES.map((lane) => (
          <ValueLane key={lane.key} lane={lane} song={song} r={selected} patternIndex={patternIndex} columns={columns} beat={beat} colour={colours[selected]}
            edit={edit} editRow={editRow} position={position} />
        ))}
      </div>
      {menu && (
        <PatternMenu song={shown} r={menu.r} anchor={menu.anchor} colour={colours[menu.r]} faceRef={faceRef} onPreview={setPreview}
          onClose={() => { setPreview(null); setMenu(null); }}
          onChoose={(text) => { const r = menu.r; setPreview(null); setMenu(null); editRow(r, (w) => Object.assign(w, applyPattern(w, text)), true); }} />
      )}
    </div>
  );
}

