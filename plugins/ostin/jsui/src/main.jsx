import { createRoot } from 'react-dom/client';
import { FaceThemeProvider, NoticeShell, juceFaceTheme } from '@quillmere/face';
import OstinFace from './OstinFace.jsx';
import { kProduct, kSlug } from './edition.js';
import { kLiveNoMidiFrom, liveSteps } from './howto.js';
import { setupPicture } from './pictures.js';
import { HowToSteps } from './Settings.jsx';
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

// The one host whose set-up needs a word at start: Live routes a MIDI track's output by hand.
const kNotices = {
  liveSetupOstin: {
    title: 'Setting up Ostin in Live',
    content: (
      <>
        <HowToSteps steps={liveSteps(kProduct)} />
        <img className="os-notice-picture" src={setupPicture} alt="Two MIDI tracks: the synth's track takes its MIDI from the Ostin track" />
      </>
    ),
    paragraphs: [kLiveNoMidiFrom],
  },
};

createRoot(document.getElementById('root')).render(
  <FaceThemeProvider initial={juceFaceTheme('onyx')}>
    <NoticeShell product={kProduct} about={kAbout} links={kLinks} notices={kNotices}>
      <OstinFace />
    </NoticeShell>
  </FaceThemeProvider>,
);
