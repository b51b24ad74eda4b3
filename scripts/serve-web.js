#!/usr/bin/env node
// Serves the web page (build-web/) on this machine only, as any static web
// host would: the files as they are, each with its type (browsers compile
// WebAssembly as it arrives only when it comes as application/wasm).
//
//   serve-web.js DIR [PORT]   serves DIR on 127.0.0.1:PORT (default 8000; 0: any free port)
//
// The browser tests and the bench start it from their own scripts with serve().
'use strict';

const fs = require('fs');
const http = require('http');
const path = require('path');

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.map': 'application/json',
  '.webmanifest': 'application/manifest+json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
};

// Starts serving `dir`; resolves to the server once it listens on 127.0.0.1.
function serve(dir, port) {
  const root = path.resolve(dir);
  const server = http.createServer((request, response) => {
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      response.writeHead(405, { Allow: 'GET, HEAD' }).end();
      return;
    }
    let name;
    try {
      name = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    } catch (error) {
      response.writeHead(400).end();
      return;
    }
    if (name.endsWith('/'))
      name += 'index.html';
    const file = path.join(root, path.normalize(name));
    // Nothing outside the folder.
    if (!file.startsWith(root + path.sep)) {
      response.writeHead(404).end();
      return;
    }
    fs.readFile(file, (error, data) => {
      if (error) {
        response.writeHead(404, { 'Content-Type': 'text/plain; charset=utf-8' }).end('Not found\n');
        return;
      }
      response.writeHead(200, {
        'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
        'Content-Length': data.length,
        'Cache-Control': 'no-cache',
      });
      response.end(request.method === 'HEAD' ? undefined : data);
    });
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve(server));
  });
}

module.exports = { serve };

if (require.main === module) {
  const [dir, port = '8000'] = process.argv.slice(2);
  if (!dir || !/^\d+$/.test(port)) {
    console.error('usage: serve-web.js DIR [PORT]');
    process.exit(2);
  }
  if (!fs.existsSync(path.join(dir, 'index.html'))) {
    console.error(`serve-web.js: no page in ${dir} (make web builds it)`);
    process.exit(1);
  }
  serve(dir, Number(port)).then(
    server => console.log(`Serving the qx page at http://127.0.0.1:${server.address().port}/ (Ctrl-C stops)`),
    error => {
      console.error(`serve-web.js: ${error.message}`);
      process.exit(1);
    });
}
