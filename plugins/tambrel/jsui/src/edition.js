// One page source, two editions: the free build defines __TAMBREL_FREE__.
/* global __TAMBREL_FREE__ */
export const FREE = typeof __TAMBREL_FREE__ !== 'undefined' && __TAMBREL_FREE__;
export const PRODUCT = FREE ? 'Quillmere Tambrel Free' : 'Quillmere Tambrel';
