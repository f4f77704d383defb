import { test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import {
  PROBE_EXE, windowFixture, isDashboard, command, delay, installRecordingHandler, clickAt,
} from './harness.mjs';

// The window's navigations as a hostile page would try them: addresses on the shell's own scheme
// that the bundle does not serve, hosts in other cases, a server's redirect into the scheme, and a
// storm of outside frames. A foreign page on a "localhost" host stays in the window; it is
// served here on loopback, past the network guard.
let app, site, origin, opened;

const DASHBOARD = 'app://localhost/velmor-zirir/index.html';

// When the timed page's click handler sends the page outside, in ms after the click.
const TIMED_MS = [0, 250, 500, 750, 950];

function page(res, html) {
  res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
  res.end('<!DOCTYPE html><meta charset="utf-8">' + html);
}

// The foreign pages report through the probe's own command, which every page may call.
const REPORT = 'function report(d) { d.href = location.href; window.__SHELL_INTERNALS__.invoke("plugin:probe|report", d); }';

const fx = windowFixture({
  async setUp() {
    opened = installRecordingHandler(fx.profile);
    site = http.createServer((req, res) => {
      const u = new URL(req.url, 'http://localhost');
      const to = u.searchParams.get('to');
      if (u.pathname === '/redirect') {
        res.writeHead(302, { location: to });
        res.end();
      } else if (u.pathname === '/hop') {
        // Follows a link to `to` at once, and comes back to the dashboard later.
        page(res, `<title>hop</title><script>${REPORT}
          setTimeout(function () { location.href = ${JSON.stringify(to)}; }, 300);
          setTimeout(function () { report({ event: 'hop-stayed' }); location.href = ${JSON.stringify(DASHBOARD)}; }, 2500);
        </script>`);
      } else if (u.pathname === '/storm') {
        // A frame of this page with a link and a button for real clicks; once it stands, n frames
        // to outside addresses (web ones, or mail links with ?mail), half of them repeats, made by
        // script. With ?mail the page goes back to the dashboard 3.5 s later.
        const n = Number(u.searchParams.get('n'));
        const to = u.searchParams.has('mail')
          ? `'mailto:storm-' + (i % ${n / 2}) + '@velmor-storm.invalid'`
          : `'https://storm-' + (i % ${n / 2}) + '.velmor-storm.invalid/x?i=' + (i % ${n / 2})`;
        page(res, `<title>storm</title><body style="margin:0"><script>${REPORT}
          addEventListener('DOMContentLoaded', function () {
            var own = document.createElement('iframe');
            own.src = '/clickframe';
            own.style.cssText = 'position:fixed;left:0;top:0;width:600px;height:400px;border:0;z-index:9';
            own.onload = function () {
              var t0 = performance.now();
              for (var i = 0; i < ${n}; i++) {
                var f = document.createElement('iframe');
                f.src = ${to};
                f.className = 'storm';
                f.style.cssText = 'width:1px;height:1px;border:0';
                document.body.appendChild(f);
              }
              report({ event: 'storm', frames: ${n}, ms: performance.now() - t0 });
              ${u.searchParams.has('mail') ? `setTimeout(function () { location.href = ${JSON.stringify(DASHBOARD)}; }, 3500);` : ''}
            };
            document.body.appendChild(own);
          });
        </script>`);
      } else if (u.pathname === '/timed') {
        // One button over the page; each click sends the page to the addresses of `to` (a JSON
        // list, "{n}" standing for the click's number), one at each of TIMED_MS after it. Two
        // seconds after the second click the page goes back to the dashboard.
        const to = JSON.parse(u.searchParams.get('to'));
        page(res, `<title>timed</title><body style="margin:0">
          <button id="b" style="display:block;width:800px;height:400px">go</button><script>${REPORT}
          var clicks = 0, to = ${JSON.stringify(to)};
          document.getElementById('b').onclick = function () {
            var n = ++clicks;
            ${JSON.stringify(TIMED_MS)}.forEach(function (ms, i) {
              setTimeout(function () { location.href = to[i].replace('{n}', n); }, ms);
            });
            report({ event: 'timed-click', n: n });
            if (n === 2) setTimeout(function () { location.href = ${JSON.stringify(DASHBOARD)}; }, 2000);
          };
          report({ event: 'timed-ready' });
        </script>`);
      } else if (u.pathname === '/clickframe') {
        page(res, `<body style="margin:0">
          <a id="l" href="https://clicked.velmor-storm.invalid/after?x=1" style="display:block;width:600px;height:200px;background:#fff">link</a>
          <button id="b" style="display:block;width:600px;height:200px">burst</button>
          <script>document.getElementById('b').onclick = function () {
            // A page holds a thousand frames at most: the storm's make room.
            parent.document.querySelectorAll('iframe.storm').forEach(function (f) { f.remove(); });
            for (var i = 0; i < 100; i++) {
              var f = document.createElement('iframe');
              f.src = 'https://burst-' + i + '.velmor-storm.invalid/';
              document.body.appendChild(f);
            }
          };</script>`);
      } else {
        page(res, '<title>other</title>other');
      }
    });
    await new Promise((r) => site.listen(0, '127.0.0.1', r));
    origin = `http://localhost:${site.address().port}`;
    app = fx.start(PROBE_EXE, { env: { VELMOR_PROBE_DRIVE: '1', no_proxy: 'localhost' } });
    await app.waitFor((e) => e.event === 'ready' && isDashboard(e.href), 'the dashboard');
  },
  async tearDown() {
    await new Promise((r) => (site ? site.close(r) : r()));
  },
});

// Documents the window started since the given event count, other than the dashboard.
const startedElsewhere = (from) => app.events.slice(from).filter((e) => e.event === 'start' && !isDashboard(e.href));

// The dashboard's mark of its document; a window that left it answers no more.
async function dashboardMark(what) {
  try {
    return await command(app, { do: 'token' }, 10_000);
  } catch {
    const last = app.events.filter((e) => e.event === 'start').at(-1);
    return assert.fail(`${what}: the window left the dashboard for ${last && last.href}`);
  }
}

test('addresses on the app scheme that the bundle does not serve leave the dashboard where it is, by every route, and open nothing', async () => {
  const urls = [
    'app://evil.com/velmor-zirir/index.html',
    '//example.com/x',  // scheme-relative: app://example.com/x
    'app:localhost/velmor-zirir/index.html',
    'app:/localhost/velmor-zirir/index.html',
    'app:///localhost/velmor-zirir/index.html',
    'app://localhost:99/velmor-zirir/index.html',
    'app://localhost./velmor-zirir/index.html',
    'app://app.localhost/velmor-zirir/index.html',
    'app://localhost%2f@evil/x',
  ];
  const { token } = await dashboardMark('before');
  const from = app.events.length;
  for (const url of urls) {
    for (const route of ['location', 'click', 'form', 'meta', 'open']) {
      if (route === 'click') {
        const { rect } = await command(app, { do: 'anchor', href: url });
        clickAt(fx.xvfb.display, rect);
      } else {
        await command(app, { do: 'navigate', route, url });
      }
      await delay(700);
      const now = await dashboardMark(`${route} to ${url}`);
      assert.deepEqual({ token: now.token, href: now.href }, { token, href: DASHBOARD }, `${route} to ${url}`);
    }
  }
  assert.deepEqual(startedElsewhere(from).map((e) => e.href), []);
  assert.deepEqual(opened(), [], 'nothing went to the browser');
  assert.deepEqual(fx.guard.seen.filter((l) => /evil|example\.com/.test(l)), []);
});

test('the bundle host in other letter cases stays the bundle: the page keeps its commands and its links', async () => {
  for (const url of ['app://LOCALHOST/velmor-zirir/index.html', 'app://LocalHost/velmor-zirir/index.html?demo#x']) {
    await command(app, { do: 'navigate', route: 'replace', url });
    await delay(200);
    const { href } = await command(app, { do: 'token' });
    assert.equal(href, url);
    const title = await command(app, { do: 'invoke', name: 'plugin:window|title', args: {} });
    assert.deepEqual({ resolved: title.resolved, value: title.value }, { resolved: true, value: 'Velmor Zirir' }, url);
    const fetched = await command(app, { do: 'invoke', name: 'wk_fetch', args: { url: 'https://example.com/', method: 'GET' } });
    assert.notEqual(fetched.value, 'Command wk_fetch not allowed by ACL', url);
  }
  // An outside link, clicked for real, still reaches the browser through the add-on.
  const { rect } = await command(app, { do: 'anchor', href: 'https://example.com/from-capitals' });
  clickAt(fx.xvfb.display, rect);
  const end = Date.now() + 30_000;
  while (!opened().length && Date.now() < end) await delay(100);
  assert.deepEqual(opened(), ['https://example.com/from-capitals']);
  // Reloaded under that spelling, the bundle answers and the page is local again.
  const from = app.events.length;
  await command(app, { do: 'visit', url: 'app://LOCALHOST/velmor-zirir/index.html' });
  const ready = await app.waitFor((e) => e.event === 'ready' && app.events.indexOf(e) >= from, 'the dashboard again');
  assert.equal(ready.href, 'app://LOCALHOST/velmor-zirir/index.html');
  assert.equal(ready.origin, 'app://LOCALHOST');
  const title = await command(app, { do: 'invoke', name: 'plugin:window|title', args: {} });
  assert.deepEqual({ resolved: title.resolved, value: title.value }, { resolved: true, value: 'Velmor Zirir' });
  await command(app, { do: 'navigate', route: 'replace', url: DASHBOARD });
});

test("a foreign page's server redirect into the app scheme is refused, and the window keeps a working page", async () => {
  const targets = [DASHBOARD, 'app://evil.com/velmor-zirir/index.html', 'app://localhost:99/', 'app:localhost/index.html'];
  // Started from the dashboard: the redirect ends nothing, the dashboard stays.
  const { token } = await dashboardMark('before');
  const from = app.events.length;
  for (const to of targets) {
    await command(app, { do: 'visit', url: `${origin}/redirect?to=${encodeURIComponent(to)}` });
    await delay(1000);
    const now = await dashboardMark(`redirect to ${to}`);
    assert.equal(now.token, token, `redirect to ${to}`);
  }
  assert.deepEqual(startedElsewhere(from).map((e) => e.href), []);
  // From a foreign page: it stays on its own page, not on a blank one, and can still take the
  // window back to the dashboard, whose bridge works.
  for (const to of targets) {
    const before = app.events.length;
    const hop = `${origin}/hop?to=${encodeURIComponent(`${origin}/redirect?to=${encodeURIComponent(to)}`)}`;
    await command(app, { do: 'visit', url: hop });
    const stayed = await app.waitFor((e) => e.event === 'hop-stayed' && app.events.indexOf(e) >= before, `the foreign page after a redirect to ${to}`);
    assert.equal(stayed.href, hop);
    await app.waitFor((e) => e.event === 'ready' && isDashboard(e.href) && app.events.indexOf(e) >= before, 'the dashboard again');
    const title = await command(app, { do: 'invoke', name: 'plugin:window|title', args: {} });
    assert.deepEqual({ resolved: title.resolved, value: title.value }, { resolved: true, value: 'Velmor Zirir' });
    assert.deepEqual(app.events.slice(before).filter((e) => e.event === 'start').map((e) => e.href), [hop, DASHBOARD], `redirect to ${to}`);
  }
  assert.deepEqual(opened().filter((u) => !u.includes('from-capitals')), []);
});

// Addresses of each kind for the timed page: `c` numbers the case, "{n}" is the click's number.
const TIMED_ADDRESS = {
  web: (c, ms) => `https://timed-${c}-{n}-${ms}.velmor-storm.invalid/`,
  mail: (c, ms) => `mailto:timed-${c}-{n}-${ms}@velmor-storm.invalid`,
  phone: (c, ms) => `tel:+49-30-${c}-{n}-${ms}`,
};

// What the click handler sends the page to, one kind for each of TIMED_MS. Whatever program
// each address would start, one click starts one.
const timedCases = [
  ['web', 'web', 'web', 'web', 'web'],
  ['web', 'mail', 'web', 'mail', 'web'],
  ['mail', 'web', 'mail', 'web', 'mail'],
  ['mail', 'web', 'web', 'web', 'web'],
  ['phone', 'web', 'mail', 'web', 'phone'],
];

for (const [c, kinds] of timedCases.entries()) {
  test(`one real click on a foreign page whose handler sends it outside at ${TIMED_MS.join(', ')} ms starts one program, and a second click 1.2 s later one more: ${kinds.join(', ')}`, async () => {
    const to = kinds.map((kind, i) => TIMED_ADDRESS[kind](c, TIMED_MS[i]));
    const timed = `${origin}/timed?to=${encodeURIComponent(JSON.stringify(to))}`;
    const before = app.events.length;
    const after = (e) => app.events.indexOf(e) >= before;
    const launchedBefore = opened().length;
    await command(app, { do: 'visit', url: timed });
    await app.waitFor((e) => e.event === 'timed-ready' && after(e), 'the timed page');
    for (const n of [1, 2]) {
      clickAt(fx.xvfb.display, { x: 400, y: 200 });
      await app.waitFor((e) => e.event === 'timed-click' && e.n === n && after(e), `click ${n}`);
      // The second click 1.2 s after the first reached the page: past a second from the first
      // launch, well within the time the first press's later addresses stay held back.
      if (n === 1) await delay(1200);
    }
    // The handler's last address is set 950 ms after the second click; the launches have landed well after.
    await delay(2500);
    const first = (n) => to[0].replace('{n}', n);
    assert.deepEqual(opened().slice(launchedBefore), [first(1), first(2)]);
    await app.waitFor((e) => e.event === 'ready' && isDashboard(e.href) && after(e), 'the dashboard again');
    assert.deepEqual(startedElsewhere(before).map((e) => e.href), [timed], 'the page never left for outside');
    assert.deepEqual(fx.guard.seen.filter((l) => l.includes('timed-')), []);
  });
}

// Loads the storm page with `query` and returns the launches among `launched` that it caused:
// one a second at most while the frames are made and their navigations decided (the three
// seconds after included), and no address twice.
async function stormLaunches(query, launched) {
  const before = app.events.length;
  await command(app, { do: 'visit', url: `${origin}/storm?${query}` });
  const storm = await app.waitFor((e) => e.event === 'storm' && app.events.indexOf(e) >= before, 'the storm page');
  await delay(3000);
  const seen = opened().filter(launched);
  assert.ok(seen.length >= 1 && seen.length <= 1 + Math.ceil(storm.ms / 1000) + 3,
    `${seen.length} launches for a storm of ${Math.round(storm.ms)} ms: ${seen.join(' ')}`);
  assert.equal(new Set(seen).size, seen.length);
  return before;
}

test('a storm of mail-link frames without a click starts the mail program a few times at most', async () => {
  const before = await stormLaunches('n=1000&mail', (u) => u.startsWith('mailto:storm-'));
  await app.waitFor((e) => e.event === 'ready' && isDashboard(e.href) && app.events.indexOf(e) >= before, 'the dashboard again');
});

test('a storm of outside frames without a click starts the browser a few times at most; a real click right after opens at once', async () => {
  const before = await stormLaunches('n=1000', (u) => u.startsWith('https://storm-'));
  // A real click on a link of the page's own frame opens its address at once, and once.
  const t0 = Date.now();
  clickAt(fx.xvfb.display, { x: 300, y: 100 });
  const end = Date.now() + 30_000;
  while (!opened().some((u) => u.includes('clicked.')) && Date.now() < end) await delay(50);
  const clickMs = Date.now() - t0;
  // A real click whose handler starts a hundred outside frames opens one of them (a second after
  // the last launch: clicks too start the browser at most once a second).
  await delay(1200);
  clickAt(fx.xvfb.display, { x: 300, y: 300 });
  await delay(3000);
  assert.deepEqual(opened().filter((u) => u.includes('clicked.')), ['https://clicked.velmor-storm.invalid/after?x=1'], `${clickMs} ms`);
  assert.ok(clickMs < 5000, `the click took ${clickMs} ms to reach the browser`);
  const burst = opened().filter((u) => u.includes('burst-'));
  assert.equal(burst.length, 1, burst.join(' '));
  assert.deepEqual(fx.guard.seen.filter((l) => l.includes('velmor-storm')), []);
  app.send('title');
  await app.waitFor((e) => e.event === 'title' && app.events.indexOf(e) >= before, 'the host to answer');
  await fx.closeApp(app);
});
