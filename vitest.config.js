import path from 'node:path';
import { defineConfig } from 'vitest/config';
import { juceScriptDir } from './shared/face/vite.config.shared.js';

export default defineConfig({
  esbuild: { jsx: 'automatic' },
  resolve: { alias: { 'juce-framework-frontend': path.join(juceScriptDir(), 'index.js') } },
  test: {
    include: ['shared/face/test/**/*.test.{js,jsx}', 'plugins/*/jsui/test/**/*.test.{js,jsx}'],
    environment: 'jsdom',
    setupFiles: ['shared/face/test/setup.js'],
    server: { deps: { inline: [/@mantine/] } },
    // The first import of the whole face kit is transformed on the spot: on a busy machine it
    // takes longer than the default 10 s.
    hookTimeout: 60000,
  },
});
