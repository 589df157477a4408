// The lane grid: one row per shown lane, the step-number row with locks, shift arrows and the
// link handle; every gesture goes through the grid model.
import { useEffect, useMemo, useRef, useState } from 'react';
import { DndContext, KeyboardSensor, PointerSensor, closestCenter, useSensor, useSensors } from '@dnd-kit/core';
import { SortableContext, sortableKeyboardCoordinates, useSortable, verticalListSortingStrategy } from '@dnd-kit/sortable';
import { CSS } from '@dnd-kit/utilities';
import { DragValue, LiftKnob, dragValueKey, gridColumns, useLengthDrag } from '@quillmere/face';
import {
  CHANCE, NOTES, OCTAVE, RATCHET, VELOCITY, heldSteps, kLanes, kSteps, laneIndex, laneName, noteName, passLength, played, readoutText,
  rowsOf, silencedSteps, stepNote, toFraction, toneCount,
} from './logic/lanes.js';
import {
  cellFraction, createGrid, createLockColumn, moveLane, notesRow, setLaneLength, shiftPattern, toggleLinked,
} from './logic/grid.js';
import { kChanceModes } from './logic/tables.js';
import { LinkIcon, LockIcon } from './icons.jsx';

const kGap = 2;

function Cell({ lane, step, pattern, n, beat, out, locked, flash, dense, gateMode, silenced, held, scale, transpose }) {
  const cls = ['os-cell', beat && 'os-beat', out && 'os-out', locked && 'os-locked', flash && 'os-flash'].filter(Boolean).join(' ');
  let body = null;
  if (lane === NOTES) {
    const degree = played(pattern, NOTES, n)[step];
    const rows = n + 1;
    if (pattern.on[step]) {
      const vel = played(pattern, VELOCITY, n)[step % Math.max(1, pattern.lengths[VELOCITY])];
      const opacity = Math.round(25 + 75 * vel);
      const octave = played(pattern, OCTAVE, n)[step];
      body = (
        <div className={`os-note ${opacity < 60 ? 'os-soft' : ''} ${silenced ? 'os-silenced' : ''}`} data-degree={degree}
          style={{ bottom: `${(Math.min(degree, n) / rows) * 100}%`, height: `${100 / rows}%`, opacity: opacity / 100 }}>
          {rows <= 9 && !dense && <span className="os-note-name">{noteName(stepNote(scale, degree, octave, transpose))}</span>}
          {held && <span className="os-held" aria-hidden>→</span>}
        </div>
      );
    }
    return (
      <div className={cls} data-step={step} data-on={pattern.on[step] ? 1 : 0}>
        <div className="os-root-mark os-root-bottom" style={{ height: `${100 / rows}%` }} />
        <div className="os-root-mark os-root-top" style={{ height: `${100 / rows}%` }} />
        {body}
      </div>
    );
  }
  const v = played(pattern, lane, n)[step];
  if (lane === CHANCE && gateMode) {
    const size = beat ? 62 : 50;
    body = (
      <div className="os-gate-wrap">
        <div className={`os-diamond ${v > 0 ? 'os-lit' : ''}`} style={{ width: `${size}%`, height: `${size}%`, opacity: v > 0 && v < 1 ? 0.35 + 0.65 * v : undefined }} />
        {!dense && <span className="os-stepnum">{step + 1}</span>}
      </div>
    );
  } else if (lane === OCTAVE) {
    body = v === 0 ? <div className="os-zero" /> : (
      <div className="os-bar os-octave" style={v > 0 ? { bottom: '50%', height: `${25 * v}%` } : { top: '50%', height: `${-25 * v}%` }} />
    );
  } else if (lane === RATCHET) {
    body = (
      <>
        <div className="os-bar" style={{ height: `${(v / 4) * 100}%` }} />
        {Array.from({ length: v - 1 }, (_, k) => <div key={k} className="os-hit" style={{ bottom: `${((k + 1) / v) * (v / 4) * 100}%` }} />)}
      </>
    );
  } else {
    body = <div className="os-bar" style={{ height: `${toFraction(lane, v, n) * 100}%` }} />;
    if (lane === CHANCE && !dense) body = <>{body}<span className={`os-stepnum ${v >= 0.45 ? 'os-inside' : ''}`} style={v >= 0.45 ? undefined : { bottom: `${v * 100}%` }}>{step + 1}</span></>;
  }
  return <div className={cls} data-step={step} data-value={v}>{body}</div>;
}

