// A keyboard of a few octaves: a key plays and picks a note; dots mark keys other lanes or
// rows play.
import { keyboardKeys } from '../logic/seqMath.js';

export function NoteKeyboard({ firstOctave, onOctave, octaves = 3, selected, dots = () => [], title = () => '', onKey }) {
  const keys = keyboardKeys(firstOctave, octaves);
  const whites = keys.filter((k) => !k.black);
  const width = 100 / Math.max(1, whites.length);
  let white = -1;
  return (
    <div className="qf-keyboard-box">
      <div className="qf-keyboard-octaves">
        <button type="button" className="qf-icon-button" aria-label="An octave down" disabled={firstOctave <= 0} onClick={() => onOctave(firstOctave - 1)}>‹</button>
        <button type="button" className="qf-icon-button" aria-label="An octave up" disabled={firstOctave >= 8} onClick={() => onOctave(firstOctave + 1)}>›</button>
      </div>
      <div className="qf-keyboard" role="group" aria-label="Keyboard">
        {keys.map((k) => {
          if (!k.black) white += 1;
          const left = k.black ? (white + 1) * width - width * 0.3 : white * width;
          const style = { left: `${left}%`, width: `${k.black ? width * 0.6 : width}%` };
          return (
            <button key={k.note} type="button" data-note={k.note} className={`qf-key ${k.black ? 'qf-key-black' : 'qf-key-white'} ${k.note === selected ? 'qf-key-on' : ''}`}
              style={style} title={title(k.note)} aria-label={title(k.note)} aria-pressed={k.note === selected} onClick={() => onKey(k.note)}>
              <span className="qf-key-dots">{dots(k.note).map((c, i) => <span key={i} className="qf-key-dot" style={{ background: c }} />)}</span>
              {!k.black && <span className="qf-key-label">{k.label}</span>}
            </button>
          );
        })}
      </div>
    </div>
  );
}
