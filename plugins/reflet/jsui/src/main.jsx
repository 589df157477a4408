import { DelayFace, renderSinglePage } from '@quillmere/face';

renderSinglePage({
  product: 'Quillmere Reflet',
  slug: 'reflet',
  about: 'A tape delay with linked left and right times, free or on the tempo, with wear, flutter, drift and a phaser.',
  panel: <DelayFace levelId="outgain" />,
  steppers: true,
});
