import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import { faceConfig } from '@quillmere/face/vite';
import { tambrelPictures } from './pictures/render.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
// The free edition's page: TAMBREL_FREE=1 for a hand build (the CMake build passes its define).
const free = process.env.TAMBREL_FREE === '1';

const config = faceConfig({ root: here, outDir: process.env.QUILLMERE_FACE_OUT || path.join(here, free ? 'dist-free' : 'dist') });
export default defineConfig({
  ...config,
  define: { ...(config.define || {}), ...(free ? { __TAMBREL_FREE__: 'true' } : {}) },
  plugins: [
    ...config.plugins,
    tambrelPictures(),
    { name: 'tambrel-title', transformIndexHtml: (html) => (free ? html.replace('<title>Quillmere Tambrel</title>', '<title>Quillmere Tambrel Free</title>') : html) },
  ],
});
