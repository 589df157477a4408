// The control strip under the grid: generator, mutation, scale, transpose, patterns, rate, run.
import { useEffect, useRef, useState } from 'react';
import { EngineStepper, JuceKnob, NoteKeyboard, PatternSlots as KitPatternSlots, useJuceChoiceValue, useJuceToggleValue } from '@quillmere/face';
import { kFree } from './edition.js';
import { useIntParam } from './bridgeHooks.js';
import { cloneSong, coarseStep, kNoteNames } from './logic/lanes.js';
import {
  clearedPattern, followSwitch, followText, keyStrength, keysText, patternUsed, positionFromTranspose, sameNotes, thumbBars, toggleKey,
  transposeDrag, transposeFromPosition,
} from './logic/panels.js';
import { autoRateText, kAutoRates, kDirections, kFollowModes, kRates, kScales, kStyles, kWeightedNote, rateText, styleName } from './logic/tables.js';

// Closes on Escape or a press outside the given element.
export function useDismiss(open, ref, close) {
  useEffect(() => {
    if (!open) return undefined;
    const outside = (e) => { if (ref.current && !ref.current.contains(e.target)) close(); };
    const key = (e) => { if (e.key === 'Escape') close(); };
    window.addEventListener('pointerdown', outside, true);
    window.addEventListener('keydown', key);
    return () => { window.removeEventListener('pointerdown', outside, true); window.removeEventListener('keydown', key); };
  }, [open, ref, close]);
}

const Section = ({ title, dot, dotTitle, children, className = '' }) => (
  <section className={`os-section ${className}`} aria-label={title}>
    <h3 className="os-section-title">{title}{dot && <span className="os-dot" title={dotTitle} aria-label={dotTitle || `${title} on`} />}</h3>
    <div className="os-section-body">{children}</div>
  </section>
);

function Die({ onRoll }) {
  const [face, setFace] = useState(5);
  const [rolling, setRolling] = useState(false);
  const timer = useRef(null);
  useEffect(() => () => clearInterval(timer.current), []);
  const roll = () => {
    onRoll();
    setRolling(true);
    clearInterval(timer.current);
    const started = Date.now();
    timer.current = setInterval(() => {
      setFace(1 + Math.floor(Math.random() * 6));
      if (Date.now() - started >= 650) { clearInterval(timer.current); setRolling(false); }
    }, 80);
  };
  return (
    <button type="button" className={`os-die ${rolling ? 'os-rolling' : ''}`} aria-label="Dice" title="Dice: a new pattern in the current style" onClick={roll}>
      {'⚀⚁⚂⚃⚄⚅'[face - 1]}
    </button>
  );
}

// The switch in the Style menu's header.
export function TambrelSwitch({ follow }) {
  const on = !!(follow.state && follow.state.follow && follow.state.follow.on);
  return (
    <label className="os-tambrel-switch">
      <span>Tambrel</span>
      <button type="button" role="switch" aria-checked={on} aria-label="Tambrel" className={`qf-switch-toggle ${on ? 'qf-on' : ''}`}
        onClick={() => follow.send(followSwitch(follow.state, !on))}><span className="qf-switch-knob" /></button>
    </label>
  );
}

// The follow options in the Style menu's footer while following.
export function TambrelFollowOptions({ follow }) {
  const s = follow.state;
  if (!s || !s.follow || !s.follow.on) return null;
  const mode = Number.isInteger(s.follow.mode) ? s.follow.mode : 1;
  const drums = Array.isArray(s.drums) ? s.drums : [];
  return (
    <div className="os-follow-options">
      <div className="os-menu-head">Follow</div>
      <div className="os-chips">
        {kFollowModes.map((m, i) => (
          <button key={m.name} type="button" title={m.note} className={`os-chip ${mode === i + 1 ? 'os-lit' : ''}`} aria-pressed={mode === i + 1}
            onClick={() => follow.send(followText(s, { mode: i + 1 }))}>{m.name}</button>
        ))}
      </div>
      {drums.length > 1 && (
        <>
          <div className="os-menu-head">Tambrel</div>
          <div className="os-chips">
            {drums.map((d) => (
              <button key={d.id} type="button" className={`os-chip ${s.following === d.id ? 'os-lit' : ''}`} aria-pressed={s.following === d.id}
                onClick={() => follow.send(followText(s, { id: d.id, name: d.name }))}>{d.name}</button>
            ))}
          </div>
        </>
      )}
      {drums.length === 0 && <p className="os-hint">No Quillmere Tambrel running. Add one to a track in this set and Dice follows it.</p>}
    </div>
  );
}