// The lane's mode menu on the Chance label.
function ModeMenu({ gate, onPick, onClose }) {
  useEffect(() => {
    const close = (e) => { if (!e.target.closest('.os-mode-menu')) onClose(); };
    const key = (e) => { if (e.key === 'Escape') onClose(); };
    window.addEventListener('pointerdown', close, true);
    window.addEventListener('keydown', key);
    return () => { window.removeEventListener('pointerdown', close, true); window.removeEventListener('keydown', key); };
  }, [onClose]);
  return (
    <div className="os-mode-menu os-menu" role="menu">
      {kChanceModes.map((m, i) => (
        <button key={m.name} type="button" role="menuitemradio" aria-checked={gate === (i === 1)} className={gate === (i === 1) ? 'os-lit' : ''}
          onClick={() => { onPick(i === 1); onClose(); }}>
          <b>{m.name}</b><span>{m.note}</span>
        </button>
      ))}
    </div>
  );
}

function LaneRow({ lane, ctx }) {
  const { song, patternIndex, pattern, n, columns, colWidth, gridWidth, dense, edit, grid, playhead, flash, direction, playing, playingHere,
    transpose, names, actions, holdColumns, heldColumns } = ctx;
  const { attributes, listeners, setNodeRef, setActivatorNodeRef, transform, transition, isDragging } = useSortable({ id: `lane-${lane}` });
  const cells = useRef(null);
  const [hover, setHover] = useState(-1);
  const [menu, setMenu] = useState(false);
  const [gestureStep, setGestureStep] = useState(-1);
  const L = Math.max(1, Math.min(kSteps, pattern.lengths[lane]));
  const gateMode = lane === CHANCE && song.chanceGate;
  const locked = pattern.laneLocked[lane];
  // The chance lane's silencing follows the pass: only a new pass start redraws the lane.
  const passOf = (step) => {
    const pass = passLength(L, direction);
    return playing && step >= 0 ? step - (step % pass) : 0;
  };
  const [passStart, setPassStart] = useState(() => passOf(playhead.get()));
  useEffect(() => {
    if (lane !== NOTES) return undefined;
    setPassStart(passOf(playhead.get()));
    return playhead.subscribe((step) => setPassStart(passOf(step)));
  }, [lane, playhead, L, direction, playing]); // eslint-disable-line react-hooks/exhaustive-deps
  const silenced = useMemo(() => (lane === NOTES ? silencedSteps(pattern, direction, playing, passStart, n) : null),
    [lane, pattern, direction, playing, passStart, n]);
  const held = useMemo(() => (lane === NOTES ? heldSteps(pattern, n, columns) : null), [lane, pattern, n, columns]);

  // The playhead moves one marker class, outside React.
  useEffect(() => {
    const mark = (step) => {
      const el = cells.current;
      if (!el) return;
      const old = el.querySelector('.os-playhead');
      if (old) old.classList.remove('os-playhead');
      if (step < 0 || !playingHere) return;
      const at = el.querySelector(`[data-step="${laneIndex(L, step, direction)}"]`);
      if (at) at.classList.add('os-playhead');
    };
    mark(playhead.get());
    return playhead.subscribe(mark);
  }, [playhead, L, direction, playingHere]);

  const geometry = (e) => {
    const r = cells.current.getBoundingClientRect();
    const x = e.clientX - r.left;
    const step = Math.max(0, Math.min(columns - 1, Math.floor(x / colWidth)));
    return { step, top: r.top, height: r.height, bottom: r.bottom, x };
  };
  const pointerInfo = (e) => {
    const gm = geometry(e);
    return {
      lane, step: gm.step, y: e.clientY, cellHeight: gm.height, shift: e.shiftKey, alt: e.altKey, button: e.button,
      row: notesRow(gm.bottom, gm.height, e.clientY, n), v: cellFraction(gm.top, gm.height, e.clientY),
    };
  };
  const onPointerDown = (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    cells.current.setPointerCapture && cells.current.setPointerCapture(e.pointerId);
    const info = pointerInfo(e);
    grid.press(info);
    if (grid.active()) setGestureStep(info.step);
  };
  const onPointerMove = (e) => {
    if (grid.active()) {
      const info = pointerInfo(e);
      grid.move(info);
      setGestureStep(info.step);
    } else setHover(geometry(e).step);
  };
  const finish = () => { grid.release(); setGestureStep(-1); };
  const onContextMenu = (e) => { e.preventDefault(); grid.toggleStepLock(lane, geometry(e).step); };

  const shownStep = gestureStep >= 0 ? gestureStep : hover;
  const readout = shownStep >= 0 && shownStep < kSteps
    ? `${shownStep + 1} · ${readoutText({ lane, pattern, step: shownStep, scale: song.scale, transpose, chanceGate: song.chanceGate })}` : '';
  const setLength = (value, undoable) => edit((s) => setLaneLength(s, patternIndex, lane, value), undoable);

  // The end handle: the grid keeps its columns while held; beyond the right edge it grows.
  const end = useLengthDrag({
    length: L,
    measure: () => {
      const r = cells.current.getBoundingClientRect();
      const scale = cells.current.offsetWidth ? r.width / cells.current.offsetWidth : 1;
      return { left: r.left, right: r.right, gap: kGap * scale, columns };
    },
    onChange: (len, first) => setLength(len, first),
    onDoubleClick: () => setLength(16, true),
  });
  const holding = useRef(false);
  useEffect(() => {
    if (end.held) { holding.current = true; holdColumns(end.held); } else if (holding.current) { holding.current = false; holdColumns(0); }
  }, [end.held, holdColumns]);
  const stepLength = (dir, shift) => { const v = dragValueKey(L, dir > 0 ? 'ArrowUp' : 'ArrowDown', shift); if (v !== null && v !== L) setLength(v, true); };

  const style = { transform: CSS.Translate.toString(transform), transition, zIndex: isDragging ? 20 : undefined, '--lane': `var(--os-lane-${lane})` };
  const name = names[lane];
  return (
    <div ref={setNodeRef} className={`os-lane ${locked ? 'os-lane-locked' : ''}`} data-lane={lane} style={style}>
      <div className="os-lane-label">
        <button type="button" className="os-grip" ref={setActivatorNodeRef} {...listeners} {...attributes} aria-label={`Move the ${name} lane`}>⋮⋮</button>
        <div className="os-lane-title">
          {lane === CHANCE ? (
            <button type="button" className="os-lane-name os-mode-button" aria-haspopup="menu" onClick={() => setMenu((m) => !m)}>{name} ▾</button>
          ) : <span className="os-lane-name">{name}</span>}
          <span className="os-readout" data-testid={`readout-${lane}`}>{readout}</span>
          {menu && <ModeMenu gate={song.chanceGate} onClose={() => setMenu(false)}
            onPick={(gate) => { if (gate !== song.chanceGate) edit((s) => { s.chanceGate = gate; }, true); }} />}
        </div>
        <div className="os-lane-tools">
          <button type="button" className={`os-icon ${locked ? 'os-lit' : ''}`} aria-pressed={locked} aria-label={`Lock the ${name} lane`}
            onClick={() => edit((s) => { const q = s.patterns[patternIndex]; q.laneLocked = q.laneLocked.slice(); q.laneLocked[lane] = !q.laneLocked[lane]; })}>
            <LockIcon open={!locked} />
          </button>
          <button type="button" className="os-icon" aria-label={`Dice the ${name} lane`} onClick={() => actions.run('dice', lane)}>⚄</button>
          <LiftKnob lift={Number(pattern.lift[lane]) || 0} label={`${name} lift`} onChange={(lift, undoable) => edit((s) => {
            const q = s.patterns[patternIndex]; q.lift = q.lift.slice(); q.lift[lane] = lift;
          }, undoable)} />
          <div className="os-number">
            <button type="button" className="os-number-arrow" tabIndex={-1} aria-label={`${name} length down`} onClick={(e) => stepLength(-1, e.shiftKey)}>‹</button>
            <DragValue value={L} label={`${name} length`} onChange={setLength} />
            <button type="button" className="os-number-arrow" tabIndex={-1} aria-label={`${name} length up`} onClick={(e) => stepLength(1, e.shiftKey)}>›</button>
          </div>
        </div>
      </div>
      <div className={`os-cells ${dense ? 'os-dense' : ''}`} ref={cells} style={{ gridTemplateColumns: `repeat(${columns}, 1fr)`, gap: kGap }}
        onPointerDown={onPointerDown} onPointerMove={onPointerMove} onPointerUp={finish} onPointerCancel={finish} onLostPointerCapture={finish}
        onPointerLeave={() => setHover(-1)} onContextMenu={onContextMenu}>
        {Array.from({ length: columns }, (_, s) => (
          <Cell key={s} lane={lane} step={s} pattern={pattern} n={n} beat={s % 4 === 0} out={s >= L}
            locked={locked || pattern.stepLocked[lane][s]} flash={lane === NOTES && flash.includes(s) && !locked && !pattern.stepLocked[lane][s]}
            dense={dense} gateMode={gateMode} silenced={silenced && silenced[s]} held={held && held[s]} scale={song.scale} transpose={transpose} />
        ))}
        <div className="os-end-handle" role="slider" aria-label={`${name} end`} aria-valuemin={1} aria-valuemax={64} aria-valuenow={L}
          style={{ left: L * colWidth - kGap / 2 - 4 }} {...end.handlers} />
      </div>
    </div>
  );
}

