// The modulation module's panel, the same in the multi-effect (prefix "mod.") and in the
// module's own product (prefix ""): engines, displays, the filter and pitch bodies.
import { createContext, useContext, useEffect, useState, useSyncExternalStore } from 'react';
import { Modal } from '@mantine/core';
import { callNative, gesture, hasNative } from './bridge.js';
import { JuceKnob, JucePill, JuceSwitch, Pill } from './controls.jsx';
import { EngineStepper } from './frames.jsx';
import { Knob } from './Knob.jsx';
import { useFormattedText, useJuceChoiceValue, useJuceSliderValue, useJuceToggleValue } from './hooks.js';
import { usePresetGlide } from './motion.js';
import { SideModule } from './SideModule.jsx';
import { ChorusDisplay, FilterDisplay, PhaserDisplay, PitchScope, TapeDisplay, TremoloDisplay, WaveIcon, WaveThumb, usePitchMod } from './ModDisplays.jsx';
import { kFilterWaves, kModEngines, wavesFromChoices } from './logic/modulation.js';
import { positionFromSemitones, semitonesFromPosition, semitonesFromTravel, travelFromSemitones } from './logic/pitchRange.js';

const Variant = createContext('flat');
const Row = ({ children }) => <div className="qf-knob-row">{children}</div>;
function K(props) { return <JuceKnob variant={useContext(Variant)} {...props} />; }

const Tape = () => (<><Row><K parameterId="tape.sat" caption="Saturation" /><K parameterId="tape.flutter" caption="Flutter" /></Row>
  <Row><K parameterId="tape.wear" caption="Wear" /><K parameterId="tape.noise" caption="Noise" /></Row>
  <JuceSwitch parameterId="tape.stereo" off="Mono" on="Stereo" defaultValue label="Tape: Mono / Stereo" /></>);
// The two LFO periods read as milliseconds or, with Sync, as a division of the beat.
function SyncedKnob({ parameterId, caption, sync }) {
  const [synced] = useJuceToggleValue(sync, false);
  return <K parameterId={parameterId} caption={caption} textKey={synced} />;
}

const Trem = () => (<><Row><K parameterId="trem.amount" caption="Amount" /><SyncedKnob parameterId="trem.rate" caption="Rate" sync="trem.sync" /></Row>
  <Row><K parameterId="trem.shape" caption="Shape" /><K parameterId="trem.tube" caption="Tube" /></Row>
  <Row><K parameterId="trem.attack" caption="Attack" size={28} /><JucePill parameterId="trem.sync" label="Sync" /></Row></>);
const Chorus = () => (<><Row><K parameterId="chorus.rate" caption="Rate" /><K parameterId="chorus.depth" caption="Depth" /></Row>
  <Row><K parameterId="chorus.phase" caption="Phase" /></Row></>);
const Phaser = () => <Row><K parameterId="phase.rate" caption="Rate" /><K parameterId="phase.depth" caption="Depth" /></Row>;

function FilterWaveStepper() {
  const [index, set] = useJuceChoiceValue('filter.wave', kFilterWaves.length, 0);
  const i = Math.min(index, kFilterWaves.length - 1);
  return (
    <EngineStepper engines={kFilterWaves.map((w) => w.name)} value={i} label="Filter wave" onChange={set}
      icons={kFilterWaves.map((w) => <WaveIcon key={w.name} shape={w.shape} />)} />
  );
}

const Filter = () => (<><Row><K parameterId="filter.freq" caption="Freq" /><K parameterId="filter.q" caption="Q" /></Row>
  <Row>
    <div className="qf-stack"><K parameterId="filter.range" caption="Range" /><FilterWaveStepper /></div>
    <div className="qf-stack"><SyncedKnob parameterId="filter.time" caption="Time" sync="filter.sync" /><JucePill parameterId="filter.sync" label="Sync" /></div>
  </Row>
  <JuceSwitch parameterId="filter.stereo" off="Mono" on="Stereo" label="Filter: Mono / Stereo" /></>);

