// A module panel over a table of engines: selector, picture in the band-split strip,
// the engine's controls and a footer with Mix and Tone.
import { BandsProvider, BoundBandSplit } from './BandSplit.jsx';
import { JuceKnob, JuceModuleLevel } from './controls.jsx';
import { EngineStepper, ModulePanel } from './frames.jsx';
import { useJuceChoiceValue, useJuceToggleValue } from './hooks.js';
import { ParamScope } from './scope.js';

const None = () => null;

// engines: [{ name, key, Picture, Body, noMix, icon, pictureHeight }]; band ids are prefix + key + "." + "band.lo" ...
export function SideModule({
  prefix, name, accent, engines, engineParam = 'engine', engineDefault = 0, label, width = 168, headerRight,
  footerKnobVariant = 'spun', bands = true, bandsDialog = true, subtitles = {}, pictureSize = [152, 64], headerProps, tone = true,
}) {
  const [on, setOn] = useJuceToggleValue(`${prefix}on`, true, { absolute: true });
  const [engine, setEngine] = useJuceChoiceValue(`${prefix}${engineParam}`, engines.length, engineDefault, { absolute: true });
  const e = Math.min(engine, engines.length - 1);
  const { Picture = None, noMix, pictureHeight } = engines[e];
  const icons = engines.some((x) => x.icon) ? engines.map((x) => x.icon) : undefined;
  return (
    <ParamScope prefix={prefix}>
      <BandsProvider enabled={bands} dialog={bandsDialog} subtitles={subtitles} accent={accent}>
        <ModulePanel name={name} accent={accent} width={width} on={on} onToggle={setOn} headerProps={headerProps}
          headerRight={headerRight === undefined ? <JuceModuleLevel parameterId="level" /> : headerRight}
          footer={(
            <>
              {!noMix && <JuceKnob parameterId="mix" caption="Mix" size={44} variant={footerKnobVariant} />}
              {tone && <JuceKnob parameterId="tone" caption="Tone" scaleFrom="centre" variant={footerKnobVariant} />}
            </>
          )}>
          <EngineStepper engines={engines.map((x) => x.name)} icons={icons} value={e} label={label || `${name} engine`} menu onChange={setEngine} />
          <BoundBandSplit prefix={`${prefix}${engines[e].key}.`} width={pictureSize[0]} height={pictureHeight || pictureSize[1]}><Picture /></BoundBandSplit>
          {/* Every engine's controls in one cell, the others hidden: the panel is as tall as
              its tallest engine, so the card keeps its size when the engine changes. */}
          <div className="qf-engine-bodies">
            {engines.map((x, i) => {
              const Shown = x.Body || None;
              return (
                <div key={x.key} className={`qf-engine-body ${i === e ? '' : 'qf-engine-hidden'}`} inert={i === e ? undefined : ''} aria-hidden={i === e ? undefined : true}>
                  <Shown />
                </div>
              );
            })}
          </div>
        </ModulePanel>
      </BandsProvider>
    </ParamScope>
  );
}
