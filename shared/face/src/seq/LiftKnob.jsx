// A lane's lift: a small knob drawn from its centre; the first change after a grab or a
// release is the undoable one.
import { useRef } from 'react';
import { Knob } from '../Knob.jsx';
import { knobFromLift, liftFromKnob } from '../logic/seqMath.js';

export const LIFT_TITLE = 'Lift: every value of this lane up or down together - double-click for none';

export function LiftKnob({ lift, onChange, label = 'Lift', title = LIFT_TITLE, size = 22, accent, disabled }) {
  const fresh = useRef(true);
  const change = (position) => {
    const v = liftFromKnob(position);
    onChange(v, fresh.current);
    fresh.current = false;
  };
  const edge = () => { fresh.current = true; };
  return (
    <div className="qf-lift-knob" title={title}>
      <Knob position={knobFromLift(lift)} onChange={change} onBegin={edge} onEnd={edge} size={size} scaleFrom="centre" bare
        label={label} accent={accent} disabled={disabled} valueText={`${Math.round(lift * 100)} %`} />
    </div>
  );
}
