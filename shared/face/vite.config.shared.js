// The Vite set-up every product page shares: one script, one stylesheet, the fonts,
// fixed names so the archive list is known before the build, JUCE's bridge script
// taken from the installed JUCE modules.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const kitDir = path.dirname(fileURLToPath(import.meta.url));

export const juceScriptDir = () =>
  process.env.QUILLMERE_JUCE_JS_DIR ||
  path.join(process.env.QUILLMERE_JUCE_MODULES_DIR || '/usr/share/juce/modules', 'juce_gui_extra/native/javascript');

const listIn = (file) => fs.readFileSync(file, 'utf8').split('\n').map((l) => l.trim()).filter(Boolean);

// The kit's files, and those a page adds in its own archive-extra.txt (pictures).
export function archiveFiles(root) {
  const extra = root ? path.join(root, 'archive-extra.txt') : '';
  return [...listIn(path.join(kitDir, 'archive-files.txt')), ...(extra && fs.existsSync(extra) ? listIn(extra) : [])];
}

// The archive takes exactly these files: fail the build when the output differs.
function checkArchive(root) {
  let outDir = '';
  return {
    name: 'quillmere-face-archive',
    configResolved(config) { outDir = config.build.outDir; },
    closeBundle() {
      const walk = (dir) => fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
        const p = path.join(dir, e.name);
        return e.isDirectory() ? walk(p) : [path.relative(outDir, p).split(path.sep).join('/')];
      });
      const got = walk(outDir).sort();
      const want = archiveFiles(root).slice().sort();
      if (JSON.stringify(got) !== JSON.stringify(want))
        throw new Error(`face output differs from archive-files.txt:\n got ${got.join(', ')}\nwant ${want.join(', ')}`);
    },
  };
}

// A product page: its index.html only names the title; the kit's shell page, with the
// bridge stand-in, takes its place.
function singlePageShell() {
  const shell = fs.readFileSync(path.join(kitDir, 'page/index.html'), 'utf8');
  return {
    name: 'quillmere-single-page',
    transformIndexHtml: {
      order: 'pre',
      handler(html) {
        const title = (html.match(/<title>([^<]*)<\/title>/) || [])[1];
        if (!title) throw new Error('the page\'s index.html names no <title>');
        return shell.replace('%TITLE%', title.trim());
      },
    },
  };
}

export function singlePageConfig(options) {
  const config = faceConfig(options);
  return { ...config, plugins: [singlePageShell(), ...config.plugins] };
}

// Build-time constants of one page build ({ NAME: "js literal" } as JSON), so one source
// builds an edition's page too.
export function faceDefines() {
  const text = process.env.QUILLMERE_FACE_DEFINES;
  return text ? JSON.parse(text) : {};
}

export function faceConfig({ root, outDir, port = 5173 } = {}) {
  const jsDir = juceScriptDir();
  return {
    root,
    base: './',
    define: faceDefines(),
    publicDir: false,
    esbuild: { jsx: 'automatic' },
    resolve: { alias: { 'juce-framework-frontend': path.join(jsDir, 'index.js') } },
    server: { port, strictPort: true, host: '127.0.0.1', fs: { allow: [root, kitDir, path.resolve(kitDir, '../..'), jsDir] } },
    build: {
      outDir: outDir || path.join(root, 'dist'),
      emptyOutDir: true,
      assetsInlineLimit: 0,
      cssCodeSplit: false,
      modulePreload: { polyfill: false },
      reportCompressedSize: false,
      chunkSizeWarningLimit: 4096,
      rollupOptions: {
        // Mantine's "use client" markers and the bridge script's eval are expected.
        onwarn(warning, warn) {
          if (warning.code === 'MODULE_LEVEL_DIRECTIVE' || warning.code === 'EVAL') return;
          warn(warning);
        },
        output: {
          inlineDynamicImports: true,
          entryFileNames: 'assets/index.js',
          assetFileNames: (info) => {
            const name = (info.names && info.names[0]) || info.name || '';
            return name.endsWith('.css') ? 'assets/index.css' : 'assets/[name][extname]';
          },
        },
      },
    },
    plugins: [checkArchive(root)],
  };
}
