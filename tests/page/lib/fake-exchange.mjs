// A stand-in for the exchange's public REST and WebSocket market-data interfaces, on loopback only.
//
// Each of the four host names the page uses gets its own TLS listener on 127.0.0.1, so a test can
// take one host down while the other answers. The browser reaches them through the MAP rules in
// `map` (Chromium's --host-resolver-rules; the browser helper makes every other name unresolvable)
// and accepts the throwaway certificate through the flags in `browserArgs`.
//
// Every REST request and every socket event is recorded; faults are switched per host:
//   rest[i].fault  null | 'refuse' | 'notjson' | any HTTP status (400, 500, …)
//   rest[i].delay  milliseconds before the answer is sent
//   rest[i].hold   true: answers wait until the test releases them (see `held`)
//   ws[i].fault    null | 'refuse' | 'silent' (accepts, then neither replies nor sends events)
//                  | 'noupgrade' (takes the connection and the TLS handshake, never answers the upgrade)
//   ws[i].limit    null | n: as the exchange does, a connection that sends more than n messages
//                  within a second is closed; the pongs that answer its pings count as messages
//   ws[i].pings    false | true: with a limit, the host pings a connection when its second is full,
//                  as soon as the page's own messages within a second reach limit − 1, so that the
//                  pong is the last message allowed; one ping at a time, none while a pong still
//                  counts (the exchange pings seldom)
// A test can also answer REST requests itself (fx.answer) and freeze open sockets as a dead network
// would (fx.freeze).
import https from 'node:https';
import { once } from 'node:events';
import { WebSocketServer } from 'ws';
import { throwawayCert } from './throwaway-cert.mjs';

export const REST_HOSTS = ['api.binance.com', 'data-api.binance.vision'];
export const WS_HOSTS = ['stream.binance.com', 'data-stream.binance.vision'];

export const TF_MS = {
  '1m': 60e3, '5m': 300e3, '15m': 900e3, '1h': 3600e3, '4h': 14400e3, '1d': 86400e3, '1w': 604800e3,
};

// 24-hour figures the fake knows; any other pair is answered like the exchange answers an unlisted one.
const TICKERS = {
  BTCUSDT: [64000, 68000, 63500, 67250, 2.1e9],
  ETHUSDT: [3400, 3600, 3350, 3480, 9.5e8],
  SOLUSDT: [165, 176, 160, 172, 3.2e8],
  XRPUSDT: [0.57, 0.6, 0.56, 0.58, 1.1e8],
  BNBUSDT: [580, 600, 575, 590, 9e7],
  DOGEUSDT: [0.14, 0.15, 0.138, 0.142, 1.5e8],
  ADAUSDT: [0.44, 0.46, 0.43, 0.45, 4e7],
  LINKUSDT: [16.5, 17.2, 16.1, 16.8, 3e7],
  PEPEUSDT: [0.0000118, 0.0000125, 0.0000115, 0.0000121, 6e7],
  EURUSDT: [1.081, 1.089, 1.079, 1.085, 2e7],
};

const INVALID_SYMBOL = { code: -1121, msg: 'Invalid symbol.' };

const str = (x) => String(x);

// The exchange's 24-hour statistics object of one pair.
export function tickerAnswer(symbol, [open, high, low, last, quoteVolume]) {
  return {
    symbol, priceChange: str(last - open), priceChangePercent: str(((last - open) / open) * 100),
    weightedAvgPrice: str((high + low) / 2), prevClosePrice: str(open), lastPrice: str(last),
    lastQty: '0.1', bidPrice: str(last), bidQty: '1', askPrice: str(last), askQty: '1',
    openPrice: str(open), highPrice: str(high), lowPrice: str(low),
    volume: str(quoteVolume / last), quoteVolume: str(quoteVolume),
    openTime: Date.now() - 86400e3, closeTime: Date.now(), firstId: 1, lastId: 1000, count: 1000,
  };
}

// One kline row as the exchange sends it: open time, five decimal texts, then fields the page ignores.
export function klineRow({ t, o, h, l, c, v }, interval = '1h') {
  return [t, str(o), str(h), str(l), str(c), str(v), t + TF_MS[interval] - 1, str(v * c), 42, '0', '0', '0'];
}

