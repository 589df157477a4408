// The artifact engines' displays: thin drawings over the models of logic/artifact.js, each
// taking its engine's normalised knob values.
import { areaToBottom, areaToCentre, ampModel, crushModel, kLofiScope, lofiBounds, ringModel, rustModel } from './logic/artifact.js';
import { pathOf } from './logic/modulation.js';

// Stretched to the display box; line widths stay in screen pixels.
function Scope({ children }) {
  return (
    <svg className="qf-scope qf-lofi-scope" viewBox={`0 0 ${kLofiScope.width} ${kLofiScope.height}`} preserveAspectRatio="none"
      width="100%" height="100%" aria-hidden>
      <line x1={lofiBounds.left} x2={lofiBounds.right} y1={lofiBounds.centre} y2={lofiBounds.centre} className="qf-scope-grid" vectorEffect="non-scaling-stroke" />
      {children}
    </svg>
  );
}
const Area = ({ d }) => <path d={d} className="qf-scope-area" />;
const Line = ({ points, className = 'qf-scope-main' }) => <path d={pathOf(points)} className={className} vectorEffect="non-scaling-stroke" />;

export function CrushScope({ bits, rate, jitter }) {
  const { points } = crushModel({ bits, rate, jitter });
  return <Scope><Area d={areaToBottom(points)} /><Line points={points} className="qf-scope-main qf-lofi-steps" /></Scope>;
}

export function RingScope({ freq, tweak, rect, mode }) {
  const { line, envelope } = ringModel({ freq, tweak, rect, mode });
  return <Scope><Area d={areaToCentre(envelope)} /><Line points={line} /></Scope>;
}

export function RustScope({ grind, mode }) {
  const points = rustModel({ grind, mode });
  return <Scope><Area d={areaToCentre(points)} /><Line points={points} /></Scope>;
}

export function AmpScope({ drive, bit }) {
  const { points, clean } = ampModel({ drive, bit });
  return (
    <Scope>
      <Line points={clean} className="qf-lofi-clean" />
      <Area d={areaToCentre(points)} />
      <Line points={points} />
    </Scope>
  );
}
