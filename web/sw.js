// The page's service worker: it keeps the page's files (the list below is
// filled in when the page is built), so that a page served over http(s)
// opens and works without the network. A file comes from the cache at
// once and is fetched afresh meanwhile, so that a page published anew is
// taken up at the next visit.
'use strict';

const CACHE = 'vexa-1';
const FILES = [@BEAT_WEB_FILES@];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((n) => n.startsWith('vexa-') && n !== CACHE).map((n) => caches.delete(n))))
    .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (event) => {
  if (event.request.method !== 'GET' || !event.request.url.startsWith(self.registration.scope)) return;
  event.respondWith(caches.open(CACHE).then(async (cache) => {
    const hit = await cache.match(event.request, { ignoreSearch: true });
    const fresh = fetch(event.request).then((response) => {
      if (response.ok) cache.put(event.request, response.clone());
      return response;
    });
    if (!hit) return fresh;
    event.waitUntil(fresh.catch(() => { /* offline: the cached copy serves */ }));
    return hit;
  }));
});
