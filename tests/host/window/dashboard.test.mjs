import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import {
  EXE, PROBE_EXE, windowFixture, waitForWindow, isDashboard, command, clickAt, waitForState, delay,
} from './harness.mjs';

const OUT = path.resolve('test-output');
const REST = ['CONNECT api.binance.com:443 HTTP/1.1', 'CONNECT data-api.binance.vision:443 HTTP/1.1'];
const STREAM = ['CONNECT stream.binance.com:9443 HTTP/1.1', 'CONNECT data-stream.binance.vision:443 HTTP/1.1'];

const fx = windowFixture();

const count = (line) => fx.guard.seen.filter((l) => l === line).length;

async function until(pred, what, ms = 60_000) {
  const end = Date.now() + ms;
  while (!pred()) {
    if (Date.now() > end) throw new Error('timed out waiting for ' + what + '; guard saw:\n' + fx.guard.seen.join('\n'));
    await delay(100);
  }
}

test('the real application renders the dashboard (screenshot in test-output)', async () => {
  const app = fx.start(EXE);
  await waitForWindow(fx.xvfb.display, '^Velmor Zirir$');
  // The page has booted once its stream tries to connect: batch and candles have been asked for.
  await until(() => STREAM.some((l) => count(l) > 0), 'the stream to be opened');
  mkdirSync(OUT, { recursive: true });
  const file = path.join(OUT, 'host-dashboard-offline.png');
  const env = { ...process.env, DISPLAY: fx.xvfb.display };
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
  const app = fx.start(PROBE_EXE, { env: { VELMOR_PROBE_DRIVE: '1' } });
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
  await fx.closeApp(app);
});

test('settings changed in one run are there in the next', async () => {
  const targets = ['#tf button[data-v="1w"]', '#cur button[data-v="USD"]', '#ind button[data-v="rsi"]'];
  const first = fx.start(PROBE_EXE, { env: { VELMOR_PROBE_DRIVE: '1' } });
  await first.waitFor((e) => e.event === 'ready' && isDashboard(e.href), 'the dashboard');
  const before = await command(first, { do: 'state', rects: targets });
  assert.deepEqual([before.pressed.tf, before.pressed.cur], [['1h'], ['EUR']], 'the defaults');
  const rsiWas = before.pressed.ind.includes('rsi');
  for (const t of targets) clickAt(fx.xvfb.display, before.rects[t]);
  const changed = await waitForState(first,
    (s) => s.storage['vt-tf'] === '1w' && s.storage['vt-cur'] === 'USD' && s.storage['vt-ind']?.rsi === !rsiWas,
    'the stored settings');
  await fx.closeApp(first);

  const second = fx.start(PROBE_EXE, { env: { VELMOR_PROBE_DRIVE: '1' } });
  await second.waitFor((e) => e.event === 'ready' && isDashboard(e.href), 'the dashboard again');
  const again = await command(second, { do: 'state' });
  assert.deepEqual(again.pressed, changed.pressed);
  assert.deepEqual([again.pressed.tf, again.pressed.cur, again.pressed.ind.includes('rsi')], [['1w'], ['USD'], !rsiWas]);
  for (const k of ['vt-tf', 'vt-cur', 'vt-ind']) assert.deepEqual(again.storage[k], changed.storage[k], k);
  await fx.closeApp(second);
});
