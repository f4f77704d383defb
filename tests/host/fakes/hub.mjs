// A stand-in for the maker's hub on loopback, with throw-away certificates made at start.
// Usage: node hub.mjs <hub host name>. Prints one JSON line: the https and http ports, the port
// of a server whose certificate no test trusts, of one that accepts connections and never speaks,
// and the CA file that the tests trust.
// Ends when its standard input closes.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { patternByte } from './pattern.mjs';

const host = process.argv[2];
const OTHER_HOST = 'other.hub.test';
const dir = mkdtempSync(path.join(tmpdir(), 'velmor-hub-'));
const f = (name) => path.join(dir, name);

function openssl(...args) {
  const r = spawnSync('openssl', args, { encoding: 'utf8' });
  if (r.status !== 0) throw new Error('openssl ' + args.join(' ') + ':\n' + r.stderr);
}
const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
openssl('req', '-x509', ...ec, '-keyout', f('ca.key'), '-out', f('ca.pem'), '-days', '2', '-subj', '/CN=velmor test CA');
openssl('req', ...ec, '-keyout', f('hub.key'), '-out', f('hub.csr'), '-subj', '/CN=' + host);
writeFileSync(f('hub.ext'), `subjectAltName=DNS:${host},DNS:${OTHER_HOST}\n`);
openssl('x509', '-req', '-in', f('hub.csr'), '-CA', f('ca.pem'), '-CAkey', f('ca.key'), '-CAcreateserial',
  '-out', f('hub.pem'), '-days', '2', '-extfile', f('hub.ext'));
openssl('req', '-x509', ...ec, '-keyout', f('self.key'), '-out', f('self.pem'), '-days', '2', '-subj', '/CN=' + host,
  '-addext', 'subjectAltName=DNS:' + host);

const MiB = 1024 * 1024;
const GZIP_TEXT = 'gzip-coded content '.repeat(100);
const gzipped = zlib.gzipSync(GZIP_TEXT);
const gzippedBig = zlib.gzipSync(Buffer.alloc(70 * MiB, 'g'));

const deflated = zlib.deflateSync(GZIP_TEXT);
const chunk = (b) => Buffer.concat([Buffer.from(b.length.toString(16) + '\r\n'), b, Buffer.from('\r\n')]);
const chunked = (b) => Buffer.concat([chunk(b.subarray(0, 7)), chunk(b.subarray(7)), Buffer.from('0\r\n\r\n')]);
const head = (fields) => Buffer.from('HTTP/1.1 200 OK\r\n' + fields.map((f) => f + '\r\n').join('') + '\r\n', 'latin1');
// A deflate block that holds nothing and is not the last: five bytes that decode to none.
const EMPTY_BLOCKS = Buffer.from([0, 0, 0, 0xff, 0xff]).toString('latin1').repeat(64 * 1024);
const GZIP_HEADER = Buffer.from([0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3]);
let blocksBehindGzip = null;  // made when first asked for: 85 MB of empty blocks, gzip-coded

// Transfer codings other than chunked, as a hub might apply them: /coded/<name>, written as they
// are and followed by a close.
const CODED = {
  'gzip-chunked': () => Buffer.concat([head(['Transfer-Encoding: gzip, chunked', 'x-kept: yes']), chunked(gzipped)]),
  'gzip-to-close': () => Buffer.concat([head(['Transfer-Encoding: gzip']), gzipped]),
  'deflate-to-close': () => Buffer.concat([head(['Transfer-Encoding: deflate']), deflated]),
  'deflate-gzip-chunked': () => Buffer.concat([head(['Transfer-Encoding: Deflate', 'Transfer-Encoding:  GZIP ; q=1, , chunked']),
    chunked(zlib.gzipSync(deflated))]),
  'content-and-transfer-gzip': () => Buffer.concat([head(['Content-Encoding: gzip', 'Transfer-Encoding: gzip, chunked']),
    chunked(zlib.gzipSync(gzipped))]),
  'unknown': () => Buffer.concat([head(['Transfer-Encoding: br, chunked']), chunked(gzipped)]),
  'chunked-first': () => Buffer.concat([head(['Transfer-Encoding: chunked, gzip']), zlib.gzipSync(chunked(Buffer.from('ok')))]),
  'gzip-damaged': () => Buffer.concat([head(['Transfer-Encoding: gzip, chunked']), chunked(Buffer.from('no gzip at all'))]),
  'gzip-cut': () => Buffer.concat([head(['Transfer-Encoding: gzip']), gzipped.subarray(0, gzipped.length - 4)]),
  'gzip-then-more': () => Buffer.concat([head(['Transfer-Encoding: gzip, chunked']), chunked(Buffer.concat([gzipped, Buffer.from('more')]))]),
  'content-gzip-then-more': () => Buffer.concat([head(['Content-Encoding: gzip', `Content-Length: ${gzipped.length + 4}`]),
    gzipped, Buffer.from('more')]),
  'empty-blocks-behind-transfer-gzip': () => {
    blocksBehindGzip ??= zlib.gzipSync(Buffer.concat([GZIP_HEADER, Buffer.from(EMPTY_BLOCKS.repeat(260), 'latin1')]));
    return Buffer.concat([head(['Content-Encoding: gzip', 'Transfer-Encoding: gzip']), blocksBehindGzip]);
  },
};

