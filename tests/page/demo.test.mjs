// The demo source: generated candles and 24-hour figures, and the demo stream's ticks, with no
// request and no socket leaving the page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { marketEnv, openDashboard, startData, spy } from './lib/market-page.mjs';

let env, fx;
before(async () => { env = await marketEnv(); fx = env.fx; });
after(async () => { await env?.close(); });

const MS = { '1m': 60e3, '5m': 300e3, '15m': 900e3, '1h': 3600e3, '4h': 14400e3, '1d': 86400e3, '1w': 604800e3 };

// The generator worked out on its own: hash and congruential steps in exact integers.
const M = 2n ** 32n;
const hash = (s) => [...s].reduce((h, ch) => (h * 31n + BigInt(ch.charCodeAt(0))) % M, 0n);
function expectedPrices(sym, tf, base) {
  let r = hash(sym + tf);
  const draw = () => { r = (r * 1664525n + 1013904223n) % M; return Number(r) / 2 ** 32; };
  const rows = [];
  let p = base * 0.86;
  for (let i = 0; i < 1000; i++) {
    const o = p, v = 0.006 + 0.01 * draw();
    const c = o * (1 + (draw() - 0.485) * v * 2 + Math.sin(i / 60) * 0.0015);
    const h = Math.max(o, c) * (1 + draw() * v * 0.6);
    const l = Math.min(o, c) * (1 - draw() * v * 0.6);
    rows.push({ o, h, l, c, v: (50 + draw() * 400) * (1 + Math.abs(c - o) / o * 80) });
    p = c;
  }
  const k = base / p;
  return rows.map(x => ({ o: x.o * k, h: x.h * k, l: x.l * k, c: x.c * k, v: x.v }));
}

const close = (a, b, what) => assert.ok(Math.abs(a - b) <= Math.abs(b) * 1e-12, `${what}: ${a} vs ${b}`);

test('generated candles', async (t) => {
  const page = await openDashboard(env, { demo: true, start: false });
  const load = (sym, tf) => page.evaluate(async ([sym, tf]) => {
    st.sym = sym; st.tf = tf;
    await loadCandles();
    return { candles: st.candles, now: Date.now(), hidden: $('over').hidden };
  }, [sym, tf]);

  await t.test('BTC "1h": 1000 candles an hour apart up to the current hour, closing at 67250, the same again', async () => {
    const { candles, now, hidden } = await load('BTC', '1h');
    assert.equal(hidden, true);
    assert.equal(candles.length, 1000);
    assert.equal(candles.at(-1).t, Math.floor(now / 3600e3) * 3600e3);
    candles.forEach((c, i) => i && assert.equal(c.t - candles[i - 1].t, 3600e3));
    assert.equal(candles.at(-1).c, 67250);
    const want = expectedPrices('BTC', '1h', 67250);
    candles.forEach((c, i) => { for (const f of ['o', 'h', 'l', 'c', 'v']) close(c[f], want[i][f], `${f} of candle ${i}`); });
    // a jump, not a run: two hours of animation frames would take minutes
    await page.clock.fastForward(2 * 3600e3);
    const again = await load('BTC', '1h');
    assert.equal(again.candles.at(-1).t, candles.at(-1).t + 2 * 3600e3, 'open times move on with the clock');
    assert.deepEqual(again.candles.map(({ t, ...p }) => p), candles.map(({ t, ...p }) => p));
  });

  for (const [sym, base] of [['ETH', 3480], ['XRP', 0.58], ['BNB', 590], ['PEPE', 39]]) {
    for (const tf of ['1m', '15m', '1d', '1w']) {
      await t.test(`${sym} "${tf}"`, async () => {
        const { candles, now } = await load(sym, tf);
        assert.equal(candles.length, 1000);
        assert.equal(candles.at(-1).t, Math.floor(now / MS[tf]) * MS[tf]);
        assert.equal(candles[1].t - candles[0].t, MS[tf]);
        close(candles.at(-1).c, base, 'newest close');
        close(candles[0].o, expectedPrices(sym, tf, base)[0].o, 'first open');
      });
    }
  }
  assert.deepEqual(fx.requests, []);
  await page.close();
});

