// The desktop add-on's first half: outside addresses go to the link opener, same-origin hub paths
// go to the host's wk_fetch, everything else keeps the browser's own behaviour.
import { test, before, after } from 'node:test';
import { readFileSync } from 'node:fs';
import assert from 'node:assert/strict';
import { addonEnv, takeCalls, ADDON, WK } from './lib/addon-page.mjs';
import { startFakeExchange } from './lib/fake-exchange.mjs';

let env, fx;
before(async () => {
  fx = await startFakeExchange();
  env = await addonEnv({ map: fx.map, args: fx.browserArgs });
});
after(async () => { await env?.close(); await fx?.close(); });

const OPEN = 'plugin:opener|open_url';

// A page whose built-in window.open only records (the add-on keeps it as its fallback), and whose
// own script fetches a hub path while the document is still being parsed.
const PAGE = `<!DOCTYPE html><title>t</title><body>
<p id="p">x</p>
<script>window.__early = fetch('/api/early').then(r => r.status, e => 'rejected: ' + e);</script>
</body>`;
function recordOpen() {
  window.__opened = [];
  window.open = function () { __opened.push({ self: this === window, args: [...arguments] }); return 'built-in'; };
}

test('the hub bridge is looked up when it is called, and a page script runs after the add-on', async () => {
  const page = await env.open(PAGE);
  // the stand-in bridge is put in place after the add-on, and the page's early fetch still reached it
  assert.deepEqual((await takeCalls(page)).map((c) => [c.cmd, c.args.url]), [['wk_fetch', WK + '/api/early']]);
  assert.equal(await page.evaluate(() => __early), 200);
  // a bridge replaced later is the one used
  const calls = await page.evaluate(async () => {
    const seen = [];
    window.__SHELL_INTERNALS__ = { invoke: (cmd, args) => { seen.push([cmd, args.url]); return Promise.resolve(null); } };
    window.open('https://example.com/later');
    return seen;
  });
  assert.deepEqual(calls, [['plugin:opener|open_url', 'https://example.com/later']]);
});

test('window.open: outside http(s) addresses go to the link opener and return null, the rest to the built-in', async () => {
  const page = await env.open(PAGE, { before: [recordOpen] });
  await takeCalls(page);
  // [arguments, address the opener gets (null: the built-in is called with the same arguments)]
  const CASES = [
    [['https://example.com/a?b=1#c', '_blank', 'noopener'], 'https://example.com/a?b=1#c'],
    [['HTTP://Example.COM'], 'http://example.com/'],
    [['//example.org/p'], 'http://example.org/p'],
    [['/velmor-zirir/index.html', 'x'], null],
    [['relative.html'], null],
    [['http://localhost:8080/x'], null],
    [['http://app.localhost/x'], null],
    [['https://LOCALHOST/x'], null],
    [['https://notlocalhost/x'], 'https://notlocalhost/x'],
    [['https://localhost.example.com/x'], 'https://localhost.example.com/x'],
    [['mailto:a@example.com'], null],
    [['javascript:alert(1)'], null],
    [['file:///etc/passwd'], null],
    [['http://[::1'], null],
    [[], null],
  ];
  for (const [args, opened] of CASES) {
    const r = await page.evaluate((a) => {
      __opened.length = 0;
      return { result: window.open(...a), builtIn: __opened.splice(0) };
    }, args);
    const calls = await takeCalls(page);
    if (opened) {
      assert.deepEqual([r.result, r.builtIn, calls], [null, [], [{ cmd: OPEN, args: { url: opened } }]], JSON.stringify(args));
    } else {
      assert.deepEqual([r.result, r.builtIn, calls], ['built-in', [{ self: true, args }], []], JSON.stringify(args));
    }
  }
});

