import { ModulationPanel, renderSinglePage } from '@quillmere/face';

renderSinglePage({
  product: 'Quillmere Wavern',
  slug: 'wavern',
  about: 'Tape, tremolo, chorus, phaser, a filter and pitch: six effects that make your sound move.',
  panel: <ModulationPanel bandsDialog={false} />,
});
