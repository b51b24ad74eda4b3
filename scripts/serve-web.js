#!/usr/bin/env node
// Serves the web page (build-web/) on this machine only, as a static web
// host would: the files as they are, each with its type (browsers compile
// WebAssembly as it arrives only when it comes as application/wasm),
// compressed for a browser that takes it (Brotli or gzip), with a cache
// lifetime of CACHE_SECONDS and a validator (ETag), so that a browser asks
// again after that and gets "not modified" for a file it has.
//
//   serve-web.js DIR [PORT]   serves DIR on 127.0.0.1:PORT (default 8000; 0: any free port)
//
// The browser tests and the bench start it from their own scripts with serve().
'use strict';

const crypto = require('crypto');
const fs = require('fs');
const http = require('http');
const path = require('path');
const zlib = require('zlib');

// As long as a common static host lets a browser keep a file before it asks
// again: the page's files keep their names from one build to the next.
const CACHE_SECONDS = 600;
// Files this small gain nothing by compression.
const SMALLEST_COMPRESSED = 256;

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
// The types that compress: all but the pictures already compressed.
const COMPRESSED_TYPES = new Set(['.html', '.js', '.css', '.wasm', '.map', '.webmanifest', '.svg']);

// A file's forms as served, by its modification time and size: as it is,
// and compressed each way, made once.
const forms = new Map();

function formsOf(file, data, stat) {
  const key = `${file} ${stat.mtimeMs} ${stat.size}`;
  let found = forms.get(file);
  if (!found || found.key !== key) {
    const compresses = COMPRESSED_TYPES.has(path.extname(file)) && data.length >= SMALLEST_COMPRESSED;
    found = {
      key,
      etag: `"${crypto.createHash('sha1').update(data).digest('base64url').slice(0, 20)}"`,
      identity: data,
      br: compresses ? zlib.brotliCompressSync(data, { params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 11 } }) : null,
      gzip: compresses ? zlib.gzipSync(data, { level: 9 }) : null,
    };
    forms.set(file, found);
  }
  return found;
}

// The encoding to send, of those the request accepts: Brotli, gzip or none.
function encodingFor(request, found) {
  const accepted = String(request.headers['accept-encoding'] || '').split(',')
    .map(part => part.trim().split(';'))
    .filter(([, quality]) => !quality || !/^q=0(\.0*)?$/.test(quality.trim()))
    .map(([name]) => name.trim().toLowerCase());
  if (found.br && accepted.includes('br'))
    return 'br';
  if (found.gzip && accepted.includes('gzip'))
    return 'gzip';
  return 'identity';
}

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
    fs.stat(file, (statError, stat) => fs.readFile(file, (error, data) => {
      if (statError || error || !stat.isFile()) {
        response.writeHead(404, { 'Content-Type': 'text/plain; charset=utf-8' }).end('Not found\n');
        return;
      }
      const found = formsOf(file, data, stat);
      const encoding = encodingFor(request, found);
      const body = found[encoding];
      const headers = {
        'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
        'Cache-Control': `public, max-age=${CACHE_SECONDS}`,
        'ETag': found.etag,
        'Last-Modified': stat.mtime.toUTCString(),
        'Vary': 'Accept-Encoding',
      };
      const tags = String(request.headers['if-none-match'] || '').split(',').map(tag => tag.trim());
      if (tags.includes(found.etag) || tags.includes('*')) {
        response.writeHead(304, headers).end();
        return;
      }
      if (encoding !== 'identity')
        headers['Content-Encoding'] = encoding;
      headers['Content-Length'] = body.length;
      response.writeHead(200, headers);
      response.end(request.method === 'HEAD' ? undefined : body);
    }));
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
