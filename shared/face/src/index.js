// The face kit every product page is built from.
import '@mantine/core/styles.css';
import '@fontsource/urbanist/400.css';
import '@fontsource/urbanist/500.css';
import '@fontsource/urbanist/700.css';
import '@fontsource/urbanist/800.css';
import './styles/face.css';
import './styles/seq.css';

export * from './bridge.js';
export { ParamScope, useScopedId } from './scope.js';
export {
  useJuceSliderValue, useJuceScaledValue, useJuceToggleValue, useJuceChoiceValue, useFormattedText, useBackendEvent,
} from './hooks.js';
export { withPresetMotion, usePresetGlide, presetMotionArmed, prefersReducedMotion } from './motion.js';
export { FaceThemeProvider, useFaceTheme, juceFaceTheme, rememberJuceFaceTheme, nextTheme, kThemes } from './theme.jsx';
export { installResizableFace, installCornerGrip, installHostKeys, installControlIndex, fitScale, fitTransform, measuredSize } from './resize.js';
export { Knob, arcPath, useVerticalDrag, wantsPointerLock } from './Knob.jsx';
export {
  JuceKnob, JuceModuleLevel, Fader, JuceFader, Pill, JucePill, JuceChoicePill, Switch, JuceSwitch, PowerToggle, JucePower, Readout,
} from './controls.jsx';
export { Card, ModulePanel, EngineStepper, PickerStepper, VerticalTabs } from './frames.jsx';
export { BandSplit, BoundBandSplit, BandsProvider, JuceBandSplit, BandSplitDialog } from './BandSplit.jsx';
export { JucePresetBar, usePresetBridge, IconButton, kEmptyPresetState } from './PresetBar.jsx';
export { Icon, icons } from './icons.jsx';
export { useShellDialog } from './shellDialogs.js';
export { TunerDialog, useTunerBridge, tunerState, centsText } from './TunerDialog.jsx';
export { EqDialog, useEqModel } from './EqDialog.jsx';
export { useEqSpectrum, SpectrumArea, spectrumPath } from './spectrum.jsx';
export { useLinkedTimes } from './linked.js';
export { SideModule } from './SideModule.jsx';
export { ModulationPanel, WavePalette } from './ModulationPanel.jsx';
export {
  TapeDisplay, TremoloDisplay, ChorusDisplay, PhaserDisplay, FilterDisplay, PitchScope, WaveThumb, WaveIcon, usePitchMod,
} from './ModDisplays.jsx';
export { ArtifactPanel, MakeupKnob } from './ArtifactPanel.jsx';
export { CrushScope, RingScope, RustScope, AmpScope } from './ArtifactDisplays.jsx';
export { CompScope, useJuceCompMeter } from './CompScope.jsx';
export { ReverbPanel, ReverbScope, REVERB_ENGINES, knobRows, kOctaves } from './ReverbPanel.jsx';
export {
  DelayFace, TapScope, TimeReading, TimeControl, LinkPill, TimeBaseSwitch, DelayTypeStepper, useDelayTimesMs, useDelayMeter, kDelayTypes,
} from './DelayFace.jsx';
export { SinglePage, renderSinglePage } from './SinglePage.jsx';
export { RoutingSelect, JuceRoutingSelect } from './RoutingSelect.jsx';
export { startSleepingLoop, fitCanvas, useSleepingLoop } from './canvasLoop.js';
export { NoticeShell, FaceMenuButton, useNoticeShell, useFaceStatus } from './NoticeShell.jsx';
export * from './logic/paramMath.js';
export * from './logic/chainOrder.js';
export * from './logic/knobMath.js';
export * from './logic/presets.js';
export * from './logic/bandSplit.js';
export * from './logic/pitchRange.js';
export * from './logic/modulation.js';
export * from './logic/artifact.js';
export * from './logic/compMeter.js';
export * from './logic/reverb.js';
export * from './logic/linkedTimes.js';
export * from './logic/tapScope.js';
export * from './logic/eqMath.js';
export * from './logic/updateText.js';
export * from './logic/seqMath.js';
export { useLengthDrag, DragValue, GROW_MS } from './seq/LengthDrag.jsx';
export { LiftKnob, LIFT_TITLE } from './seq/LiftKnob.jsx';
export { MidiExportButton, useExportPress, useExportFailure, EXPORT_FAIL_MS } from './seq/ExportButton.jsx';
export { NoteKeyboard } from './seq/NoteKeyboard.jsx';
export { PatternSlots, slotName } from './seq/PatternSlots.jsx';
export { LaneBars } from './seq/LaneBars.jsx';
