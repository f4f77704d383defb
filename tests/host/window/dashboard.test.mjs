import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import {
  EXE, PROBE_EXE, startXvfb, startNetworkGuard, makeProfile, launch, waitForWindow, isDashboard, command,
  clickAt, waitForState, delay,
} from './harness.mjs';

const OUT = path.resolve('test-output');
const REST = ['CONNECT api.binance.com:443 HTTP/1.1', 'CONNECT data-api.binance.vision:443 HTTP/1.1'];
const STREAM = ['CONNECT stream.binance.com:9443 HTTP/1.1', 'CONNECT data-stream.binance.vision:443 HTTP/1.1'];

let guard, xvfb, profile;
const running = [];

before(async () => {
  guard = await startNetworkGuard();
  xvfb = await startXvfb();
  profile = makeProfile();
});

after(async () => {
  for (const app of running) await app.reap();
  await xvfb?.stop();
  await guard?.close();
  profile?.remove();
});

const count = (line) => guard.seen.filter((l) => l === line).length;

async function until(pred, what, ms = 60_000) {
  const end = Date.now() + ms;
  while (!pred()) {
    if (Date.now() > end) throw new Error('timed out waiting for ' + what + '; guard saw:\n' + guard.seen.join('\n'));
    await delay(100);
  }
}

function start(exe, env = {}) {
  const app = launch(exe, { display: xvfb.display, profile, env });
  running.push(app);
  return app;
}

async function close(app) {
  app.send('close');
  assert.deepEqual(await app.exit(), { code: 0, signal: null }, app.stderr);
  await app.reap();
}

test('the real application renders the dashboard (screenshot in test-output)', async () => {
  const app = start(EXE);
  await waitForWindow(xvfb.display, '^Velmor Zirir$');
  // The page has booted once its stream tries to connect: batch and candles have been asked for.
  await until(() => STREAM.some((l) => count(l) > 0), 'the stream to be opened');
  mkdirSync(OUT, { recursive: true });
  const file = path.join(OUT, 'host-dashboard-offline.png');
  const env = { ...process.env, DISPLAY: xvfb.display };
  const id = spawnSync('xdotool', ['search', '--onlyvisible', '--name', '^Velmor Zirir$'], { env, encoding: 'utf8' })
    .stdout.split('\n')[0];
  // The web view draws through the compositor, so the window is cut out of the whole screen.
  const geo = spawnSync('xwininfo', ['-id', id], { env, encoding: 'utf8' }).stdout;
  const [x, y, w, h] = ['Absolute upper-left X', 'Absolute upper-left Y', 'Width', 'Height']
    .map((k) => Number(new RegExp(k + ':\\s+(-?\\d+)').exec(geo)[1]));
  const shoot = () => {
    const shot = spawnSync('import', ['-window', 'root', '-crop', `${w}x${h}+${x}+${y}`, '+repage', file],
      { env, encoding: 'utf8' });
    assert.equal(shot.status, 0, shot.stderr);
    return spawnSync('identify', ['-format', '%w %h %k', file], { encoding: 'utf8' }).stdout.split(' ').map(Number);
  };
  // A rendered page, not an empty or uniform window: its size, and many colours from text and shading.
  // The first frame comes a moment after the window.
  const end = Date.now() + 60_000;
  let info = shoot();
  while (info[2] <= 200 && Date.now() < end) { await delay(500); info = shoot(); }
  await delay(1000);
  info = shoot();
  assert.deepEqual(info.slice(0, 2), [1440, 900]);
  assert.ok(info[2] > 200, `only ${info[2]} colours in ${file}`);
  await app.reap(0);  // the plain build takes no close command: end it with its helpers
});

test('with no network the dashboard shows "Offline" and the overlay\'s message and keeps retrying without errors', async () => {
  const app = start(PROBE_EXE, { VELMOR_PROBE_DRIVE: '1' });
  await app.waitFor((e) => e.event === 'ready' && isDashboard(e.href), 'the dashboard');
  const down = await waitForState(app,
    (s) => s.seen.live.includes('Offline') && s.over.text.includes('Keine Verbindung zu den Kursdaten.'),
    '"Offline" and the overlay message');
  assert.equal(down.over.hidden, false);

  // Candles are asked for again after 8 s, on both hosts; the stream alternates its two endpoints.
  const rest = REST.map(count), stream = STREAM.map(count);
  await until(() => REST.every((l, i) => count(l) >= rest[i] + 1) && STREAM.every((l, i) => count(l) >= stream[i] + 2),
    'the retries', 30_000);
  const later = await command(app, { do: 'state' });
  assert.equal(later.over.hidden, false);
  assert.match(later.over.text, /Keine Verbindung zu den Kursdaten\./);
  assert.ok(later.seen.live.includes('Getrennt – verbinde neu …'), later.seen.live.join(' | '));
  assert.deepEqual(later.errors, [], 'nothing in the page\'s console');
  await close(app);
});

test('settings changed in one run are there in the next', async () => {
  const targets = ['#tf button[value="1w"]', '#cur button[value="USD"]', '#ind button[value="rsi"]'];
  const first = start(PROBE_EXE, { VELMOR_PROBE_DRIVE: '1' });
  await first.waitFor((e) => e.event === 'ready' && isDashboard(e.href), 'the dashboard');
  const before = await command(first, { do: 'state', rects: targets });
  assert.deepEqual([before.pressed.tf, before.pressed.cur], [['1h'], ['EUR']], 'the defaults');
  const rsiWas = before.pressed.ind.includes('rsi');
  for (const t of targets) clickAt(xvfb.display, before.rects[t]);
  const changed = await waitForState(first,
    (s) => s.storage['vt-tf'] === '1w' && s.storage['vt-cur'] === 'USD' && s.storage['vt-ind']?.rsi === !rsiWas,
    'the stored settings');
  await close(first);

  const second = start(PROBE_EXE, { VELMOR_PROBE_DRIVE: '1' });
  await second.waitFor((e) => e.event === 'ready' && isDashboard(e.href), 'the dashboard again');
  const again = await command(second, { do: 'state' });
  assert.deepEqual(again.pressed, changed.pressed);
  assert.deepEqual([again.pressed.tf, again.pressed.cur, again.pressed.ind.includes('rsi')], [['1w'], ['USD'], !rsiWas]);
  for (const k of ['vt-tf', 'vt-cur', 'vt-ind']) assert.deepEqual(again.storage[k], changed.storage[k], k);
  await close(second);
});
