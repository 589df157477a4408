import { createRoot } from 'react-dom/client';
import { FaceThemeProvider, NoticeShell, juceFaceTheme } from '@quillmere/face';
import App from './App.jsx';
import './halden.css';

const kAbout = {
  title: 'Quillmere Halden',
  text: 'Four effect modules - Artifact, Modulation, Delay and Reverb - in one chain you can reorder.',
};

const kLinks = {
  feedback: 'https://quillmere.com/feedback/halden',
  download: 'https://quillmere.com/download/halden',
  changes: 'https://quillmere.com/changes/halden',
};

createRoot(document.getElementById('root')).render(
  <FaceThemeProvider initial={juceFaceTheme('onyx')}>
    <NoticeShell product="Quillmere Halden" about={kAbout} links={kLinks}>
      <App />
    </NoticeShell>
  </FaceThemeProvider>,
);