test('demoApi answers the single-pair forms and rejects the rest', async () => {
  const page = await openDashboard(env, { demo: true, start: false });
  const ask = path => page.evaluate(p => api(p).then(v => ({ ok: true, v }), e => ({ ok: false, message: String(e.message) })), path);
  const figures = b => ({ openPrice: b * 0.98, highPrice: b * 1.03, lowPrice: b * 0.97, lastPrice: b, quoteVolume: b * 100000 });
  const cases = [
    ['/api/v3/ticker/24hr?symbol=ETHUSDT', { openPrice: 3410.4, highPrice: 3584.4, lowPrice: 3375.6, lastPrice: 3480, quoteVolume: 348000000 }],
    ['/api/v3/ticker/24hr?symbol=PEPEUSDT', figures(39)],
    ['/api/v3/ticker/24hr?symbol=ZZ9USDT', figures(1 + Number(hash('ZZ9') % 100n))],
    ['/api/v3/ticker/24hr?symbols=' + encodeURIComponent('["BTCUSDT","EURUSDT"]'), null],
    ['/api/v3/klines?symbol=BTCUSDT&interval=2h&limit=1000', null],
    ['/api/v3/exchangeInfo?symbol=BTCUSDT', null],
    ['/api/v3/ticker/24hr', null],
  ];
  for (const [path, want] of cases) {
    const got = await ask(path);
    if (want) assert.deepEqual(got, { ok: true, v: want }, path);
    else assert.equal(got.ok, false, path);
  }
  assert.equal(1 + Number(hash('PEPE') % 100n), 39);
  assert.deepEqual(fx.requests, []);
  await page.close();
});

test('the demo stream', async () => {
  const page = await openDashboard(env, { demo: true, start: false });
  await page.evaluate(() => { st.sym = 'ETH'; });
  await startData(page);
  await page.waitForFunction(() => $('live').textContent === 'Demo');
  assert.deepEqual(await page.evaluate(() => ({ on: $('live').classList.contains('on'), bad: $('live').classList.contains('bad'), eur: st.eur })),
    { on: true, bad: false, eur: 1.085 });

  await spy(page, ['setTick', 'calc', 'scheduleDraw']);
  const list = await page.evaluate(() => st.list);
  const bases = await page.evaluate(() => st.list.map(s => demoBase(s)));
  let last = await page.evaluate(() => st.candles.at(-1));
  let prev = Object.fromEntries(list.map((s, i) => [s, { c: bases[i], h: bases[i] * 1.03, l: bases[i] * 0.97 }]));

  for (let tick = 1; tick <= 3; tick++) {
    await page.evaluate(() => { for (const k in window.calls) window.calls[k] = []; });
    await page.clock.runFor(1199);
    assert.equal(await page.evaluate(() => window.calls.setTick.length), 0, 'no tick before 1200 ms');
    await page.clock.runFor(1);
    const { calls, candle } = await page.evaluate(() => ({ calls: window.calls, candle: st.candles.at(-1) }));
    assert.deepEqual(calls.setTick.map(a => a[0]), list);
    for (const [s, o, h, l, c, q] of calls.setTick) {
      const b = bases[list.indexOf(s)], p = prev[s];
      assert.ok(Math.abs(c / p.c - 1) <= 0.0008, `${s} moved ${((c / p.c - 1) * 100).toFixed(4)} %`);
      assert.equal(o, b * 0.98);
      assert.equal(h, Math.max(p.h, c));
      assert.equal(l, Math.min(p.l, c));
      assert.equal(q, b * 100000);
      prev[s] = { c, h, l };
    }
    const c = prev.ETH.c;
    assert.deepEqual(candle, { ...last, c, h: Math.max(last.h, c), l: Math.min(last.l, c) },
      'the newest candle closes at the ticker price; time, open and volume stay');
    last = candle;
    assert.equal(calls.calc.length, 1);
    assert.equal(calls.scheduleDraw.length, 1);
  }

  // No socket, no request, and the watchdog has nothing to close.
  await page.clock.runFor(60000);
  assert.equal(await page.evaluate(() => ws), null);
  assert.equal(await page.evaluate(() => $('live').textContent), 'Demo');
  assert.equal(fx.conns.length, 0);
  assert.deepEqual(fx.requests, []);
  assert.deepEqual(page.errors, []);
  await page.close();
});
