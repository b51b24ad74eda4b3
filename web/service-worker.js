// Keeps the page's files, so that after one visit the show plays without a
// network (and a phone can keep the page on its home screen). Online, every
// file comes from the network as it would without this worker, and the copy
// kept is brought up to date; offline, the copy kept is served.
'use strict';

const CACHE = 'qx';
// Everything the page loads: the page, its scripts and style, the show
// built for the browser, and what a home screen shows.
const FILES = ['./', 'index.html', 'qx-console.js', 'qx-audio-clock.js', 'qx-page.js', 'qx-page.css', 'qx.js', 'qx.wasm',
               'manifest.webmanifest', 'icon.svg', 'icon-180.png', 'icon-192.png', 'icon-512.png'];

self.addEventListener('install', event => {
  event.waitUntil(caches.open(CACHE).then(cache => cache.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', event => {
  event.waitUntil(self.clients.claim());
});

self.addEventListener('fetch', event => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin)
    return;
  event.respondWith((async () => {
    const cache = await caches.open(CACHE);
    try {
      const response = await fetch(request);
      if (response.ok)
        await cache.put(request, response.clone());
      return response;
    } catch (offline) {
      const kept = await cache.match(request, { ignoreSearch: true });
      if (kept)
        return kept;
      throw offline;
    }
  })());
});
