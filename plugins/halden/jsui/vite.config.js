import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import { singlePageConfig } from '@quillmere/face/vite';

const here = path.dirname(fileURLToPath(import.meta.url));

export default defineConfig(singlePageConfig({ root: here, outDir: process.env.QUILLMERE_FACE_OUT || path.join(here, 'dist') }));
