import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import {
  PROBE_EXE, IDENTIFIER, windowFixture, launch, makeProfile, isDashboard, command, delay,
  installRecordingHandler, startSessionBus, startNotificationServer,
} from './harness.mjs';

// Addresses for which the old URL parser returned no text and the host crashed.
const CRASHING = ['foo:/.//x', 'data:/.//x'];

let bus, desktop, opened;

const fx = windowFixture({
  async setUp({ profile }) {
    opened = installRecordingHandler(profile);
    bus = await startSessionBus();
    // A file manager that takes its time, as a busy desktop does.
    desktop = await startNotificationServer(bus.address, { replyDelayMs: 1500 });
    // A damaged permission file: a crashing line before the good one.
    const data = path.join(profile.dataHome, IDENTIFIER);
    mkdirSync(data, { recursive: true });
    writeFileSync(path.join(data, 'notification-permissions'), CRASHING.join('\n') + '\napp://localhost\n');
  },
  async tearDown() {
    await desktop?.stop();
    await bus?.stop();
  },
});

function start() {
  return fx.start(PROBE_EXE, { env: { VELMOR_PROBE_DRIVE: '1', DBUS_SESSION_BUS_ADDRESS: bus.address } });
}

// The host answers a command of its own on the main thread: it is alive and not stuck.
async function answers(app) {
  const before = app.events.filter((e) => e.event === 'title').length;
  app.send('title');
  await app.waitFor(() => app.events.filter((e) => e.event === 'title').length > before, 'the host to answer');
  return app.events.filter((e) => e.event === 'title').at(-1).title;
}

const seenByNetwork = (host) => fx.guard.seen.filter((line) => line.includes(host));

let app;

test('a damaged permission file does not stop the start, and its good line still counts', async () => {
  app = start();
  const ready = await app.waitFor((e) => e.event === 'ready' && isDashboard(e.href), 'the dashboard');
  assert.equal(ready.permission, 'granted');
});

test('bundle answers carry their content type, and other hosts of the scheme get 404 and nothing', async () => {
  const rows = [
    ['/assets/qv-zoomhud.js', 200, 'text/javascript'],
    ['/assets/appicons/velmor-trade-180.png', 200, 'image/png'],
    ['/velmor-zirir/index.html', 200, 'text/html'],
    ['app://evil/velmor-zirir/index.html', 404, 'text/plain'],
    ['app://localhost:99/velmor-zirir/index.html', 404, 'text/plain'],
  ];
  for (const [url, status, type] of rows) {
    const r = await command(app, { do: 'fetch', url });
    assert.deepEqual(r.error, undefined, url);
    assert.deepEqual([r.status, r.type, r.blobType], [status, type, type], url);
    if (status === 404) assert.equal(r.size, 0, url);
  }
});

test('frames: outside addresses are refused before they load and open nothing; crashing ones leave the host alive', async () => {
  const outside = 'https://velmor-frame.invalid/x?q=50%';
  const r = await command(app, {
    do: 'frames',
    urls: [outside, 'http://localhost:8080/', ...CRASHING, 'about:blank', 'data:text/html,<p>x', '/assets/qv-zoomhud.js'],
  });
  const byUrl = Object.fromEntries(r.frames.map((f) => [f.url, f]));
  assert.ok(r.refused.some((u) => u.startsWith('https://velmor-frame.invalid')), JSON.stringify(r));
  assert.ok(r.refused.some((u) => u.startsWith('http://localhost:8080')), JSON.stringify(r));
  assert.equal(byUrl['about:blank'].href, 'about:blank');
  assert.equal(byUrl['/assets/qv-zoomhud.js'].href, 'app://localhost/assets/qv-zoomhud.js');
  assert.equal(await answers(app), 'Velmor Zirir');
  await delay(1000);
  assert.deepEqual(seenByNetwork('velmor-frame.invalid'), []);
  assert.deepEqual(opened(), [], 'nothing went to the browser');
});

test('revealing a folder waits for the file manager without stopping the host', async () => {
  const folder = path.join(fx.profile.root, 'shown');
  mkdirSync(folder, { recursive: true });
  const r = await command(app, { do: 'reveal', path: folder });
  assert.deepEqual(r.revealed, { resolved: true, value: null });
  assert.ok(r.pingsWhileRevealing >= 3, `the host answered ${r.pingsWhileRevealing} calls meanwhile`);
  const shown = await desktop.waitFor((e) => e.event === 'show', 'the file manager');
  assert.deepEqual(shown.uris, ['file://' + folder]);
  assert.deepEqual(opened(), [], 'the file manager answered: no folder was opened besides');
});

test('addresses the old parser refused go to the browser as written and never load in the window', async () => {
  const bypass = ['https://velmor-bypass.invalid/%zz', 'https://velmor-bypass.invalid/?q=50%'];
  // A second apart: without a click the browser starts at most once a second.
  for (const url of bypass) {
    await command(app, { do: 'visit', url });
    await delay(1100);
  }
  const end = Date.now() + 60_000;
  while (opened().length < bypass.length && Date.now() < end) await delay(100);
  await delay(1000);
  assert.deepEqual(opened(), bypass);
  assert.deepEqual(seenByNetwork('velmor-bypass.invalid'), []);
  assert.ok(app.events.filter((e) => e.href && e.href.includes('velmor-bypass')).length === 0);
  const state = await command(app, { do: 'state' });
  assert.ok(state.live !== undefined, 'the dashboard still answers');
});

test('navigating the window to a crashing address leaves the host alive', async () => {
  await command(app, { do: 'visit', url: CRASHING[1] });
  await delay(2000);
  assert.equal(await answers(app), 'Velmor Zirir');
  await fx.closeApp(app);
});

test('a data folder that cannot be created is reported on standard error, and the window opens', async () => {
  const profile = makeProfile();
  writeFileSync(path.join(profile.dataHome, IDENTIFIER), 'in the way');
  const other = launch(PROBE_EXE, { display: fx.xvfb.display, profile });
  try {
    await other.waitFor((e) => e.event === 'ready' && isDashboard(e.href), 'the dashboard');
    const folder = path.join(profile.dataHome, IDENTIFIER);
    const lines = other.stderr.split('\n').filter((l) => l.includes(folder));
    assert.equal(lines.length, 1, other.stderr);
    assert.match(lines[0], new RegExp(`^Velmor Zirir: the data folder ${folder} cannot be used \\(.+\\): `));
    other.send('close');
    await other.exit();
  } finally {
    await other.reap();
    profile.remove();
  }
});