// Answers that never end: the head, then the same bytes again and again while the client reads.
const ENDLESS = {
  'chunk-extension': [head(['Transfer-Encoding: chunked']) + '1;x=', 'a'.repeat(64 * 1024)],
  'trailer-lines': [head(['Transfer-Encoding: chunked']) + '2\r\nok\r\n0\r\n', 'x-t: t\r\n'.repeat(8 * 1024)],
  'empty-gzip-blocks': [head(['Content-Encoding: gzip']) + GZIP_HEADER.toString('latin1'), EMPTY_BLOCKS],
  'after-gzip': [head(['Content-Encoding: gzip']) + gzipped.toString('latin1'), '\0'.repeat(64 * 1024)],
};
function endless(socket, [start, again]) {
  const piece = Buffer.from(again, 'latin1');
  let open = true;
  socket.on('error', () => {});
  socket.on('close', () => { open = false; });
  const more = () => {
    while (open && !socket.destroyed) if (!socket.write(piece)) return socket.once('drain', more);
  };
  socket.write(Buffer.from(start, 'latin1'));
  more();
}

// Hand-made answers of a hostile hub, written as they are and followed by a close: /raw/<name>.
const RAW = {
  // a field that starts like a status line, after the location of a redirect
  // a redirect whose content has a transfer coding no client undoes
  'redirect-coded': 'HTTP/1.1 302 Found\r\nLocation: /echo\r\nTransfer-Encoding: br, chunked\r\n\r\n2\r\nxx\r\n0\r\n\r\n',
  // a location with a blank and a letter beyond ASCII, in UTF-8
  'location-utf8': 'HTTP/1.1 302 Found\r\nLocation: /echo/a b\u00e4?q=\u00e4\r\nContent-Length: 0\r\n\r\n',
  'http-line': 'HTTP/1.1 302 Found\r\nLocation: /echo\r\nHTTP/x: y\r\nContent-Length: 0\r\n\r\n',
  'two-lengths': 'HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 5\r\n\r\nokabc',
  'same-lengths': 'HTTP/1.1 200 OK\r\nContent-Length: 2\r\ncontent-length: 2\r\n\r\nok',
  'status-glued': 'HTTP/1.1 200OK\r\nContent-Length: 2\r\n\r\nok',
  'status-http2': 'HTTP/2 200\r\nContent-Length: 2\r\n\r\nok',
  'status-lower': 'http/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok',
  'continue-close': 'HTTP/1.1 100 Continue\r\n\r\n',
  'continue-ok': 'HTTP/1.1 100 Continue\r\nx-interim: 1\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok',
  'trailer': 'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\nx-trailer: t\r\n\r\n',
  'nothing': '',
  // framing as the reader takes it, and where it gives up
  'lf-only': 'HTTP/1.1 200 OK\nContent-Length: 2\nx-bare: lf\n\nok',
  'chunked-lf': 'HTTP/1.1 200 OK\nTransfer-Encoding: chunked\n\n2;x=y\nok\nA\n0123456789\n0\n\n',
  'length-short': 'HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokEXTRA',
  'length-long': 'HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nok',
  'length-invalid': 'HTTP/1.1 200 OK\r\nContent-Length: abc\r\n\r\nok',
  'until-close': 'HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nContent-Length: 2\r\n\r\nall of it',
  'close-mid-chunk': 'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab',
  'chunk-bad-size': 'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nok\r\n0\r\n\r\n',
  'chunk-size-17-digits': 'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n00000000000000002\r\nok\r\n0\r\n\r\n',
  'chunk-size-overflow': 'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffff\r\nok\r\n0\r\n\r\n',
  'chunk-no-crlf': 'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nokX3\r\nabc\r\n0\r\n\r\n',
  'head-too-large': 'HTTP/1.1 200 OK\r\n' + Array.from({ length: 6 }, (_, i) => `x-${i}: ${'h'.repeat(60000)}\r\n`).join('') +
    'Content-Length: 2\r\n\r\nok',
  'interim-flood': 'HTTP/1.1 100 Continue\r\n\r\n'.repeat(13000) + 'HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok',
};

