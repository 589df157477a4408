import { useEffect, useRef } from 'react';
import { Card, FaceMenuButton, JuceFader, JucePower, JucePresetBar, installHostKeys, installResizableFace, useFaceTheme } from '@quillmere/face';

export default function App() {
  const card = useRef(null);
  const { toggleTheme } = useFaceTheme();
  useEffect(() => {
    installResizableFace({ card: () => card.current, padding: 4 });
    installHostKeys();
  }, []);
  return (
    <Card
      cardRef={card}
      className="px-card"
      title="Pollex"
      showLogo
      headerLeftExtra={<FaceMenuButton />}
      headerCenter={<JucePresetBar variant="separated" showThemeSwitch firstPreset="Init" card={card} onTheme={toggleTheme} />}
      headerRight={(
        <div className="px-host">
          <JuceFader parameterId="level" absolute caption="LEVEL" length={88} resetValue={0} />
          <JucePower parameterId="on" absolute label="Bypass" />
        </div>
      )}
    >
      <div className="px-plate" />
    </Card>
  );
}
