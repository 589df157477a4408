import { createRoot } from 'react-dom/client';
import { FaceThemeProvider, NoticeShell, juceFaceTheme } from '@quillmere/face';
import App from './App.jsx';
import { hostNotices } from './Dialogs.jsx';
import { PRODUCT } from './edition.js';
import './tambrel.css';

document.title = PRODUCT;

const kAbout = {
  title: PRODUCT,
  text: 'An eight-row drum step sequencer that plays a drum sampler or drum rack in your host.',
};

const kLinks = {
  feedback: 'https://quillmere.com/feedback/tambrel',
  download: 'https://quillmere.com/download/tambrel',
  changes: 'https://quillmere.com/changes/tambrel',
};

createRoot(document.getElementById('root')).render(
  <FaceThemeProvider initial={juceFaceTheme('onyx')}>
    <NoticeShell product={PRODUCT} about={kAbout} links={kLinks} notices={hostNotices}>
      <App />
    </NoticeShell>
  </FaceThemeProvider>,
);
