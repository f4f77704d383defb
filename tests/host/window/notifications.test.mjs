import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import {
  PROBE_EXE, IDENTIFIER, windowFixture, startSessionBus, startNotificationServer, isDashboard, command, clickAt,
  typeKeys, waitForState, delay,
} from './harness.mjs';

// A page of another origin that asks for permission on a click and tells its top window the answer.
const OTHER_PAGE = `<!DOCTYPE html><meta charset="utf-8"><title>other</title>
<body style="margin:0"><button id="ask" style="width:100vw;height:100vh">ask</button>
<script>
document.getElementById('ask').onclick = function () {
  Notification.requestPermission().then(function (r) {
    try { new Notification('other origin', { body: 'must not show' }); } catch (e) {}
    (window.parent !== window ? parent : window).postMessage({ asked: r, permission: Notification.permission }, '*');
  });
};
</script>`;

let bus, server, site, other;

const fx = windowFixture({
  async setUp() {
    bus = await startSessionBus();
    // A desktop that is slow to answer, as a busy one is: well past the 20 ms the web view's own
    // delivery would wait for the service's first answer.
    server = await startNotificationServer(bus.address, { replyDelayMs: 200 });
    site = http.createServer((req, res) => {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      res.end(OTHER_PAGE);
    });
    await new Promise((r) => site.listen(0, '127.0.0.1', r));
    other = `http://localhost:${site.address().port}/`;
  },
  async tearDown() {
    await server?.stop();
    await bus?.stop();
    await new Promise((r) => (site ? site.close(r) : r()));
  },
});

function start() {
  return fx.start(PROBE_EXE, {
    // The other origin is served on loopback, past the network guard.
    env: { VELMOR_PROBE_DRIVE: '1', DBUS_SESSION_BUS_ADDRESS: bus.address, no_proxy: 'localhost' },
  });
}

test('setting an alert asks for permission, the shell grants it, and the firing alert reaches the desktop with its sound', async () => {
  const app = start();
  const ready = await app.waitFor((e) => e.event === 'ready' && isDashboard(e.href), 'the dashboard');
  assert.equal(ready.permission, 'default', 'a fresh profile has not been asked');

  // A price for the selected coin, then an alert above it typed into the form. Offline there is no
  // euro rate, so the amount is typed in dollars.
  await command(app, { do: 'tick', s: 'BTC', p: 100 });
  const USD = '#cur button[data-v="USD"]';
  clickAt(fx.xvfb.display, (await command(app, { do: 'state', rects: [USD] })).rects[USD]);
  await waitForState(app, (s) => s.pressed.cur.join() === 'USD', 'dollars shown');
  const { rects } = await command(app, { do: 'state', rects: ['#ali'] });
  clickAt(fx.xvfb.display, rects['#ali']);
  // The web view may pass keys on before a click still queued behind other mouse events: type only
  // once the click has focused the field.
  await waitForState(app, (s) => s.rects['#ali:focus'], 'the focused price field', { rects: ['#ali:focus'] });
  typeKeys(fx.xvfb.display, '120', 'Return');
  const set = await waitForState(app, (s) => s.alerts.length === 1 && s.permission === 'granted',
    'the alert and the granted permission');
  assert.deepEqual(set.alerts.map((a) => [a.s, a.p, a.dir, a.hit]), [['BTC', 120, 1, false]]);
  assert.equal(server.events.filter((e) => e.event === 'notify').length, 0, 'nothing shown yet');

  await command(app, { do: 'tick', s: 'BTC', p: 125 });
  const shown = await server.waitFor((e) => e.event === 'notify', 'the notification');
  assert.equal(shown.app_name, 'Velmor Zirir');
  assert.equal(shown.summary, 'Velmor Zirir · BTC');
  assert.equal(shown.body, 'BTC hat $ 120,00 erreicht ▲ – aktuell $ 125,00');

  // The beep started an audio context that keeps running, although this machine has no sound device.
  const audio = await command(app, { do: 'audio' });
  assert.equal(audio.context, true, 'the beep made an audio context');
  assert.equal(audio.second.state, 'running');
  assert.ok(audio.second.time > audio.first.time + 0.5, JSON.stringify(audio));

  const after = await command(app, { do: 'state' });
  assert.ok(after.toasts.includes('🔔 BTC hat $ 120,00 erreicht ▲ – aktuell $ 125,00'), after.toasts.join('\n'));
  assert.deepEqual(after.alerts.map((a) => a.hit), [true]);
  assert.deepEqual(after.errors, []);
  await fx.closeApp(app);
  assert.equal(readFileSync(path.join(fx.profile.dataHome, IDENTIFIER, 'notification-permissions'), 'utf8'),
    'app://localhost\n');
});

test('the grant outlives the run, sound needs no click, and pages of other origins are refused, in the window and framed in ours', async () => {
  const app = start();
  const ready = await app.waitFor((e) => e.event === 'ready' && isDashboard(e.href), 'the dashboard');
  assert.equal(ready.permission, 'granted', 'remembered from the first run, before anything asks');
  const before = server.events.length;

  // An alert that fires at start-up beeps before the user has touched the window.
  await command(app, { do: 'beep' });
  const audio = await command(app, { do: 'audio' });
  assert.equal(audio.second.state, 'running', JSON.stringify(audio));
  assert.ok(audio.second.time > audio.first.time + 0.5, JSON.stringify(audio));

  // Our pages frame nothing of another site: the other page comes framed as data, an origin of
  // its own.
  const framed = await command(app, { do: 'frame', url: 'data:text/html,' + encodeURIComponent(OTHER_PAGE) });
  clickAt(fx.xvfb.display, framed.rect);
  const inFrame = await app.waitFor((e) => e.event === 'asked', 'the framed page\'s answer');
  assert.equal(inFrame.answer, 'denied');
  assert.equal(inFrame.from, 'null');

  await command(app, { do: 'visit', url: other });
  const page = await app.waitFor((e) => e.event === 'ready' && e.href === other, 'the other origin in the window');
  assert.equal(page.origin, other.slice(0, -1));
  assert.notEqual(page.permission, 'granted');
  clickAt(fx.xvfb.display, { x: 200, y: 200 });
  const inWindow = await app.waitFor((e) => e.event === 'asked' && e.href === other, 'the other page\'s answer');
  assert.equal(inWindow.answer, 'denied');

  await delay(1000);
  assert.deepEqual(server.events.slice(before).filter((e) => e.event === 'notify'), [],
    'no notification from another origin');
  await fx.closeApp(app);
});
