// The tape delay's panel, under an id prefix ("dly." in the multi-effect, "" on its own): the
// delay type, the tap display with the time readings, the linked times, feedback, the tape
// modulation, the time base and the footer's mix and cuts.
import { useEffect, useMemo, useRef, useState } from 'react';
import { callNative } from './bridge.js';
import { JuceKnob, JuceModuleLevel, JuceSwitch, Pill } from './controls.jsx';
import { EngineStepper, ModulePanel } from './frames.jsx';
import { useBackendEvent, useFormattedText, useJuceChoiceValue, useJuceSliderValue, useJuceToggleValue } from './hooks.js';
import { Knob } from './Knob.jsx';
import { useLinkedTimes } from './linked.js';
import { addStrike, flashesRunning, tapLanes, tapOpacity } from './logic/tapScope.js';
import { prefersReducedMotion, usePresetGlide } from './motion.js';
import { ParamScope, useScopedId } from './scope.js';

export const kDelayTypes = ['Normal', 'Wide', 'Ping Pong'];

const svg = (d) => <svg viewBox="0 0 16 16" width="14" height="14" fill="none" stroke="currentColor" strokeWidth="1.4" strokeLinecap="round" strokeLinejoin="round"><path d={d} /></svg>;
const kTypeIcons = [svg('M2 8h2M6 8h2M10 8h1.5M13 8h1'), svg('M2 5h12M2 11h12M5 5v6M11 5v6'), svg('M2 4l6 4-6 4M14 4l-6 4 6 4')];

// The last "delayMeter": level 0, no strikes yet and 120 bpm before the first; a bpm that is
// not a number reads as 120.
export function useDelayMeter() {
  const [meter, setMeter] = useState({ level: 0, strikes: undefined, bpm: 120, side: undefined });
  useBackendEvent('delayMeter', (p) => p && setMeter({
    level: Number(p.level) || 0,
    strikes: p.strikes,
    bpm: typeof p.bpm === 'number' && Number.isFinite(p.bpm) ? p.bpm : 120,
    side: p.side === 0 || p.side === 1 ? p.side : undefined,
  }));
  return meter;
}

// The two times in ms for the display: [500, 500] until the first answer, only a pair taken,
// an answer behind a newer call dropped.
export function useDelayTimesMs(key) {
  const [times, setTimes] = useState([500, 500]);
  const ask = useRef(0);
  useEffect(() => {
    const mine = ++ask.current;
    callNative('getDelayTimesMs').then((r) => {
      if (mine === ask.current && Array.isArray(r) && r.length === 2) setTimes([Number(r[0]) || 0, Number(r[1]) || 0]);
    });
  }, [key]);
  useEffect(() => () => { ask.current += 1; }, []);
  return times;
}

// Strike flashes over the taps: each new strike count adds one, the animation runs while a
// flash is on its way along some tap and then stops with all taps dim.
function useStrikeFlashes(meter, lanes) {
  const strikes = useRef([]);
  const last = useRef(undefined);
  const lanesRef = useRef(lanes);
  lanesRef.current = lanes;
  const [now, setNow] = useState(0);
  const frame = useRef(0);
  useEffect(() => {
    const count = meter.strikes;
    const first = last.current === undefined;
    const lastCount = last.current;
    last.current = count;
    // The first count only sets where the page starts counting.
    if (first || count === undefined) return;
    const next = addStrike(strikes.current, { count, lastCount, level: meter.level, now: performance.now(), reducedMotion: prefersReducedMotion() });
    if (next === strikes.current) return;
    strikes.current = next;
    cancelAnimationFrame(frame.current);
    const tick = (t) => {
      setNow(t);
      if (flashesRunning(strikes.current, t, lanesRef.current)) frame.current = requestAnimationFrame(tick);
      else { strikes.current = []; setNow(0); }
    };
    frame.current = requestAnimationFrame(tick);
  }, [meter.strikes, meter.level]);
  useEffect(() => () => cancelAnimationFrame(frame.current), []);
  return (tap) => tapOpacity(strikes.current, now, tap);
}

const kScopeW = 316;
const kScopeH = 78;

export function TapScope({ times, feedback, mix, meter, width = kScopeW, height = kScopeH }) {
  const left = 16; const laneWidth = width - left - 6; const mid = height / 2;
  const model = useMemo(() => tapLanes({ leftMs: times[0], rightMs: times[1], feedback, mix, laneWidth }),
    [times[0], times[1], feedback, mix, laneWidth]); // eslint-disable-line react-hooks/exhaustive-deps
  const opacity = useStrikeFlashes(meter, model.lanes);
  // Heights are in the display's units: 36 fill half the height.
  const scale = (mid - 2) / 36;
  return (
    <svg width={width} height={height} viewBox={`0 0 ${width} ${height}`} className="qf-taps" role="img" aria-label="Delay taps">
      <line x1="0" x2={width} y1={mid} y2={mid} className="qf-taps-grid" />
      <text x="3" y="11" className="qf-taps-lane">L</text><text x="3" y={height - 4} className="qf-taps-lane">R</text>
      {model.lanes.map((lane, li) => lane.map((tap, i) => {
        const h = tap.height * scale;
        return <rect key={`${li}-${i}`} x={left + tap.x * laneWidth - tap.width / 2} width={tap.width} y={li === 0 ? mid - h : mid} height={h}
          className={tap.dry ? 'qf-tap-dry' : 'qf-tap'} style={{ opacity: opacity(tap) }} />;
      }))}
    </svg>
  );
}

