// Page start-up order, its failure paths, demo mode and the macOS host bridge, in headless Chromium
// against the fake exchange.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { marketEnv, openWithStorage, until, noticeSpies } from './lib/market-page.mjs';
import { makeCandles, miniTickerEvent, tickerAnswer } from './lib/fake-exchange.mjs';

let env, fx;
before(async () => { env = await marketEnv(); fx = env.fx; });
after(async () => { await env?.close(); });

// A fresh tab with `store` in its storage, on the exchange as the test has set it; start-up is left running.
const open = (store, { query, init, media } = {}) =>
  openWithStorage(env, store, { query, init: init ? [init] : [], media, reset: false, stream: false });

const state = page => page.evaluate(() => ({
  live: $('live').textContent, liveCls: $('live').className, btc: $('px-BTC') && $('px-BTC').textContent,
  head: $('hpx').firstChild.nodeValue, candles: st.candles.length, eur: st.eur,
  hit: st.alerts.map(a => a.hit), toasts: [...$('toast').children].map(t => t.textContent)
}));
const noErrors = page => assert.deepEqual(page.errors.filter(e => !/Failed to load resource|WebSocket/.test(e)), []);

test('start-up order: one ticker batch, then the candles, then the stream', async () => {
  fx.reset();
  fx.rest[0].hold = fx.rest[1].hold = true;
  const page = await open({ list: ['ETH', 'BTC', 'PEPE'], cur: 'USD', alerts: [{ id: 1, s: 'BTC', p: 60000, dir: 1, hit: false }] });
  await until(() => fx.held.length === 1, 'the batch');
  assert.equal(fx.held[0].url.searchParams.get('symbols'), '["ETHUSDT","BTCUSDT","PEPEUSDT","EURUSDT"]');
  assert.deepEqual(await page.evaluate(() => [...$('wl').children].map(li => li.dataset.s + ' ' + li.querySelector('.px').textContent)),
    ['ETH –', 'BTC –', 'PEPE –']);
  assert.equal(fx.conns.length, 0);

  fx.held.shift().release();
  await until(() => fx.held.length === 1, 'the candles');
  assert.match(fx.held[0].path, /^\/api\/v3\/klines\?symbol=BTCUSDT&interval=1h&limit=1000$/);
  // the alert already passed has fired during the batch, before any candle is there
  assert.deepEqual(await state(page), {
    live: 'Verbinde …', liveCls: 'live', btc: '$ 67.250,00', head: '$ 67.250,00', candles: 0, eur: 1.085,
    hit: [true], toasts: ['🔔 BTC hat $ 60.000,00 erreicht ▲ – aktuell $ 67.250,00']
  });
  await page.waitForTimeout(100);
  assert.equal(fx.conns.length, 0, 'no stream before the first candle load has ended');

  fx.rest[0].hold = fx.rest[1].hold = false;
  fx.held.shift().release();
  const c = await fx.nextConn();
  await until(() => fx.received(c).length, 'subscription');
  assert.equal(fx.received(c)[0].method, 'SUBSCRIBE');
  await page.waitForFunction(() => $('live').textContent === 'Live');
  assert.equal(fx.requests.length, 2);
  assert.equal((await state(page)).candles, 1000);
  noErrors(page);
  await page.close();
});

test('a failed batch shows "Offline" and start-up goes on', async () => {
  fx.reset();
  fx.rest[0].hold = fx.rest[1].hold = true;
  const page = await open({ list: ['BTC', 'GONE'] });       // a coin the exchange no longer lists
  await until(() => fx.held.length === 1, 'the batch');
  fx.held.shift().release();
  await until(() => fx.held.length === 1, 'the candles');
  const s = await state(page);
  assert.deepEqual([s.live, s.liveCls, s.btc, s.head, s.eur], ['Offline', 'live bad', '–', '–', null]);
  fx.rest[0].hold = fx.rest[1].hold = false;
  fx.held.shift().release();
  await page.waitForFunction(() => $('live').textContent === 'Live');
  assert.equal((await state(page)).candles, 1000);
  // the rows fill from the stream
  fx.broadcast(miniTickerEvent('BTCUSDT', { o: 60000, h: 70000, l: 60000, c: 65100, q: 1e9 }));
  // in dollars while no euro rate is known, then in euros from the first rate on
  await until(async () => (await state(page)).btc === '$ 65.100,00', 'BTC from the stream');
  fx.broadcast(miniTickerEvent('EURUSDT', { o: 1.08, h: 1.09, l: 1.07, c: 1.085, q: 2e7 }));
  await until(async () => (await state(page)).btc === '60.000,00 €', 'BTC in euros');
  noErrors(page);
  await page.close();
});

