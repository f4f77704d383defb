// A hub fetch takes its signal as a fetch does, through the real add-on and bridge: what is no
// signal is refused before the hub hears of the call, a signal made in a frame of the page counts
// as the page's own, and the clones of a response read after an abort fail with the abort's
// reason. Bodies come from the loopback hub, every byte checked.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { PROBE_EXE, windowFixture, isDashboard, command } from './harness.mjs';
import { startHub } from '../fakes/start_hub.mjs';
import { patternDigest as digestOf } from '../fakes/pattern.mjs';

const BASE = process.env.VELMOR_HUB_BASE_URL;
const MiB = 1024 * 1024;
// A page of the bundle: what the built-in fetch loads, for comparison.
const LOCAL = '/velmor-zirir/manifest.webmanifest';

let hub, app;
const fx = windowFixture({
  async setUp(f) {
    hub = await startHub(BASE);
    app = f.start(PROBE_EXE, { env: { VELMOR_PROBE_DRIVE: '1', ...hub.env } });
    await app.waitFor((e) => e.event === 'ready' && isDashboard(e.href), 'the dashboard');
  },
  async tearDown() {
    await hub?.stop();
  },
});

const pattern = (n, ms) => `/api/pattern?n=${n}` + (ms ? `&ms=${ms}` : '');

// Requests the hub has had so far (its counter counts itself).
const served = () => hub.served();

test('a signal that is no AbortSignal rejects the fetch at once with a TypeError, and the hub is not asked', async () => {
  const N = 4097, url = pattern(N);
  // the probe's NOT_SIGNALS: {}, {aborted: true}, 'sig', 1, false, new EventTarget(),
  // Object.create(AbortSignal.prototype), an object with a signal's members, a proxy of a signal
  const VALUES = ['object', 'abortedLike', 'string', 'number', 'no', 'eventTarget', 'signalProto', 'lookalike', 'proxy'];
  for (const where of ['init', 'initOverRequest', 'request']) {
    for (const value of VALUES) {
      const what = `${value} in ${where}`;
      const count = await served();
      const r = await command(app, { do: 'nonSignalFetch', url, value, where });
      const asked = (await served()) - count - 1;
      if (where === 'request' && !r.constructed) {
        // the engine refuses the request itself
        assert.deepEqual([r.name, r.typeError, asked], ['TypeError', true, 0], what);
      } else if (where === 'request') {
        // the engine made the request with a signal of its own, which never aborts: a fetch of
        // it is one without a signal, answered whole by the hub
        assert.deepEqual([r.threw, r.resolved, r.status, r.size, r.digest, asked], [false, true, 200, N, digestOf(N), 1],
          `${what}: ${JSON.stringify(r)}`);
      } else {
        assert.deepEqual([r.threw, r.early, r.resolved, r.name, r.typeError, asked], [false, true, false, 'TypeError', true, 0],
          `${what}: ${JSON.stringify(r)}`);
      }
    }
  }
  // null and no signal at all are no signal: the hub answers.
  const none = await command(app, { do: 'fetchBytes', url, init: { signal: null }, digest: true });
  assert.deepEqual([none.resolved, none.size, none.digest], [true, N, digestOf(N)]);
});

test('a signal of a frame of the page is honoured as the page\'s own: before, during and never aborted', async () => {
  const N = 20 * MiB, BIG = 6 * MiB + 5;
  // [what, the fetch, how it ends: given up (and whether the hub was asked) or the whole body]
  const CASES = [
    ['aborted before, empty frame, in the options', { frame: 'blank', how: 'before', input: 'url' }, { sent: 0 }],
    ['aborted before, srcdoc frame, in a request', { frame: 'srcdoc', how: 'before', input: 'request' }, { sent: 0 }],
    ['aborted before, in a request of the frame', { frame: 'blank', how: 'before', input: 'frameRequest' }, { sent: 0 }],
    ['aborted at 0.9 s of a 4 s answer, in the options', { frame: 'blank', how: 'abort', ms: 900, input: 'url' }, { sent: 1 }],
    ['aborted at 0.9 s, srcdoc frame, in a request', { frame: 'srcdoc', how: 'abort', ms: 900, input: 'request' }, { sent: 1 }],
    ['aborted at 0.9 s, in a request of the frame', { frame: 'srcdoc', how: 'abort', ms: 900, input: 'frameRequest' }, { sent: 1 }],
    ['never aborted, in the options', { frame: 'blank', how: 'none', input: 'url' }, { size: BIG }],
    ['never aborted, in a request of the frame', { frame: 'srcdoc', how: 'none', input: 'frameRequest' }, { size: BIG }],
  ];
  for (const [what, how, end] of CASES) {
    const url = how.how === 'none' ? pattern(BIG) : pattern(N, 4000);
    const count = await served();
    const r = await command(app, { do: 'frameSignalFetch', url, local: LOCAL, ...how });
    const asked = (await served()) - count - 1;
    if (end.size) {
      assert.deepEqual([r.resolved, r.status, r.size, r.digest, asked], [true, 200, end.size, digestOf(end.size), 1], what);
      continue;
    }
    assert.deepEqual([r.resolved, r.name, r.same], [false, 'AbortError', true], `${what}: ${JSON.stringify(r)}`);
    assert.deepEqual([r.builtin.resolved, r.builtin.name, r.builtin.same], [false, 'AbortError', true],
      `${what}: the built-in fetch ends the same way`);
    assert.ok(r.afterAbort < 500, `${what}: settled ${Math.round(r.afterAbort)} ms after the abort`);
    if (how.ms) assert.ok(r.ms < 3000, `${what}: settled after ${Math.round(r.ms)} ms, not with the answer`);
    assert.equal(asked, end.sent, `${what}: requests the hub had`);
  }
});

test('clones of a response read after its signal aborted fail with the abort\'s reason, as the response itself does', async () => {
  const N = MiB + 3;
  const url = pattern(N);
  // [what, the signal and the abort]
  const CASES = [
    ['the page\'s own signal', {}],
    ['a reason of the page\'s own', { reason: 'genug' }],
    ['a signal of an empty frame', { frame: 'blank' }],
    ['a signal of a srcdoc frame, with a reason', { frame: 'srcdoc', reason: 'genug' }],
  ];
  const givesReason = (o, what) => assert.deepEqual([o.resolved, o.same, o.typeError], [false, true, false], `${what}: ${JSON.stringify(o)}`);
  for (const [what, how] of CASES) {
    const { hub: h, builtin: b } = await command(app, { do: 'cloneAfterAbort', url, local: LOCAL, ...how });
    for (const which of ['clone', 'cloneOfClone', 'cloneAfter', 'original']) givesReason(h[which], `${what}, ${which}`);
    if (how.reason === undefined) {
      // the built-in fetch gives the same kind of error where it gives one
      for (const which of ['cloneAfter', 'original']) {
        assert.deepEqual([h[which].name, b[which].resolved, b[which].name], ['AbortError', false, 'AbortError'], `${what}, ${which}`);
      }
    } else {
      assert.equal(h.original.text, 'genug', what);
    }
    // A clone read whole before the abort has every byte; the response read after still fails.
    const early = await command(app, { do: 'cloneAfterAbort', url, local: LOCAL, readBefore: true, ...how });
    assert.deepEqual([early.hub.cloneReadBefore.resolved, early.hub.cloneReadBefore.size, early.hub.cloneReadBefore.digest],
      [true, N, digestOf(N)], `${what}, the clone read before`);
    givesReason(early.hub.original, `${what}, the response read after`);
  }
});

test('the window closes cleanly after all of it', async () => {
  await fx.closeApp(app);
});