test('link clicks: outside http(s) links open once through the link opener; the rest are left alone', async () => {
  const page = await env.open(PAGE);
  await takeCalls(page);
  // [href, extra markup of the anchor, event init, address the opener gets (null: not taken)]
  const CASES = [
    ['https://example.com/x?y=1#z', '', {}, 'https://example.com/x?y=1#z'],
    ['HTTPS://EXAMPLE.com/A', '', {}, 'https://example.com/A'],
    ['//example.net/p', '', {}, 'http://example.net/p'],
    ['https://example.com/ctrl', '', { ctrlKey: true }, 'https://example.com/ctrl'],
    ['https://example.com/middle', '', { button: 1 }, 'https://example.com/middle'],
    ['https://example.com/blank', ' target="_blank"', {}, 'https://example.com/blank'],
    ['https://example.com/file.zip', ' download', {}, null],
    ['/velmor-zirir/index.html', '', {}, null],
    ['#top', '', {}, null],
    ['http://localhost/x', '', {}, null],
    ['http://vz.localhost:8080/x', '', {}, null],
    ['mailto:someone@example.com', '', {}, null],
    ['tel:+491234', '', {}, null],
    ['ftp://example.com/f', '', {}, null],
    ['javascript:void 0', '', {}, null],
    ['http://[::1', '', {}, null],
  ];
  for (const [href, extra, init, opened] of CASES) {
    const prevented = await page.evaluate(([h, x, i]) => {
      document.body.insertAdjacentHTML('beforeend', `<a id="l"${x}><span>link</span></a>`);
      const a = document.getElementById('l');
      a.setAttribute('href', h);
      let seen = null;
      // last in line: note what the add-on did, then keep the page where it is
      const note = (e) => { seen = e.defaultPrevented; e.preventDefault(); };
      window.addEventListener('click', note);
      a.firstChild.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, ...i }));
      window.removeEventListener('click', note);
      a.remove();
      return seen;
    }, [href, extra, init]);
    const calls = await takeCalls(page);
    assert.deepEqual([prevented, calls], opened ? [true, [{ cmd: OPEN, args: { url: opened } }]] : [false, []], href);
  }
  // clicks on no link, or on something without closest(), are ignored
  const other = await page.evaluate(() => {
    const ev = new MouseEvent('click', { bubbles: true, cancelable: true });
    document.getElementById('p').dispatchEvent(ev);
    const ev2 = new MouseEvent('click', { bubbles: true, cancelable: true });
    document.dispatchEvent(ev2);
    return [ev.defaultPrevented, ev2.defaultPrevented];
  });
  assert.deepEqual([other, await takeCalls(page)], [[false, false], []]);
});

test('a real click on an outside link opens it once and the page stays', async () => {
  const page = await env.open(PAGE.replace('<p id="p">x</p>', '<a id="out" href="https://example.com/real">out</a>'));
  await takeCalls(page);
  const here = page.url();
  await page.click('#out');
  await page.waitForTimeout(300);
  assert.equal(page.url(), here);
  assert.deepEqual(await takeCalls(page), [{ cmd: OPEN, args: { url: 'https://example.com/real' } }]);
});

