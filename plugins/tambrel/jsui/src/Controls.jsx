// The controls strip under the grid: generator, mutation, notes and kit, patterns and
// chain, rate and channel, and the Run button.
import { useEffect, useRef, useState } from 'react';
import {
  EngineStepper, JuceKnob, PatternSlots, noteName, useJuceChoiceValue, useJuceSliderValue, useJuceToggleValue,
} from '@quillmere/face';
import { Die } from './Die.jsx';
import { FREE } from './edition.js';
import { Svg, paths } from './icons.jsx';
import { emptyPattern, patternUsed, pickKit, rowName } from './logic/song.js';
import { AUTO_RATES, AUTO_RATE_DEFAULT, CHANNELS, CHANNEL_DEFAULT, CUSTOM_KIT, CUSTOM_KIT_ENTRY, KITS, KIT_NOTE, RATES, RATE_DEFAULT, STYLES, rateText } from './logic/tables.js';

// Free: two styles only.
export const FREE_STYLES = [0, 2];

// Menus of the strip: a button showing the choice, a list of choices.
export function ChoiceMenu({ label, value, options, onPick, title, hints, disabledExtra, currentName }) {
  const [open, setOpen] = useState(false);
  const box = useRef(null);
  const list = useRef(null);
  const current = options.find((o) => o.index === value);
  useEffect(() => {
    if (!open) return undefined;
    if (list.current) list.current.focus();
    const outside = (e) => { if (box.current && !box.current.contains(e.target)) setOpen(false); };
    window.addEventListener('pointerdown', outside, true);
    return () => window.removeEventListener('pointerdown', outside, true);
  }, [open]);
  return (
    <div className="tb-choice" title={title} ref={box}>
      <button type="button" className="tb-choice-button" aria-label={label} aria-haspopup="listbox" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        <span className="tb-choice-label">{label}</span>
        <span className="tb-choice-value">{current ? current.name : disabledExtra ? disabledExtra.name : currentName || ''}</span>
      </button>
      {open && (
        <ul className="tb-choice-list tb-menu" role="listbox" aria-label={label}
          ref={list} tabIndex={-1}
          onKeyDown={(e) => { if (e.key === 'Escape') { e.stopPropagation(); setOpen(false); } }}>
          {options.map((o) => (
            <li key={o.index} role="option" aria-selected={o.index === value} tabIndex={0} title={hints ? o.hint : undefined}
              className={o.index === value ? 'tb-current' : ''} onClick={() => { setOpen(false); onPick(o.index); }}
              onKeyDown={(e) => { if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); setOpen(false); onPick(o.index); } }}>
              {o.name}{hints && <small>{o.hint}</small>}
            </li>
          ))}
          {disabledExtra && <li role="option" aria-selected aria-disabled="true" className="tb-current tb-disabled" title={disabledExtra.hint}>{disabledExtra.name}{hints && <small>{disabledExtra.hint}</small>}</li>}
        </ul>
      )}
    </div>
  );
}

export function KitMenu({ song, edit }) {
  const options = KITS.map((k, i) => ({ index: i, name: k.name, hint: k.hint }));
  return (
    <ChoiceMenu label="Kit" value={song.kit} options={options} hints title={KIT_NOTE}
      disabledExtra={song.kit === CUSTOM_KIT ? CUSTOM_KIT_ENTRY : null} onPick={(k) => edit((s) => pickKit(s, k), true)} />
  );
}

// A stepper on a choice parameter; show turns the index into the shown text.
function ParamStepper({ id, options, defaultIndex, label, title, show = (t) => t, lit }) {
  const [index, set] = useJuceChoiceValue(id, options.length, defaultIndex, { absolute: true });
  return (
    <div className={`tb-stepper ${lit ? 'tb-lit' : ''}`} title={title}>
      <EngineStepper engines={options.map(show)} value={Math.min(index, options.length - 1)} label={label} menu onChange={set} />
    </div>
  );
}