// A plain deterministic series of n candles, the newest opening at the start of the current period.
export function makeCandles(n, interval = '1h', { start = 100, now = Date.now() } = {}) {
  const ms = TF_MS[interval];
  const t0 = Math.floor(now / ms) * ms - (n - 1) * ms;
  const out = [];
  let p = start;
  for (let i = 0; i < n; i++) {
    const c = +(p * (1 + Math.sin(i / 7) * 0.004)).toFixed(6);
    out.push({ t: t0 + i * ms, o: p, h: Math.max(p, c) * 1.002, l: Math.min(p, c) * 0.998, c, v: 10 + (i % 13) });
    p = c;
  }
  return out;
}

export function miniTickerEvent(pair, { o, h, l, c, q }) {
  return {
    e: '24hrMiniTicker', E: Date.now(), s: pair,
    c: str(c), o: str(o), h: str(h), l: str(l), v: str(q / c), q: str(q),
  };
}

// The event time is the exchange's clock: it never goes back, and it has reached the open time of
// every kline sent so far. A test that gives E itself (an exchange that lies or a message without
// one: E undefined) leaves that clock alone.
let exchangeClock = 0;
export function klineEvent(pair, interval, { t, o, h, l, c, v }, opts = {}) {
  const E = 'E' in opts ? opts.E : (exchangeClock = Math.max(exchangeClock, Date.now(), t));
  return {
    e: 'kline', E, s: pair,
    k: {
      t, T: t + TF_MS[interval] - 1, s: pair, i: interval, f: 1, L: 2,
      o: str(o), c: str(c), h: str(h), l: str(l), v: str(v), n: 2, x: false,
      q: str(v * c), V: '0', Q: '0', B: '0',
    },
  };
}

async function listen(server) {
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  return server.address().port;
}

// Keeps the raw TCP sockets of a listener so that a refusing host can cut them all.
function trackSockets(server, host) {
  const sockets = new Set();
  server.on('connection', (sock) => {
    if (host.fault === 'refuse') { sock.destroy(); return; }
    sockets.add(sock);
    sock.on('close', () => sockets.delete(sock));
  });
  return sockets;
}

function withFaultSwitch(host, sockets) {
  let fault = null;
  Object.defineProperty(host, 'fault', {
    get: () => fault,
    set: (v) => {
      fault = v;
      if (v === 'refuse') for (const s of sockets) s.destroy();
    },
    enumerable: true,
  });
}

