import { useEffect, useRef, useState } from 'react';
import { DndContext, KeyboardSensor, PointerSensor, closestCenter, useSensor, useSensors } from '@dnd-kit/core';
import { SortableContext, horizontalListSortingStrategy, sortableKeyboardCoordinates, useSortable } from '@dnd-kit/sortable';
import { CSS } from '@dnd-kit/utilities';
import {
  Card, EqDialog, FaceMenuButton, JuceFader, JucePower, JucePresetBar, TunerDialog, indexForPermutation, installControlIndex, installHostKeys,
  installResizableFace, moveModule, permutationForIndex, useEqModel, useFaceTheme, useJuceChoiceValue, useJuceToggleValue,
} from '@quillmere/face';
import { ArtifactPanel, DelayPanel, ModulationPanel, ReverbPanel } from './panels.jsx';

const kPanels = [ArtifactPanel, ModulationPanel, DelayPanel, ReverbPanel];
const kModuleKeys = ['artifact', 'modulation', 'delay', 'reverb'];

// Presses on controls inside a module header never start a drag.
const kNoDrag = 'button, input, select, textarea, [role="slider"], [role="switch"], [role="button"]';

export class HeaderPointerSensor extends PointerSensor {
  static activators = [{
    eventName: 'onPointerDown',
    handler: ({ nativeEvent }) => nativeEvent.isPrimary && nativeEvent.button === 0 && !(nativeEvent.target instanceof Element && nativeEvent.target.closest(kNoDrag)),
  }];
}

function SortableSlot({ module }) {
  const { attributes, listeners, setNodeRef, setActivatorNodeRef, transform, transition, isDragging } = useSortable({ id: kModuleKeys[module] });
  const Panel = kPanels[module];
  const style = { transform: CSS.Translate.toString(transform), transition, zIndex: isDragging ? 20 : undefined, opacity: isDragging ? 0.85 : 1 };
  return (
    <div ref={setNodeRef} style={style} className="hd-slot" data-module={kModuleKeys[module]}>
      <Panel headerProps={{ ref: setActivatorNodeRef, ...listeners, ...attributes, role: undefined, tabIndex: 0, 'aria-roledescription': 'sortable module' }} />
    </div>
  );
}

export default function App() {
  const card = useRef(null);
  const { toggleTheme } = useFaceTheme();
  const [on] = useJuceToggleValue('on', true, { absolute: true });
  const [orderIndex, setOrderIndex] = useJuceChoiceValue('chain.order', 24, 0, { absolute: true });
  const order = permutationForIndex(orderIndex);
  const [tunerOpen, setTunerOpen] = useState(false);
  const [eqOpen, setEqOpen] = useState(false);
  const eq = useEqModel();
  useEffect(() => {
    installResizableFace({ card: () => card.current, padding: 4 });
    installHostKeys();
    installControlIndex();
  }, []);
  const sensors = useSensors(
    useSensor(HeaderPointerSensor, { activationConstraint: { distance: 5 } }),
    useSensor(KeyboardSensor, { coordinateGetter: sortableKeyboardCoordinates }),
  );
  const onDragEnd = ({ active, over }) => {
    if (!over || active.id === over.id) return;
    const ids = order.map((m) => kModuleKeys[m]);
    const next = moveModule(order, ids.indexOf(active.id), ids.indexOf(over.id));
    setOrderIndex(indexForPermutation(next));
  };
  return (
    <Card
      cardRef={card}
      className="hd-card"
      title="Halden"
      showLogo
      subtitle="Audio effect machine"
      headerLeftExtra={<FaceMenuButton />}
      headerCenter={(
        <JucePresetBar variant="separated" showSteppers showDice showThemeSwitch showTuner showEq eqLit={eq.engaged}
          firstPreset="Init" card={card} onTuner={() => setTunerOpen(true)} onEq={() => setEqOpen(true)} onTheme={toggleTheme} />
      )}
      headerRight={(
        <div className="hd-host">
          <JuceFader parameterId="ingain" absolute caption="In" length={96} resetValue={0} />
          <JuceFader parameterId="outgain" absolute caption="Out" length={96} resetValue={0} />
          <JucePower parameterId="on" absolute label="Bypass" />
        </div>
      )}
    >
      <DndContext sensors={sensors} collisionDetection={closestCenter} onDragEnd={onDragEnd}>
        <SortableContext items={order.map((m) => kModuleKeys[m])} strategy={horizontalListSortingStrategy}>
          <div className={`qf-module-row ${on ? '' : 'qf-bypassed'}`} data-order={order.join('')}>
            {order.map((m) => <SortableSlot key={kModuleKeys[m]} module={m} />)}
          </div>
        </SortableContext>
      </DndContext>
      <TunerDialog opened={tunerOpen} onClose={() => setTunerOpen(false)} />
      <EqDialog opened={eqOpen} onClose={() => setEqOpen(false)} />
    </Card>
  );
}
