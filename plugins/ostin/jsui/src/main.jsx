import { createRoot } from 'react-dom/client';
import { FaceThemeProvider, NoticeShell, juceFaceTheme } from '@quillmere/face';
import OstinFace from './OstinFace.jsx';
import { kProduct, kSlug } from './edition.js';
import './ostin.css';

const kAbout = {
  title: kProduct,
  text: 'An eight-lane step sequencer that plays a synth: notes, velocity, length, chance, octave, ratchets and two controller lanes.',
};

const kLinks = {
  feedback: `https://quillmere.com/feedback/${kSlug}`,
  download: `https://quillmere.com/download/${kSlug}`,
  changes: `https://quillmere.com/changes/${kSlug}`,
};

createRoot(document.getElementById('root')).render(
  <FaceThemeProvider initial={juceFaceTheme('onyx')}>
    <NoticeShell product={kProduct} about={kAbout} links={kLinks}>
      <OstinFace />
    </NoticeShell>
  </FaceThemeProvider>,
);