test('fetch of a same-origin hub path becomes one wk_fetch call with the FetchRequest', async () => {
  const page = await env.open(PAGE);
  await takeCalls(page);
  const o = env.origin;
  // [code building the arguments (in the page), the FetchRequest expected]
  const CASES = [
    ["['/api/x/y?q=1&r=%20#frag', { method: 'post', body: 'text', headers: { 'X-Mixed-Case': 'v' } }]",
      { url: WK + '/api/x/y?q=1&r=%20', method: 'POST', body: 'text', headers: { 'x-mixed-case': 'v' } }],
    ["['/.netlify/functions/f']", { url: WK + '/.netlify/functions/f', method: 'GET', body: null, headers: {} }],
    [`['${o}/api/abs?']`, { url: WK + '/api/abs', method: 'GET', body: null, headers: {} }],
    ["['../api/up']", { url: WK + '/api/up', method: 'GET', body: null, headers: {} }],
    ["[new URL('/api/u#f', location.href)]", { url: WK + '/api/u', method: 'GET', body: null, headers: {} }],
    ["['/api/form', { method: 'Put', body: new FormData() }]", { url: WK + '/api/form', method: 'PUT', body: null, headers: {} }],
    ["['/api/buf', { method: 'POST', body: new Uint8Array([1, 2]).buffer }]", { url: WK + '/api/buf', method: 'POST', body: null, headers: {} }],
    ["[new Request('/api/req?a=1', { method: 'PATCH', headers: { A: '1' }, body: 'b' })]",
      { url: WK + '/api/req?a=1', method: 'PATCH', body: null, headers: {} }],
    ["[new Request('/api/req2', { method: 'DELETE' }), { method: 'get', headers: { B: '2' } }]",
      { url: WK + '/api/req2', method: 'GET', body: null, headers: { b: '2' } }],
    ["['/api/h', { headers: [['X-A', '1'], ['x-a', '2'], ['Accept', 'text/plain']] }]",
      { url: WK + '/api/h', method: 'GET', body: null, headers: { accept: 'text/plain', 'x-a': '1, 2' } }],
    ["['/api/h2', { headers: new Headers({ 'Content-Type': 'application/json' }), body: '{}', method: 'post' }]",
      { url: WK + '/api/h2', method: 'POST', body: '{}', headers: { 'content-type': 'application/json' } }],
    ["['/api/bad', { headers: { 'bad name': 'x', ok: 'y' } }]", { url: WK + '/api/bad', method: 'GET', body: null, headers: {} }],
    ["['/api/bad2', { headers: 42 }]", { url: WK + '/api/bad2', method: 'GET', body: null, headers: {} }],
    ["['/api/../.netlify/y']", { url: WK + '/.netlify/y', method: 'GET', body: null, headers: {} }],
  ];
  await page.evaluate(() => { __answer = () => ({ status: 200, headers: {}, body: '' }); });
  for (const [code, want] of CASES) {
    const status = await page.evaluate(`fetch(...${code}).then(r => r.status, e => 'rejected: ' + e)`);
    assert.deepEqual([status, await takeCalls(page)], [200, [{ cmd: 'wk_fetch', args: want }]], code);
  }
});

test('other addresses go to the built-in fetch: near misses of the hub paths, other origins, no bridge', async () => {
  const page = await env.open(PAGE);
  await takeCalls(page);
  // [address, which server the built-in fetch's request reaches, and with what path]
  const CASES = [
    ['/apix', 'page', '/apix'],
    ['/api', 'page', '/api'],
    ['/API/x', 'page', '/API/x'],
    ['/Api/x', 'page', '/Api/x'],
    ['/.Netlify/x', 'page', '/.Netlify/x'],
    ['/x/api/y', 'page', '/x/api/y'],
    ['/api/%2e%2e/x', 'page', '/x'],
    ['api/rel', 'page', '/fixture/api/rel'],
    ['http://elsewhere.localhost/api/other-host', 'page', '/api/other-host'],
    ['http://vz.localhost:81/api/other-port', 'page', '/api/other-port'],
    ['https://api.binance.com/api/v3/ticker/24hr?symbol=BTCUSDT', 'exchange', '/api/v3/ticker/24hr?symbol=BTCUSDT'],
    ['https://data-api.binance.vision/api/v3/klines?symbol=BTCUSDT&interval=1h&limit=2', 'exchange', '/api/v3/klines?symbol=BTCUSDT&interval=1h&limit=2'],
  ];
  for (const [url, where, path] of CASES) {
    env.srv.requests.length = 0;
    fx.requests.length = 0;
    const done = await page.evaluate((u) => fetch(u, { mode: 'no-cors' }).then(() => 'answered', (e) => 'rejected: ' + e), url);
    const arrived = where === 'page' ? env.srv.requests : fx.requests.map((r) => r.path);
    assert.deepEqual([done, arrived, await takeCalls(page)], ['answered', [path], []], url);
  }
  // An address no URL can be made of is the built-in fetch's to refuse.
  const bad = await page.evaluate(() => fetch('http://[::1/api/x').then(() => 'resolved', (e) => e.name));
  assert.deepEqual([bad, await takeCalls(page)], ['TypeError', []]);
  // Without the bridge the hub path is fetched from the page's own origin.
  env.srv.requests.length = 0;
  const alone = await page.evaluate(() => { delete window.__SHELL_INTERNALS__; return fetch('/api/alone?x=1').then((r) => r.status); });
  assert.deepEqual([alone, env.srv.requests], [200, ['/api/alone?x=1']]);
});

