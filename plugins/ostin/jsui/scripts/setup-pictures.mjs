// The two setup pictures of the Live notice and the how-to (full and free edition), drawn as
// plain schematics: two MIDI tracks and the routing from the sequencer's track to the synth's.
// The page build emits them as assets (see vite.config.js); run by hand, this writes them into
// the folder given.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const kPictures = [
  { file: 'assets/ostin-setup-live.svg', product: 'Quillmere Ostin' },
  { file: 'assets/ostin-setup-live-free.svg', product: 'Quillmere Ostin Free' },
];

const esc = (s) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;');

export function setupPicture(product) {
  const w = 520, h = 250;
  const track = (x, title, device, rows) => `
  <g transform="translate(${x} 20)">
    <rect width="210" height="210" rx="8" fill="#1d2528" stroke="#2d383d"/>
    <rect width="210" height="30" rx="8" fill="#232c30"/>
    <text x="12" y="20" font-size="13" font-weight="700" fill="#e2ecef">${esc(title)}</text>
    <rect x="12" y="44" width="186" height="34" rx="5" fill="#161c1f" stroke="#8fb8c4"/>
    <text x="22" y="66" font-size="12" fill="#8fb8c4">${esc(device)}</text>
    ${rows.map((r, i) => `
    <text x="12" y="${102 + i * 36}" font-size="10" fill="#8ea2a9">${esc(r.label)}</text>
    <rect x="12" y="${108 + i * 36}" width="186" height="20" rx="4" fill="#161c1f" stroke="${r.lit ? '#f2c14e' : '#2d383d'}"/>
    <text x="20" y="${122 + i * 36}" font-size="11" fill="${r.lit ? '#f2c14e' : '#e2ecef'}">${esc(r.value)}</text>`).join('')}
  </g>`;
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}" viewBox="0 0 ${w} ${h}" font-family="Urbanist, sans-serif">
  <rect width="${w}" height="${h}" fill="#0f1315"/>
  ${track(20, '1 MIDI', product, [{ label: 'MIDI From', value: 'All Ins' }, { label: 'Monitor', value: 'Auto' }])}
  ${track(290, '2 MIDI', 'Your synth', [
    { label: 'MIDI From', value: '1-MIDI', lit: true },
    { label: '', value: product, lit: true },
    { label: 'Monitor', value: 'In', lit: true },
  ])}
  <path d="M 230 81 C 260 81, 262 136, 300 136" fill="none" stroke="#f2c14e" stroke-width="2.5"/>
  <path d="M 292 130 L 302 136 L 292 142 Z" fill="#f2c14e"/>
  <text x="236" y="108" font-size="10" fill="#f2c14e">MIDI</text>
</svg>
`;
}

// The Vite plugin: both pictures go into the build's assets.
export function ostinPictures() {
  return {
    name: 'ostin-pictures',
    apply: 'build',
    generateBundle() {
      for (const p of kPictures) this.emitFile({ type: 'asset', fileName: p.file, source: setupPicture(p.product) });
    },
  };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const out = path.resolve(process.argv[2] || '.');
  for (const p of kPictures) {
    fs.mkdirSync(path.dirname(path.join(out, p.file)), { recursive: true });
    fs.writeFileSync(path.join(out, p.file), setupPicture(p.product));
  }
  console.log(`wrote ${kPictures.map((p) => p.file).join(', ')} under ${out}`);
}
