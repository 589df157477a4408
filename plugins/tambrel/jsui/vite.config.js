import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import { faceConfig } from '@quillmere/face/vite';

const here = path.dirname(fileURLToPath(import.meta.url));
const free = process.env.TAMBREL_FREE === '1';

const config = faceConfig({ root: here, outDir: process.env.QUILLMERE_FACE_OUT || path.join(here, free ? 'dist-free' : 'dist') });
export default defineConfig({ ...config, define: { ...(config.define || {}), ...(free ? { __TAMBREL_FREE__: 'true' } : {}) } });
