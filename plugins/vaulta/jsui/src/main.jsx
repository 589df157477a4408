import { ReverbPanel, renderSinglePage } from '@quillmere/face';

renderSinglePage({
  product: 'Quillmere Vaulta',
  slug: 'vaulta',
  about: 'Spring, shimmer, studio and simple: four reverbs, each with its own tail.',
  panel: <ReverbPanel bandsDialog={false} />,
});
