import { test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { PROBE_EXE, windowFixture, isDashboard, command, delay, installRecordingHandler } from './harness.mjs';

// A page of another origin, for a visit of the window.
const OTHER_PAGE = '<!DOCTYPE html><meta charset="utf-8"><title>other</title><body>other';

let app, site, other, opened;
const fx = windowFixture({
  async setUp() {
    opened = installRecordingHandler(fx.profile);
    site = http.createServer((req, res) => {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      res.end(OTHER_PAGE);
    });
    await new Promise((r) => site.listen(0, '127.0.0.1', r));
    other = `http://localhost:${site.address().port}/`;
    // The other origin is served on loopback, past the network guard.
    app = fx.start(PROBE_EXE, { env: { VELMOR_PROBE_DRIVE: '1', no_proxy: 'localhost' } });
    await app.waitFor((e) => e.event === 'ready' && isDashboard(e.href), 'the dashboard');
  },
  async tearDown() {
    await new Promise((r) => (site ? site.close(r) : r()));
  },
});

const acl = (name) => ({ resolved: false, value: `Command ${name} not allowed by ACL` });

test('the dashboard gets the granted commands and is refused the rest, in the words of the permission set', async () => {
  const cases = [
    ['plugin:window|title', {}, { resolved: true, value: 'Velmor Zirir' }],
    ['plugin:window|is_visible', {}, { resolved: true, value: true }],
    ['plugin:window|get_all_windows', {}, { resolved: true, value: ['main'] }],
    ['plugin:webview|get_all_webviews', {}, { resolved: true, value: [{ label: 'main', windowLabel: 'main' }] }],
    ['plugin:app|name', {}, { resolved: true, value: 'Velmor Zirir' }],
    ['plugin:app|version', {}, { resolved: true, value: '1.0.0' }],
    ['plugin:path|basename', { path: '/a/b/notes.txt' }, { resolved: true, value: 'notes.txt' }],
    ['plugin:window|close', {}, acl('plugin:window|close')],
    ['plugin:window|set_position', { value: { x: 1, y: 1 } }, acl('plugin:window|set_position')],
    ['plugin:window|set_size', {}, acl('plugin:window|set_size')],
    ['plugin:window|set_title', { value: 'x' }, acl('plugin:window|set_title')],
    ['plugin:webview|create_webview', {}, acl('plugin:webview|create_webview')],
    ['plugin:webview|print', {}, acl('plugin:webview|print')],
    ['plugin:window|no_such_query', {}, acl('plugin:window|no_such_query')],
    ['plugin:tray|new', {}, { resolved: false, value: 'plugin tray not found' }],
    ['plugin:window|activity_name', {}, { resolved: false, value: 'Command activity_name not found' }],
    ['plugin:opener|open_url', { url: 'https://example.com/acl?q=1#f' }, { resolved: true, value: null }],
    ['plugin:opener|open_url', { url: 'HTTPS://example.com/caps' }, { resolved: false, value: 'Not allowed to open url HTTPS://example.com/caps' }],
    ['plugin:opener|open_url', { url: 'ftp://example.com/f' }, { resolved: false, value: 'Not allowed to open url ftp://example.com/f' }],
    ['plugin:opener|open_url', { url: 'https://example.com/with', with: 'firefox' },
      { resolved: false, value: 'Not allowed to open url https://example.com/with with firefox' }],
    ['plugin:opener|open_url', { url: 'https://example.com/\u0000ftp://x' },
      { resolved: false, value: 'Not allowed to open url https://example.com/\u0000ftp://x' }],
  ];
  for (const [name, args, expected] of cases) {
    const r = await command(app, { do: 'invoke', name, args });
    assert.deepEqual({ resolved: r.resolved, value: r.value }, expected, `${name} ${JSON.stringify(args)}`);
  }
  const size = await command(app, { do: 'invoke', name: 'plugin:window|inner_size', args: {} });
  assert.equal(size.resolved, true);
  assert.ok(size.value.width > 0 && size.value.height > 0, JSON.stringify(size.value));
  // Only the address in scope reached the desktop.
  const end = Date.now() + 30_000;
  while (!opened().length && Date.now() < end) await delay(100);
  await delay(500);
  assert.deepEqual(opened(), ['https://example.com/acl?q=1#f']);
});

test('events emitted by the page come back to its listener until it stops listening', async () => {
  const r = await command(app, { do: 'events' });
  assert.deepEqual(r.got, [
    { event: 'probe-event', id: r.eventId, payload: { n: 1 } },
    { event: 'probe-event', id: r.eventId, payload: 'two' },
  ]);
});

// Frames of other origins never load in a page of the bundle (the hostile-input tests show that);
// these are the frames that do.
test('no frame but the main one reaches the host: data:, about:blank and srcdoc frames run no command', async () => {
  const control = await command(app, { do: 'invoke', name: 'plugin:probe|mark', args: { from: 'main' } });
  assert.equal(control.resolved, true);
  const { frames } = await command(app, { do: 'bridgeFrames' });
  const byKind = Object.fromEntries(frames.map((f) => [f.from, f]));
  assert.deepEqual(Object.keys(byKind).sort(), ['about:blank', 'data', 'srcdoc']);
  for (const f of frames) {
    assert.equal(f.internals, 'undefined', `${f.from} has no bridge`);
    assert.equal(f.handler, false, `${f.from} has no channel`);
  }
  // Only frames of the page's own origin may touch its document; a call made there is the page's.
  assert.deepEqual(Object.fromEntries(frames.map((f) => [f.from, f.parentDocument])),
    { data: false, srcdoc: true, 'about:blank': true });
  await delay(1500);
  const marks = app.events.filter((e) => e.event === 'mark');
  assert.deepEqual(marks.map((m) => m.args.from).sort(), ['about:blank via parent', 'main', 'srcdoc via parent'],
    'no frame reached the host from its own document');
  for (const m of marks) {
    assert.equal(m.origin, 'app://localhost', JSON.stringify(m));
    assert.equal(m.window, 'main');
  }
});

// What the README says of frames: documents the page makes itself load; those of its own origin
// reach its bridge through its document and act as the page; opaque ones reach nothing.
test("frames of the page's own origin (srcdoc, blob:, a sandbox with its origin) reach the parent's bridge as the page; data: and opaque sandboxes do not", async () => {
  const before = app.events.length;
  const { frames } = await command(app, { do: 'bridgeFrames', own: true });
  const byKind = Object.fromEntries(frames.map((f) => [f.from, f]));
  assert.deepEqual(Object.keys(byKind).sort(), ['about:blank', 'blob', 'data', 'sandbox', 'sandbox same-origin', 'srcdoc']);
  for (const f of frames) {
    assert.equal(f.internals, 'undefined', `${f.from} has no bridge of its own`);
    assert.equal(f.handler, false, `${f.from} has no channel`);
  }
  const own = ['about:blank', 'blob', 'sandbox same-origin', 'srcdoc'];
  assert.deepEqual(Object.fromEntries(frames.map((f) => [f.from, [f.parentDocument, f.title]])), {
    data: [false, null], sandbox: [false, null],
    ...Object.fromEntries(own.map((k) => [k, [true, 'Velmor Zirir']])),
  });
  await delay(1500);
  const marks = app.events.slice(before).filter((e) => e.event === 'mark');
  assert.deepEqual(marks.map((m) => m.args.from).sort(), own.map((k) => k + ' via parent'));
  for (const m of marks) assert.equal(m.origin, 'app://localhost', JSON.stringify(m));
});

test("a page that is not the shell's own is refused wk_fetch and the built-in commands by the permission set", async () => {
  await command(app, { do: 'visit', url: other });
  const remote = await app.waitFor((e) => e.event === 'remote' && e.href === other, 'the other page\'s calls');
  assert.equal(remote.origin, other.slice(0, -1));
  assert.deepEqual(remote.results, [
    { name: 'wk_fetch', resolved: false, type: 'string', value: 'Command wk_fetch not allowed by ACL' },
    { name: 'plugin:window|inner_size', resolved: false, type: 'string', value: 'Command plugin:window|inner_size not allowed by ACL' },
  ]);
  await fx.closeApp(app);
});
