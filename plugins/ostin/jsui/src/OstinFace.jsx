import { useEffect, useRef } from 'react';
import { Card, JucePresetBar, installHostKeys, installResizableFace, useFaceTheme } from '@quillmere/face';
import { kFree } from './edition.js';

export default function OstinFace() {
  const card = useRef(null);
  const { toggleTheme } = useFaceTheme();
  useEffect(() => {
    installResizableFace({ card: () => card.current, padding: 4 });
    installHostKeys();
  }, []);
  return (
    <Card cardRef={card} className="os-card" title={kFree ? 'Ostin Free' : 'Ostin'} showLogo
      headerCenter={<JucePresetBar variant="separated" showDice={false} showThemeSwitch firstPreset="Init" card={card} onTheme={toggleTheme} />}>
      <div className="os-grid-placeholder" />
    </Card>
  );
}
