// The tuner dialog and its feed.
import { useCallback, useEffect, useState } from 'react';
import { useShellDialog } from './shellDialogs.js';
import { Button, Modal, Tooltip } from '@mantine/core';
import { callNative, onBackendEvent } from './bridge.js';

export function useTunerBridge(open) {
  const [reading, setReading] = useState(null);
  const [mute, setMute] = useState(false);
  useEffect(() => {
    if (!open) return undefined;
    setReading(null);
    callNative('tunerSetOpen', true).then((r) => { if (r && typeof r.mute === 'boolean') setMute(r.mute); });
    const off = onBackendEvent('tuner', (p) => {
      if (!p) return;
      setReading(p);
      if (typeof p.mute === 'boolean') setMute(p.mute);
    });
    return () => { off(); callNative('tunerSetOpen', false); };
  }, [open]);
  const toggleMute = useCallback(() => {
    const next = !mute;
    setMute(next);
    callNative('tunerSetMute', next).then((r) => { if (r && typeof r.mute === 'boolean') setMute(r.mute); });
  }, [mute]);
  return { reading, mute, toggleMute };
}

export function tunerState(reading) {
  if (!reading || !reading.signal) return 'idle';
  return Math.abs(reading.cents) <= 5 ? 'in' : 'out';
}

export function centsText(reading) {
  if (!reading || !reading.signal) return '– ct';
  const c = Number(reading.cents) || 0;
  return `${c > 0 ? '+' : c < 0 ? '-' : ''}${Math.abs(c).toFixed(1)} ct`;
}

const kCx = 180; const kCy = 330; const kR = 280;
const pt = (deg, r = kR) => [kCx + r * Math.sin((deg * Math.PI) / 180), kCy - r * Math.cos((deg * Math.PI) / 180)];

export function TunerDialog({ opened, onClose }) {
  useShellDialog(opened);
  const { reading, mute, toggleMute } = useTunerBridge(opened);
  const state = tunerState(reading);
  const cents = reading && reading.signal ? Math.max(-50, Math.min(50, Number(reading.cents) || 0)) : 0;
  const [ax, ay] = pt(-30); const [bx, by] = pt(30);
  const [dx, dy] = pt((cents / 50) * 30);
  return (
    <Modal opened={opened} onClose={onClose} centered title="Tuner" classNames={{ content: 'qf-dialog qf-tuner' }} closeButtonProps={{ 'aria-label': 'Close tuner' }}>
      <div className={`qf-tuner-body qf-tuner-${state} ${reading && reading.holding ? 'qf-holding' : ''}`}>
        <svg viewBox="0 0 360 110" width="360" height="110">
          <path d={`M ${ax} ${ay} A ${kR} ${kR} 0 0 1 ${bx} ${by}`} className="qf-tuner-arc" />
          <line x1={kCx} y1={kCy - kR - 8} x2={kCx} y2={kCy - kR + 8} className="qf-tuner-target" />
          <text x={ax} y={ay + 22} textAnchor="middle">-50</text>
          <text x={kCx} y={kCy - kR + 26} textAnchor="middle">0</text>
          <text x={bx} y={by + 22} textAnchor="middle">+50</text>
          {reading && reading.signal && <circle cx={dx} cy={dy} r="7" className="qf-tuner-dot" />}
        </svg>
        <div className="qf-tuner-readout">
          <span className="qf-tuner-note">{reading && reading.signal ? <>{reading.note}<sub>{reading.octave}</sub></> : '–'}</span>
          <span className="qf-tuner-cents">{centsText(reading)}</span>
        </div>
        <Tooltip label={mute ? 'Output muted while tuning - click to hear it' : 'Mute the output while tuning'} withinPortal>
          <Button variant={mute ? 'filled' : 'default'} size="xs" onClick={toggleMute}>{mute ? 'Muted' : 'Mute'}</Button>
        </Tooltip>
      </div>
    </Modal>
  );
}
