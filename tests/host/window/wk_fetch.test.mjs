// wk_fetch in the real host: a page of the bundle calls it against the loopback test hub.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { PROBE_EXE, windowFixture, isDashboard, command } from './harness.mjs';
import { startHub } from '../fakes/start_hub.mjs';
import { patternDigest } from '../fakes/pattern.mjs';

const BASE = process.env.VELMOR_HUB_BASE_URL;
let hub;
const fx = windowFixture({
  setUp: async () => { hub = await startHub(BASE); },
  tearDown: async () => { await hub?.stop(); },
});

const wk = (path, extra = {}) => ({ name: 'wk_fetch', args: { url: BASE + path, method: 'GET', ...extra } });
const decode = (b64) => Buffer.from(b64, 'base64').toString('utf8');

async function dashboard() {
  const app = fx.start(PROBE_EXE, { env: { VELMOR_PROBE_DRIVE: '1', ...hub.env } });
  await app.waitFor((e) => e.event === 'ready' && isDashboard(e.href), 'the dashboard');
  return app;
}

test('a page of the bundle gets status, headers and body, and failure texts as rejections', async () => {
  const app = await dashboard();
  const r = await command(app, { do: 'call', calls: [
    wk('echo?q=1', { method: 'POST', body: 'payload', headers: { 'x-from-page': 'yes', host: 'evil.example' } }),
    wk('status/404?body=missing&header=n%C3%A4'),
    wk('gzip'),
    wk('status/204'),
    wk('nowhere', { url: 'https://elsewhere.example/api/x' }),
    wk('chain/5'),
    { name: 'wk_fetch', args: { url: BASE } },
    { name: 'WK_FETCH', args: {} },
    { name: 'wk_fetch', args: { url: 1e20, method: 'GET' } },
  ] });
  const [echo, missing, gzip, empty, outside, redirects, noMethod, capitals, number] = r.results.map(({ ms, ...rest }) => rest);

  assert.equal(echo.resolved, true, JSON.stringify(echo));
  assert.equal(echo.value.status, 200);
  assert.equal(echo.value.headers['content-type'], 'application/json');
  const seen = JSON.parse(decode(echo.value.body));
  assert.deepEqual([seen.method, seen.url, seen.body, seen.host], ['POST', '/echo?q=1', 'payload', new URL(BASE).hostname]);
  assert.ok(seen.headers.includes('x-from-page'));

  assert.equal(missing.resolved, true, JSON.stringify(missing));
  assert.deepEqual([missing.resolved, missing.value.status, decode(missing.value.body)], [true, 404, 'missing']);
  assert.equal(missing.value.headers['x-note'], undefined, 'a header value beyond ASCII is left out');
  assert.equal(gzip.value.headers['content-encoding'], undefined);
  assert.match(decode(gzip.value.body), /^(gzip-coded content ){100}$/);
  assert.deepEqual([empty.value.status, empty.value.body], [204, '']);
  assert.deepEqual(outside, { resolved: false, type: 'string', value: 'nicht erlaubt' });
  assert.deepEqual(redirects, { resolved: false, type: 'string',
    value: BASE + 'chain/5: Too Many Redirects: reached max redirects (5)' });
  assert.deepEqual(noMethod, { resolved: false, type: 'string',
    value: 'invalid args `method` for command `wk_fetch`: command wk_fetch missing required key method' });
  assert.deepEqual(capitals, { resolved: false, type: 'string', value: 'Command WK_FETCH not found' });
  assert.deepEqual(number, { resolved: false, type: 'string',
    value: 'invalid args `url` for command `wk_fetch`: invalid type: integer `100000000000000000000`, expected a string' });
  await fx.closeApp(app);
});