function StepRow({ ctx }) {
  const { columns, colWidth, pattern, patternIndex, edit, session, dense, n, rows } = ctx;
  const locks = useMemo(() => createLockColumn({ session, patternIndex: () => patternIndex }), [session, patternIndex]);
  const strip = useRef(null);
  const stepAt = (e) => {
    const r = strip.current.getBoundingClientRect();
    return Math.max(0, Math.min(columns - 1, Math.round((e.clientX - r.left - colWidth / 2) / colWidth)));
  };
  // The link handle: a drag moves every lane's end, a plain press toggles the link.
  const link = useRef(null);
  const onLinkDown = (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    e.currentTarget.setPointerCapture && e.currentTarget.setPointerCapture(e.pointerId);
    link.current = { changed: false, value: -1, x: e.clientX };
  };
  const onLinkMove = (e) => {
    const d = link.current;
    if (!d) return;
    const r = strip.current.getBoundingClientRect();
    const v = Math.max(1, Math.min(kSteps, Math.round((e.clientX - r.left) / colWidth)));
    if (v === d.value || (!d.changed && Math.abs(e.clientX - d.x) < 4)) return;
    edit((s) => { const q = s.patterns[patternIndex]; q.lengths = q.lengths.map(() => v); }, !d.changed);
    d.changed = true; d.value = v;
  };
  const onLinkUp = () => {
    const d = link.current;
    link.current = null;
    if (d && !d.changed) edit((s) => toggleLinked(s, patternIndex), true);
  };
  const allLocked = (s) => pattern.stepLocked.every((lane) => lane[s]);
  return (
    <div className="os-steprow">
      <div className="os-lane-label os-step-tools">
        <button type="button" className="os-icon" aria-label="Shift left" onClick={() => edit((s) => shiftPattern(s.patterns[patternIndex], -1, n), true)}>◀</button>
        <button type="button" className="os-icon" aria-label="Shift right" onClick={() => edit((s) => shiftPattern(s.patterns[patternIndex], 1, n), true)}>▶</button>
        <button type="button" className={`os-link ${ctx.song.linked ? 'os-lit' : ''}`} aria-label="Link lane lengths" aria-pressed={ctx.song.linked}
          onPointerDown={onLinkDown} onPointerMove={onLinkMove} onPointerUp={onLinkUp} onPointerCancel={() => { link.current = null; }}><LinkIcon /></button>
      </div>
      <div className="os-locks" ref={strip} style={{ gridTemplateColumns: `repeat(${columns}, 1fr)`, gap: kGap }}
        onPointerMove={(e) => { if (e.buttons & 1) locks.move(stepAt(e)); }} onPointerUp={() => locks.release()} onPointerCancel={() => locks.release()}>
        {Array.from({ length: columns }, (_, s) => (
          <button key={s} type="button" className={`os-lock ${s % 4 === 0 ? 'os-beat' : ''} ${allLocked(s) ? 'os-lit' : ''}`} aria-label={`Lock step ${s + 1}`}
            aria-pressed={allLocked(s)}
            onPointerDown={(e) => { if (e.button !== 0) return; e.preventDefault(); strip.current.setPointerCapture && strip.current.setPointerCapture(e.pointerId); locks.press(s); }}
            onKeyDown={(e) => { if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); locks.toggle(s); } }}>
            {dense ? '' : s + 1}
          </button>
        ))}
      </div>
    </div>
  );
}