// Writes a 70 MiB content in pieces as the socket takes them.
function sendBig(res, size, fill) {
  const piece = Buffer.alloc(MiB, fill);
  let left = size;
  const more = () => {
    while (left > 0) {
      const n = Math.min(left, piece.length);
      left -= n;
      if (!res.write(n === piece.length ? piece : piece.subarray(0, n))) return res.once('drain', more);
    }
    res.end();
  };
  more();
}

// What each paced answer (/paced/<tag>) has written so far, and when its connection closed.
const paced = new Map();

// The routes by path; the query carries their settings.
function route(req, res, body) {
  const u = new URL(req.url, 'https://' + host);
  const q = u.searchParams;
  const raw = (text) => { res.socket.end(text); };
  // Under /api/ the same routes answer as at the root, so pages reach them through the add-on.
  const parts = u.pathname.split('/');
  if (parts[1] === 'api' && parts.length > 2 && parts[2] !== '') parts.splice(1, 1);
  const [, name, arg] = parts;
  switch (name) {
    case '':
    case 'echo':
    case 'api':  // what pages fetch under /api/ through the desktop add-on
      res.setHeader('content-type', 'application/json');
      return res.end(JSON.stringify({
        method: req.method, url: req.url, host: req.headers.host, headers: req.rawHeaders, body,
        tls: Boolean(req.socket.encrypted),
      }));
    case 'status': {
      const status = Number(arg);
      if (q.has('header')) res.setHeader('x-note', q.get('header'));
      res.writeHead(status);
      return res.end(q.get('body') ?? '');
    }
    case 'raw':
      return raw(RAW[arg]);
    case 'coded':
      return raw(CODED[arg]());
    case 'endless':
      return endless(res.socket, ENDLESS[arg]);
    case 'raw-status':  // a status node would not write: 2 digits, or 204 with a content
      return raw(`HTTP/1.1 ${arg} Odd\r\ncontent-length: 4\r\nconnection: close\r\n\r\nodd!`);
    case 'chain': {  // /chain/<n>: n redirects, then the status of ?end= (default 200)
      const n = Number(arg);
      if (n > 0) {
        res.writeHead(Number(q.get('code') ?? 302), { location: `/chain/${n - 1}${u.search}` });
        return res.end();
      }
      res.writeHead(Number(q.get('end') ?? 200));
      return res.end(Number(q.get('end') ?? 200) === 304 ? undefined : 'end of chain');
    }
    case 'redirect': {  // /redirect/<status>?to=<location, raw>
      const headers = q.has('to') ? { location: q.get('to') } : {};
      res.writeHead(Number(arg), headers);
      return res.end('moved');
    }
    case 'gzip':
      res.writeHead(200, { 'content-encoding': q.get('coding') ?? 'gzip', 'content-length': gzipped.length, 'x-kept': 'yes' });
      return res.end(gzipped);
    case 'gzip-big':
      res.writeHead(200, { 'content-encoding': 'gzip' });
      return res.end(gzippedBig);
    case 'gzip-bad':
      res.writeHead(200, { 'content-encoding': 'gzip' });
      return res.end(Buffer.concat([gzipped.subarray(0, 10), Buffer.from('this is no deflate data at all')]));
    case 'big': {  // ?mib=<size>, default 70; ?note=<x-note header>
      const size = Number(q.get('mib') ?? 70) * MiB;
      if (q.has('note')) res.setHeader('x-note', q.get('note'));
      res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': size });
      return sendBig(res, size, 'b');
    }
    case 'pattern': {  // ?n=<size>: byte i is patternByte(i), so that no two MiB of it are alike;
      // ?ms=<time>: sent in 64 pieces spread over that time
      const n = Number(q.get('n'));
      const body = Buffer.alloc(n);
      for (let i = 0; i < n; i++) body[i] = patternByte(i);
      res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': n });
      if (!q.has('ms')) return res.end(body);
      const step = Math.ceil(n / 64), pause = Number(q.get('ms')) / 64;
      let at = 0;
      const more = () => {
        if (res.destroyed) return;
        res.write(body.subarray(at, at + step));
        at += step;
        if (at < n) setTimeout(more, pause); else res.end();
      };
      return more();
    }
    case 'paced': {  // /paced/<tag>?n=<size>&ms=<time>: the pattern route's bytes in 64 pieces spread
      // over that time, up to the connection's close; /paced-record/<tag> tells how far it came
      const n = Number(q.get('n')), step = Math.ceil(n / 64), pause = Number(q.get('ms')) / 64;
      const record = { size: n, written: 0, closedAt: null };
      paced.set(arg, record);
      res.socket.on('close', () => { record.closedAt = Date.now(); });
      res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': n });
      const more = () => {
        if (res.destroyed || record.closedAt !== null) return;
        const piece = Buffer.alloc(Math.min(step, n - record.written));
        for (let i = 0; i < piece.length; i++) piece[i] = patternByte(record.written + i);
        res.write(piece);
        record.written += piece.length;
        if (record.written < n) setTimeout(more, pause); else res.end();
      };
      return more();
    }
    case 'paced-record':
      res.setHeader('content-type', 'application/json');
      return res.end(JSON.stringify(paced.get(arg) ?? null));
    case 'bytes': {  // ?n=<size>
      const n = Number(q.get('n'));
      res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': n });
      return res.end(Buffer.alloc(n, 'k'));
    }
    case 'fields': {  // /fields/<n>: n header fields in all
      const lines = ['HTTP/1.1 200 OK', 'connection: close', 'content-length: 2'];
      for (let i = lines.length - 1; i < Number(arg); i++) lines.push(`x-field-${i}: ${i}`);
      return raw(lines.join('\r\n') + '\r\n\r\nok');
    }
    case 'long-header':
      return raw(`HTTP/1.1 200 OK\r\nx-long: ${'l'.repeat(Number(q.get('n') ?? 102_400))}\r\ncontent-length: 2\r\nconnection: close\r\n\r\nok`);
    case 'odd-headers':
      return raw('HTTP/1.1 200 OK\r\n' +
        'x-dup: first\r\nX-Dup: second\r\n' +
        'x-utf8: caf\u00c3\u00a9\r\nx-late: caf\u00c3\u00a9\r\nx-late: plain\r\n' +
        'x-trim: \t padded \t\r\nx-quote: say "hi" \\ there\r\nx-empty:\r\n' +
        'content-length: 2\r\nconnection: close\r\n\r\nok', 'latin1');
    case 'bad-header-line':
      return raw('HTTP/1.1 200 OK\r\nthis line has no colon\r\ncontent-length: 2\r\nconnection: close\r\n\r\nok');
    case 'broken-status':
      return raw('HTTP/1.1 OK fine\r\ncontent-length: 2\r\nconnection: close\r\n\r\nok');
    case 'not-http':
      return raw('hello, this is no HTTP\r\n\r\n');
    case 'close-mid-body': {  // ?n=<bytes sent> of ?length=<bytes announced>
      const n = Number(q.get('n') ?? 100);
      res.socket.write(`HTTP/1.1 200 OK\r\ncontent-length: ${q.get('length') ?? 1000}\r\n\r\n` + 'x'.repeat(n));
      return setTimeout(() => res.socket.destroy(), 100);
    }
    case 'bytewise': {  // a chunked answer with a trailer, one byte per write
      const bytes = Buffer.from('HTTP/1.1 200 OK\r\nx-slow: 1\r\nTransfer-Encoding: chunked\r\n\r\n' +
        '2\r\nok\r\n3;ext\r\nabc\r\n0\r\nx-trailer: t\r\n\r\n');
      let i = 0;
      const next = () => (i < bytes.length ? res.socket.write(bytes.subarray(i, ++i), () => setTimeout(next, 1)) : res.socket.end());
      return next();
    }
    case 'reset-mid-body':  // the head and part of the content, then a reset
      res.socket.write('HTTP/1.1 200 OK\r\ncontent-length: 1000\r\n\r\n' + 'x'.repeat(100));
      return setTimeout(() => (res.socket._parent ?? res.socket).resetAndDestroy(), 100);
    case 'close-in-head':
      res.socket.write('HTTP/1.1 200 OK\r\ncontent-le');
      return setTimeout(() => res.socket.destroy(), 100);
    case 'stall':  // the head and a little content, then nothing
      res.writeHead(200, { 'content-length': 1000 });
      res.write('started');
      return;
    case 'stall-head':
      return;
    case 'slow':  // ?ms=<delay>
      return setTimeout(() => { res.writeHead(200); res.end('slow ' + q.get('ms')); }, Number(q.get('ms') ?? 200));
    default:
      res.writeHead(404, { 'content-type': 'application/json' });
      return res.end('{"error":"no such function"}');
  }
}