test('the host\'s answer becomes the page\'s response; its rejection text rejects the page\'s promise', async () => {
  const page = await env.open(PAGE);
  const all = Buffer.from(Array.from({ length: 256 }, (_, i) => i)).toString('base64');
  const nope = Buffer.from('nope').toString('base64');
  // [FetchResult or {reject: value}, what the page gets: [status, headers asked for, body bytes] or a rejection]
  const CASES = [
    [{ status: 200, headers: { 'content-type': 'application/octet-stream', 'x-a': '1' }, body: all },
      [200, { 'content-type': 'application/octet-stream', 'x-a': '1' }, Array.from({ length: 256 }, (_, i) => i)]],
    [{ status: 404, headers: { 'content-type': 'text/plain' }, body: nope }, [404, { 'content-type': 'text/plain' }, [...Buffer.from('nope')]]],
    [{ status: 500, headers: {}, body: '' }, [500, {}, []]],
    // statuses a response cannot carry a body with, or cannot have at all
    [{ status: 204, headers: { 'x-a': '2' }, body: nope }, [204, { 'x-a': '2' }, []]],
    [{ status: 205, headers: {}, body: '' }, [205, {}, []]],
    [{ status: 304, headers: { etag: '"e"' }, body: '' }, [304, { etag: '"e"' }, []]],
    // a status outside 200-599 is refused by the web platform, never turned into another one
    [{ status: 101, headers: {}, body: nope }, { rejected: 'object', value: 'RangeError' }],
    [{ status: 0, headers: {}, body: '' }, { rejected: 'object', value: 'RangeError' }],
    [{ status: 199, headers: {}, body: '' }, { rejected: 'object', value: 'RangeError' }],
    [{ status: 600, headers: {}, body: nope }, { rejected: 'object', value: 'RangeError' }],
    [{ status: 65535, headers: {}, body: '' }, { rejected: 'object', value: 'RangeError' }],
    [{ status: 65736, headers: {}, body: '' }, { rejected: 'object', value: 'RangeError' }],
    [{ status: 200.5, headers: {}, body: '' }, { rejected: 'object', value: 'RangeError' }],
    [{ headers: {}, body: '' }, { rejected: 'object', value: 'RangeError' }],
    [{ status: 599, headers: {}, body: nope }, [599, {}, [...Buffer.from('nope')]]],
    [{ reject: 'nicht erlaubt' }, { rejected: 'string', value: 'nicht erlaubt' }],
    [{ reject: 'HTTP-Anfrage fehlgeschlagen' }, { rejected: 'string', value: 'HTTP-Anfrage fehlgeschlagen' }],
    [{ status: 200, headers: {}, body: 'not base64!' }, { rejected: 'object', value: 'InvalidCharacterError' }],
  ];
  for (const [answer, want] of CASES) {
    const got = await page.evaluate(async ([a, names]) => {
      __answer = () => (a.reject ? Promise.reject(a.reject) : a);
      try {
        const r = await fetch('/api/answer', { headers: { 'x-q': '1' } });
        return [r.status, Object.fromEntries(names.map((n) => [n, r.headers.get(n)]).filter((e) => e[1] !== null)),
          [...new Uint8Array(await r.arrayBuffer())]];
      } catch (e) {
        return { rejected: typeof e, value: typeof e === 'string' ? e : e.name };
      }
    }, [answer, Object.keys(Array.isArray(want) ? want[1] : {})]);
    assert.deepEqual(got, want, JSON.stringify(answer).slice(0, 80));
  }
});

