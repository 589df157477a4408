// A keyboard of a few octaves: a key plays and picks a note; dots mark keys other lanes or
// rows play.
import { keyboardKeys } from '../logic/seqMath.js';

// Without onOctave the octave buttons are left out; keyLook(note) may add a class and style.
export function NoteKeyboard({ firstOctave, onOctave, octaves = 3, selected, dots = () => [], title = () => '', onKey, keyLook, className = '' }) {
  const keys = keyboardKeys(firstOctave, octaves);
  const whites = keys.filter((k) => !k.black);
  const width = 100 / Math.max(1, whites.length);
  let white = -1;
  return (
    <div className={`qf-keyboard-box ${className}`}>
      {onOctave && (
        <div className="qf-keyboard-octaves">
          <button type="button" className="qf-icon-button" aria-label="An octave down" disabled={firstOctave <= 0} onClick={() => onOctave(firstOctave - 1)}>‹</button>
          <button type="button" className="qf-icon-button" aria-label="An octave up" disabled={firstOctave >= 8} onClick={() => onOctave(firstOctave + 1)}>›</button>
        </div>
      )}
      <div className="qf-keyboard" role="group" aria-label="Keyboard">
        {keys.map((k) => {
          if (!k.black) white += 1;
          const left = k.black ? (white + 1) * width - width * 0.3 : white * width;
          const look = keyLook ? keyLook(k.note) : {};
          const style = { left: `${left}%`, width: `${k.black ? width * 0.6 : width}%`, ...(look.style || {}) };
          const pressed = look.pressed !== undefined ? look.pressed : k.note === selected;
          return (
            <button key={k.note} type="button" data-note={k.note} className={`qf-key ${k.black ? 'qf-key-black' : 'qf-key-white'} ${k.note === selected ? 'qf-key-on' : ''} ${look.className || ''}`}
              style={style} title={title(k.note)} aria-label={title(k.note)} aria-pressed={pressed} onClick={() => onKey(k.note)}>
              <span className="qf-key-dots">{dots(k.note).map((c, i) => <span key={i} className="qf-key-dot" style={{ background: c }} />)}</span>
              {!k.black && <span className="qf-key-label">{k.label}</span>}
            </button>
          );
        })}
      </div>
    </div>
  );
}
