import { createRoot } from 'react-dom/client';
import { FaceThemeProvider, NoticeShell, juceFaceTheme } from '@quillmere/face';
import App from './App.jsx';
import './pollex.css';

const kAbout = {
  title: 'Quillmere Pollex',
  text: 'A granular effect: it keeps the last ten seconds of what you play and plays back tiny slices of it, dozens at a time.',
};

const kLinks = {
  feedback: 'https://quillmere.com/feedback/pollex',
  download: 'https://quillmere.com/download/pollex',
  changes: 'https://quillmere.com/changes/pollex',
};

createRoot(document.getElementById('root')).render(
  <FaceThemeProvider initial={juceFaceTheme('onyx')}>
    <NoticeShell product="Quillmere Pollex" about={kAbout} links={kLinks}>
      <App />
    </NoticeShell>
  </FaceThemeProvider>,
);