// A side's reading in the display: its text, and its milliseconds beneath while synced.
export function TimeReading({ side, valueKey, timeUnitMs, tempo, className = '' }) {
  const id = useScopedId(side === 'right' ? 'rtime' : 'ltime');
  const text = useFormattedText(id, `${valueKey}:${timeUnitMs}:${tempo}`);
  const ms = useFormattedText(`${id}Ms`, `${valueKey}:${tempo}`);
  if (!text) return null;
  return (
    <div className={`qf-time-reading ${className}`} data-side={side}>
      <div>{text}</div>
      {!timeUnitMs && ms && <div className="qf-time-ms">{ms}</div>}
    </div>
  );
}

export function TimeControl({ side, caption, showValue, textKey }) {
  const drawn = usePresetGlide(side.position);
  const text = useFormattedText(side.id, textKey);
  return <Knob position={drawn} onChange={side.onChange} onBegin={side.onBegin} onEnd={side.onEnd} caption={caption}
    valueText={text} showValueText={showValue} size={32} />;
}

const kLinkIcon = svg('M6.5 9.5l3-3M7 4.5l1-1a2.5 2.5 0 0 1 3.5 3.5l-1 1M9 11.5l-1 1A2.5 2.5 0 0 1 4.5 9l1-1');

export function LinkPill({ linked, onClick }) {
  return <Pill pressed={linked} onClick={onClick} label="Link" title="Link the times">{kLinkIcon}</Pill>;
}

// On while the times follow the tempo (the time unit off); "Ms" lit while it is on.
export function TimeBaseSwitch() {
  return <JuceSwitch parameterId="timeunit" off="Sync" on="Ms" onFirst label="Delay time: Ms / Sync" />;
}

export function DelayTypeStepper() {
  const [dtype, setDtype] = useJuceChoiceValue('dtype', 3, 0);
  return (
    <div className="qf-delay-type">
      <EngineStepper engines={kDelayTypes} icons={kTypeIcons} value={Math.min(dtype, 2)} label="Delay type" menu onChange={setDtype} />
    </div>
  );
}

function DelayBody() {
  const [msUnit] = useJuceToggleValue('timeunit', false);
  const fb = useJuceSliderValue('fb'); const mix = useJuceSliderValue('mix');
  const meter = useDelayMeter();
  const linked = useLinkedTimes({ link: 'sync', left: 'ltime', right: 'rtime', leading: meter.side });
  const l = useJuceSliderValue('ltime'); const r = useJuceSliderValue('rtime');
  // Texts and times follow either side while linked, the link, the leading side and the tempo.
  const timeKey = `${l.position}:${r.position}:${msUnit}:${linked.linked}:${linked.lastSide}:${meter.bpm}`;
  const times = useDelayTimesMs(timeKey);
  return (
    <>
      <DelayTypeStepper />
      <div className="qf-delay-display">
        <TapScope times={times} feedback={fb.position} mix={mix.position} meter={meter} />
        <TimeReading side="left" valueKey={timeKey} timeUnitMs={msUnit} tempo={meter.bpm} className="qf-time-top" />
        <TimeReading side="right" valueKey={timeKey} timeUnitMs={msUnit} tempo={meter.bpm} className="qf-time-bottom" />
      </div>
      <div className="qf-knob-row qf-delay-times">
        <TimeControl side={linked.left} caption="Left Time" showValue={linked.showValues} textKey={timeKey} />
        <LinkPill linked={linked.linked} onClick={linked.clickPill} />
        <TimeControl side={linked.right} caption="Right Time" showValue={linked.showValues} textKey={timeKey} />
        <JuceKnob parameterId="fb" caption="Feedback" size={32} />
      </div>
      <fieldset className="qf-delay-mod">
        <legend>Delay modulation</legend>
        <div className="qf-knob-row">
          <JuceKnob parameterId="tape" caption="Wear" size={32} /><JuceKnob parameterId="flutter" caption="Flutter" size={32} />
          <JuceKnob parameterId="mod" caption="Drift" size={32} /><JuceKnob parameterId="phaser" caption="Phaser" size={32} />
        </div>
      </fieldset>
      <TimeBaseSwitch />
    </>
  );
}

// prefix: the delay's id prefix; levelId: the header level's id under it ("level" in the
// multi-effect, "outgain" on its own). No control writes the input gain.
export function DelayFace({ prefix = '', levelId = 'outgain', headerProps }) {
  const [on, setOn] = useJuceToggleValue(`${prefix}on`, true, { absolute: true });
  return (
    <ParamScope prefix={prefix}>
      <ModulePanel name="Delay" accent="var(--qf-dly)" width={344} className="qf-delay-face" on={on} onToggle={setOn} headerProps={headerProps}
        headerRight={<JuceModuleLevel parameterId={levelId} />}
        footer={<><JuceKnob parameterId="mix" caption="Mix" size={44} variant="spun" /><JuceKnob parameterId="locut" caption="Low Cut" size={32} variant="spun" />
          <JuceKnob parameterId="hicut" caption="High Cut" size={32} variant="spun" scaleFrom="max" /></>}>
        <DelayBody />
      </ModulePanel>
    </ParamScope>
  );
}
