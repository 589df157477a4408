// The MIDI export handle: a press that travels 4 px drags the clip out, a click writes it
// and shows the file; a false reply shows the failure for a while.
import { useEffect, useRef, useState } from 'react';
import { callNative } from '../bridge.js';
import { movedFar } from '../logic/seqMath.js';

export const EXPORT_FAIL_MS = 1600;

// send(mode) answers the native's reply; onReply sees it.
export function useExportPress({ send, onReply }) {
  const press = useRef(null);
  const go = (mode) => Promise.resolve(send(mode)).then(onReply);
  const onPointerDown = (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    if (e.currentTarget.setPointerCapture) e.currentTarget.setPointerCapture(e.pointerId);
    press.current = { x: e.clientX, y: e.clientY, id: e.pointerId };
  };
  const onPointerMove = (e) => {
    const p = press.current;
    if (!p || !movedFar(e.clientX - p.x, e.clientY - p.y)) return;
    press.current = null;
    if (e.currentTarget.releasePointerCapture && e.currentTarget.hasPointerCapture && e.currentTarget.hasPointerCapture(p.id))
      e.currentTarget.releasePointerCapture(p.id);
    go('drag');
  };
  const onPointerUp = () => {
    if (!press.current) return;
    press.current = null;
    go('reveal');
  };
  const forget = () => { press.current = null; };
  const onKeyDown = (e) => {
    if (e.key !== 'Enter' && e.key !== ' ') return;
    e.preventDefault();
    go('reveal');
  };
  return { onPointerDown, onPointerMove, onPointerUp, onPointerCancel: forget, onKeyDown };
}

// A false reply for EXPORT_FAIL_MS; a later failure starts the time again.
export function useExportFailure() {
  const [failed, setFailed] = useState(false);
  const timer = useRef(0);
  useEffect(() => () => clearTimeout(timer.current), []);
  const take = (reply) => {
    if (reply !== false) return;
    clearTimeout(timer.current);
    setFailed(true);
    timer.current = setTimeout(() => setFailed(false), EXPORT_FAIL_MS);
  };
  return [failed, take];
}

// The compact pill: caption lines, the name and title the product gives.
export function MidiExportButton({ label, title, lines, native = 'ostinMidiExport', className = '' }) {
  const [failed, take] = useExportFailure();
  const handlers = useExportPress({ send: (mode) => callNative(native, mode), onReply: take });
  return (
    <div role="button" tabIndex={0} className={`qf-export ${failed ? 'qf-failed' : ''} ${className}`} aria-label={label}
      title={failed ? 'Not saved' : title} {...handlers}>
      <svg className="qf-export-icon" viewBox="0 0 16 16" width="14" height="14" fill="none" stroke="currentColor" strokeWidth="1.6" strokeLinecap="round" strokeLinejoin="round">
        <path d="M4 2.5h5.5L12 5v8.5H4z M9.5 2.5V5H12 M6.5 11V7.5l3-0.8V10.2 M6.5 11a1 1 0 1 1-0.01 0 M9.5 10.2a1 1 0 1 1-0.01 0" />
      </svg>
      {failed ? <span className="qf-export-line">Not saved</span> : lines.map((l) => <span key={l} className="qf-export-line">{l}</span>)}
    </div>
  );
}