test('with the network down: "Offline", the overlay\'s error, the stream retrying', async () => {
  fx.reset();
  for (const h of [...fx.rest, ...fx.ws]) h.fault = 'refuse';
  const page = await open();
  await page.waitForFunction(() => $('live').textContent === 'Getrennt – verbinde neu …');
  assert.equal(await page.evaluate(() => $('over').textContent), 'Keine Verbindung zu den Kursdaten.Bitte Internet prüfen – es wird gleich erneut versucht.');
  assert.equal(fx.requests.length, 0);
  for (const h of [...fx.rest, ...fx.ws]) h.fault = null;
  await page.clock.runFor(8000);
  await page.waitForFunction(() => $('live').textContent === 'Live' && st.candles.length === 1000);
  noErrors(page);
  await page.close();
});

test('a host that accepts and never answers: 10 s, then the other host, and start-up goes on', async (t) => {
  const cases = [
    // [what, hosts that hang, hosts asked up to the first candle load's end, "Offline" shown]
    ['the primary hangs: batch and candles from the mirror', [true, false], [0, 1, 1], false],
    ['both hang: "Offline", the overlay\'s error, the stream, and the retry 8 s later', [true, true], [0, 1, 0, 1], true],
  ];
  for (const [what, hang, asked, offline] of cases) {
    await t.test(what, async () => {
      fx.reset();
      hang.forEach((h, i) => { fx.rest[i].hold = h; });
      const page = await open();
      await until(() => fx.requests.length === 1, 'the batch');
      assert.deepEqual([await page.evaluate(() => $('live').textContent), await page.evaluate(() => $('over').textContent)],
        ['Verbinde …', 'Lade Kurse …']);
      for (const [k, host] of asked.entries()) {
        await until(() => fx.requests.length >= k + 1, `request ${k + 1}`);
        if (hang[host]) await page.clock.runFor(10000);
      }
      await page.waitForFunction(() => $('live').textContent === 'Live');
      assert.deepEqual(fx.requests.map(r => r.host).slice(0, asked.length), asked);
      assert.equal(fx.requests.length, asked.length);
      const s = await state(page);
      assert.deepEqual([s.btc, s.eur], offline ? ['–', null] : ['61.981,57 €', 1.085]);
      if (offline) {
        assert.match(await page.evaluate(() => $('over').textContent), /^Keine Verbindung zu den Kursdaten\./);
        assert.ok(await page.evaluate(() => $('live').textContent === 'Live'), 'the stream started');
        for (const h of fx.rest) h.hold = false;
        await page.clock.runFor(8000);
      }
      await page.waitForFunction(() => $('over').hidden && st.candles.length === 1000);
      noErrors(page);
      await page.close();
    });
  }
});

test('a superseded first load settles at once: its hanging request does not hold up the stream', async (t) => {
  const cases = [
    // [what, the user's action, the newer load's pair and timeframe]
    ['a timeframe switch', page => page.click('#tf button[data-v="4h"]'), ['BTCUSDT', '4h']],
    ['a coin selection', page => page.click('#wl li[data-s="ETH"]'), ['ETHUSDT', '1h']],
  ];
  for (const [what, act, [pair, tf]] of cases) {
    await t.test(what, async () => {
      fx.reset();
      const newer = makeCandles(300, tf, { start: 5 });
      fx.setKlines(pair, tf, newer);
      fx.rest[0].hold = fx.rest[1].hold = true;
      const page = await open();
      await until(() => fx.held.length === 1, 'the batch');
      fx.held.shift().release();
      await until(() => fx.held.length === 1, 'the first candle load');
      await act(page);
      await until(() => fx.held.length === 2, 'the newer candle load');
      assert.equal(fx.held[1].path, `/api/v3/klines?symbol=${pair}&interval=${tf}&limit=1000`);
      fx.held.splice(1, 1)[0].release();           // the first one keeps hanging
      await page.waitForFunction(() => $('live').textContent === 'Live');
      assert.equal(await page.evaluate(() => st.candles.length), newer.length);
      // the rows, the header and the alerts follow the stream
      await until(() => fx.conns.at(-1)?.subs.has('btcusdt@miniTicker'), 'the subscription');
      fx.broadcast(miniTickerEvent('BTCUSDT', { o: 60000, h: 70000, l: 60000, c: 65100, q: 1e9 }));
      await until(async () => (await state(page)).btc === '60.000,00 €', 'BTC from the stream');
      // the hanging answer, when it comes at last, changes nothing
      fx.held.shift().release();
      await page.waitForTimeout(200);
      assert.deepEqual((await page.evaluate(() => st.candles)).map(c => c.c), newer.map(c => c.c));
      assert.equal(await page.evaluate(() => $('over').hidden), true);
      noErrors(page);
      await page.close();
    });
  }
});