// The wave table: asked for each time the pitch display is shown, shared with the body.
const waveStore = { reply: null, listeners: new Set() };
function askPitchWaves() {
  if (!hasNative('getPitchWaves')) return;
  callNative('getPitchWaves').then((r) => {
    if (!r || !Array.isArray(r.waves) || !r.waves.length) return;
    waveStore.reply = { waves: r.waves, categories: Array.isArray(r.categories) ? r.categories : [...new Set(r.waves.map((w) => w.category))] };
    waveStore.listeners.forEach((fn) => fn());
  });
}
function usePitchWaves() {
  const reply = useSyncExternalStore((fn) => { waveStore.listeners.add(fn); return () => waveStore.listeners.delete(fn); }, () => waveStore.reply);
  const [, , choices] = useJuceChoiceValue('pitch.wave', 24, 0);
  const fromChoices = wavesFromChoices(choices);
  return { table: reply || fromChoices, fromChoices };
}

// Both range values in semitones, low = high while linked.
function usePitchRange() {
  const low = useJuceSliderValue('pitch.low'); const high = useJuceSliderValue('pitch.high');
  const [link, setLink] = useJuceToggleValue('pitch.link', true);
  const toSemitones = (p) => semitonesFromTravel(travelFromSemitones(semitonesFromPosition(p)));
  const highSt = toSemitones(high.position);
  return { low, high, link, setLink, highSt, lowSt: link ? highSt : toSemitones(low.position) };
}

function PitchDisplay() {
  useEffect(() => { askPitchWaves(); }, []);
  const { table } = usePitchWaves();
  const [wave] = useJuceChoiceValue('pitch.wave', 24, 0);
  const { lowSt, highSt } = usePitchRange();
  const live = usePitchMod();
  return <PitchScope wave={table.waves[wave]} low={lowSt} high={highSt} live={live} />;
}

function RangeKnob({ caption, side, textOf }) {
  const drawn = usePresetGlide(travelFromSemitones(semitonesFromPosition(side.position)));
  const text = useFormattedText(textOf.id, textOf.position);
  return (
    <Knob position={drawn} size={32} variant="flat" scaleFrom="centre" caption={caption} label={caption} valueText={text}
      onChange={(t) => side.set(positionFromSemitones(semitonesFromTravel(t)))} onBegin={side.begin} onEnd={side.end} />
  );
}

function RangeKnobs() {
  const { low, high, link, setLink } = usePitchRange();
  // Linked: both knobs show the high value and set both parameters.
  const both = { position: high.position, set: (p) => { high.set(p); low.set(p); }, begin: () => { high.begin(); low.begin(); }, end: () => { high.end(); low.end(); } };
  const toggleLink = () => {
    if (!link) gesture(low.id, () => low.set(high.position));
    setLink(!link);
  };
  return (
    <Row>
      <RangeKnob caption="Low" side={link ? both : low} textOf={link ? high : low} />
      <Pill pressed={link} onClick={toggleLink} label="Link"><svg viewBox="0 0 16 16" width="14" height="14" fill="none" stroke="currentColor" strokeWidth="1.6" strokeLinecap="round"><path d="M6.5 9.5 9.5 6.5M7 4.5l1-1a2.5 2.5 0 0 1 3.5 3.5l-1 1M9 11.5l-1 1A2.5 2.5 0 0 1 4.5 9l1-1" /></svg></Pill>
      <RangeKnob caption="High" side={link ? both : high} textOf={high} />
    </Row>
  );
}

export function WavePalette({ waves, categories, selected, title = 'Wave shapes', onPick, onClose }) {
  return (
    <Modal opened onClose={onClose} title={title} centered size="auto" xOffset={4} classNames={{ root: 'qf-wave-palette', content: 'qf-dialog' }}>
      {categories.map((c) => (
        <div key={c} className="qf-wave-group">
          <div className="qf-wave-category">{c}</div>
          <div className="qf-wave-grid">
            {waves.map((w, i) => (w.category === c ? (
              <button key={w.name} type="button" title={w.name} aria-label={w.name} aria-pressed={i === selected}
                className={`qf-wave ${i === selected ? 'qf-active' : ''}`} onClick={() => onPick(i)}>
                {w.points && w.points.length ? <WaveThumb wave={w} /> : <span>{w.name}</span>}
              </button>
            ) : null))}
          </div>
        </div>
      ))}
    </Modal>
  );
}

