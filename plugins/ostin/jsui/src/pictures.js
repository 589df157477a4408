// The Live setup picture of this edition (drawn by scripts/setup-pictures.mjs at build time).
import { kFree } from './edition.js';

export const setupPicture = kFree ? './assets/ostin-setup-live-free.svg' : './assets/ostin-setup-live.svg';