test('"?demo": no batch, no request at all, demo data', async () => {
  fx.reset();
  const page = await open({}, { query: '?demo' });
  await page.waitForFunction(() => $('live').textContent === 'Demo');
  const s = await state(page);
  assert.deepEqual([s.btc, s.head, s.eur, s.candles], ['61.981,57 €', '61.981,57 €', 1.085, 1000]);
  assert.deepEqual(fx.requests, []);
  assert.equal(fx.conns.length, 0);
  noErrors(page);
  await page.close();
});

test('the demo flag is "demo" as a whole word after "?" or "&"', async (t) => {
  fx.reset();
  for (const [q, want] of [['?demo', true], ['?demo=1', true], ['?a=1&demo', true], ['?demos', false], ['?x=demo', false], ['', false]]) {
    await t.test(q || '(none)', async () => {
      const page = await open({}, { query: q });
      assert.equal(await page.evaluate(() => DEMO), want);
      await page.close();
    });
  }
});

// The macOS host's message handler, recording what the page posts, and a notification facility
// that must stay untouched there. __clicks notes, for every click on the logo, whether the page
// stopped the browser from following the link.
function macHost() {
  window.__posts = [];
  window.__clicks = [];
  addEventListener('click', e => { if (e.target.closest?.('#logo')) __clicks.push(e.defaultPrevented); });
  window.__web = { made: 0, asked: 0 };
  window.webkit = { messageHandlers: { velmor: { postMessage: m => __posts.push(JSON.parse(JSON.stringify(m))) } } };
  class N { constructor() { __web.made++; } }
  N.permission = 'default';
  N.requestPermission = () => { __web.asked++; return Promise.resolve('granted'); };
  Object.defineProperty(window, 'Notification', { value: N, configurable: true, writable: true });
}

test('macOS host', async (t) => {
  fx.reset();
  // Without motion: the logo's hover spin turns it edge-on under the pointer, and a click then lands on
  // the header behind it.
  const page = await open({ cur: 'USD', alerts: [{ id: 1, s: 'BTC', p: 70000, dir: 1, hit: false }] },
    { init: macHost, media: { reducedMotion: 'reduce' } });
  await page.waitForFunction(() => ws && ws.readyState === 1);

  await t.test('the page dresses as the macOS edition', async () => {
    assert.deepEqual(await page.evaluate(() => [MAC, document.documentElement.className, $('edition').textContent, $('ver').textContent]),
      [true, 'mac', 'macOS · 1.0', 'Version 1.0.0 · macOS · Live-Kurse von Binance · keine Anlageberatung']);
  });

  await t.test('a click on the logo posts "open" and the page stays', async () => {
    const url = page.url(), pages = env.br.context.pages().length;
    await page.click('#logo');
    await page.waitForFunction(() => __clicks.length === 1);
    assert.deepEqual(await page.evaluate(() => [__posts, __clicks]), [[{ t: 'open', url: 'https://quorvane.com/' }], [true]]);
    assert.equal(page.url(), url);
    assert.equal(env.br.context.pages().length, pages);
  });

  await t.test('alerts notify through the bridge, never through the web view', async () => {
    await page.fill('#ali', '75000');
    await page.press('#ali', 'Enter');
    fx.broadcast(miniTickerEvent('BTCUSDT', { o: 1, h: 80000, l: 1, c: 76000, q: 1 }));
    await until(async () => (await page.evaluate(() => __posts.length)) === 3, 'two notices');
    assert.deepEqual((await page.evaluate(() => __posts)).slice(1), [
      { t: 'notify', title: 'Velmor Zirir · BTC', body: 'BTC hat $ 70.000,00 erreicht ▲ – aktuell $ 76.000,00' },
      { t: 'notify', title: 'Velmor Zirir · BTC', body: 'BTC hat $ 75.000,00 erreicht ▲ – aktuell $ 76.000,00' },
    ]);
    assert.deepEqual(await page.evaluate(() => __web), { made: 0, asked: 0 });
  });

  await t.test('a new signal notifies through the bridge', async () => {
    await page.evaluate(() => newSignal({ i: st.candles.length - 2, k: 1, why: 'MACD dreht nach oben über dem Trend' }));
    const last = (await page.evaluate(() => __posts)).at(-1);
    assert.equal(last.t, 'notify');
    assert.equal(last.title, 'Velmor Zirir · Signal');
    assert.match(last.body, /^BTC \(1h\): ▲ Einstieg bei \$ [\d.,]+ – MACD dreht nach oben über dem Trend$/);
    assert.deepEqual(await page.evaluate(() => __web), { made: 0, asked: 0 });
  });
  noErrors(page);
  await page.close();
});

test('without the bridge the page is the web edition and posts nothing', async () => {
  fx.reset();
  const page = await open();
  assert.deepEqual(await page.evaluate(() => [MAC, document.documentElement.className, $('edition').textContent]), [false, '', 'Webversion · 1.0']);
  await page.evaluate(() => mac('notify', { title: 'x', body: 'y' }));   // no handler: swallowed
  noErrors(page);
  await page.close();
});