// The shell's page-side bridge as it is, with its other world stood in: the answer to each call
// is __plan's, sent on the bridge's port as the host's world sends a large answer (runs ahead of
// the head, each after its call's id and the first also after the JSON text ahead of it, then the
// head with the mark and the JSON text holding the mark). The ids of the calls are noted in
// __sent, those of calls the page gives up in __dropped; plan.wait holds the answer back so long.
const BRIDGE = readFileSync(new URL('../../shell/ipc/bridge.js', import.meta.url), 'utf8');
function world() {
  window.__sent = [];
  window.__dropped = [];
  document.addEventListener('__shell_hello', (e) => {
    const port = e.relatedTarget;
    const send = (type, detail) => port.dispatchEvent(new CustomEvent(type, { detail }));
    port.addEventListener('__shell_drop', (d) => __dropped.push(d.detail));
    port.addEventListener('__shell_invoke', (d) => {
      const id = d.detail.slice(0, d.detail.indexOf(' '));
      const plan = window.__plan;
      __sent.push(id);
      setTimeout(() => {
        plan.runs.forEach((run, i) => {
          send('__shell_answer_for', plan.runFor || id);
          if (!i) send('__shell_answer_lead', plan.lead || '{"status":200,"headers":{},"body":"');
          send('__shell_answer_run', run);
        });
        send('__shell_answer_head', id + (plan.ok === false ? ' 0' : ' 1') + (plan.runs.length ? ' ~m~' : ''));
        send('__shell_answer', plan.text);
      }, plan.wait || 0);
    });
    send('__shell_ready');
  });
}

test('a body whose Base64 comes in runs ahead of the answer gives the same response as a whole one', async () => {
  const page = await env.open(PAGE, { bridge: false, before: [world, { content: BRIDGE }] });
  const bytes = Buffer.from(Array.from({ length: 3001 }, (_, i) => (i * 7 + (i >> 8)) & 255));
  const b64 = bytes.toString('base64');  // 4004 characters, the last group padded
  const answer = (body, headers = {}) => JSON.stringify({ status: 200, headers, body });
  // [what the runs are, the plan, what the page gets: the body in Base64 and the x-a header, or a rejection]
  const CASES = [
    ['the body but its last group, cut anywhere', { runs: [b64.slice(0, 1001), b64.slice(1001, 2002), b64.slice(2002, 4000)],
      text: answer('~m~' + b64.slice(4000)) }, [b64, null]],
    ['the whole body', { runs: [b64.slice(0, 3), b64.slice(3)], text: answer('~m~') }, [b64, null]],
    // the length the hub announced, right or wrong
    ...[3001, 3000, 3002, 1500, 1, 64 * 1024 * 1024, 64 * 1024 * 1024 + 1, 1e12, -5, 'x'].map((length) => [
      `an announced length of ${length}`,
      { runs: [b64.slice(0, 1001), b64.slice(1001, 4000)], lead: `{"status":200,"headers":{"content-length":"${length}"},"body":"`,
        text: answer('~m~' + b64.slice(4000)) }, [b64, null]]),
    ['the body after its start', { runs: [b64.slice(8, 3000)], text: answer(b64.slice(0, 8) + '~m~' + b64.slice(3000)) }, [b64, null]],
    ['a header value', { runs: ['eHl6'], text: answer('QUJD', { 'x-a': '~m~' }) }, ['QUJD', 'eHl6']],
    ['padding inside the body', { runs: ['QQ==', 'QkM='], text: answer('~m~') }, { rejected: 'InvalidCharacterError' }],
    ['a character outside Base64', { runs: ['QUJD', 'Q!JD'], text: answer('~m~') }, { rejected: 'InvalidCharacterError' }],
    ['a bad end', { runs: ['QUJD'], text: answer('~m~Q') }, { rejected: 'InvalidCharacterError' }],
    ['a failure after runs', { runs: ['QUJD'], ok: false, text: '"weg"' }, { rejected: 'weg' }],
    ['another call\'s', { runs: ['QUJD'], runFor: '999', text: answer('RUZH') }, ['RUZH', null]],
    ['none', { runs: [], text: answer(b64) }, [b64, null]],
  ];
  for (const [what, plan, want] of CASES) {
    const got = await page.evaluate(async (p) => {
      window.__plan = p;
      try {
        const r = await fetch('/api/runs');
        return [btoa(String.fromCharCode(...new Uint8Array(await r.arrayBuffer()))), r.headers.get('x-a')];
      } catch (e) {
        return { rejected: typeof e === 'string' ? e : e.name };
      }
    }, plan);
    assert.deepEqual(got, want, what);
  }
  // What an invoke caller gets is the value itself, the runs in their place.
  const value = await page.evaluate(() => {
    window.__plan = { runs: ['QU', 'JD'], text: '{"a":["x~m~y"]}' };
    return window.__SHELL_INTERNALS__.invoke('c', {});
  });
  assert.deepEqual(value, { a: ['xQUJDy'] });
});

