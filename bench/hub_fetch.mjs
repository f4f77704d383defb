// wk_fetch in the real host, called from a page of the bundle against the loopback test hub:
// one small call; eight 64 MiB answers at once (the host's peak memory above its idle level, the
// main loop's longest stall, and how soon the host is back near idle); a 64 MiB answer (wall time
// in the page, the host's peak and the longest stall); a 32 MiB answer end to end through the
// add-on's fetch (body decoded into bytes) side by side with curl and Node's fetch on the same
// hub; and ten parallel calls to a route that answers in 200 ms.
import { spawnSync } from 'node:child_process';
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import {
  PROBE_EXE, startXvfb, startNetworkGuard, makeProfile, launch, isDashboard, command, delay,
} from '../tests/host/window/harness.mjs';
import { startHub } from '../tests/host/fakes/start_hub.mjs';

const BASE = process.env.VELMOR_HUB_BASE_URL;
const HOST = new URL(BASE).hostname;
const RUNS = Number(process.env.RUNS || 5);
const MiB = 1024 * 1024;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const status = (pid) => readFileSync(`/proc/${pid}/status`, 'utf8');
const kb = (pid, key) => Number(new RegExp(`^${key}:\\s+(\\d+)`, 'm').exec(status(pid))[1]);
const mib = (pid, key) => kb(pid, key) / 1024;
const resetPeak = (pid) => writeFileSync(`/proc/${pid}/clear_refs`, '5');
// The resident size once it has stopped moving (two readings half a second apart within 2 MiB).
async function settled(pid) {
  let last = mib(pid, 'VmRSS');
  for (let i = 0; i < 20; i++) {
    await delay(500);
    const now = mib(pid, 'VmRSS');
    if (Math.abs(now - last) <= 2) return now;
    last = now;
  }
  return last;
}
// The host's main loop: its longest stall since the reset (the probe's own watcher).
async function probeEvent(app, cmd) {
  const n = app.events.length;
  app.send(cmd);
  return app.waitFor((e) => e.event === cmd && app.events.indexOf(e) >= n, cmd);
}
const stallReset = (app) => probeEvent(app, 'stall-reset');
const stallMax = async (app) => (await probeEvent(app, 'stall')).max_ms;
const wk = (path) => ({ name: 'wk_fetch', args: { url: BASE + path, method: 'GET' } });
const f0 = (x) => x.toFixed(0);

// The web engine's page process: the host's child that runs the page (shown for reference; the
// goals are the host's).
function webProcess(pid) {
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const s = status(d);
      if (/^PPid:\s+(\d+)/m.exec(s)[1] === String(pid) && /^Name:\s+WebKitWebProces/m.test(s)) return Number(d);
    } catch { /* gone */ }
  }
  return null;
}

// curl on the same hub: same TLS, same loopback, writing the content away.
function curl(hub, path) {
  const r = spawnSync('curl', ['-s', '-o', '/dev/null', '-w', '%{time_total} %{size_download}', '--cacert', hub.ca,
    '--connect-to', `${HOST}:443:127.0.0.1:${hub.https}`, BASE + path], { encoding: 'utf8' });
  const [secs, size] = r.stdout.split(' ').map(Number);
  if (r.status !== 0) throw new Error('curl failed: ' + r.stderr);
  return { ms: secs * 1000, size };
}

// Node's own fetch on the same hub, the content taken as bytes: a second peer. Its process
// trusts the hub's CA and finds the hub's name on loopback.
function nodeFetch(hub, path, runs) {
  const script = `
    const dns = require('node:dns');
    const lookup = dns.lookup;
    dns.lookup = (host, o, cb) => host === ${JSON.stringify(HOST)}
      ? (typeof o === 'function' ? o : cb)(null, o && o.all ? [{ address: '127.0.0.1', family: 4 }] : '127.0.0.1', 4)
      : lookup(host, o, cb);
    (async () => {
      const out = [];
      for (let i = 0; i < ${runs}; i++) {
        const t0 = performance.now();
        const r = await fetch('https://${HOST}:${hub.https}/${path}');
        const b = await r.arrayBuffer();
        out.push([performance.now() - t0, b.byteLength]);
      }
      console.log(JSON.stringify(out));
    })();`;
  const r = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8', env: { ...process.env, NODE_EXTRA_CA_CERTS: hub.ca } });
  if (r.status !== 0) throw new Error('node fetch failed: ' + r.stderr);
  return JSON.parse(r.stdout).slice(1);  // the first one warms up
}