// Every connection to any of the servers that is still open.
const sockets = new Set();
function track(socket) {
  sockets.add(socket);
  socket.on('close', () => sockets.delete(socket));
}

let served = 0;
function handler(req, res) {
  if (req.url === '/count') {  // how many requests came before this one
    res.setHeader('content-type', 'application/json');
    return res.end(JSON.stringify({ served: served++ }));
  }
  if (req.url === '/open') {  // how many connections are open beside the one asking
    res.setHeader('content-type', 'application/json');
    return res.end(JSON.stringify({ open: sockets.size - (sockets.has(req.socket._parent ?? req.socket) ? 1 : 0) }));
  }
  served++;
  // Refuses a content at once, before reading it, and ends its side.
  if (req.url.startsWith('/early-answer')) return req.socket.end('HTTP/1.1 413 Too Large\r\nContent-Length: 4\r\n\r\nnope');
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => route(req, res, chunks.length || 'content-length' in req.headers
    ? Buffer.concat(chunks).toString('utf8') : null));
}

const listen = (server) => new Promise((r) => server.listen(0, '127.0.0.1', () => r(server.address().port)));
// Request heads of any size are read: the client alone decides what it sends.
const big = { maxHeaderSize: 16 * MiB };
const tls = https.createServer({ ...big, key: readFileSync(f('hub.key')), cert: readFileSync(f('hub.pem')) }, handler);
const plain = http.createServer(big, handler);
const untrusted = https.createServer({ key: readFileSync(f('self.key')), cert: readFileSync(f('self.pem')) }, handler);
// Accepts connections and never says a word: a TLS handshake with it never ends.
const silent = net.createServer((socket) => socket.on('error', () => {}).resume());
for (const s of [tls, plain, untrusted]) {
  s.keepAliveTimeout = 0;
  s.on('clientError', (e, socket) => socket.destroy());
}
for (const s of [tls, plain, untrusted, silent]) s.on('connection', track);
const ports = { https: await listen(tls), http: await listen(plain), untrusted: await listen(untrusted),
  silent: await listen(silent) };
// A port nothing listens on: connections there are refused.
const closed = http.createServer();
ports.refused = await listen(closed);
await new Promise((r) => closed.close(r));
process.stdout.write(JSON.stringify({ ...ports, ca: f('ca.pem'), other: OTHER_HOST }) + '\n');

const stop = () => { rmSync(dir, { recursive: true, force: true }); process.exit(0); };
process.stdin.on('end', stop);
process.stdin.on('close', stop);
process.stdin.resume();
process.on('SIGTERM', stop);