test("a call given up by its signal rejects with the reason at once, tells the host's world, and hears nothing more", async () => {
  // [what, how the signal is given up (before the call, or after ms), what the caller gets]
  const CASES = [
    ['aborted before', { before: true }, { rejected: 'AbortError', runs: [] }],
    ['aborted while the answer is on its way', { after: 20 }, { rejected: 'AbortError', runs: [] }],
    ['a reason of its own', { after: 20, reason: 'genug' }, { rejected: 'genug', runs: [] }],
    ['never aborted', {}, { value: { body: 'QUJDRA' }, runs: ['QUJD', 'RA'] }],
  ];
  for (const [what, how, want] of CASES) {
    // a page of its own, so that each call is the bridge's first
    const page = await env.open(PAGE, { bridge: false, before: [world, { content: BRIDGE }] });
    const got = await page.evaluate(async (h) => {
      window.__plan = { runs: ['QUJD', 'RA'], text: '{"body":"~m~"}', wait: 60 };
      const c = new AbortController();
      if (h.before) c.abort(h.reason);
      else if (h.after) setTimeout(() => c.abort(h.reason), h.after);
      const runs = [];
      const t0 = performance.now();
      const out = await window.__SHELL_INTERNALS__.invoke('c', {}, { signal: c.signal, run: (r) => runs.push(r) })
        .then((v) => ({ value: v }), (e) => ({ rejected: typeof e === 'string' ? e : e.name, ms: performance.now() - t0 }));
      await new Promise((r) => setTimeout(r, 150));  // the answer has come by now
      out.runs = runs;
      out.sent = __sent.length;
      out.dropped = __dropped.filter((id) => id === __sent.at(-1)).length;
      return out;
    }, how);
    const { ms, sent, dropped, ...rest } = got;
    assert.deepEqual(rest, want, what);
    if (how.after) assert.ok(ms < 55, `${what}: rejected ${Math.round(ms)} ms after the call, before its answer`);
    // the page's early fetch, and this call unless it was given up before
    assert.deepEqual([sent, dropped], [how.before ? 1 : 2, how.after ? 1 : 0], what);
    await page.close();
  }
});

test('a hub fetch takes its signal as the built-in fetch does: anything but a signal refused at once, a frame\'s signal as the page\'s own', async () => {
  const page = await env.open(PAGE);
  await takeCalls(page);
  // [code (in the page, w a frame's window) making the signal, how every fetch with it ends]
  const CASES = [
    ...['({})', '({ aborted: true })', "'sig'", '1', 'false', 'new EventTarget()', 'Object.create(AbortSignal.prototype)',
      'new Proxy(new AbortController().signal, {})', 'w.document.createElement("p")'].map((code) => [code, 'TypeError']),
    ['w.AbortSignal.abort()', 'the reason'],
    ['new w.AbortController().signal', 200],
    ['AbortSignal.abort()', 'the reason'],
    ['new AbortController().signal', 200],
    ['null', 200],
  ];
  for (const [code, end] of CASES) {
    const got = await page.evaluate(async (c) => {
      const f = document.createElement('iframe');
      document.body.append(f);
      const w = f.contentWindow;
      const value = eval(c);
      const reason = () => { try { return value.reason; } catch { return undefined; } };
      const how = (p) => p.then((r) => r.status, (e) => (e === reason() ? 'the reason' : e instanceof TypeError ? 'TypeError' : 'other: ' + e));
      let timer = false;
      setTimeout(() => { timer = true; });
      const hub = [fetch('/api/sig', { signal: value }), fetch(new Request('/api/sig'), { signal: value })].map(how);
      let request;
      try {
        hub.push(how(fetch(new Request('/api/sig', { signal: value }))));
      } catch (e) {
        request = e instanceof TypeError ? 'TypeError' : 'other: ' + e;
      }
      const settled = await Promise.all(hub);
      const early = !timer;
      // the built-in fetch, of a page of the same origin
      const builtin = await how(fetch('/velmor-zirir/manifest.webmanifest', { signal: value }));
      f.remove();
      return { hub: settled, early, request, builtin };
    }, code);
    const calls = (await takeCalls(page)).map((c) => c.args.url);
    if (end === 'TypeError') {
      // a request is refused as it is made
      assert.deepEqual([got, calls], [{ hub: ['TypeError', 'TypeError'], early: true, request: 'TypeError', builtin: 'TypeError' }, []], code);
    } else if (end === 'the reason') {
      assert.deepEqual([got, calls], [{ hub: Array(3).fill(end), early: true, request: undefined, builtin: end }, []], code);
    } else {
      assert.deepEqual([got.hub, got.request, got.builtin, calls], [[200, 200, 200], undefined, 200, Array(3).fill(WK + '/api/sig')], code);
    }
  }
});

