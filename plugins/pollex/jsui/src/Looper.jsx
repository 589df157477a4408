// The looper over the cosmos: its state word, the transport toggle, Freeze, Length and the
// loop export button.
import { useEffect, useRef, useState } from 'react';
import { PickerStepper, callNative, useBackendEvent, useJuceToggleValue } from '@quillmere/face';
import { createExportPress } from './logic/loopExport.js';

export const kLengths = ['1/16', '1/8', '1/4', '1/2', '1 Bar', '2 Bars'];

export function looperWord(freeze, waiting) {
  if (!freeze) return 'Live';
  return waiting ? 'Waiting' : 'Looping';
}

const kSnowflake = (
  <svg viewBox="0 0 16 16" width="16" height="16" fill="none" stroke="currentColor" strokeWidth="1.4" strokeLinecap="round" aria-hidden="true">
    <path d="M8 1.5v13M2.4 4.75l11.2 6.5M2.4 11.25l11.2-6.5M6.3 2.6 8 4.2l1.7-1.6M6.3 13.4 8 11.8l1.7 1.6" />
  </svg>
);

export function LoopExport() {
  const [waiting, setWaiting] = useState(false);
  const press = useRef(null);
  useEffect(() => {
    press.current = createExportPress({ call: (mode) => callNative('loopExport', mode), onWaiting: setWaiting });
    return () => press.current.dispose();
  }, []);
  const onPointerDown = (e) => {
    if (!press.current.down(e.clientX, e.clientY, e.button)) return;
    e.currentTarget.setPointerCapture && e.currentTarget.setPointerCapture(e.pointerId);
  };
  const onPointerMove = (e) => {
    // The editor takes over with an external drag: the page lets go of the pointer.
    if (press.current.move(e.clientX, e.clientY) && e.currentTarget.releasePointerCapture) {
      try { e.currentTarget.releasePointerCapture(e.pointerId); } catch { /* already released */ }
    }
  };
  return (
    <div className="px-looper-slot">
      <button type="button" className={`px-export ${waiting ? 'px-waiting' : ''}`} aria-label="Export loop"
        title="Drag onto a track in your DAW to get this loop as a WAV, with the EQ and effects on it - or click to save it and show the file"
        onPointerDown={onPointerDown} onPointerMove={onPointerMove} onPointerUp={() => press.current.up()} onPointerCancel={() => press.current.cancel()}
        onKeyDown={(e) => { if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); press.current.down(0, 0); press.current.up(); } }}>
        <svg viewBox="0 0 16 16" width="16" height="16" fill="none" stroke="currentColor" strokeWidth="1.5" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
          <path d="M8 2v8M4.5 6.5 8 10l3.5-3.5M3 13h10" />
        </svg>
      </button>
      <span className="px-slot-caption">{waiting ? 'Play first' : 'Drag'}</span>
    </div>
  );
}

export function LooperControls() {
  const [freeze, setFreeze] = useJuceToggleValue('freeze', false, { absolute: true });
  const [loopsync, setLoopsync] = useJuceToggleValue('loopsync', true, { absolute: true });
  const [waiting, setWaiting] = useState(false);
  useBackendEvent('grainTempo', (payload) => {
    let data = payload;
    if (typeof payload === 'string') { try { data = JSON.parse(payload); } catch { return; } }
    setWaiting(!!(data && typeof data === 'object' && data.loopWaiting === true));
  });
  const word = looperWord(freeze, waiting);
  return (
    <div className="px-looper">
      <div className="px-looper-head">
        <span className="px-looper-title">Looper</span>
        <span className="px-looper-state" data-state={word}>{word}</span>
        <span className="qf-spacer" />
        <button type="button" className={`px-text-toggle ${loopsync ? 'px-on' : ''}`} aria-pressed={loopsync}
          title="On: the loop stops with the DAW and comes back on its beat. Off: it plays all the time" onClick={() => setLoopsync(!loopsync)}>
          {loopsync ? 'Transport on' : 'Transport off'}
        </button>
      </div>
      <div className="px-looper-row">
        <div className="px-looper-slot">
          <button type="button" className={`px-freeze ${freeze ? 'px-on' : ''}`} aria-pressed={freeze} aria-label="Freeze"
            title={freeze ? 'Frozen - click to go live' : 'Freeze: loop the last Length of the cloud'} onClick={() => setFreeze(!freeze)}>
            {kSnowflake}
          </button>
          <span className="px-slot-caption">Freeze</span>
        </div>
        <div className="px-looper-slot px-length" title="How much of the cloud Freeze loops - also how often Stretch jumps back to now">
          <PickerStepper paramId="stretchlen" options={kLengths} label="Length" defaultIndex={4} />
          <span className="px-slot-caption">Length</span>
        </div>
        <LoopExport />
      </div>
    </div>
  );
}
