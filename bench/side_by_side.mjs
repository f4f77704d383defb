// The application, the platform's floor (a bare WebKitGTK window with one inline page) and Chromium
// in app mode showing the same dashboard, side by side in one run under Xvfb, taking turns:
// process start -> first pixels, start -> DOMContentLoaded, steady CPU of the whole process tree
// with a live feed of ~10 messages/s from a fake exchange on loopback, PSS summed over the tree,
// and the host process's USS. Prints medians and the ratios against the floor and Chromium.
//
// The web views reach the fake exchange through a CONNECT proxy on loopback that forwards the
// exchange's four host names to it and nothing else; they trust its throwaway certificate because
// each runs in a mount namespace of its own in which the system's CA file is that certificate
// (so this bench runs as root). Chromium gets the page from a loopback server and the exchange
// through its host-resolver rules.
import { spawn } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { chromium } from 'playwright-core';
import { startXvfb, startNetworkGuard, makeProfile, launch, delay } from '../tests/host/window/harness.mjs';
import { startFakeExchange, miniTickerEvent, klineEvent, TF_MS } from '../tests/page/lib/fake-exchange.mjs';
import { throwawayCert } from '../tests/page/lib/throwaway-cert.mjs';
import { startServer } from '../tests/page/lib/server.mjs';
import { resolverRules } from '../tests/page/lib/browser.mjs';

const RUNS = Number(process.env.RUNS || 5);
const SETTLE_MS = Number(process.env.SETTLE_MS || 5000);   // after the feed reaches the page
const CPU_MS = Number(process.env.CPU_MS || 10000);        // CPU sampling window
const FEED_PER_S = Number(process.env.FEED_PER_S || 10);
const PROBE = process.env.VELMOR_PROBE_EXE;
const FLOOR = process.env.VELMOR_FLOOR_EXE;
const WATCHER = process.env.VELMOR_FIRST_PIXELS_EXE;
const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
const CLK_TCK = 100;

if (process.getuid() !== 0) throw new Error('run as root: the web views trust the fake exchange inside a mount namespace');

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const kbOf = (text, key) => Number(new RegExp(`^${key}:\\s+(\\d+)`, 'm').exec(text)?.[1] ?? 0);

// ---- process tree figures -------------------------------------------------------------------

function parentsOf() {
  const parent = new Map();
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = readFileSync(`/proc/${d}/stat`, 'utf8');
      parent.set(Number(d), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch { /* gone */ }
  }
  return parent;
}

function tree(root) {
  const parent = parentsOf();
  const out = [root];
  for (let i = 0; i < out.length; i++) for (const [p, pp] of parent) if (pp === out[i]) out.push(p);
  return out;
}

function ticks(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return Number(f[11]) + Number(f[12]);  // utime + stime
  } catch { return 0; }
}

// CPU of the tree over a window, in % of one core; processes that come or go count for their share.
async function cpuPercent(root, ms) {
  const before = new Map(tree(root).map((p) => [p, ticks(p)]));
  const t0 = Date.now();
  await delay(ms);
  const pids = tree(root);
  const used = pids.reduce((sum, p) => sum + ticks(p) - (before.get(p) ?? 0), 0);
  return (used / CLK_TCK) / ((Date.now() - t0) / 1000) * 100;
}

