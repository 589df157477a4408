import { useEffect, useRef } from 'react';
import { Card, JucePresetBar, installHostKeys, installResizableFace, useFaceTheme } from '@quillmere/face';
import { PRODUCT } from './edition.js';

export default function App() {
  const card = useRef(null);
  const { toggleTheme } = useFaceTheme();
  useEffect(() => {
    installResizableFace({ card: () => card.current, padding: 4 });
    installHostKeys();
  }, []);
  return (
    <Card cardRef={card} className="tb-card" title={PRODUCT.replace('Quillmere ', '')} showLogo
      headerCenter={<JucePresetBar variant="separated" showSteppers showThemeSwitch firstPreset="Init" card={card} onTheme={toggleTheme} />}>
      <div className="tb-face" style={{ width: 1160, height: 686 }} />
    </Card>
  );
}