function ChannelStepper() {
  const s = useJuceSliderValue('channel', { absolute: true });
  const ch = s.known ? Math.round(s.value) : CHANNEL_DEFAULT;
  const set = (i) => { const n = ((i % 16) + 16) % 16; s.begin(); s.setValue(n + 1); s.end(); };
  return (
    <div className="tb-stepper" title="The MIDI channel the drums are sent on - 10 is General MIDI's drums; a Drum Rack takes any">
      <EngineStepper engines={CHANNELS} value={Math.min(15, Math.max(0, ch - 1))} label="MIDI channel" menu onChange={set} />
    </div>
  );
}

export function RunButton({ small, position }) {
  const [run, setRun] = useJuceToggleValue('run', true, { absolute: true });
  const title = position.host ? 'Run - plays whenever the host plays' : 'Run - no host transport, so it keeps its own time';
  return (
    <button type="button" className={`tb-run ${small ? 'tb-run-small' : ''} ${run ? 'tb-on' : ''} ${position.playing ? 'tb-playing' : ''}`} aria-pressed={run}
      aria-label="Run" title={title} onClick={() => setRun(!run)}>
      <Svg d={run ? paths.stop : paths.play} fill="currentColor" size={small ? 10 : 22} />
    </button>
  );
}

export function useChain() {
  const [chain, setChain] = useJuceToggleValue('chain', false, { absolute: true });
  const end = useJuceSliderValue('chainEnd', { absolute: true });
  const length = FREE ? 1 : 1 + Math.round(end.position * 7);
  return { chain: FREE ? false : chain, setChain, length, end };
}

