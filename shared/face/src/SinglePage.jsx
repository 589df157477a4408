// The page of a single-module product: the theme and notice shell, and one card holding the
// preset bar and the product's one panel.
import { useEffect, useRef } from 'react';
import { createRoot } from 'react-dom/client';
import { Card } from './frames.jsx';
import { FaceMenuButton, NoticeShell } from './NoticeShell.jsx';
import { JucePresetBar } from './PresetBar.jsx';
import { installHostKeys, installResizableFace } from './resize.js';
import { FaceThemeProvider, juceFaceTheme, useFaceTheme } from './theme.jsx';

// steppers: the preset bar's step arrows.
export function SinglePage({ children, steppers = false }) {
  const card = useRef(null);
  const { toggleTheme } = useFaceTheme();
  useEffect(() => {
    installResizableFace({ card: () => card.current, padding: 4 });
    installHostKeys();
  }, []);
  return (
    <Card cardRef={card} className="qf-single-card" headerCenterPlacement="below"
      headerCenter={(
        <JucePresetBar variant="separated" showSteppers={steppers} showDice={false} showThemeSwitch showMenu menu={<FaceMenuButton />}
          pickerLayout="list" firstPreset="Init" card={card} onTheme={toggleTheme} />
      )}>
      {children}
    </Card>
  );
}

// slug: the product's short name in its links ("wavern"); about: the About dialog's text.
export function renderSinglePage({ product, slug, about, panel, steppers, element = document.getElementById('root') }) {
  const links = {
    feedback: `https://quillmere.com/feedback/${slug}`,
    download: `https://quillmere.com/download/${slug}`,
    changes: `https://quillmere.com/changes/${slug}`,
  };
  createRoot(element).render(
    <FaceThemeProvider initial={juceFaceTheme('onyx')}>
      <NoticeShell product={product} about={{ title: product, text: about }} links={links}>
        <SinglePage steppers={steppers}>{panel}</SinglePage>
      </NoticeShell>
    </FaceThemeProvider>,
  );
}
