// The Live setup picture of this edition, drawn by scripts/setup-pictures.mjs; it travels
// inside the script bundle, so the page's archive keeps its one file list.
import full from './pictures/setup-live.svg?raw';
import free from './pictures/setup-live-free.svg?raw';
import { kFree } from './edition.js';

export const setupPicture = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(kFree ? free : full)}`;