test('ten calls at once: the fast ones answer while a slow one is still under way', async () => {
  const app = await dashboard();
  const calls = [wk('slow?ms=4000'), ...Array.from({ length: 9 }, (_, i) => wk('slow?ms=' + (100 + i)))];
  const r = await command(app, { do: 'call', calls });
  assert.equal(r.order[9], 0, 'the slow call settles last: ' + r.order);
  assert.deepEqual(r.results.map((x) => [x.resolved, decode(x.value.body)]),
    calls.map((c) => [true, 'slow ' + new URL(c.args.url).searchParams.get('ms')]));
  await fx.closeApp(app);
});

test('a large answer comes in parts that only the bridge sees; a failure after some came drops them', async () => {
  const app = await dashboard();
  const bytes = await command(app, { do: 'fetchBytes', url: '/api/big?mib=3' });
  assert.deepEqual([bytes.resolved, bytes.status, bytes.size, bytes.ends], [true, 200, 3 * 1024 * 1024, [98, 98]],
    JSON.stringify(bytes));
  // Through the add-on's fetch, which decodes the parts as they come: every byte in its place,
  // whatever the length's remainder and the Base64's padding, with no parts at all as well.
  const MiB = 1024 * 1024;
  for (const n of [1000, 2 * MiB + 1, 2 * MiB + 2, 3 * MiB, 5 * MiB + 12345]) {
    const want = patternDigest(n);
    const got = await command(app, { do: 'fetchBytes', url: '/api/pattern?n=' + n, digest: true });
    assert.deepEqual([got.resolved, got.status, got.size, got.digest], [true, 200, n, want], `${n} bytes`);
  }
  // A header value that needs escapes, and looks like the bridge's own marks, beside a body that
  // goes ahead in parts: the value arrives as the hub sent it.
  const note = 'say "hi" \\ ~0~';
  const r = await command(app, { do: 'call', calls: [wk('close-mid-body?n=3000000&length=4000000'),
    wk('big?mib=2&note=' + encodeURIComponent(note))] });
  assert.deepEqual(r.results[0], { ...r.results[0], resolved: false, type: 'string',
    value: 'transfer closed with 1000000 bytes remaining to read' });
  assert.deepEqual([r.results[1].resolved, r.results[1].value.bodyLength, r.results[1].value.bodyEnds],
    [true, 4 * Math.ceil(2 * 1024 * 1024 / 3), ['YmJiYmJiYmJiYmJi', 'YmJiYmJiYmJiYmI=']], JSON.stringify(r.results[1]).slice(0, 300));
  assert.equal(r.results[1].value.headers['x-note'], note);
  const seen = await command(app, { do: 'typeOf', name: '__shellPart' });
  assert.equal(seen.type, 'undefined', 'the page has no way to hand the bridge parts of its own');
  await fx.closeApp(app);
});

test('the main loop keeps answering during a 64 MiB answer', async () => {
  const app = await dashboard();
  const before = app.events.filter((e) => e.event === 'title').length;
  const answer = command(app, { do: 'call', calls: [wk('big?mib=70')] });
  // The host's main loop answers "title" itself; ask it again and again while the call runs.
  let settled = false;
  answer.then(() => { settled = true; }, () => { settled = true; });
  let asked = 0;
  while (!settled && asked < 200) {
    app.send('title');
    asked++;
    await new Promise((r) => setTimeout(r, 100));
  }
  const r = await answer;
  const titles = app.events.filter((e) => e.event === 'title');
  const during = titles.slice(before).filter((e) => e.host_ms < r.host_ms);
  assert.ok(during.length >= 2, `the main loop answered ${during.length} of ${asked} asks while the call ran`);
  const big = r.results[0];
  assert.equal(big.resolved, true, JSON.stringify(big).slice(0, 500));
  assert.equal(big.value.status, 200);
  assert.equal(big.value.bodyLength, 4 * Math.ceil(64 * 1024 * 1024 / 3));
  assert.deepEqual(big.value.bodyEnds, ['YmJiYmJiYmJiYmJi', 'YmJiYmJiYmJiYg==']);
  assert.equal(big.value.headers['content-length'], String(70 * 1024 * 1024));
  await fx.closeApp(app);
});