const guard = await startNetworkGuard();
const xvfb = await startXvfb();
const hub = await startHub(BASE);
const profile = makeProfile();
try {
  const app = launch(PROBE_EXE, { display: xvfb.display, profile, env: { VELMOR_PROBE_DRIVE: '1', ...hub.env } });
  await app.waitFor((e) => e.event === 'ready' && isDashboard(e.href), 'the dashboard');
  // The host process is the probe executable itself (the shell wrapper execs it).
  const pid = app.pid;
  const web = webProcess(pid);
  await command(app, { do: 'call', calls: [wk('bytes?n=1024')] });  // runtime and pool up

  const small = [];
  for (let i = 0; i < 50; i++) small.push((await command(app, { do: 'call', calls: [wk('bytes?n=1024')] })).results[0].ms);
  console.log(`one 1 KiB call, page to page: median ${median(small).toFixed(2)} ms`);

  // Eight 64 MiB answers at once, the first large answers the host sees, so that nothing earlier
  // is still being let go; then two seconds of quiet.
  const BIG = 4 * Math.ceil(64 * MiB / 3);
  {
    const idle = await settled(pid);
    resetPeak(pid);
    await stallReset(app);
    const r = await command(app, { do: 'call', calls: Array.from({ length: 8 }, () => wk('big?mib=64')) });
    const stall = await stallMax(app);
    for (const x of r.results) {
      if (!x.resolved || x.value.bodyLength !== BIG) throw new Error('bad answer: ' + JSON.stringify(x).slice(0, 300));
    }
    const peak = mib(pid, 'VmHWM') - idle;
    const t0 = Date.now();
    let back = null;
    while (Date.now() - t0 < 2000) {
      if (back === null && mib(pid, 'VmRSS') - idle <= 50) back = Date.now() - t0;
      await delay(10);
    }
    const at2s = mib(pid, 'VmRSS') - idle;
    console.log(`eight 64 MiB answers at once: all in after ${f0(Math.max(...r.results.map((x) => x.ms)))} ms; ` +
      `host idle ${f0(idle)} MiB, peak above idle ${f0(peak)} MiB (aim <= 256); longest main-loop stall ` +
      `${f0(stall)} ms (aim <= 100)`);
    console.log(`  2 s after the last answer ${f0(at2s)} MiB above idle (aim <= 50)` +
      `${back === null ? '' : `, back within 50 MiB after ${back} ms`}`);
  }

  const walls = [], peaks = [], stalls = [];
  for (let i = 0; i < RUNS; i++) {
    const idle = await settled(pid);  // what the last run left is let go
    resetPeak(pid);  // the peak starts again from now
    await stallReset(app);
    const r = await command(app, { do: 'call', calls: [wk('big?mib=64')] });
    stalls.push(await stallMax(app));
    if (!r.results[0].resolved || r.results[0].value.bodyLength !== BIG) throw new Error('bad answer');
    walls.push(r.results[0].ms);
    peaks.push(mib(pid, 'VmHWM') - idle);
  }
  console.log(`one 64 MiB answer: wall time median ${f0(median(walls))} ms; host peak above idle median ` +
    `${f0(median(peaks))} MiB (${(median(peaks) / 64).toFixed(2)} x the body); longest main-loop stall ` +
    `${f0(Math.max(...stalls))} ms (median ${f0(median(stalls))}; aim <= 40)`);

  // A 32 MiB answer through the add-on's fetch, decoded into bytes, against curl in turns.
  {
    const path = 'api/big?mib=32';
    for (let i = 0; i < 2; i++) {  // warm up both
      curl(hub, path);
      await command(app, { do: 'fetchBytes', url: '/' + path });
    }
    const pages = [], curls = [], hostPeaks = [], webPeaks = [];
    for (let i = 0; i < RUNS; i++) {
      const c = curl(hub, path);
      if (c.size !== 32 * MiB) throw new Error('curl read ' + c.size);
      curls.push(c.ms);
      const idle = await settled(pid), webIdle = web && mib(web, 'VmRSS');
      resetPeak(pid);
      if (web) resetPeak(web);
      const r = await command(app, { do: 'fetchBytes', url: '/' + path });
      if (!r.resolved || r.size !== 32 * MiB || r.ends[0] !== 98 || r.ends[1] !== 98) throw new Error('bad answer: ' + JSON.stringify(r));
      pages.push(r.ms);
      hostPeaks.push(mib(pid, 'VmHWM') - idle);
      if (web) webPeaks.push(mib(web, 'VmHWM') - webIdle);
    }
    const nodes = nodeFetch(hub, path, RUNS + 1);
    if (nodes.some(([, size]) => size !== 32 * MiB)) throw new Error('node fetch read ' + JSON.stringify(nodes));
    const p = median(pages), c = median(curls), n = median(nodes.map(([ms]) => ms));
    console.log(`32 MiB answer end to end: page (fetch -> wk_fetch -> bytes) median ${f0(p)} ms, curl median ${f0(c)} ms, ` +
      `Node's fetch median ${f0(n)} ms: ${(p / c).toFixed(2)} x curl (aim <= 1.5), ${(p / n).toFixed(2)} x Node's fetch (aim <= 1)`);
    console.log(`  host peak above idle median ${f0(median(hostPeaks))} MiB (${(median(hostPeaks) / 32).toFixed(2)} x the body; ` +
      `aim <= 3)${web ? `; the page's web process ${f0(median(webPeaks))} MiB` : ''}`);
  }

  const tens = [];
  for (let i = 0; i < RUNS; i++) {
    const r = await command(app, { do: 'call', calls: Array.from({ length: 10 }, () => wk('slow?ms=200')) });
    tens.push(Math.max(...r.results.map((x) => x.ms)));
  }
  console.log(`ten parallel 200 ms calls, page to page: all answered after ${median(tens).toFixed(0)} ms (median; aim <= 300)`);
  app.send('close');
  await app.exit();
  await app.reap();
} finally {
  await hub.stop();
  await xvfb.stop();
  await guard.close();
  profile.remove();
}
