// Exchange REST access with host fail-over, and candle loading with its overlay and retry,
// in headless Chromium against the fake exchange.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { marketEnv, openDashboard, openWithStorage, until } from './lib/market-page.mjs';
import { makeCandles, klineRow } from './lib/fake-exchange.mjs';

let env, fx;
before(async () => { env = await marketEnv(); fx = env.fx; });
after(async () => { await env?.close(); });

// Runs api(path) in the page with restI preset; returns the outcome and what each host was asked.
async function callApi(page, path, first) {
  fx.requests.length = 0;
  const out = await page.evaluate(async ([path, first]) => {
    restI = first;
    try { return { ok: true, value: await api(path), restI }; }
    catch (e) { return { ok: false, bad: e.bad, name: e.name, message: e.message, restI }; }
  }, [path, first]);
  out.asked = fx.requests.map(r => r.host);
  return out;
}

const TICKER = '/api/v3/ticker/24hr?symbol=ETHUSDT';

test('api: fail-over between the primary host and the mirror', async (t) => {
  const page = await openDashboard(env, { start: false });
  const cases = [
    // [what, restI before, fault of host 0, fault of host 1, expected]
    ['primary refused: the mirror answers', 0, 'refuse', null, { ok: true, asked: [1], restI: 1 }],
    ['500 then 200: the other host answers', 0, 500, null, { ok: true, asked: [0, 1], restI: 1 }],
    ['a 200 that is not JSON: the other host is asked', 0, 'notjson', null, { ok: true, asked: [0, 1], restI: 1 }],
    ['the mirror first when it answered last', 1, 500, null, { ok: true, asked: [1], restI: 1 }],
    ['mirror down after it answered: back to the primary', 1, null, 'refuse', { ok: true, asked: [0], restI: 0 }],
    ['400 from the first host: fails at once, flagged bad', 0, 400, null, { ok: false, bad: true, asked: [0], restI: 0 }],
    ['400 from the mirror asked first', 1, null, 400, { ok: false, bad: true, asked: [1], restI: 1 }],
    ['400 from the second host asked, after a 500', 0, 500, 400, { ok: false, bad: true, asked: [0, 1], restI: 0 }],
    ['both refused', 0, 'refuse', 'refuse', { ok: false, bad: undefined, asked: [], restI: 0 }],
    ['both not JSON: restI follows the last success status', 0, 'notjson', 'notjson', { ok: false, bad: undefined, asked: [0, 1], restI: 1 }],
  ];
  for (const [what, first, f0, f1, want] of cases) {
    await t.test(what, async () => {
      fx.rest[0].fault = f0; fx.rest[1].fault = f1;
      const got = await callApi(page, TICKER, first);
      assert.equal(got.ok, want.ok, JSON.stringify(got));
      assert.deepEqual(got.asked, want.asked);
      assert.equal(got.restI, want.restI);
      if (want.ok) assert.equal(got.value.symbol, 'ETHUSDT');
      else assert.equal(got.bad, want.bad);
    });
  }
  fx.rest[0].fault = fx.rest[1].fault = null;

  await t.test('the next call asks the mirror first after a fail-over', async () => {
    fx.rest[0].fault = 'refuse';
    await callApi(page, TICKER, 0);
    fx.rest[0].fault = null;
    fx.requests.length = 0;
    const v = await page.evaluate(async () => (await api('/api/v3/ticker/24hr?symbol=BTCUSDT')).symbol);
    assert.equal(v, 'BTCUSDT');
    assert.deepEqual(fx.requests.map(r => r.host), [1]);
  });

  await t.test('both down: rejects with the error of the host asked second', async () => {
    fx.rest[0].fault = 500; fx.rest[1].fault = 'refuse';
    const refusedLast = await callApi(page, TICKER, 0);
    assert.equal(refusedLast.name, 'TypeError'); // the failed fetch, not the 500
    fx.rest[0].fault = 'refuse'; fx.rest[1].fault = 503;
    const statusLast = await callApi(page, TICKER, 0);
    assert.match(statusLast.message, /503/);
    fx.rest[0].fault = 'notjson'; fx.rest[1].fault = 502;
    assert.match((await callApi(page, TICKER, 0)).message, /502/);
    fx.rest[0].fault = fx.rest[1].fault = null;
  });

  // A hanging host accepts the request and never answers; hosts are listed in the order asked.
  const hangs = [
    // [what, restI before, host 0, host 1, expected]
    ['the primary hangs: after 10 s the mirror answers', 0, 'hang', null, { ok: true, asked: [0, 1], restI: 1 }],
    ['the mirror asked first hangs: the primary answers', 1, null, 'hang', { ok: true, asked: [1, 0], restI: 0 }],
    ['a 500, then the mirror hangs: rejects after 10 s', 0, 500, 'hang', { ok: false, asked: [0, 1], restI: 0, name: 'AbortError' }],
    ['the primary hangs, then the mirror fails', 0, 'hang', 503, { ok: false, asked: [0, 1], restI: 0, message: 'HTTP 503' }],
    ['both hang: rejects after 20 s', 0, 'hang', 'hang', { ok: false, asked: [0, 1], restI: 0, name: 'AbortError' }],
  ];
  for (const [what, first, h0, h1, want] of hangs) {
    await t.test(`time limit: ${what}`, async () => {
      const mode = [h0, h1];
      fx.requests.length = 0;
      mode.forEach((m, i) => Object.assign(fx.rest[i], m === 'hang' ? { hold: true } : { fault: m }));
      const out = callApi(page, TICKER, first);
      for (const [k, host] of want.asked.entries()) {
        await until(() => fx.requests.length >= k + 1, `request ${k + 1}`);
        if (mode[host] !== 'hang') continue;
        await page.clock.runFor(9990);
        await page.waitForTimeout(50);
        assert.equal(fx.requests.length, k + 1, 'the next host not asked before 10 s');
        await page.clock.runFor(10);
      }
      const got = await out;
      for (const h of fx.rest) Object.assign(h, { hold: false, fault: null });
      for (const h of fx.held.splice(0)) h.release();
      assert.equal(got.ok, want.ok, JSON.stringify(got));
      assert.deepEqual(got.asked, want.asked);
      assert.equal(got.restI, want.restI);
      if (want.ok) assert.equal(got.value.symbol, 'ETHUSDT');
      if (want.name) assert.equal(got.name, want.name);
      if (want.message) assert.equal(got.message, want.message);
    });
  }

  await t.test('time limit: an answer just inside 10 s is taken, without fail-over', async () => {
    fx.rest[0].hold = true;
    fx.requests.length = 0;
    const out = page.evaluate(async () => { restI = 0; return (await api('/api/v3/ticker/24hr?symbol=ETHUSDT')).symbol; });
    await until(() => fx.held.length === 1, 'the held request');
    await page.clock.runFor(9900);
    fx.rest[0].hold = false;
    fx.held.shift().release();
    assert.equal(await out, 'ETHUSDT');
    await page.clock.runFor(10000);     // the limit passing afterwards changes nothing
    assert.deepEqual(fx.requests.map(r => r.host), [0]);
  });

  await t.test('the three request forms reach the exchange as plain no-store GETs', async () => {
    fx.requests.length = 0;
    const got = await page.evaluate(async () => {
      const pairs = ['BTCUSDT', 'PEPEUSDT', 'EURUSDT'];
      const batch = await api('/api/v3/ticker/24hr?symbols=' + encodeURIComponent(JSON.stringify(pairs)));
      const one = await api('/api/v3/ticker/24hr?symbol=PEPEUSDT');
      const rows = await api('/api/v3/klines?symbol=BTCUSDT&interval=1h&limit=1000');
      return { batch: batch.map(b => b.symbol).sort(), one: one.lastPrice, rows: rows.length };
    });
    assert.deepEqual(got, { batch: ['BTCUSDT', 'EURUSDT', 'PEPEUSDT'], one: '0.0000121', rows: 1000 });
    assert.deepEqual(fx.requests.map(r => r.url.searchParams.get('symbols') ?? r.url.searchParams.get('symbol')),
      ['["BTCUSDT","PEPEUSDT","EURUSDT"]', 'PEPEUSDT', 'BTCUSDT']);
    for (const r of fx.requests) {
      assert.equal(r.method, 'GET');
      assert.equal(r.headers['cache-control'], 'no-cache'); // what Chromium sends for cache "no-store"
      assert.equal(r.headers['content-type'], undefined);
    }
  });

  assert.deepEqual(page.errors.filter(e => !/Failed to load resource/.test(e)), []);
  await page.close();
});

