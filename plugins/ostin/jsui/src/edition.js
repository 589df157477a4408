// Which edition this build is: the free one leaves out export, mutation, patterns, history,
// drum follow and the Theme tab.
export const kFree = typeof __OSTIN_FREE__ !== 'undefined' && __OSTIN_FREE__;
export const kProduct = kFree ? 'Quillmere Ostin Free' : 'Quillmere Ostin';
export const kSlug = kFree ? 'ostin-free' : 'ostin';
