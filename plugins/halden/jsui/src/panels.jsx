// The four module panels of the chain.
import {
  ArtifactPanel as KitArtifactPanel, DelayFace, ModulationPanel as KitModulationPanel, ReverbPanel as KitReverbPanel,
} from '@quillmere/face';
import { bandSubtitles } from './halden.js';

const kSubtitles = bandSubtitles();

export const ArtifactPanel = ({ headerProps }) => (
  <KitArtifactPanel prefix="art." subtitles={kSubtitles} headerProps={headerProps} />
);

export const ModulationPanel = ({ headerProps }) => (
  <KitModulationPanel prefix="mod." engineDefault={1} subtitles={kSubtitles} headerProps={headerProps} />
);

export const ReverbPanel = ({ headerProps }) => (
  <KitReverbPanel prefix="rev." cutSize={32} engineDefault={2} subtitles={kSubtitles} headerProps={headerProps} />
);

export const DelayPanel = ({ headerProps }) => <DelayFace prefix="dly." levelId="level" headerProps={headerProps} />;