export async function startFakeExchange() {
  const { key, cert } = throwawayCert();
  const requests = [];     // every REST request, in arrival order
  const held = [];         // answers waiting for release() while a host holds
  const conns = [];        // every socket connection ever accepted
  const wsLog = [];        // every socket event: open, in (from the page), out (to the page), ping, pong, close;
                           // with its time
  const klines = new Map(); // "BTCUSDT 1h" → list of candles set by the test
  const stalled = [];      // upgrades a 'noupgrade' host holds: { host, release() } (release answers it)
  const tickers = { ...TICKERS };

  const fx = {
    requests, held, conns, wsLog, tickers, klines, stalled,
    rest: [], ws: [],
    // answer(url) → undefined (the exchange answers), or [status, body]: body as JSON, a string raw.
    answer: null,

    // Candles the klines endpoint serves for a pair and interval (objects with t, o, h, l, c, v).
    setKlines(pair, interval, candles) { klines.set(`${pair} ${interval}`, candles); },

    // Conversations on open sockets.
    openConns() { return conns.filter((c) => c.socket.readyState === 1); },
    // Client messages received on connection c (parsed), or on every connection.
    received(c) { return wsLog.filter((m) => m.dir === 'in' && (!c || m.conn === c.id)).map((m) => m.data); },
    // Sends an event to every open socket subscribed to the stream.
    emit(stream, event) {
      for (const c of fx.openConns()) if (c.subs.has(stream)) fx.sendTo(c, event);
    },
    // Sends an object (as JSON) or a raw text to every open socket, subscribed or not.
    broadcast(msg) { for (const c of fx.openConns()) fx.sendTo(c, msg); },
    sendTo(c, msg) {
      if (c.frozen) return;
      const text = typeof msg === 'string' ? msg : JSON.stringify(msg);
      wsLog.push({ conn: c.id, host: c.host, dir: 'out', data: text, time: Date.now() });
      c.socket.send(text);
    },
    // Cuts every open socket (of host i, or of both) without a closing handshake.
    drop(i) {
      for (const c of fx.openConns()) if (i === undefined || c.host === i) c.socket.terminate();
    },
    // The network dies under every open socket (of host i, or of both): nothing more is read from it
    // or written to it, not even a closing handshake; the connection itself stays.
    freeze(i) {
      for (const c of fx.openConns()) {
        if (i !== undefined && c.host !== i) continue;
        c.frozen = true;
        c.socket._socket.pause();
      }
    },
    // Resolves with the first connection (after `after` earlier ones) once it is open.
    async nextConn(after = 0, timeout = 5000) {
      const end = Date.now() + timeout;
      while (Date.now() < end) {
        const c = conns[after];
        if (c) return c;
        await new Promise((r) => setTimeout(r, 10));
      }
      throw new Error(`no socket connection #${after + 1} within ${timeout} ms`);
    },

    // Back to a healthy exchange with empty records, between tests.
    reset() {
      for (const h of held.splice(0)) h.release();
      for (const c of conns) c.socket.terminate();
      for (const h of fx.rest) Object.assign(h, { fault: null, delay: 0, hold: false });
      for (const h of fx.ws) { h.fault = null; h.limit = null; h.pings = false; }
      for (const s of stalled.splice(0)) s.sock.destroy();
      fx.answer = null;
      requests.length = 0; conns.length = 0; wsLog.length = 0;
      klines.clear();
    },
    async close() {
      for (const h of held.splice(0)) h.release();
      for (const s of stalled.splice(0)) s.sock.destroy();
      for (const c of conns) c.socket.terminate();
      await Promise.all([...fx.rest, ...fx.ws].map((h) => h.stop()));
    },
  };

  for (let i = 0; i < 2; i++) {
    const host = { index: i, name: REST_HOSTS[i], delay: 0, hold: false };
    const server = https.createServer({ key, cert }, (req, res) => answerRest(fx, host, req, res));
    server.keepAliveTimeout = 60e3;
    const sockets = trackSockets(server, host);
    withFaultSwitch(host, sockets);
    host.port = await listen(server);
    host.stop = () => { for (const s of sockets) s.destroy(); return new Promise((r) => server.close(r)); };
    fx.rest.push(host);
  }

  for (let i = 0; i < 2; i++) {
    const host = { index: i, name: WS_HOSTS[i], limit: null, pings: false };
    const server = https.createServer({ key, cert }, (req, res) => { res.writeHead(404).end(); });
    const sockets = trackSockets(server, host);
    withFaultSwitch(host, sockets);
    const wss = new WebSocketServer({ noServer: true });
    const upgrade = (req, sock, head) => {
      if (new URL(req.url, 'https://x').pathname !== '/ws') { sock.end('HTTP/1.1 400 Bad Request\r\n\r\n'); return; }
      wss.handleUpgrade(req, sock, head, (socket) => acceptSocket(fx, host, socket, req));
    };
    server.on('upgrade', (req, sock, head) => {
      if (host.fault === 'noupgrade') stalled.push({ host: i, sock, release: () => upgrade(req, sock, head) });
      else upgrade(req, sock, head);
    });
    host.port = await listen(server);
    host.stop = () => {
      for (const s of sockets) s.destroy();
      wss.close();
      return new Promise((r) => server.close(r));
    };
    fx.ws.push(host);
  }

  // MAP rules for the browser's host resolver (tests/page/lib/browser.mjs adds the loopback-only rest).
  fx.map = [...fx.rest, ...fx.ws].map((h) => `MAP ${h.name} 127.0.0.1:${h.port}`);
  fx.browserArgs = ['--ignore-certificate-errors'];
  return fx;
}

function answerRest(fx, host, req, res) {
  const url = new URL(req.url, `https://${host.name}`);
  const entry = { host: host.index, name: host.name, method: req.method, path: req.url, url, headers: req.headers, time: Date.now() };
  fx.requests.push(entry);

  const send = () => {
    if (res.destroyed) return;
    const head = { 'Access-Control-Allow-Origin': '*', 'Cache-Control': 'no-cache' };
    const fault = host.fault, own = fx.answer?.(url);
    if (own) {
      const [status, body] = own;
      res.writeHead(status, { ...head, 'Content-Type': 'application/json' }).end(typeof body === 'string' ? body : JSON.stringify(body));
    } else if (fault === 'notjson') {
      res.writeHead(200, { ...head, 'Content-Type': 'application/json' }).end('<html>Gateway</html>');
    } else if (typeof fault === 'number') {
      const body = fault === 400 ? INVALID_SYMBOL : { code: -1000, msg: 'An unknown error occured while processing the request.' };
      res.writeHead(fault, { ...head, 'Content-Type': 'application/json' }).end(JSON.stringify(body));
    } else {
      const [status, body] = route(fx, url);
      res.writeHead(status, { ...head, 'Content-Type': 'application/json' }).end(JSON.stringify(body));
    }
  };

  if (host.hold) {
    fx.held.push({ ...entry, release: send });
  } else if (host.delay) {
    setTimeout(send, host.delay);
  } else {
    send();
  }
}

