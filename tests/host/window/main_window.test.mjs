import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import path from 'node:path';
import {
  PROBE_EXE, SCHEME, IDENTIFIER, windowFixture, waitForWindow, isDashboard, windowProperties, delay,
} from './harness.mjs';

let app;
const fx = windowFixture({
  async setUp() {
    // Arguments on the command line change nothing.
    app = fx.start(PROBE_EXE, { args: ['--display=:12345', 'extra'] });
    await app.waitFor((e) => e.event === 'invoke' && isDashboard(e.href), 'the dashboard probe');
  },
});

test('the window is titled with the product name', async () => {
  const names = await waitForWindow(fx.xvfb.display, '^Velmor Zirir$');
  assert.deepEqual(names, ['Velmor Zirir']);
});

test('the window asks to be maximised, restores to 1440 x 900 and shrinks to no less than 960 x 600', () => {
  // Xvfb has no window manager, so the window keeps its restored size and only carries the request.
  const p = windowProperties(fx.xvfb.display, '^Velmor Zirir$', 'WM_NORMAL_HINTS', '_NET_WM_STATE');
  assert.match(p, /program specified minimum size: 960 by 600/);
  assert.match(p, /_NET_WM_STATE\(ATOM\) = .*_NET_WM_STATE_MAXIMIZED_VERT/);
  assert.match(p, /_NET_WM_STATE\(ATOM\) = .*_NET_WM_STATE_MAXIMIZED_HORZ/);
  assert.match(p, /Width: 1440\n/);
  assert.match(p, /Height: 900\n/);
});

test('the first address is the root page of the bundle, and the page lands on the dashboard', () => {
  const starts = app.events.filter((e) => e.event === 'start');
  assert.equal(starts[0].href, `${SCHEME}://localhost/index.html`);
  assert.equal(starts[0].origin, `${SCHEME}://localhost`);
  assert.equal(starts[0].window, 'main');
  assert.ok(starts.slice(1).some((e) => isDashboard(e.href)), JSON.stringify(starts));
});

test('initialisation scripts run in every main-frame document before its own scripts', () => {
  const readies = app.events.filter((e) => e.event === 'ready');
  const starts = app.events.filter((e) => e.event === 'start');
  assert.ok(readies.some((e) => isDashboard(e.href)));
  for (const s of starts) assert.equal(s.untouched, true, `probe ran late in ${s.href}`);
  for (const r of readies) {
    assert.deepEqual(r.addon, { untouched: true, value: 1 }, `desktop add-on in ${r.href}`);
  }
});

test('initialisation scripts do not run in an iframe', () => {
  const frame = app.events.find((e) => e.event === 'iframe' && isDashboard(e.href));
  assert.ok(frame);
  assert.equal(frame.mainAddon, 1);
  assert.equal(frame.addon, null);
  assert.equal(frame.probe, null);
});

test('a call that nobody takes is rejected: "not found", and "not allowed by ACL" for a command outside the permission set', () => {
  const inv = app.events.find((e) => e.event === 'invoke' && isDashboard(e.href));
  assert.deepEqual(inv.results, [
    { name: 'velmor_no_such_command', resolved: false, type: 'string', value: 'Command velmor_no_such_command not found' },
    { name: 'plugin:nobody|nothing', resolved: false, type: 'string', value: 'Command plugin:nobody|nothing not allowed by ACL' },
    { name: 'WK_FETCH', resolved: false, type: 'string', value: 'Command WK_FETCH not found' },
  ]);
});

test('the web view keeps its data in the data home under the identifier', () => {
  assert.ok(existsSync(path.join(fx.profile.dataHome, IDENTIFIER)));
});

test("the page's outside requests end at the tests' network guard", async () => {
  const expected = 'CONNECT velmor-probe.invalid:443 HTTP/1.1';
  const end = Date.now() + 30_000;
  while (fx.guard.seen.filter((l) => l === expected).length < 2 && Date.now() < end) await delay(100);
  assert.equal(fx.guard.seen.filter((l) => l === expected).length, 2, 'one fetch and one WebSocket');
});

test('closing the window ends the process with exit code 0', async () => {
  app.send('close');
  const r = await app.exit();
  assert.deepEqual(r, { code: 0, signal: null }, app.stderr);
});
