import { ArtifactPanel, JuceModuleLevel, renderSinglePage } from '@quillmere/face';

renderSinglePage({
  product: 'Quillmere Grittle',
  slug: 'grittle',
  about: 'Ring mod, crasher, rust, drive and a compressor: five ways to rough up your sound.',
  // The level's text under its knob: beside it, the header would not hold the name.
  panel: <ArtifactPanel bandsDialog={false} headerRight={<JuceModuleLevel under />} />,
});