test('the start-up batch passes the stream\'s checks: a bad figure is ignored and never spent on an alert', async (t) => {
  const alerts = [{ id: 1, s: 'BTC', p: 60000, dir: -1, hit: false }, { id: 2, s: 'ETH', p: 1, dir: -1, hit: false }];
  const set = (pair, k, v) => a => a.map(x => x.symbol === pair ? { ...x, [k]: v } : x);
  const cases = [
    // [what, change to the exchange's answer, BTC row, ETH row, st.eur]
    ['a halted pair: a last price of "0.00000000"', set('BTCUSDT', 'lastPrice', '0.00000000'), '–', '3.207,37 €', 1.085],
    ['a last price of "-1"', set('BTCUSDT', 'lastPrice', '-1'), '–', '3.207,37 €', 1.085],
    ['an open of "0"', set('BTCUSDT', 'openPrice', '0'), '–', '3.207,37 €', 1.085],
    ['a turnover that is no number', set('BTCUSDT', 'quoteVolume', 'viel'), '–', '3.207,37 €', 1.085],
    ['a last price written as a number', set('BTCUSDT', 'lastPrice', 59000), '–', '3.207,37 €', 1.085],
    // without a rate the amounts are shown in USDT, as before the first rate arrives
    // no usable rate: the amounts stay in dollars, and say so
    ['a euro rate of "-1.085"', set('EURUSDT', 'lastPrice', '-1.085'), '$ 67.250,00', '$ 3.480,00', null],
    ['a euro rate of "1e-9"', set('EURUSDT', 'lastPrice', '1e-9'), '$ 67.250,00', '$ 3.480,00', null],
    // as on the stream, the rate is its last price alone
    ['a euro rate whose turnover is broken', set('EURUSDT', 'quoteVolume', '-1'), '61.981,57 €', '3.207,37 €', 1.085],
    ['entries for pairs not asked for are not read', a => [...a, { ...a[0], symbol: '__proto__USDT' }, { ...a[0], symbol: 'SHIBUSDT' }],
      '61.981,57 €', '3.207,37 €', 1.085],
    ['entries that are no tickers, and a pair missing', a => [null, 5, 'BTCUSDT', ...a.filter(x => x.symbol !== 'BTCUSDT')],
      '–', '3.207,37 €', 1.085],
    ['a pair twice: its first entry counts',
      a => [...a, { ...a.find(x => x.symbol === 'BTCUSDT'), lastPrice: '1' }], '61.981,57 €', '3.207,37 €', 1.085],
    ['an answer that is no list: nothing is read', () => ({ symbols: [] }), '–', '–', null],
  ];
  for (const [what, change, btc, eth, eur] of cases) {
    await t.test(what, async () => {
      fx.reset();
      fx.answer = url => url.pathname === '/api/v3/ticker/24hr' && url.searchParams.has('symbols')
        ? [200, change(JSON.parse(url.searchParams.get('symbols')).sort().map(s => tickerAnswer(s, fx.tickers[s])))] : undefined;
      const page = await openWithStorage(env, { list: ['BTC', 'ETH'], alerts }, { reset: false, init: [noticeSpies] });
      const look = () => page.evaluate(() => ({
        btc: $('px-BTC').textContent, eth: $('px-ETH').textContent, eur: st.eur, hit: st.alerts.map(a => a.hit),
        stored: JSON.parse(localStorage.getItem('vt-alerts')).map(a => a.hit), toasts: $('toast').children.length,
        tones: __log.tones.length, ticks: Object.keys(st.tick).sort(), live: $('live').textContent,
      }));
      const s = await look();
      assert.deepEqual(s, { btc, eth, eur, hit: [false, false], stored: [false, false], toasts: 0, tones: 0,
        ticks: ['BTC', 'ETH'].filter((x, i) => [btc, eth][i] !== '–'), live: 'Live' });
      // the alert is still armed: the first real price below it fires it
      fx.broadcast(miniTickerEvent('BTCUSDT', { o: 64000, h: 68000, l: 59000, c: 59000, q: 2e9 }));
      await until(() => page.evaluate(() => st.alerts[0].hit), 'the alert');
      // in euros only with a rate to reckon them by
      assert.match(await page.evaluate(() => $('toast').textContent),
        eur ? /^🔔 BTC hat [\d.,]+ € erreicht ▼ – aktuell [\d.,]+ €$/ : /^🔔 BTC hat \$ [\d.,]+ erreicht ▼ – aktuell \$ [\d.,]+$/);
      noErrors(page);
      await page.evaluate(() => localStorage.clear());
      await page.close();
    });
  }
  fx.answer = null;
});