function route(fx, url) {
  const q = url.searchParams;
  if (url.pathname === '/api/v3/ticker/24hr') {
    if (q.has('symbol') && q.has('symbols')) return [400, { code: -1128, msg: 'Combination of optional parameters invalid.' }];
    if (q.has('symbol')) {
      const s = q.get('symbol');
      return fx.tickers[s] ? [200, tickerAnswer(s, fx.tickers[s])] : [400, INVALID_SYMBOL];
    }
    if (q.has('symbols')) {
      let list;
      try { list = JSON.parse(q.get('symbols')); } catch { list = null; }
      if (!Array.isArray(list) || !list.length) return [400, { code: -1100, msg: "Illegal characters found in parameter 'symbols'." }];
      if (list.some((s) => !fx.tickers[s])) return [400, INVALID_SYMBOL];
      // The exchange answers in its own order, not the order asked for.
      return [200, [...list].sort().map((s) => tickerAnswer(s, fx.tickers[s]))];
    }
    return [200, Object.entries(fx.tickers).map(([s, v]) => tickerAnswer(s, v))];
  }
  if (url.pathname === '/api/v3/klines') {
    const s = q.get('symbol'), interval = q.get('interval');
    if (!TF_MS[interval]) return [400, { code: -1120, msg: 'Invalid interval.' }];
    if (!fx.tickers[s]) return [400, INVALID_SYMBOL];
    const limit = Math.min(1000, Number(q.get('limit') || 500));
    const candles = fx.klines.get(`${s} ${interval}`) ?? makeCandles(1000, interval, { start: fx.tickers[s][3] });
    return [200, candles.slice(-limit).map((c) => klineRow(c, interval))];
  }
  return [404, { code: -1, msg: 'Not found.' }];
}

let connSeq = 0;

function acceptSocket(fx, host, socket, req) {
  const c = { id: ++connSeq, host: host.index, name: host.name, path: req.url, socket, subs: new Set(), opened: Date.now() };
  fx.conns.push(c);
  fx.wsLog.push({ conn: c.id, host: host.index, dir: 'open', time: Date.now() });
  socket.on('close', () => fx.wsLog.push({ conn: c.id, host: host.index, dir: 'close', time: Date.now() }));
  // what came in within the last second: { time, pong }
  const arrivals = [];
  let pinged = false;
  // false when it takes the connection over the limit, which closes it
  const arrive = (now, pong) => {
    arrivals.push({ time: now, pong });
    while (arrivals[0].time <= now - 1000) arrivals.shift();
    if (host.limit == null) return true;
    if (arrivals.length > host.limit) { c.overLimit = true; socket.close(1008, 'Too many requests'); return false; }
    if (host.pings && !pong && !pinged && !arrivals.some((a) => a.pong) && arrivals.length >= host.limit - 1) {
      pinged = true;
      fx.wsLog.push({ conn: c.id, host: host.index, dir: 'ping', time: now });
      socket.ping();
    }
    return true;
  };
  socket.on('pong', () => {
    const now = Date.now();
    pinged = false;
    fx.wsLog.push({ conn: c.id, host: host.index, dir: 'pong', time: now });
    arrive(now, true);
  });
  socket.on('message', (buf) => {
    const text = buf.toString(), now = Date.now();
    let msg;
    try { msg = JSON.parse(text); } catch { msg = text; }
    fx.wsLog.push({ conn: c.id, host: host.index, dir: 'in', data: msg, time: now });
    if (!arrive(now, false)) return;
    if (host.fault === 'silent' || typeof msg !== 'object' || !msg) return;
    const params = Array.isArray(msg.params) ? msg.params : [];
    if (msg.method === 'SUBSCRIBE') params.forEach((p) => c.subs.add(p));
    else if (msg.method === 'UNSUBSCRIBE') params.forEach((p) => c.subs.delete(p));
    else { fx.sendTo(c, { error: { code: 2, msg: 'Invalid request' }, id: msg.id ?? null }); return; }
    fx.sendTo(c, { result: null, id: msg.id });
  });
}
