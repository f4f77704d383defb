// The test browser stays on this machine: names resolve to loopback only, unless a test maps them.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer } from './lib/server.mjs';
import { launch, resolverRules } from './lib/browser.mjs';

let srv, br, page, port;
before(async () => {
  srv = await startServer();
  port = new URL(srv.origin).port;
  br = await launch({ map: [`MAP exchange.test 127.0.0.1:${port}`] });
  page = await br.newPage();
  await page.goto(srv.url('/velmor-zirir/index.html'));
});
after(async () => { await br?.close(); await srv?.close(); });

test('resolver rule puts the caller\'s maps before the catch-all', () => {
  assert.equal(resolverRules(['MAP a.test 127.0.0.1:1']), 'MAP a.test 127.0.0.1:1, MAP * ~NOTFOUND, EXCLUDE 127.0.0.1, EXCLUDE localhost');
});

test('only loopback and mapped names are reached', async () => {
  const reach = await page.evaluate(async urls => {
    const out = {};
    for (const u of urls) {
      try { out[u] = (await fetch(u, { mode: 'no-cors', cache: 'no-store' })).type; } catch { out[u] = 'failed'; }
    }
    return out;
  }, [`http://127.0.0.1:${port}/index.html`, `http://localhost:${port}/index.html`,
      `http://exchange.test/velmor-zirir/manifest.webmanifest`,
      // Chromium would take any *.localhost name to loopback by itself; the catch-all stops it
      `http://vz.localhost:${port}/index.html`]);
  assert.deepEqual(Object.values(reach), ['basic', 'opaque', 'opaque', 'failed']);
});

test('the static server answers like the host: candidates, types and the root-page fallback', async t => {
  const get = async p => {
    const r = await fetch(srv.url(p));
    return [r.status, r.headers.get('content-type'), r.headers.get('access-control-allow-origin'), (await r.text()).slice(0, 40)];
  };
  const root = (await get('/index.html'))[3];
  const dash = (await get('/velmor-zirir/index.html'))[3];
  // [path, status, type, body starts like]
  const CASES = [
    ['/', 200, 'text/html', root],
    ['/?x=1', 200, 'text/html', root],
    ['/velmor-zirir/', 200, 'text/html', dash],
    ['/velmor-zirir', 200, 'text/html', dash],
    ['/velmor-zirir/index?demo', 200, 'text/html', dash],
    ['/assets/qv%2Dzoomhud.js', 200, 'text/javascript', null],
    ['/velmor-zirir/manifest.webmanifest', 200, 'text/html', '{'],
    ['/assets/logo-word-white.png', 200, 'image/png', null],
    ['/no/such/file.js', 200, 'text/html', root],
    ['/../index.html', 200, 'text/html', root],
    ['/velmor-zirir/..%2F..%2Fpackage.json', 200, 'text/html', root]
  ];
  for (const [p, status, type, body] of CASES) {
    await t.test(p, async () => {
      const [s, ty, acao, text] = await get(p);
      assert.deepEqual([s, ty, acao], [status, type, srv.origin]);
      if (body) assert.equal(text.slice(0, body.length), body);
    });
  }
});
