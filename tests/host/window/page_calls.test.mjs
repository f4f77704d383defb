// Every call of a page settles, through the real add-on and bridge: hub fetches the page gives
// up, calls made after the page has written over its document, and calls whose answer comes
// while the window shows another page. Bodies come from the loopback hub, every byte checked.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { windowFixture, onDrivenDashboard, command } from './harness.mjs';
import { startHub } from '../fakes/start_hub.mjs';
import { patternDigest as digestOf } from '../fakes/pattern.mjs';

const BASE = process.env.VELMOR_HUB_BASE_URL;
const MiB = 1024 * 1024;
const LOST = 'the answer could not be handed on: the page was away while it came';

let hub, site, away;
const fx = windowFixture({
  async setUp() {
    hub = await startHub(BASE);
    // A page elsewhere that sends the window back where it came from, after ?ms.
    site = http.createServer((req, res) => {
      const ms = Number(new URL(req.url, 'http://localhost').searchParams.get('ms') ?? 300);
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      res.end(`<!DOCTYPE html><title>away</title><script>setTimeout(function () { history.back(); }, ${ms});</script>`);
    });
    await new Promise((r) => site.listen(0, '127.0.0.1', r));
    away = (ms) => `http://localhost:${site.address().port}/away?ms=${ms}`;
  },
  async tearDown() {
    await hub?.stop();
    await new Promise((r) => (site ? site.close(r) : r()));
  },
});

// Runs fn on a dashboard of its own, which is closed afterwards whatever fn came to.
const onDashboard = (fn) => onDrivenDashboard(fx, { no_proxy: 'localhost', ...hub.env }, fn);

const pattern = (n, ms) => `/api/pattern?n=${n}` + (ms ? `&ms=${ms}` : '');

// Requests the hub has had so far (its counter counts itself).
const served = () => hub.served();

test('a hub fetch the page gives up rejects at once as the built-in fetch does, sends nothing when given up before, and leaves later calls whole', () => onDashboard(async (app) => {
  const N = 20 * MiB, want = digestOf(N);
  const local = '/velmor-zirir/manifest.webmanifest';
  // [what, the fetch, how it ends: the error's name or the whole body, at most this long after the abort]
  const CASES = [
    ['aborted before, in the options', { how: 'before' }, { name: 'AbortError', sent: 0 }],
    ['aborted before, in a request', { how: 'before', request: true }, { name: 'AbortError', sent: 0 }],
    ['aborted at 0.9 s of a 4 s answer', { how: 'abort', ms: 900 }, { name: 'AbortError' }],
    ['aborted at 0.9 s, in a request', { how: 'abort', ms: 900, request: true }, { name: 'AbortError' }],
    ['a timeout signal of 0.9 s', { how: 'timeout', ms: 900 }, { name: 'TimeoutError' }],
    ['aborted once answered, before the body is read', { how: 'read' }, { name: 'AbortError' }],
    ['never aborted', { how: 'none' }, { size: N, digest: want }],
  ];
  for (const [what, how, end] of CASES) {
    const url = pattern(N, how.how === 'read' || how.how === 'none' ? 0 : 4000);
    const count = await served();
    const r = await command(app, { do: 'abortFetch', url, local, ...how });
    if (end.name) {
      assert.deepEqual([r.resolved, r.name, r.domException], [false, end.name, true], `${what}: ${JSON.stringify(r)}`);
      assert.equal(r.builtin, end.name, `${what}: the built-in fetch ends the same way`);
      assert.ok(r.afterAbort < 500, `${what}: settled ${Math.round(r.afterAbort)} ms after the abort`);
      if (how.ms) assert.ok(r.ms < 3000, `${what}: settled after ${Math.round(r.ms)} ms, not with the answer`);
    } else {
      assert.deepEqual([r.resolved, r.status, r.size, r.digest], [true, 200, end.size, end.digest], what);
    }
    // The one after it is whole.
    const next = await command(app, { do: 'fetchBytes', url: pattern(3 * MiB + 1), digest: true });
    assert.deepEqual([next.resolved, next.size, next.digest], [true, 3 * MiB + 1, digestOf(3 * MiB + 1)], `after ${what}`);
    if (end.sent === 0) assert.equal(await served(), count + 2, `${what}: the hub had only the next call (and the count)`);
  }
}));

test('calls made after the page wrote over its document settle as before, and so does one under way meanwhile', () => onDashboard(async (app) => {
  const N = 2 * MiB + 1;
  // The document left as it is first, then written over in each way.
  for (const how of ['none', 'open', 'write', 'writeln']) {
    const r = await command(app, { do: 'rewrite', how, slow: pattern(3 * MiB, 1500), url: pattern(N), name: 'plugin:app|name' }, 30_000);
    assert.equal(r.text, how === 'none' ? null : how, 'what the document holds');
    assert.deepEqual(r.during, { resolved: true, value: { status: 200, size: 3 * MiB, digest: digestOf(3 * MiB) } }, how);
    assert.deepEqual(r.fetched, { resolved: true, value: { status: 200, size: N, digest: digestOf(N) } }, how);
    assert.deepEqual(r.called, { resolved: true, value: 'Velmor Zirir' }, how);
  }
}));

test('a call whose answer comes while the window shows another page settles once the page is back: whole, or refused with a clear text', () => onDashboard(async (app) => {
  const BIG = 6 * MiB + 5;
  // [what, the fetch, leave after ms, back after ms, how it ends]
  const CASES = [
    ['a large answer, the page staying', pattern(BIG), null, null, 'whole'],
    // The window left the document that made the call: the call is given up, though the
    // document comes back from the cache.
    ['a small answer under way', pattern(1000, 1500), 300, 300, 'lost'],
    ['a large answer in parts under way', pattern(BIG, 4000), 1000, 600, 'lost'],
    ['a large answer that starts while away', pattern(BIG, 2000), 0, 1500, 'lost'],
  ];
  for (const [what, url, leave, back, end] of CASES) {
    const n = Number(new URL(url, BASE).searchParams.get('n'));
    const r = leave === null
      ? await command(app, { do: 'fetchBytes', url, digest: true })
      : await command(app, { do: 'leaveDuring', url, leave, away: away(back) }, 30_000);
    if (leave !== null) assert.equal(r.restored, true, `${what}: the dashboard came back from the cache`);
    if (end === 'whole') assert.deepEqual([r.resolved, r.status, r.size, r.digest], [true, 200, n, digestOf(n)], what);
    else assert.deepEqual([r.resolved, r.type, r.value], [false, 'string', LOST], what);
    // The same document's next call is whole.
    const next = await command(app, { do: 'fetchBytes', url: pattern(BIG), digest: true });
    assert.deepEqual([next.resolved, next.size, next.digest], [true, BIG, digestOf(BIG)], `after ${what}`);
  }
}));
