// The desktop add-on in the real host: the dashboard restyled for this edition, the maker's
// logo, popups and outside links opened by the default handler (a recorder here), once each, and
// the page's hub paths fetched from the loopback test hub.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import https from 'node:https';
import { startHub } from '../fakes/start_hub.mjs';
import {
  PROBE_EXE, windowFixture, isDashboard, command, clickAt, pointAt, delay, installRecordingHandler,
} from './harness.mjs';

const BASE = process.env.VELMOR_HUB_BASE_URL;
const HUB_HOST = new URL(BASE).hostname;
let app, opened, hub;
const fx = windowFixture({
  async setUp(f) {
    hub = await startHub(BASE);
    opened = installRecordingHandler(f.profile);
    app = f.start(PROBE_EXE, { env: { VELMOR_PROBE_DRIVE: '1', ...hub.env } });
    await app.waitFor((e) => e.event === 'ready' && isDashboard(e.href), 'the dashboard');
    await delay(3000);  // past the add-on's last timed runs (600, 800 and 2500 ms)
  },
  tearDown: async () => { await hub?.stop(); },
});

// How many requests the test hub has served before this one.
function hubServed() {
  return new Promise((resolve, reject) => {
    const req = https.get({ host: '127.0.0.1', port: hub.https, path: '/count', servername: HUB_HOST,
      ca: readFileSync(hub.ca), headers: { host: HUB_HOST } }, (res) => {
      let text = '';
      res.on('data', (d) => { text += d; });
      res.on('end', () => resolve(JSON.parse(text).served));
    });
    req.on('error', reject);
  });
}

// Waits for the recorder to hold n addresses, then a moment more: a second opening would show.
async function openedNow(n) {
  const end = Date.now() + 30_000;
  while (opened().length < n && Date.now() < end) await delay(100);
  await delay(1500);
  return opened();
}

test('the dashboard shows no back link or window dots and names the Linux edition', async () => {
  const look = await command(app, { do: 'look' });
  assert.deepEqual([look.shown, look.chip, look.ver], [
    { back: false, dots: false },
    'Linux · 1.0.0',
    'Version 1.0.0 · Linux · Live-Kurse von Binance · keine Anlageberatung',
  ]);
});

test('the page\'s own logo keeps its own turn, and the add-on builds no second one', async () => {
  const look = await command(app, { do: 'look' });
  assert.deepEqual([look.logos, look.logo], [1, 'qv-logo qvl']);
  pointAt(fx.xvfb.display, look.rects.logo);
  await delay(300);
  const turning = await command(app, { do: 'look' });
  assert.deepEqual([turning.logos, turning.logo], [1, 'qv-logo qvl spin']);
  pointAt(fx.xvfb.display, { x: 700, y: 600 });
});

test('one click on the logo opens the maker\'s site once, and the page stays', async () => {
  const { rects } = await command(app, { do: 'look' });
  const before = opened().length;
  clickAt(fx.xvfb.display, rects.logo);
  assert.deepEqual((await openedNow(before + 1)).slice(before), ['https://quorvane.com/']);
  const state = await command(app, { do: 'look' });
  assert.ok(isDashboard(state.href), state.href);
});

test('window.open of an outside address returns null and the address goes to the default handler', async () => {
  const before = opened().length;
  const r = await command(app, { do: 'popup', url: 'https://example.com/popup?x=1#y' });
  assert.equal(r.result, null);
  assert.deepEqual((await openedNow(before + 1)).slice(before), ['https://example.com/popup?x=1#y']);
});

test('a click on an outside link opens it once and the page stays', async () => {
  const { rect } = await command(app, { do: 'anchor', href: 'https://example.com/link?a=1' });
  const before = opened().length;
  clickAt(fx.xvfb.display, rect);
  assert.deepEqual((await openedNow(before + 1)).slice(before), ['https://example.com/link?a=1']);
  const state = await command(app, { do: 'look' });
  assert.ok(isDashboard(state.href), state.href);
  assert.deepEqual(state.errors, [], 'nothing in the page\'s console');
});

test('the page\'s hub paths reach the hub through wk_fetch; other addresses stay the page\'s own', async (t) => {
  await t.test('a same-origin /api/ fetch arrives as the page asked, without its fragment', async () => {
    const r = await command(app, { do: 'fetchText', url: '/api/echo?q=1&r=%20#frag',
      init: { method: 'post', body: 'payload', headers: { 'X-Mixed-Case': 'v' } } });
    assert.deepEqual([r.resolved, r.status, r.type], [true, 200, 'application/json'], JSON.stringify(r));
    const seen = JSON.parse(r.text);
    assert.deepEqual([seen.method, seen.url, seen.host, seen.body, seen.tls], ['POST', '/api/echo?q=1&r=%20', HUB_HOST, 'payload', true]);
    const sent = seen.headers.map((h, i) => (i % 2 ? h : h.toLowerCase()));
    assert.equal(sent[sent.indexOf('x-mixed-case') + 1], 'v', JSON.stringify(seen.headers));
  });

  await t.test('a hub 404 is a response with status 404 and the hub\'s bytes', async () => {
    const r = await command(app, { do: 'fetchText', url: '/.netlify/functions/missing' });
    assert.deepEqual(r, { ...r, resolved: true, status: 404, type: 'application/json', text: '{"error":"no such function"}' });
  });

  await t.test('a hub status outside 200-599 rejects with the web platform\'s error: no status is made up', async () => {
    const cases = [
      // [hub status, what the page's fetch gives: [status, text] or the rejection's start]
      [600, /^RangeError: .*\b200\b.*\b599\b/],
      [999, /^RangeError: .*\b200\b.*\b599\b/],
      [599, [599, 'odd!']],
      [200, [200, 'odd!']],
      [204, [204, '']],
    ];
    for (const [status, want] of cases) {
      const r = await command(app, { do: 'fetchText', url: `/api/raw-status/${status}` });
      if (want instanceof RegExp) {
        assert.deepEqual([r.resolved, r.type], [false, 'object'], `${status}: ${JSON.stringify(r)}`);
        assert.match(r.value, want, String(status));
      } else {
        assert.deepEqual([r.resolved, r.status, r.text], [true, ...want], `${status}: ${JSON.stringify(r)}`);
      }
    }
    const { errors } = await command(app, { do: 'look' });
    assert.deepEqual(errors, [], 'nothing in the page\'s console');
  });

  await t.test('near misses of the hub paths and the exchange\'s addresses never reach the hub', async () => {
    const root = await command(app, { do: 'fetchText', url: '/index.html' });
    const before = await hubServed();
    for (const url of ['/apix', '/API/echo', '/api']) {
      const r = await command(app, { do: 'fetchText', url });
      // the bundle answers every path it does not hold with its root page
      assert.deepEqual([r.resolved, r.status, r.text], [true, 200, root.text], url);
    }
    for (const url of ['https://api.binance.com/api/v3/ticker/24hr?symbol=BTCUSDT', 'https://data-api.binance.vision/api/v3/klines?symbol=BTCUSDT&interval=1h']) {
      const r = await command(app, { do: 'fetchText', url });
      // the network guard ends it: a failure of the web view's own fetch, not a text from the host
      assert.deepEqual([r.resolved, r.type], [false, 'object'], url + ' ' + JSON.stringify(r));
    }
    assert.equal(await hubServed(), before + 1, 'only the count itself reached the hub');
  });
});
