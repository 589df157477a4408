// The reverb module's panel, the same in the multi-effect (prefix "rev.") and in the
// module's own product (prefix ""): the four engines, their bodies and decay displays.
import { createContext, useContext } from 'react';
import { JuceKnob, JucePill } from './controls.jsx';
import { EngineStepper } from './frames.jsx';
import { useJuceChoiceValue, useJuceSliderValue } from './hooks.js';
import { SideModule } from './SideModule.jsx';
import { kReverbModels, kReverbScope, reverbDisplay } from './logic/reverb.js';

const Options = createContext({ knobVariant: 'flat', cutSize: 28 });
const Row = ({ children }) => <div className="qf-knob-row">{children}</div>;

export const kOctaves = ['-1 Oct', '0', '+1 Oct'];

function OctaveStepper() {
  const [index, set] = useJuceChoiceValue('space.octave', kOctaves.length, 2);
  return <EngineStepper engines={kOctaves} value={Math.min(index, kOctaves.length - 1)} label="Shimmer octave" onChange={set} />;
}

// knobs: [caption, key, { cut, max }]; the lead row centred above the rows of two.
const knob = (caption, key, opts = {}) => ({ caption, key, ...opts });
const cut = { cut: true };
export const REVERB_ENGINES = [
  { name: 'Spring', key: 'spring', lead: [], knobs: [knob('Decay', 'decay'), knob('Tension', 'tension'), knob('Low Cut', 'locut', cut), knob('High Cut', 'hicut', { ...cut, max: true })], extra: 'amp' },
  { name: 'Shimmer', key: 'space', lead: [knob('Decay', 'decay'), knob('Damping', 'damping')], knobs: [knob('Low Cut', 'locut', cut), knob('High Cut', 'hicut', { ...cut, max: true })], extra: 'octave' },
  { name: 'Studio', key: 'studio', lead: [knob('Decay', 'decay'), knob('Size', 'size')],
    knobs: [knob('Pre-delay', 'predelay'), knob('Damping', 'damping'), knob('Low Cut', 'locut', cut), knob('High Cut', 'hicut', { ...cut, max: true })] },
  { name: 'Simple', key: 'simple', lead: [knob('Amount', 'amount')], knobs: [] },
];

export const knobRows = (knobs) => Array.from({ length: Math.ceil(knobs.length / 2) }, (_, i) => knobs.slice(2 * i, 2 * i + 2));

function EngineKnob({ engine, k }) {
  const { knobVariant, cutSize } = useContext(Options);
  // Spring's cuts are the smaller knobs in every panel.
  const size = k.cut ? (engine === 'spring' ? 28 : cutSize) : 32;
  return <JuceKnob parameterId={`${engine}.${k.key}`} caption={k.caption} size={size} variant={knobVariant} scaleFrom={k.max ? 'max' : 'min'} />;
}

function Body({ engine }) {
  const e = REVERB_ENGINES.find((x) => x.key === engine);
  const row = (knobs, i) => <Row key={i}>{knobs.map((k) => <EngineKnob key={k.key} engine={engine} k={k} />)}</Row>;
  return (
    <>
      {e.lead.length > 0 && row(e.lead, 'lead')}
      {knobRows(e.knobs).map(row)}
      {e.extra === 'amp' && <JucePill parameterId="spring.amp" label="Amp" />}
      {e.extra === 'octave' && <OctaveStepper />}
    </>
  );
}

const kNames = { spring: 'Spring reverb decay', space: 'Shimmer reverb decay', studio: 'Studio reverb decay', simple: 'Simple reverb decay' };

// The decay display of one engine, stretched to its box.
export function ReverbScope({ engine }) {
  const values = {};
  kReverbModels[engine].keys.forEach((k) => { values[k] = useJuceSliderValue(`${engine}.${k}`).position; }); // eslint-disable-line react-hooks/rules-of-hooks
  const [octave] = useJuceChoiceValue('space.octave', kOctaves.length, 2);
  if (engine === 'space') values.octave = octave;
  const { trace, band } = reverbDisplay(engine, values);
  const { width, height, left, span, centre } = kReverbScope;
  return (
    <svg className="qf-scope qf-reverb-scope" viewBox={`0 0 ${width} ${height}`} preserveAspectRatio="none" width="100%" height="100%"
      role="img" aria-label={kNames[engine]}>
      <line x1={left} x2={left + span} y1={centre} y2={centre} className="qf-scope-grid" vectorEffect="non-scaling-stroke" />
      <path d={band} className="qf-scope-band" />
      <path d={trace} className="qf-scope-main qf-scope-thin" vectorEffect="non-scaling-stroke" />
    </svg>
  );
}

const svg = (children) => <svg viewBox="0 0 16 16" width="14" height="14" fill="none" stroke="currentColor" strokeWidth="1.4" strokeLinecap="round" strokeLinejoin="round">{children}</svg>;
const kIcons = {
  spring: svg(<path d="M1 8h2l1.5-4 2 8 2-8 2 8 1.5-4h3" />),
  space: svg(<><path d="M1 12c2-2 4-2 7 0s5 2 7 0" /><path d="M1 8.5c2-2 4-2 7 0s5 2 7 0" opacity="0.6" /><path d="M1 5c2-2 4-2 7 0s5 2 7 0" opacity="0.3" /></>),
  studio: svg(<path d="M3 5.5 8 3l5 2.5v5.5L8 13.5 3 11zM3 5.5 8 8l5-2.5M8 8v5.5" />),
  simple: svg(<><circle cx="8" cy="8" r="1.3" fill="currentColor" /><circle cx="8" cy="8" r="3.4" /><circle cx="8" cy="8" r="5.2" opacity="0.55" /><circle cx="8" cy="8" r="7" opacity="0.25" /></>),
};

const kTable = REVERB_ENGINES.map((e) => ({
  ...e, Body: () => <Body engine={e.key} />, Picture: () => <ReverbScope engine={e.key} />, icon: kIcons[e.key], pictureHeight: kReverbScope.height,
}));

// prefix: "rev." or ""; cutSize: the Shimmer and Studio cut knobs; knobVariant for the
// engines' knobs, footerKnobVariant for Mix and Tone.
export function ReverbPanel({ prefix = '', knobVariant = 'flat', footerKnobVariant = 'spun', cutSize = 28, bandsDialog = true, engineDefault = 0, ...rest }) {
  return (
    <Options.Provider value={{ knobVariant, cutSize }}>
      <SideModule prefix={prefix} name="Reverb" accent="var(--qf-rev)" engines={kTable} engineDefault={engineDefault} label="Reverb engine"
        footerKnobVariant={footerKnobVariant} bandsDialog={bandsDialog} {...rest} />
    </Options.Provider>
  );
}