test('clones of a response read after its signal aborted fail with the reason, as the built-in fetch\'s do', async () => {
  const page = await env.open(PAGE);
  await takeCalls(page);
  for (const frame of [false, true]) {
    const got = await page.evaluate(async (inFrame) => {
      const f = document.createElement('iframe');
      document.body.append(f);
      const Controller = inFrame ? f.contentWindow.AbortController : AbortController;
      // [the response, a clone and a clone of it taken before the abort, a clone taken after]
      const clones = async (url) => {
        const ctl = new Controller();
        const r = await fetch(url, { signal: ctl.signal });
        const c = r.clone(), cc = c.clone();
        ctl.abort();
        return Promise.all([r, c, cc, r.clone()].map((x) => x.arrayBuffer().then((b) => b.byteLength,
          (e) => (e === ctl.signal.reason ? 'the reason' : 'other: ' + e))));
      };
      const out = { hub: await clones('/api/clone'), builtin: await clones('/velmor-zirir/manifest.webmanifest') };
      f.remove();
      return out;
    }, frame);
    const what = frame ? 'a frame\'s signal' : 'the page\'s own signal';
    assert.deepEqual([got.hub, await takeCalls(page)], [Array(4).fill('the reason'), [{ cmd: 'wk_fetch', args: {
      url: WK + '/api/clone', method: 'GET', body: null, headers: {} } }]], what);
    // the built-in fetch ends the same way: the response itself and a clone taken after the abort
    assert.deepEqual([got.builtin[0], got.builtin[3]], ['the reason', 'the reason'], `${what}: the built-in fetch`);
  }
});

test('a frame\'s signal that aborts while the hub\'s answer is on its way gives the call up at once', async () => {
  const page = await env.open(PAGE, { bridge: false, before: [world, { content: BRIDGE }] });
  const got = await page.evaluate(async () => {
    window.__plan = { runs: [], text: '{"status":200,"headers":{},"body":"QUJD"}', wait: 200 };
    const f = document.createElement('iframe');
    document.body.append(f);
    const ctl = new f.contentWindow.AbortController();
    setTimeout(() => ctl.abort(), 20);
    const t0 = performance.now();
    const out = await fetch('/api/during', { signal: ctl.signal })
      .then((r) => r.status, (e) => (e === ctl.signal.reason ? 'the reason' : 'other: ' + e));
    return { out, ms: performance.now() - t0, dropped: __dropped.includes(__sent.at(-1)) };
  });
  assert.deepEqual([got.out, got.dropped], ['the reason', true]);
  assert.ok(got.ms < 150, `rejected ${Math.round(got.ms)} ms after the call, before its answer`);
});

test('running the script a second time in the same document changes nothing', async () => {
  const page = await env.open(PAGE);
  await takeCalls(page);
  const same = await page.evaluate((src) => {
    const before = [window.open, window.fetch, document.head.querySelectorAll('style').length];
    (0, eval)(src);
    return before[0] === window.open && before[1] === window.fetch && before[2] === document.head.querySelectorAll('style').length;
  }, ADDON);
  assert.equal(same, true);
  await page.evaluate(() => {
    const a = document.createElement('a');
    a.href = 'https://example.com/once';
    document.body.append(a);
    a.click();
    a.remove();
  });
  assert.deepEqual(await takeCalls(page), [{ cmd: OPEN, args: { url: 'https://example.com/once' } }]);
});
