import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import { singlePageConfig } from '@quillmere/face/vite';
import { ostinPictures } from './scripts/setup-pictures.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

// One source, two editions: the free one is built with __OSTIN_FREE__ true (from the face
// build's defines, or `vite build --mode free` by hand), and its title follows.
export default defineConfig(({ mode }) => {
  const base = singlePageConfig({ root: here, outDir: process.env.QUILLMERE_FACE_OUT || path.join(here, mode === 'free' ? 'dist-free' : 'dist') });
  const define = { __OSTIN_FREE__: 'false', ...(base.define || {}), ...(mode === 'free' ? { __OSTIN_FREE__: 'true' } : {}) };
  const free = String(define.__OSTIN_FREE__) === 'true';
  const title = {
    name: 'ostin-title',
    transformIndexHtml: (html) => html.replace('%OSTIN_TITLE%', free ? 'Quillmere Ostin Free' : 'Quillmere Ostin'),
  };
  return { ...base, define, plugins: [title, ostinPictures(), ...base.plugins] };
});