// Kline rows the fake serves, as the candles the page must end up with.
const SERIES = {
  '1h': makeCandles(1000, '1h', { start: 100 }),
  '4h': makeCandles(240, '4h', { start: 200 }),
};

const pageCandles = page => page.evaluate(() => st.candles);
const overlay = page => page.evaluate(() => ({ hidden: $('over').hidden, text: $('over').textContent, spin: !!$('over').querySelector('.spin') }));

test('loadCandles', async (t) => {
  await t.test('converts the rows, resets the view and hides the overlay', async () => {
    const page = await openDashboard(env, { start: false });
    fx.setKlines('BTCUSDT', '1h', SERIES['1h']);
    await page.evaluate(() => { view.off = 7; view.auto = false; });
    await page.evaluate(() => loadCandles());
    assert.deepEqual(await pageCandles(page), SERIES['1h']);
    assert.deepEqual(await page.evaluate(() => ({ off: view.off, auto: view.auto })), { off: 0, auto: true });
    assert.equal((await overlay(page)).hidden, true);
    const req = fx.requests.at(-1);
    assert.equal(req.path, '/api/v3/klines?symbol=BTCUSDT&interval=1h&limit=1000');
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  await t.test('shows "Lade Kurse …" with a spinner while the answer is pending', async () => {
    const page = await openDashboard(env, { start: false });
    fx.rest[0].hold = true;
    await page.evaluate(() => { $('over').hidden = true; window.p = loadCandles(); });
    await until(() => fx.held.length === 1, 'the held request');
    assert.deepEqual(await overlay(page), { hidden: false, text: 'Lade Kurse …', spin: true });
    fx.held[0].release();
    await page.evaluate(() => window.p);
    assert.equal((await overlay(page)).hidden, true);
    await page.close();
  });

  await t.test('two loads answered in reverse order: only the second counts', async () => {
    const page = await openDashboard(env, { start: false });
    fx.setKlines('BTCUSDT', '1h', SERIES['1h']);
    fx.setKlines('BTCUSDT', '4h', SERIES['4h']);
    fx.rest[0].hold = true;
    await page.evaluate(() => { window.p1 = loadCandles(); st.tf = '4h'; window.p2 = loadCandles(); });
    await until(() => fx.held.length === 2, 'both requests');
    assert.match(fx.held[0].path, /interval=1h/);
    fx.held[1].release();
    await page.evaluate(() => window.p2);
    fx.held[0].release();
    await page.evaluate(() => window.p1);
    assert.deepEqual(await pageCandles(page), SERIES['4h']);
    assert.equal((await overlay(page)).hidden, true);
    await page.close();
  });

  await t.test('a superseded load that fails changes nothing and schedules no retry', async () => {
    const page = await openDashboard(env, { start: false });
    fx.setKlines('BTCUSDT', '4h', SERIES['4h']);
    fx.rest[0].hold = true;
    await page.evaluate(() => { window.p1 = loadCandles(); st.tf = '4h'; window.p2 = loadCandles(); });
    await until(() => fx.held.length === 2, 'both requests');
    fx.held[1].release();
    await page.evaluate(() => window.p2);
    fx.rest[0].hold = false;
    fx.rest[0].fault = fx.rest[1].fault = 500;
    fx.held[0].release(); // answered with the 500, then the mirror's 500
    // the superseded load settled when the newer one started; its request runs on regardless
    await until(() => fx.requests.some(r => r.host === 1), "the mirror's 500");
    await page.waitForTimeout(100);
    fx.rest[0].fault = fx.rest[1].fault = null;
    const asked = fx.requests.length;
    await page.clock.runFor(20000);
    assert.equal(fx.requests.length, asked);
    assert.deepEqual(await pageCandles(page), SERIES['4h']);
    assert.equal((await overlay(page)).hidden, true);
    await page.close();
  });

  await t.test('a failure keeps the old candles, shows the error and retries after 8 s until it succeeds', async () => {
    const page = await openDashboard(env, { start: false });
    fx.setKlines('BTCUSDT', '1h', SERIES['1h']);
    await page.evaluate(() => loadCandles());
    fx.rest[0].fault = 'refuse'; fx.rest[1].fault = 500;
    await page.evaluate(() => loadCandles());
    const o = await overlay(page);
    assert.deepEqual(o, {
      hidden: false, spin: false,
      text: 'Keine Verbindung zu den Kursdaten.Bitte Internet prüfen – es wird gleich erneut versucht.',
    });
    assert.equal(await page.evaluate(() => $('over').querySelectorAll('br').length), 1);
    assert.deepEqual(await pageCandles(page), SERIES['1h']);

    const klineAsks = () => fx.requests.filter(r => r.url.pathname === '/api/v3/klines').length;
    const before = klineAsks();
    await page.clock.runFor(7900);
    assert.equal(klineAsks(), before, 'no retry before 8 s');
    await page.clock.runFor(200);
    await until(() => klineAsks() === before + 1, 'the retry');
    await until(() => page.evaluate(() => /erneut/.test($('over').textContent)), 'the failure text again');
    // Still failing: asked again 8 s later, without back-off.
    await page.clock.runFor(8000);
    await until(() => klineAsks() === before + 2, 'the second retry');
    await until(() => page.evaluate(() => /erneut/.test($('over').textContent)), 'the failure text again');
    fx.rest[1].fault = null;
    await page.clock.runFor(8000);
    await until(() => page.evaluate(() => $('over').hidden), 'the overlay hidden after a successful retry');
    assert.deepEqual(await pageCandles(page), SERIES['1h']);
    await page.close();
  });

  await t.test('a failed load followed by a timeframe switch within 8 s: the stale retry does nothing', async () => {
    const page = await openDashboard(env, { start: false });
    fx.setKlines('BTCUSDT', '4h', SERIES['4h']);
    fx.rest[0].fault = fx.rest[1].fault = 500;
    await page.evaluate(() => loadCandles());
    await page.clock.runFor(3000);
    fx.rest[0].fault = fx.rest[1].fault = null;
    await page.evaluate(async () => { st.tf = '4h'; await loadCandles(); });
    const asked = fx.requests.length;
    await page.clock.runFor(30000);
    assert.equal(fx.requests.length, asked, 'no request after the switch');
    assert.deepEqual(await pageCandles(page), SERIES['4h']);
    assert.equal((await overlay(page)).hidden, true);
    await page.close();
  });

  await t.test('answers that are not kline rows fail the load and keep the candles', async () => {
    const page = await openDashboard(env, { start: false });
    fx.setKlines('BTCUSDT', '1h', SERIES['1h']);
    await page.evaluate(() => loadCandles());
    for (const bad of ['{"code":0}', '[null]', '[{"t":1}]', '[[1,"x","1","1","1","1"]]']) {
      const got = await page.evaluate(async (bad) => {
        const real = window.fetch;
        window.fetch = async () => new Response(bad, { status: 200 });
        try { await loadCandles(); } finally { window.fetch = real; }
        return { n: st.candles.length, hidden: $('over').hidden, text: $('over').textContent };
      }, bad);
      assert.equal(got.n, 1000, bad);
      assert.equal(got.hidden, false, bad);
      assert.match(got.text, /^Keine Verbindung zu den Kursdaten\./, bad);
    }
    await page.close();
  });

  await t.test('fewer rows than asked for, and an empty answer', async () => {
    const page = await openDashboard(env, { start: false });
    const few = makeCandles(7, '1h');
    fx.setKlines('BTCUSDT', '1h', few);
    await page.evaluate(() => loadCandles());
    assert.deepEqual(await pageCandles(page), few);
    fx.setKlines('BTCUSDT', '1h', []);
    await page.evaluate(() => loadCandles());
    assert.deepEqual(await pageCandles(page), []);
    assert.equal((await overlay(page)).hidden, true);
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});

test('candles are oldest first, strictly increasing and at most 1000, whatever the exchange sends', async (t) => {
  const H = 3600e3;
  const base = makeCandles(1200, '1h', { start: 50 });
  const swap = (a, i, j) => { const b = [...a]; [b[i], b[j]] = [b[j], b[i]]; return b; };
  const cases = [
    // [what, the rows served (as candles), the candles the page must hold]
    ['newest first', base.slice(-1000).reverse(), base.slice(-1000)],
    ['two rows swapped, the running candle among them', swap(base.slice(-1000), 999, 3), base.slice(-1000)],
    ['a repeated open time: the row that came last', [...base.slice(-1000, -1), { ...base.at(-2), c: 7 }, base.at(-1)],
      [...base.slice(-1000, -2), { ...base.at(-2), c: 7 }, base.at(-1)]],
    ['the running candle twice', [...base.slice(-1000), { ...base.at(-1), c: 8 }], [...base.slice(-1000, -1), { ...base.at(-1), c: 8 }]],
    ['5000 rows: the newest 1000', makeCandles(5000, '1h', { start: 9 }), makeCandles(5000, '1h', { start: 9 }).slice(-1000)],
    ['1200 rows shuffled: the newest 1000 in order', [...base].sort((a, b) => (a.t / H * 7919) % 1201 - (b.t / H * 7919) % 1201), base.slice(-1000)],
  ];
  const page = await openDashboard(env, { start: false });
  for (const [what, rows, want] of cases) {
    await t.test(what, async () => {
      fx.answer = url => url.pathname === '/api/v3/klines' ? [200, rows.map(c => klineRow(c))] : undefined;
      await page.evaluate(() => loadCandles());
      assert.deepEqual(await pageCandles(page), want);
      assert.equal((await overlay(page)).hidden, true);
      // the live stream goes on from the newest candle
      const last = want.at(-1);
      assert.equal(await page.evaluate(() => st.candles.at(-1).t), last.t);
    });
  }
  fx.answer = null;
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a slow exchange is loaded in the end, and a host that never answers is still left after 10 s', async (t) => {
  // Steps of one load and its retries: ['ask', host] the next request goes to host; ['hang', ms] it is
  // left unanswered and given up after exactly ms; ['answer', ms] it is answered ms later; 'retry' the
  // load has failed, and 8 s later it is retried.
  const cases = [
    ['both hosts answer after 11 s: the first retry waits up to 20 s',
      [['ask', 0], ['hang', 10000], ['ask', 1], ['hang', 10000], 'retry', ['ask', 0], ['answer', 11000]]],
    ['both answer after 25 s: the second retry waits up to 40 s',
      [['ask', 0], ['hang', 10000], ['ask', 1], ['hang', 10000], 'retry', ['ask', 0], ['hang', 20000], ['ask', 1], ['hang', 20000],
        'retry', ['ask', 0], ['answer', 25000]]],
    ['the limit stops growing at 80 s',
      [['ask', 0], ['hang', 10000], ['ask', 1], ['hang', 10000], 'retry', ['ask', 0], ['hang', 20000], ['ask', 1], ['hang', 20000],
        'retry', ['ask', 0], ['hang', 40000], ['ask', 1], ['hang', 40000], 'retry', ['ask', 0], ['hang', 80000], ['ask', 1], ['hang', 80000],
        'retry', ['ask', 0], ['hang', 80000], ['ask', 1], ['answer', 79000]]],
    ['the primary never answers, the mirror after 11 s',
      [['ask', 0], ['hang', 10000], ['ask', 1], ['hang', 10000], 'retry', ['ask', 0], ['hang', 20000], ['ask', 1], ['answer', 11000]]],
    ['the primary never answers, the mirror at once: left after 10 s, no retry',
      [['ask', 0], ['hang', 10000], ['ask', 1], ['answer', 0]]],
  ];
  const failedText = () => page.evaluate(() => /erneut/.test($('over').textContent));
  let page;
  for (const [what, steps] of cases) {
    await t.test(what, async () => {
      page = await openDashboard(env, { start: false });
      fx.setKlines('BTCUSDT', '1h', SERIES['1h']);
      for (const h of fx.rest) h.hold = true;
      fx.requests.length = 0;
      await page.evaluate(() => { restI = 0; window.p = loadCandles(); });
      let k = -1;
      for (const step of steps) {
        if (step === 'retry') {
          await until(failedText, 'the failure shown');
          await page.clock.runFor(7990);
          await page.waitForTimeout(50);
          assert.equal(fx.requests.length, k + 1, 'no retry before 8 s');
          await page.clock.runFor(10);
          continue;
        }
        const [kind, v] = step;
        if (kind === 'ask') {
          await until(() => fx.requests.length > k + 1, `request ${k + 2}`);
          k++;
          assert.equal(fx.requests[k].host, v, `request ${k + 1}`);
          assert.match(fx.requests[k].path, /^\/api\/v3\/klines\?symbol=BTCUSDT&interval=1h&limit=1000$/);
        } else if (kind === 'hang') {
          await page.clock.runFor(v - 10);
          await page.waitForTimeout(50);
          assert.equal(fx.requests.length, k + 1, `request ${k + 1} kept for ${v - 10} ms`);
          assert.equal(await failedText(), false);
          await page.clock.runFor(10);
        } else {
          await page.clock.runFor(v);
          fx.held[k].release();
        }
      }
      await page.evaluate(() => window.p);
      await page.waitForFunction(() => $('over').hidden && st.candles.length === 1000);
      assert.deepEqual(await pageCandles(page), SERIES['1h']);
      assert.equal(fx.requests.length, k + 1);
      for (const h of fx.rest) h.hold = false;
      for (const h of fx.held.splice(0)) h.release();
      await page.close();
    });
  }
});

test('a switch storm: 200 coin and timeframe switches answered out of order, some failing, end on the last one', async () => {
  const coins = ['BTC', 'ETH', 'SOL'], tfs = ['1m', '1h', '4h'];
  const page = await openDashboard(env);
  coins.forEach((s, i) => tfs.forEach((tf, j) => fx.setKlines(s + 'USDT', tf, makeCandles(1000, tf, { start: 10 + 10 * i + j }))));
  let seed = 19;
  const rnd = (n) => (seed = (seed * 1103515245 + 12345) % 2147483648) % n;
  for (const h of fx.rest) h.hold = true;
  for (let i = 0; i < 200; i++) {
    if (rnd(2)) await page.click(`#wl li[data-s="${coins[rnd(3)]}"] .sym`);
    else await page.click(`#tf button[data-v="${tfs[rnd(3)]}"]`);
    // now and then answers go out, newest first or oldest first, some of them failures
    if (rnd(4) === 0) {
      const out = fx.held.splice(0, rnd(fx.held.length + 1));
      if (rnd(2)) out.reverse();
      for (const h of out) {
        fx.rest[0].fault = fx.rest[1].fault = rnd(5) === 0 ? 500 : null;
        h.release();
      }
      fx.rest[0].fault = fx.rest[1].fault = null;
    }
    if (rnd(10) === 0) await page.clock.runFor(rnd(12000));
  }
  const [sym, tf] = await page.evaluate(() => [st.sym, st.tf]);
  for (const h of fx.rest) h.hold = false;
  for (const h of fx.held.splice(0).reverse()) h.release();
  // the newest load ends, whether its answer came or its limit passed and its retry is answered
  for (let i = 0; i < 10 && !(await page.evaluate(() => $('over').hidden)); i++) {
    await page.clock.runFor(10000);
    await page.waitForTimeout(100);
  }
  await page.waitForFunction(() => $('over').hidden);
  assert.deepEqual(await pageCandles(page), fx.klines.get(`${sym}USDT ${tf}`));
  await until(() => fx.conns.at(-1).subs.has(`${sym.toLowerCase()}usdt@kline_${tf}`), 'the kline stream');
  assert.deepEqual([...fx.conns.at(-1).subs].filter(n => n.includes('@kline_')), [`${sym.toLowerCase()}usdt@kline_${tf}`]);
  // no stray retry of any load before it
  const asked = fx.requests.length;
  await page.clock.runFor(60000);
  await page.waitForTimeout(200);
  assert.equal(fx.requests.length, asked);
  assert.deepEqual(page.errors.filter(e => !/Failed to load resource/.test(e)), []);
  await page.evaluate(() => localStorage.clear());
  await page.close();
});

test('candle rows pass the stream\'s number rule; a row that fails it fails the load, which is retried', async (t) => {
  // The start-up batch has failed, so the coin has no ticker: the candles are all the page has.
  const good = makeCandles(1000, '1h', { start: 65000 });
  const rows = (pos, x) => good.map((c, i) => { const r = klineRow(c); if (i === good.length - 1) r[pos] = x; return r; });
  const O = 1, H = 2, L = 3, C = 4, V = 5;
  const cases = [
    // [what, position in the newest row, its value]
    ['an empty close', C, ''],
    ['a close of null', C, null],
    ['a hexadecimal close', C, '0x10'],
    ['a negative close', C, '-5'],
    ['a close of true', C, true],
    ['a close of "0"', C, '0'],
    ['a close with an exponent', C, '1e5'],
    ['a close with a blank', C, ' 65000'],
    ['a close as a number', C, 65000],
    ['a negative open', O, '-65000'],
    ['an empty high', H, ''],
    ['a low of "0.0"', L, '0.0'],
    ['a negative volume', V, '-1'],
    ['an empty volume', V, ''],
  ];
  for (const [what, pos, x] of cases) {
    await t.test(what, async () => {
      fx.reset();
      let bad = true;
      fx.answer = url => url.pathname === '/api/v3/ticker/24hr' ? [500, { code: -1000, msg: 'down' }]
        : url.pathname === '/api/v3/klines' ? [200, bad ? rows(pos, x) : rows(C, String(good.at(-1).c))] : undefined;
      const page = await openWithStorage(env, { cur: 'USD' }, { reset: false });
      const look = () => page.evaluate(() => ({
        n: st.candles.length, over: $('over').hidden ? '' : $('over').textContent, legend: $('legend').textContent,
        alerts: st.alerts.length, toasts: [...$('toast').children].map(d => d.textContent),
      }));
      assert.deepEqual(await look(), {
        n: 0, over: 'Keine Verbindung zu den Kursdaten.Bitte Internet prüfen – es wird gleich erneut versucht.', legend: '',
        alerts: 0, toasts: [],
      });
      // no price to judge an alert by
      await page.fill('#ali', '65.000');
      await page.press('#ali', 'Enter');
      assert.deepEqual((await look()).toasts, ['Kurs noch nicht geladen.']);
      assert.equal((await look()).alerts, 0);
      // retried as any failed load: still failing, then loaded once the exchange answers plain figures
      const asks = () => fx.requests.filter(r => r.url.pathname === '/api/v3/klines').length;
      const n = asks();
      await page.clock.runFor(8000);
      await until(() => asks() === n + 1, 'the retry');
      await page.waitForFunction(() => /erneut/.test($('over').textContent));
      assert.equal((await look()).n, 0);
      bad = false;
      await page.clock.runFor(8000);
      await page.waitForFunction(() => $('over').hidden);
      assert.deepEqual(await pageCandles(page), good);
      assert.match((await look()).legend, new RegExp('S ' + (await page.evaluate(c => fmt(c), good.at(-1).c)).replace(/\./g, '\\.')));
      assert.deepEqual(page.errors.filter(e => !/Failed to load resource/.test(e)), []);
      await page.evaluate(() => localStorage.clear());
      await page.close();
    });
  }
  fx.answer = null;
});