function StyleMenu({ follow }) {
  const [style, setStyle] = useJuceChoiceValue('style', kStyles.length, 0, { absolute: true });
  const [open, setOpen] = useState(false);
  const box = useRef(null);
  useDismiss(open, box, () => setOpen(false));
  return (
    <div className="os-style" ref={box}>
      <button type="button" className="os-menu-button" aria-haspopup="listbox" aria-expanded={open} aria-label="Style" title={kStyles[style]}
        onClick={() => { setOpen((o) => !o); if (!open && follow) follow.refresh(); }}>{styleName(style)} ▾</button>
      {open && (
        <div className="os-menu os-style-menu">
          {follow && <div className="os-menu-header"><TambrelSwitch follow={follow} /></div>}
          <ul role="listbox" aria-label="Style">
            {kStyles.map((hint, i) => (
              <li key={hint} role="option" aria-selected={i === style} title={hint} className={i === style ? 'os-lit' : ''}
                onClick={() => { setStyle(i); setOpen(false); }}>{styleName(i)}</li>
            ))}
          </ul>
          {follow && <TambrelFollowOptions follow={follow} />}
        </div>
      )}
    </div>
  );
}

export function HistoryPanel({ history, pattern, onRecall, onClose }) {
  const box = useRef(null);
  useDismiss(true, box, onClose);
  const entries = history.slice(-32).reverse();
  return (
    <div className="os-history os-menu" ref={box} role="dialog" aria-label="History">
      <div className="os-menu-head">History</div>
      <p className="os-hint">Your last 32 dice and mutates - click one to bring it back</p>
      <ul>
        {entries.map((e) => (
          <li key={e.id}>
            <button type="button" className={sameNotes(e, pattern) ? 'os-lit' : ''} onClick={() => onRecall(e.id)} aria-label={e.label}>
              <svg className="os-thumb" width={96} height={22} viewBox="0 0 96 22" aria-hidden>
                {thumbBars(e).map((h, s) => (h ? <rect key={s} x={s * 3} y={22 - h} width={2} height={h} /> : null))}
              </svg>
              <span>{e.label}</span>
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}

function Generator({ actions, history, pattern, follow }) {
  const [open, setOpen] = useState(false);
  const following = follow && follow.state && follow.state.follow && follow.state.follow.on && follow.state.following;
  const followedName = following ? ((follow.state.drums || []).find((d) => d.id === follow.state.following) || {}).name || '' : '';
  return (
    <Section title="Generator" dot={!!following} dotTitle={following ? `Following ${followedName} (Quillmere Tambrel)` : undefined} className="os-generator">
      <Die onRoll={() => actions.run('dice', -1)} />
      <div title="Fill: how many steps a dice plays - the style's own in the middle, one note at the left, every step at the right">
        <JuceKnob parameterId="density" absolute caption="Fill" scaleFrom="centre" />
      </div>
      <div title="Jitter: how far a dice's notes spread up and down - the style's own in the middle, the root alone at the left, wider at the right">
        <JuceKnob parameterId="jitter" absolute caption="Jitter" scaleFrom="centre" />
      </div>
      <StyleMenu follow={follow} />
      {!kFree && (
        <div className="os-history-anchor">
          <button type="button" className="os-button" disabled={!history.length} onClick={() => setOpen((o) => !o)}>
            {history.length ? `History · ${history.length}` : 'History'}
          </button>
          {open && <HistoryPanel history={history} pattern={pattern} onClose={() => setOpen(false)}
            onRecall={(id) => { actions.run('recall', id); setOpen(false); }} />}
        </div>
      )}
    </Section>
  );
}

function Mutate({ actions }) {
  const [auto, setAuto] = useJuceToggleValue('auto', false, { absolute: true });
  const [rate, setRate] = useJuceChoiceValue('autoRate', kAutoRates.length, 2, { absolute: true });
  return (
    <Section title="Mutate" dot={auto} dotTitle={`Auto-mutate ${autoRateText(kAutoRates[rate])}`}>
      <button type="button" className="os-button" title="Mutate: change a few unlocked steps - how many is Var" onClick={() => actions.run('mutate', -1)}>Mutate</button>
      <div title="Var: how much a Mutate changes - one step at 0 %, half the line at 100 % - and how far a Dice strays from its style">
        <JuceKnob parameterId="variation" absolute caption="Var" />
      </div>
      <button type="button" role="switch" aria-checked={auto} className={`os-button ${auto ? 'os-lit' : ''}`} title={`Auto-mutate ${autoRateText(kAutoRates[rate])}`}
        onClick={() => setAuto(!auto)}>Auto</button>
      <EngineStepper engines={kAutoRates} value={rate} label="Auto-mutate rate" menu onChange={setRate} />
    </Section>
  );
}

// One octave from C: a key lit by its weight; tapping toggles it (never the root).
export function ScaleKeyboard({ scale, onScale }) {
  return (
    <NoteKeyboard className="os-scale-keys" firstOctave={0} octaves={1} selected={-1} title={(k) => kNoteNames[k]}
      keyLook={(k) => {
        const s = keyStrength(scale, k);
        return {
          pressed: s.lit,
          className: `${s.lit ? 'os-lit' : ''} ${s.strong ? 'os-strong' : ''} ${k === scale.root ? 'os-root' : ''}`,
          style: s.lit ? { '--strength': s.strength } : undefined,
        };
      }}
      onKey={(k) => { const next = toggleKey(scale, k); if (next) onScale(next); }} />
  );
}

function ScaleMenu({ scale, onScale }) {
  const [open, setOpen] = useState(false);
  const box = useRef(null);
  useDismiss(open, box, () => setOpen(false));
  const groups = ['Classic', 'Generative'];
  return (
    <div className="os-scale-menu" ref={box}>
      <button type="button" className="os-menu-button" aria-label="Scale" aria-expanded={open} onClick={() => setOpen((o) => !o)}>{scale.name || 'Custom'} ▾</button>
      {open && (
        <div className="os-menu" role="listbox" aria-label="Scale">
          {groups.map((g) => (
            <div key={g}>
              <div className="os-menu-head">{g}</div>
              {kScales.filter((s) => s.group === g).map((s) => (
                <div key={s.name} role="option" aria-selected={s.name === scale.name} className={`os-option ${s.name === scale.name ? 'os-lit' : ''}`}
                  onClick={() => { onScale({ ...scale, name: s.name, weight: s.weight.slice() }); setOpen(false); }}>{s.name}</div>
              ))}
              {g === 'Generative' && <p className="os-hint">{kWeightedNote}</p>}
            </div>
          ))}
        </div>
      )}
    </div>
  );
}

function Transpose({ keysMode, position }) {
  const t = useIntParam('transpose', -32, 32, 0);
  const value = transposeFromPosition(t.position);
  const set = (v) => t.setPosition(positionFromTranspose(v));
  const drag = useRef(null);
  const live = useRef(value);
  live.current = value;
  const onPointerDown = (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    e.currentTarget.setPointerCapture && e.currentTarget.setPointerCapture(e.pointerId);
    drag.current = { y: e.clientY, start: value, shift: e.shiftKey };
    t.begin();
  };
  const onPointerMove = (e) => {
    const d = drag.current;
    if (!d) return;
    if (e.shiftKey !== d.shift) { d.shift = e.shiftKey; d.y = e.clientY; d.start = live.current; }
    const v = transposeDrag(d.start, e.clientY - d.y, d.shift);
    if (v !== live.current) { live.current = v; set(v); }
  };
  const finish = () => { if (drag.current) { drag.current = null; t.end(); } };
  const once = (v) => { t.begin(); set(v); t.end(); };
  const octave = (dir) => coarseOctave(live.current, dir);
  const onKeyDown = (e) => {
    let v = null;
    if (e.key === 'ArrowUp' || e.key === 'ArrowRight') v = e.shiftKey ? octave(1) : live.current + 1;
    else if (e.key === 'ArrowDown' || e.key === 'ArrowLeft') v = e.shiftKey ? octave(-1) : live.current - 1;
    else if (e.key === 'PageUp') v = live.current + 12;
    else if (e.key === 'PageDown') v = live.current - 12;
    if (v === null) return;
    e.preventDefault();
    once(Math.max(-32, Math.min(32, v)));
  };
  return (
    <Section title="Transpose">
      <div className="os-transpose">
        <button type="button" className="os-number-arrow" aria-label="Transpose down" onClick={(e) => once(e.shiftKey ? octave(-1) : Math.max(-32, value - 1))}>‹</button>
        <span role="spinbutton" tabIndex={0} aria-label="Transpose" aria-valuenow={value} className="os-number-value os-transpose-value"
          onPointerDown={onPointerDown} onPointerMove={onPointerMove} onPointerUp={finish} onPointerCancel={finish} onLostPointerCapture={finish}
          onDoubleClick={() => once(0)} onKeyDown={onKeyDown}>{value > 0 ? `+${value}` : value < 0 ? `−${-value}` : '0'}</span>
        <button type="button" className="os-number-arrow" aria-label="Transpose up" onClick={(e) => once(e.shiftKey ? octave(1) : Math.min(32, value + 1))}>›</button>
      </div>
      {keysMode !== 0 && <div className="os-keys-readout">{keysText(position.keys || 0, keysMode, position.held)}</div>}
    </Section>
  );
}
const coarseOctave = (v, dir) => coarseStep(v, dir, 12, -24, 24);

// The eight slots with copy, paste and clear, and the chain's end handle.
function Patterns({ song, shown, onPick, edit, position, chain }) {
  const chainEnd = useIntParam('chainEnd', 1, 8, 1);
  const [copied, setCopied] = useState(null);
  return (
    <KitPatternSlots current={shown} used={song.patterns.map(patternUsed)} playing={position.playing && chain ? position.pattern : -1}
      onPick={onPick} copied={copied ? copied.slot : -1}
      onCopy={(i) => setCopied({ slot: i, pattern: cloneSong(song.patterns[i]) })}
      onPaste={(i) => { const from = copied; if (from) edit((s) => { s.patterns[i] = cloneSong(from.pattern); }, true); }}
      onClear={(i) => edit((s) => { s.patterns[i] = clearedPattern(); }, true)}
      chainEnd={chain} chainLength={chainEnd.value} onChainLength={chainEnd.set} onChainStart={chainEnd.begin} onChainEnd={chainEnd.end}
      chainTitle="Where the chain ends" />
  );
}

export function Run({ position }) {
  const [run, setRun] = useJuceToggleValue('run', true, { absolute: true });
  return (
    <button type="button" className={`os-run ${run ? 'os-on' : ''} ${position.playing ? 'os-playing' : ''}`} aria-pressed={run} aria-label="Run"
      title={position.host === false ? 'Run - no host transport, so Ostin keeps its own time' : 'Run - plays whenever the host plays'} onClick={() => setRun(!run)}>
      {run ? '■' : '▶'}
    </button>
  );
}

export function ControlStrip({ song, patternIndex, setPattern, edit, actions, history, position, follow, folded, onFold }) {
  const [keysMode] = useJuceChoiceValue('keys', 3, 1, { absolute: true });
  const [chain, setChain] = useJuceToggleValue('chain', false, { absolute: true });
  const [rate, setRate] = useJuceChoiceValue('rate', kRates.length, 6, { absolute: true });
  const [direction, setDirection] = useJuceChoiceValue('direction', 4, 0, { absolute: true });
  const scale = song.scale;
  const setScale = (next) => edit((s) => { s.scale = next; }, true);
  return (
    <div className={`os-strip ${folded ? 'os-folded' : ''}`}>
      <button type="button" className="os-fold" aria-label={folded ? 'Show the controls' : 'Fold the controls'} aria-expanded={!folded} onClick={onFold}>{folded ? '▴' : '▾'}</button>
      {!folded && (
        <>
          <Generator actions={actions} history={history} pattern={song.patterns[patternIndex]} follow={follow} />
          {!kFree && <Mutate actions={actions} />}
          <Section title="Scale">
            <ScaleKeyboard scale={scale} onScale={setScale} />
            <div className="os-scale-row">
              <ScaleMenu scale={scale} onScale={setScale} />
              <EngineStepper engines={kNoteNames} value={scale.root} label="Root" onChange={(r) => setScale({ ...scale, root: r })} />
            </div>
          </Section>
          <Transpose keysMode={keysMode} position={position} />
          {!kFree && (
            <Section title="Pattern" dot={chain} dotTitle="Chain on">
              <button type="button" role="switch" aria-checked={chain} className={`os-button ${chain ? 'os-lit' : ''}`} onClick={() => setChain(!chain)}>Chain</button>
              <Patterns song={song} shown={patternIndex} onPick={setPattern} edit={edit} position={position} chain={chain} />
            </Section>
          )}
          <Section title="Rate">
            <EngineStepper engines={kRates.map(rateText)} value={rate} label="Rate" menu onChange={setRate} />
            <div title={kDirections[direction]}>
              <EngineStepper engines={kDirections.map((d) => d.split(':')[0])} value={direction} label="Direction" menu onChange={setDirection} />
            </div>
          </Section>
          <Section title="Run"><Run position={position} /></Section>
        </>
      )}
    </div>
  );
}
