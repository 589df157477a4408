import { useEffect, useRef } from 'react';
import { Card, installControlIndex, installHostKeys, installResizableFace } from '@quillmere/face';
import { GrainFace } from './GrainFace.jsx';
import { LfoPlaybackProvider, ModDropHandler, ModRoutingProvider } from './mod.jsx';

export default function App() {
  const card = useRef(null);
  useEffect(() => {
    installResizableFace({ card: () => card.current, padding: 4 });
    installHostKeys();
    installControlIndex();
  }, []);
  return (
    <LfoPlaybackProvider>
      <ModRoutingProvider>
        <ModDropHandler>
          <Card cardRef={card} className="px-card">
            <GrainFace card={card} />
          </Card>
        </ModDropHandler>
      </ModRoutingProvider>
    </LfoPlaybackProvider>
  );
}