export function LaneGrid({ song, patternIndex, session, edit, playhead, position, flash, direction, transpose, names, actions, width = 920 }) {
  const [heldColumns, holdColumns] = useState(0);
  const pattern = song.patterns[patternIndex];
  const rows = rowsOf(song);
  const n = toneCount(song.scale);
  const columns = gridColumns(rows.map((l) => Math.max(1, Math.min(kSteps, pattern.lengths[l]))), heldColumns, 1);
  const colWidth = (width + kGap) / columns;
  const grid = useMemo(() => createGrid({ session, patternIndex: () => patternIndex }), [session, patternIndex]);
  const playing = !!position.playing;
  const shownPlaying = position.pattern ?? patternIndex;
  const ctx = {
    song, patternIndex, pattern, n, columns, colWidth, gridWidth: width, dense: columns > 32, edit, grid, session, playhead, flash, direction,
    playing, playingHere: playing && shownPlaying === patternIndex, transpose, names, actions, holdColumns, heldColumns, rows,
  };
  const sensors = useSensors(
    useSensor(PointerSensor, { activationConstraint: { distance: 3 } }),
    useSensor(KeyboardSensor, { coordinateGetter: sortableKeyboardCoordinates }),
  );
  const onDragEnd = ({ active, over }) => {
    if (!over || active.id === over.id) return;
    const from = Number(String(active.id).slice(5));
    const to = Number(String(over.id).slice(5));
    edit((s) => { s.order = moveLane(s.order || [0, 1, 2, 3, 4, 5, 6, 7], from, to); }, true);
  };
  return (
    <div className={`os-grid ${position.runOff ? 'os-stopped' : ''}`} data-columns={columns} data-dense={columns > 32 ? 1 : 0} style={{ '--os-grid-width': `${width}px` }}>
      <StepRow ctx={ctx} />
      <DndContext sensors={sensors} collisionDetection={closestCenter} onDragEnd={onDragEnd}>
        <SortableContext items={rows.map((l) => `lane-${l}`)} strategy={verticalListSortingStrategy}>
          {rows.map((lane) => <LaneRow key={lane} lane={lane} ctx={ctx} />)}
        </SortableContext>
      </DndContext>
    </div>
  );
}

export const laneNames = (song, profile, cc1, cc2) => kLanes.map((_, lane) => laneName(lane, { chanceGate: song && song.chanceGate, cc1, cc2, profile }));
