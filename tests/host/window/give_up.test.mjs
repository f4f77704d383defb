// A hub call that the page gives up ends on the host too: through the real add-on and bridge,
// against the loopback hub, which tells what it still has open and what it wrote.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync } from 'node:fs';
import http from 'node:http';
import { windowFixture, onDrivenDashboard, isDashboard, command, delay } from './harness.mjs';
import { startHub } from '../fakes/start_hub.mjs';
import { patternDigest as digestOf } from '../fakes/pattern.mjs';

const BASE = process.env.VELMOR_HUB_BASE_URL;
const MiB = 1024 * 1024;

let hub;
const fx = windowFixture({
  setUp: async () => { hub = await startHub(BASE); },
  tearDown: async () => { await hub?.stop(); },
});


// Asks the hub on a connection of its own, which closes with the answer and so is never one the
// hub counts open.
function ask(path) {
  return new Promise((resolve, reject) => {
    http.get({ host: '127.0.0.1', port: hub.http, path, agent: false, headers: { host: new URL(BASE).host } }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (d) => { text += d; });
      res.on('end', () => resolve(JSON.parse(text)));
    }).on('error', reject);
  });
}
// Connections the hub has open.
const open = async () => (await ask('/open')).open;
// Threads of the host process.
const threads = (pid) => readdirSync(`/proc/${pid}/task`).length;

// Polls check() until it holds or ms have passed; resolves with its last value.
async function until(check, ms, step = 100) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await check();
    if (v.ok || Date.now() >= end) return v;
    await delay(step);
  }
}

// Runs fn on a dashboard of its own, which is closed afterwards whatever fn came to.
const onDashboard = (fn) => onDrivenDashboard(fx, hub.env, fn);

test('hundreds of hub fetches given up while the hub never answers free their connections and pool threads at once', () => onDashboard(async (app) => {
  // One call first, so that the process has every thread a call needs.
  const warm = await command(app, { do: 'fetchBytes', url: '/api/pattern?n=1000', digest: true });
  assert.equal(warm.resolved, true, JSON.stringify(warm));
  const before = threads(app.pid);
  const openBefore = await open();

  const N = 600;
  const r = await command(app, { do: 'abortMany', url: '/api/stall-head', n: N, ms: 1000 });
  assert.deepEqual(r.ends, { AbortError: N }, JSON.stringify(r));
  assert.ok(r.lastAfterAbort < 500, `the last fetch settled ${Math.round(r.lastAfterAbort)} ms after the abort`);
  const busy = threads(app.pid);
  assert.ok(busy > before + 100, `the storm had threads of its own (${before} before, ${busy} at the abort)`);

  // The hub's connections close soon after the abort: each within about a second, and all of
  // them within a few, as the host takes the 600 give-ups one after another.
  const closed = await until(async () => {
    const n = await open();
    return { ok: n <= openBefore, n, at: Date.now() };
  }, 5000, 50);
  assert.ok(closed.ok, `${closed.n - openBefore} connections still open 5 s after the abort`);
  assert.ok(closed.at - r.abortedAt < 3000, `the last connection closed ${closed.at - r.abortedAt} ms after the abort`);

  // A call right after finds a free pool thread and comes back whole.
  const next = await command(app, { do: 'fetchBytes', url: '/api/pattern?n=1024', digest: true }, 10_000);
  assert.deepEqual([next.resolved, next.status, next.size, next.digest], [true, 200, 1024, digestOf(1024)]);
  assert.ok(next.ms < 2000, `the next call took ${Math.round(next.ms)} ms`);

  // The pool's threads leave once they have been idle for its 10 s.
  const gone = await until(async () => {
    const n = threads(app.pid);
    return { ok: n <= before + 2, n };
  }, 20_000, 500);
  assert.ok(gone.ok, `${gone.n} threads 20 s after the storm, ${before} before it`);
}));

test('paced large answers given up mid-body are read no further: the hub sees each connection close within about a second', () => onDashboard(async (app) => {
  const N = 16 * MiB, CALLS = 10, tag = (i) => `mid-${i}`;
  const r = await command(app, { do: 'abortMany', url: `/api/paced/${tag('{i}')}?n=${N}&ms=8000`, n: CALLS, ms: 1000 });
  assert.deepEqual(r.ends, { AbortError: CALLS }, JSON.stringify(r));
  for (let i = 0; i < CALLS; i++) {
    const rec = (await until(async () => {
      const v = await ask('/paced-record/' + tag(i));
      return { ok: v && v.closedAt !== null, v };
    }, 5000, 50)).v;
    assert.ok(rec, `call ${i} reached the hub`);
    assert.notEqual(rec.closedAt, null, `call ${i}: the connection is still open 5 s after the abort`);
    assert.ok(rec.closedAt - r.abortedAt < 1500, `call ${i}: closed ${rec.closedAt - r.abortedAt} ms after the abort`);
    assert.ok(rec.written > 0 && rec.written < N / 2, `call ${i}: the hub wrote ${rec.written} of ${N} bytes`);
  }
  // The same page's next large call is whole.
  const next = await command(app, { do: 'fetchBytes', url: `/api/pattern?n=${3 * MiB + 1}`, digest: true });
  assert.deepEqual([next.resolved, next.size, next.digest], [true, 3 * MiB + 1, digestOf(3 * MiB + 1)]);
}));

test('a reload ends the calls under way on the host, and the new document\'s first call is whole', () => onDashboard(async (app) => {
  const N = 20, SIZE = 3 * MiB + 1;
  const openBefore = await open();
  await command(app, { do: 'startFetches', url: '/api/stall-head', n: N });
  const reached = await until(async () => {
    const n = await open();
    return { ok: n >= openBefore + N, n };
  }, 10_000);
  assert.ok(reached.ok, `${reached.n - openBefore} of the ${N} calls reached the hub`);

  const t0 = Date.now();
  await command(app, { do: 'reloadWith', early: BASE + 'pattern?n=' + SIZE });
  const closed = await until(async () => {
    const n = await open();
    return { ok: n <= openBefore, n, at: Date.now() };
  }, 5000, 50);
  assert.ok(closed.ok, `${closed.n - openBefore} connections still open ${Date.now() - t0} ms after the reload was asked for`);
  assert.ok(closed.at - t0 < 2500, `the last connection closed ${closed.at - t0} ms after the reload was asked for`);
  // Made at once, it came after the new document's commit, which gave up only the calls before.
  const early = await app.waitFor((e) => e.event === 'early', 'the new document\'s first call');
  assert.deepEqual([early.resolved, early.status, early.size, early.digest], [true, 200, SIZE, digestOf(SIZE)],
    JSON.stringify(early));
  await app.waitFor((e) => e.event === 'ready' && isDashboard(e.href) && e.host_ms > t0, 'the reloaded dashboard');
}));