export function ControlsStrip({ song, edit, action, selected, colours, position, folded, setFolded, die, onNotes, patternParam }) {
  const [auto, setAuto] = useJuceToggleValue('auto', false, { absolute: true });
  const [autoRate] = useJuceChoiceValue('autoRate', AUTO_RATES.length, AUTO_RATE_DEFAULT, { absolute: true });
  const [style, setStyle] = useJuceChoiceValue('style', STYLES.length, 0, { absolute: true });
  const [pattern, setPattern] = patternParam;
  const { chain, setChain, length: n, end } = useChain();
  const [copied, setCopied] = useState(null);
  const [mutating, setMutating] = useState(0);
  const rateName = AUTO_RATES[autoRate] || AUTO_RATES[AUTO_RATE_DEFAULT];
  const autoOn = !FREE && auto;
  const name = rowName(song, selected);
  const styles = (FREE ? FREE_STYLES : STYLES.map((_, i) => i)).map((i) => ({ index: i, name: STYLES[i] }));
  const used = song.patterns.map(patternUsed);
  const playing = chain && position.playing ? position.pattern : -1;
  const setChainLength = (len) => end.set((len - 1) / 7);
  return (
    <div className={`tb-strip-box ${folded ? 'tb-folded' : ''}`}>
      <button type="button" className="tb-fold" aria-label={folded ? 'Show the controls' : 'Hide the controls'} title={folded ? 'Show the controls' : 'Hide the controls - Run stays'}
        aria-expanded={!folded} onClick={() => setFolded(!folded)}><Svg d={paths.fold} /></button>
      <div className="tb-strip" inert={folded ? '' : undefined}>
        <section className="tb-section">
          <div className="tb-caption">Generator</div>
          <div className="tb-section-body">
            <button type="button" className="tb-big-button" aria-label="Dice: a new groove in the current style"
              title={FREE ? 'Dice: a new groove in the current style' : 'Dice: a new groove in the current style, varied by Var'}
              onClick={() => { die.roll(); action('dice', -1); }}><Die die={die} size={22} /></button>
            <div title="Density: how busy a dice is - the style's own groove in the middle, fewer hits to the left, more to the right">
              <JuceKnob parameterId="density" absolute caption="Density" size={30} scaleFrom="centre" />
            </div>
            <ChoiceMenu label="Style" value={style} options={styles} onPick={setStyle} currentName={STYLES[style]} />
          </div>
        </section>
        <section className="tb-section">
          <div className="tb-caption">Mutate{autoOn && <span className="tb-status-dot" title={`Auto-mutate is on - every ${rateName}`} />}</div>
          <div className="tb-section-body">
            {!FREE && (
              <button type="button" className={`tb-auto ${autoOn ? 'tb-on' : ''}`} role="switch" aria-checked={autoOn}
                aria-label={autoOn ? `Auto-mutate on: every ${rateName}. Click to stop.` : 'Auto-mutate: change the groove by itself'}
                title={autoOn ? `Auto-mutate is on - every ${rateName}` : 'Auto-mutate: mutate the groove by itself, at the rate below'}
                onClick={() => setAuto(!auto)}><Svg d={autoOn ? 'M5 4v8M11 4v8' : paths.play} fill={autoOn ? 'none' : 'currentColor'} /></button>
            )}
            <button type="button" className={`tb-big-button ${mutating ? 'tb-mutating' : ''}`} key={mutating} aria-label="Mutate: move, add or drop a few hits"
              title="Mutate: move, add or drop a few hits - how many is Var, which way is Fill" onClick={() => { setMutating((m) => m + 1); action('mutate', -1); }}>
              <Svg d={paths.mutate} size={20} />
            </button>
            {!FREE && <div title="Var: how much a Mutate changes, and how far a Dice strays from the groove"><JuceKnob parameterId="variation" absolute caption="Var" size={30} /></div>}
            <div title="Fill: Mutate adds hits above the middle, takes them away below"><JuceKnob parameterId="fill" absolute caption="Fill" size={30} scaleFrom="centre" /></div>
            {!FREE && <ParamStepper id="autoRate" options={AUTO_RATES} defaultIndex={AUTO_RATE_DEFAULT} label="Auto-mutate rate" title={`Auto-mutate: every ${rateName}`} show={(t) => t.split(' ')[0]} lit={autoOn} />}
          </div>
        </section>
        <section className="tb-section tb-notes-section" style={{ '--tb-row': colours[selected] }}>
          <div className="tb-caption">{`Notes · ${name} ${noteName(song.notes[selected])}`}</div>
          <div className="tb-section-body">
            <KitMenu song={song} edit={edit} />
            <button type="button" className="tb-text-button" title="Set the note each row sends, from a keyboard or a pad you hit" onClick={onNotes}>Edit notes</button>
          </div>
        </section>
        {!FREE && (
          <section className="tb-section">
            <div className="tb-caption">Pattern{chain && <span className="tb-status-dot" title={`Chain on - patterns 1-${n} in turn`} />}</div>
            <div className="tb-section-body">
              <button type="button" className={`tb-chain ${chain ? 'tb-on' : ''}`} role="switch" aria-checked={chain}
                aria-label={chain ? `Chain on: patterns 1 to ${n} in turn. Click to stop.` : 'Play the patterns in turn'}
                title={chain ? `Playing patterns 1-${n} in turn - drag the line after a pattern to end the chain there` : 'Chain: play patterns 1 to the line in turn, then round again'}
                onClick={() => setChain(!chain)}><Svg d="M6 9.5 9.5 6M5 7.5 3.8 8.7a2.2 2.2 0 0 0 3.1 3.1L8 10.7M8 5.3l1.2-1.2a2.2 2.2 0 0 1 3.1 3.1L11 8.5" /></button>
              <PatternSlots current={pattern} used={used} playing={playing} onPick={setPattern} copied={copied ? copied.slot : -1}
                onCopy={(i) => setCopied({ slot: i, pattern: structuredClone(song.patterns[i]) })}
                onPaste={(i) => { if (copied) edit((s) => { s.patterns[i] = structuredClone(copied.pattern); }, true); }}
                onClear={(i) => edit((s) => { s.patterns[i] = emptyPattern(); }, true)}
                chainEnd chainLength={n} onChainLength={setChainLength} onChainStart={end.begin} onChainEnd={end.end}
                chainTitle={`The chain plays patterns 1-${n}: drag to end it after another`} />
            </div>
          </section>
        )}
        <section className="tb-section">
          <div className="tb-caption">Rate</div>
          <div className="tb-section-body tb-column">
            <ParamStepper id="rate" options={RATES} defaultIndex={RATE_DEFAULT} label="Rate" title="Rate: how long each step is - . dotted, T triplet" show={rateText} />
            <ChannelStepper />
          </div>
        </section>
        <div className="tb-run-cell"><RunButton position={position} /></div>
      </div>
    </div>
  );
}
