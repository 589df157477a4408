import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import { singlePageConfig } from '@quillmere/face/vite';
import { tambrelPictures } from './pictures/render.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

// The free edition's page: the build's __TAMBREL_FREE__ constant (CMake's DEFINES), or
// TAMBREL_FREE=1 for a build by hand into dist-free.
const byHand = process.env.TAMBREL_FREE === '1';
const config = singlePageConfig({ root: here, outDir: process.env.QUILLMERE_FACE_OUT || path.join(here, byHand ? 'dist-free' : 'dist') });
const define = { ...(config.define || {}), ...(byHand ? { __TAMBREL_FREE__: 'true' } : {}) };
const free = define.__TAMBREL_FREE__ === 'true';

export default defineConfig({
  ...config,
  define,
  plugins: [
    ...config.plugins,
    tambrelPictures(),
    { name: 'tambrel-title', transformIndexHtml: (html) => (free ? html.replace('<title>Quillmere Tambrel</title>', '<title>Quillmere Tambrel Free</title>') : html) },
  ],
});