const PaletteTitle = createContext('Wave shapes');

function Pitch() {
  const { table, fromChoices } = usePitchWaves();
  const [wave, setWave] = useJuceChoiceValue('pitch.wave', Math.max(1, table.waves.length), 0);
  const [rate, setRate, rateChoices] = useJuceChoiceValue('pitch.rate', 8, 4);
  const [palette, setPalette] = useState(false);
  const title = useContext(PaletteTitle);
  const names = fromChoices.waves.length > 1 ? fromChoices.waves.map((w) => w.name) : table.waves.length ? table.waves.map((w) => w.name) : ['Wave'];
  const rateNames = rateChoices.length > 1 ? rateChoices : ['1 Bar'];
  return (
    <>
      <RangeKnobs />
      <EngineStepper engines={names} value={Math.min(wave, names.length - 1)} label="Wave" onChange={setWave} onNameClick={() => setPalette((o) => !o)} />
      <EngineStepper engines={rateNames} value={rateChoices.length > 1 ? rate : 0} label="Rate" onChange={setRate} />
      {palette && table.waves.length > 0 && (
        <WavePalette waves={table.waves} categories={table.categories} selected={wave} title={title}
          onPick={(i) => { setWave(i); setPalette(false); }} onClose={() => setPalette(false)} />
      )}
    </>
  );
}

const svg = (d) => <svg viewBox="0 0 16 16" width="14" height="14" fill="none" stroke="currentColor" strokeWidth="1.4" strokeLinecap="round" strokeLinejoin="round"><path d={d} /></svg>;
const kIcons = {
  tape: svg('M5 10a2.5 2.5 0 1 1 0-.01M11 10a2.5 2.5 0 1 1 0-.01M5 12.5h6'),
  trem: svg('M1 8c1.5-4 3-4 4.5 0s3 4 4.5 0 3-4 4.5 0'),
  chorus: svg('M1 6c2-3 4-3 6 0s4 3 6 0M1 9c2-3 4-3 6 0s4 3 6 0M3 12c2-3 4-3 6 0s4 3 6 0'),
  phase: svg('M1 5h3c2 0 2 7 4 7s2-7 4-7h3'),
  filter: svg('M1 12c3 0 4-8 7-8s4 8 7 8'),
  pitch: svg('M1 12h5V7h5M11 7V2M9 4l2-2 2 2'),
};

const kBodies = { tape: Tape, trem: Trem, chorus: Chorus, phase: Phaser, filter: Filter, pitch: Pitch };
const kDisplays = { tape: TapeDisplay, trem: TremoloDisplay, chorus: ChorusDisplay, phase: PhaserDisplay, filter: FilterDisplay, pitch: PitchDisplay };
const kTable = kModEngines.map((e) => ({
  ...e, Body: kBodies[e.key], Picture: kDisplays[e.key], icon: kIcons[e.key], noMix: e.key === 'tape', pictureHeight: e.key === 'filter' ? 64 : 63,
}));

// prefix: "mod." or ""; bandsDialog: the band split's edit dialog; knobVariant for the
// engines' knobs, footerKnobVariant for Mix and Tone.
export function ModulationPanel({
  prefix = '', bandsDialog = true, knobVariant = 'flat', footerKnobVariant = 'spun', paletteTitle = 'Wave shapes', engineDefault = 0, ...rest
}) {
  return (
    <Variant.Provider value={knobVariant}>
      <PaletteTitle.Provider value={paletteTitle}>
        <SideModule prefix={prefix} name="Mod" accent="var(--qf-mod)" engines={kTable} engineDefault={engineDefault} label="Mod engine"
          footerKnobVariant={footerKnobVariant} bandsDialog={bandsDialog} {...rest} />
      </PaletteTitle.Provider>
    </Variant.Provider>
  );
}