function rollup(pid) {
  try { return readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'); } catch { return ''; }
}
const pssMiB = (root) => tree(root).reduce((s, p) => s + kbOf(rollup(p), 'Pss'), 0) / 1024;
const ussMiB = (pid) => { const r = rollup(pid); return (kbOf(r, 'Private_Clean') + kbOf(r, 'Private_Dirty')) / 1024; };

// ---- the fake exchange, its proxy and its feed ----------------------------------------------

const fx = await startFakeExchange();
const hostPort = new Map([...fx.rest, ...fx.ws].map((h) => [h.name, h.port]));
const refused = [];
const proxy = net.createServer((sock) => {
  sock.on('error', () => {});
  sock.once('data', (d) => {
    const line = d.toString().split('\r\n')[0];
    const m = /^CONNECT ([^:\s]+):(\d+) /.exec(line);
    const port = m && hostPort.get(m[1]);
    if (!port) { refused.push(line); sock.destroy(); return; }
    const up = net.connect(port, '127.0.0.1', () => {
      sock.write('HTTP/1.1 200 Connection established\r\n\r\n');
      sock.pipe(up).pipe(sock);
    });
    up.on('error', () => sock.destroy());
  });
});
await new Promise((r) => proxy.listen(0, '127.0.0.1', r));
const proxyUrl = `http://127.0.0.1:${proxy.address().port}`;

const certDir = mkdtempSync(path.join(tmpdir(), 'vz-bench-ca-'));
const caFile = path.join(certDir, 'ca.pem');
writeFileSync(caFile, throwawayCert().cert);

// ~10 messages/s to every open socket, taking its subscriptions in turn: mini-tickers move the
// price a little, the chart's kline moves its running candle.
const last = new Map();
let turn = 0;
const feed = FEED_PER_S > 0 && setInterval(() => {
  for (const c of fx.openConns()) {
    const subs = [...c.subs];
    if (!subs.length) continue;
    const sub = subs[turn % subs.length];
    const [lower, kind] = sub.split('@');
    const pair = lower.toUpperCase();
    const t = fx.tickers[pair];
    if (!t) continue;
    const price = (last.get(pair) ?? t[3]) * (1 + (Math.random() - 0.5) * 0.001);
    last.set(pair, price);
    if (kind === 'miniTicker') {
      fx.sendTo(c, miniTickerEvent(pair, { o: t[0], h: Math.max(t[1], price), l: Math.min(t[2], price), c: price, q: t[4] }));
    } else if (kind.startsWith('kline_')) {
      const interval = kind.slice(6);
      const ms = TF_MS[interval];
      const open = Math.floor(Date.now() / ms) * ms;
      fx.sendTo(c, klineEvent(pair, interval, { t: open, o: t[3], h: Math.max(t[3], price), l: Math.min(t[3], price), c: price, v: 12 }));
    }
  }
  turn++;
  fx.wsLog.length = 0;  // the fake records everything; the bench needs none of it
}, 1000 / FEED_PER_S);

// ---- the three subjects ---------------------------------------------------------------------

const site = await startServer();
await startNetworkGuard();  // the harness's launch() needs it; its proxy is replaced below

// A web view of ours: in its own mount namespace with the fake exchange's certificate as CA file.
function startWebView(exe, xvfb, profile) {
  const wrapper = 'mount --bind "$0" /etc/ssl/certs/ca-certificates.crt && exec "$@"';
  const app = launch('unshare', {
    display: xvfb.display, profile,
    env: { http_proxy: proxyUrl, https_proxy: proxyUrl, all_proxy: proxyUrl },
    args: ['-m', 'sh', '-c', wrapper, caFile, exe],
  });
  return { pid: app.pid, ready: () => app.waitFor((e) => e.event === 'ready' && (!e.href || e.href.includes('/velmor-zirir/')), 'DOMContentLoaded'), stop: () => app.reap(0) };
}

function startChromium(xvfb, profile) {
  const map = [...fx.rest, ...fx.ws].map((h) => `MAP ${h.name} 127.0.0.1:${h.port}`);
  const args = [
    `--app=${site.url('/velmor-zirir/index.html')}`, `--user-data-dir=${path.join(profile.root, 'chromium')}`,
    '--no-sandbox', '--no-first-run', '--no-default-browser-check', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--password-store=basic', '--disable-quic',
    '--ignore-certificate-errors', `--host-resolver-rules=${resolverRules(map)}`,
    '--window-size=1440,900', '--start-maximized', '--remote-debugging-port=0',
  ];
  const child = spawn(CHROMIUM, args, {
    env: { ...profile.env, PATH: process.env.PATH, DISPLAY: xvfb.display, LANG: 'C.UTF-8', DBUS_SESSION_BUS_ADDRESS: 'disabled:' },
    stdio: ['ignore', 'ignore', 'pipe'], detached: true,
  });
  let port = null;
  readline.createInterface({ input: child.stderr }).on('line', (l) => {
    const m = /DevTools listening on ws:\/\/127\.0\.0\.1:(\d+)\//.exec(l);
    if (m) port = Number(m[1]);
  });
  return {
    pid: child.pid,
    // DOMContentLoaded as the page's own navigation timing has it, read afterwards over CDP.
    async ready() {
      const end = Date.now() + 60_000;
      for (;;) {
        if (port) {
          const browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`);
          try {
            const page = browser.contexts()[0]?.pages().find((p) => p.url().includes('/velmor-zirir/'));
            const t = page && await page.evaluate(() => performance.timing.domContentLoadedEventStart);
            if (t) return { page_ms: t };
          } finally { await browser.close().catch(() => {}); }
        }
        if (Date.now() > end) throw new Error('Chromium: no DOMContentLoaded');
        await delay(200);
      }
    },
    async stop() {
      try { process.kill(-child.pid, 'SIGKILL'); } catch { /* gone */ }
      await delay(300);
    },
  };
}

const SUBJECTS = {
  app: (x, p) => startWebView(PROBE, x, p),
  floor: (x, p) => startWebView(FLOOR, x, p),
  chromium: startChromium,
};

async function measure(name) {
  const xvfb = await startXvfb();
  const profile = makeProfile();
  const pixels = spawn(WATCHER, [], { env: { ...process.env, DISPLAY: xvfb.display }, stdio: ['ignore', 'pipe', 'inherit'] });
  let firstPixels = '';
  pixels.stdout.on('data', (d) => { firstPixels += d; });
  const pixelsDone = new Promise((r) => pixels.on('exit', r));
  const conns = fx.conns.length;
  const t0 = Date.now();
  const s = SUBJECTS[name](xvfb, profile);
  try {
    const ready = await s.ready();
    await pixelsDone;
    const row = { first: Number(firstPixels) - t0, dcl: ready.page_ms - t0 };
    // Steady state: the page's stream is open and fed, then a while for start-up work to end.
    if (name !== 'floor') {
      const end = Date.now() + 60_000;
      while (!fx.conns.slice(conns).some((c) => c.subs.size)) {
        if (Date.now() > end) throw new Error(`${name}: the page never subscribed to the stream`);
        await delay(100);
      }
    }
    await delay(SETTLE_MS);
    row.cpu = await cpuPercent(s.pid, CPU_MS);
    row.pss = pssMiB(s.pid);
    row.uss = ussMiB(s.pid);
    row.procs = tree(s.pid).length;
    return row;
  } finally {
    await s.stop();
    pixels.kill();
    await xvfb.stop();
    profile.remove();
  }
}

const names = (process.env.ONLY || 'app,floor,chromium').split(',');
const rows = Object.fromEntries(names.map((n) => [n, []]));
try {
  for (let i = 0; i < RUNS; i++) {
    for (const name of Object.keys(rows)) {
      const r = await measure(name);
      rows[name].push(r);
      console.error(`run ${i + 1} ${name}: ` + Object.entries(r).map(([k, v]) => `${k} ${v.toFixed ? v.toFixed(1) : v}`).join(', '));
    }
  }
} finally {
  clearInterval(feed);
  await fx.close();
  await site.close();
  proxy.close();
  rmSync(certDir, { recursive: true, force: true });
}

const m = (name, key) => median(rows[name].map((r) => r[key]));
const fmt = (v, unit) => `${v.toFixed(unit === '%' || unit === 'MiB' ? 1 : 0)} ${unit}`;
const ratio = (a, b) => (b ? (a / b).toFixed(2) : '–');
console.log(`side by side under Xvfb, ${RUNS} runs each (medians), feed ${FEED_PER_S} messages/s per socket`);
console.log('figure                               app          floor        chromium     app/floor  app/chromium  goal');
const line = (label, key, unit, goal) => {
  const [a, f, c] = ['app', 'floor', 'chromium'].map((n) => (rows[n] ? m(n, key) : NaN));
  console.log(`${label.padEnd(36)} ${fmt(a, unit).padEnd(12)} ${fmt(f, unit).padEnd(12)} ${fmt(c, unit).padEnd(12)} ` +
    `${ratio(a, f).padEnd(10)} ${ratio(a, c).padEnd(13)} ${goal}`);
};
line('start -> first pixels', 'first', 'ms', '<= 1.3x floor');
line('start -> DOMContentLoaded', 'dcl', 'ms', '<= 1.3x floor');
line('steady CPU, whole tree', 'cpu', '%', '<= 30 %, < chromium');
line('PSS, whole tree', 'pss', 'MiB', '<= 1.1x floor');
line('USS, host process', 'uss', 'MiB', '<= 40 MiB (app)');
line('processes in the tree', 'procs', '', '');
if (refused.length) console.log(`outside requests refused by the proxy: ${refused.length} (${[...new Set(refused)].slice(0, 3).join('; ')})`);
process.exit(0);
