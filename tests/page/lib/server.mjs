// Serves dist/ on loopback the way the host serves its built-in bundle: one table of "/"-rooted keys,
// the same candidate order for a path, and the root page for every path that is not in the table.
import http from 'node:http';
import { readdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const DIST = fileURLToPath(new URL('../../../dist/', import.meta.url));

const TYPES = {
  bin: 'application/octet-stream', css: 'text/css', less: 'text/css', sass: 'text/css', styl: 'text/css',
  csv: 'text/csv', html: 'text/html', ico: 'image/vnd.microsoft.icon', js: 'text/javascript',
  mjs: 'text/javascript', json: 'application/json', jsonld: 'application/ld+json', mp4: 'video/mp4',
  rtf: 'application/rtf', svg: 'image/svg+xml', txt: 'text/plain'
};

async function listKeys(dir, prefix = '') {
  const keys = new Map();
  for (const e of await readdir(dir, { withFileTypes: true })) {
    const full = path.join(dir, e.name);
    const key = prefix + '/' + e.name;
    if (e.isDirectory()) for (const [k, v] of await listKeys(full, key)) keys.set(k, v);
    else keys.set(key, full);
  }
  return keys;
}

function toKey(p) {
  return '/' + p.split(/[/\\]/).filter(Boolean).join('/');
}

function decode(p) {
  try { return decodeURIComponent(p); } catch { return Buffer.from(unescape(p), 'latin1').toString('utf8'); }
}

function contentType(bytes, p) {
  if (!p.endsWith('.svg')) {
    if (bytes.subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]))) return 'image/png';
    if (bytes.subarray(0, 4).toString('latin1') === 'wOFF') return 'application/font-woff';
    const head = bytes.subarray(0, 64).toString('utf8').trimStart().toLowerCase();
    if (head.startsWith('<!doctype html') || head.startsWith('<html')) return 'text/html';
  }
  const dot = p.lastIndexOf('.');
  return (dot >= 0 && TYPES[p.slice(dot + 1)]) || 'text/html';
}

/** Starts the server on 127.0.0.1 at a free port; resolves to { origin, url(path), requests, close() }. */
export async function startServer({ root = DIST } = {}) {
  const keys = await listKeys(root);
  const requests = [];
  const server = http.createServer(async (req, res) => {
    requests.push(req.url);
    let p = req.url.split(/[?#]/)[0];
    if (p.endsWith('/')) p = p.slice(0, -1);
    p = decode(p);
    p = p === '' ? 'index.html' : p.replace(/^\//, '');
    const origin = 'http://' + req.headers.host;
    for (const cand of [p, p + '.html', p + '/index.html', 'index.html']) {
      const file = keys.get(toKey(cand));
      if (!file) continue;
      const bytes = await readFile(file);
      res.writeHead(200, { 'Content-Type': contentType(bytes, p), 'Access-Control-Allow-Origin': origin });
      res.end(req.method === 'HEAD' ? undefined : bytes);
      return;
    }
    res.writeHead(500, { 'Content-Type': 'text/plain', 'Access-Control-Allow-Origin': origin });
    res.end('asset not found: ' + p);
  });
  await new Promise(ok => server.listen(0, '127.0.0.1', ok));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    requests,
    url: (p = '/') => origin + p,
    close: () => new Promise(ok => { server.closeAllConnections?.(); server.close(() => ok()); })
  };
}
