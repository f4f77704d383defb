// Timeframe, currency and indicator switches and the coin selection, in headless Chromium against
// the fake exchange.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { marketEnv, openWithStorage, until } from './lib/market-page.mjs';

let env, fx;
before(async () => { env = await marketEnv(); fx = env.fx; });
after(async () => { await env?.close(); });

// Records the storage keys the page writes and its full redraws and series computations.
function spies() {
  window.__log = { writes: [], draws: 0, calcs: 0 };
  const set = Storage.prototype.setItem;
  Storage.prototype.setItem = function (k, v) { __log.writes.push(k); return set.call(this, k, v); };
  addEventListener('DOMContentLoaded', () => {
    for (const [name, key] of [['draw', 'draws'], ['calc', 'calcs']]) {
      const f = window[name];
      window[name] = function () { __log[key]++; return f.apply(this, arguments); };
    }
  });
}

// A fresh tab with `store` in its storage, once the stream is open, with nothing logged yet.
async function open(store) {
  const page = await openWithStorage(env, store, { init: [spies] });
  await page.evaluate(() => { for (const k in __log) __log[k] = Array.isArray(__log[k]) ? [] : 0; });
  return page;
}

const marks = (page, id) => page.evaluate(id => [...$(id).querySelectorAll('button')].map(b =>
  [b.dataset.v, b.textContent.trim(), b.classList.contains('on'), b.getAttribute('aria-pressed')]), id);
const log = page => page.evaluate(() => __log);
const stored = (page, k) => page.evaluate(k => JSON.parse(localStorage.getItem('vt-' + k)), k);

test('timeframe switch', async (t) => {
  const page = await open({ tf: '4h' });

  await t.test('marked from storage at load, labels 1T and 1W', async () => {
    assert.deepEqual(await marks(page, 'tf'), [
      ['1m', '1m', false, 'false'], ['5m', '5m', false, 'false'], ['15m', '15m', false, 'false'], ['1h', '1h', false, 'false'],
      ['4h', '4h', true, 'true'], ['1d', '1T', false, 'false'], ['1w', '1W', false, 'false'],
    ]);
  });

  await t.test('a click on the marked timeframe changes nothing and stores nothing', async () => {
    fx.requests.length = 0;
    await page.click('#tf button[data-v="4h"]');
    await page.click('#tf', { position: { x: 2, y: 2 } });     // between the buttons
    await page.waitForTimeout(100);
    assert.deepEqual((await log(page)).writes, []);
    assert.deepEqual(fx.requests, []);
  });

  await t.test('another timeframe is stored, marked and loaded', async () => {
    await page.click('#tf button[data-v="1d"]');
    assert.deepEqual((await log(page)).writes, ['vt-tf']);
    assert.equal(await stored(page, 'tf'), '1d');
    assert.deepEqual((await marks(page, 'tf')).filter(m => m[2]).map(m => m[0]), ['1d']);
    await until(() => fx.requests.length, 'candle request');
    assert.equal(fx.requests[0].path, '/api/v3/klines?symbol=BTCUSDT&interval=1d&limit=1000');
  });
  await page.close();
});

test('currency switch re-renders list, header, alerts and chart at once, without a request', async () => {
  const page = await open({ alerts: [{ id: 1, s: 'BTC', p: 70000, dir: 1, hit: false }] });
  const shown = () => page.evaluate(() => [$('px-BTC').textContent, $('hpx').firstChild.nodeValue, $('hvol').textContent, $('alist').textContent]);
  assert.deepEqual(await shown(), ['61.981,57 €', '61.981,57 €', '1,94 Mrd. €', '▲ über 64.516,13 €×']);
  fx.requests.length = 0;
  const sent = fx.received().length;
  await page.click('#cur button[data-v="USD"]');
  assert.deepEqual(await shown(), ['$ 67.250,00', '$ 67.250,00', '2,10 Mrd. $', '▲ über $ 70.000,00×']);
  const l = await log(page);
  assert.deepEqual([l.writes, l.draws, l.calcs], [['vt-cur'], 1, 0]);
  assert.deepEqual((await marks(page, 'cur')).map(m => m.slice(1)), [['€ EUR', false, 'false'], ['$ USD', true, 'true']]);
  // the marked currency again: stored again, same figures
  await page.click('#cur button[data-v="USD"]');
  assert.deepEqual((await log(page)).writes, ['vt-cur', 'vt-cur']);
  assert.deepEqual(await shown(), ['$ 67.250,00', '$ 67.250,00', '2,10 Mrd. $', '▲ über $ 70.000,00×']);
  await page.waitForTimeout(100);
  assert.deepEqual(fx.requests, []);
  assert.equal(fx.received().length, sent);
  await page.close();
});

test('indicator toggles flip only their own member and store st.ind whole', async (t) => {
  const page = await open({ ind: { ema20: true, ema50: false, bb: true, vol: false, rsi: true, macd: false } });
  const want = { sig: true, ema20: true, ema50: false, bb: true, vol: false, rsi: true, macd: false };
  assert.deepEqual((await marks(page, 'ind')).map(m => [m[0], m[2], m[3]]),
    Object.keys(want).slice(1).concat('sig').map(k => [k, want[k], String(want[k])]));
  for (const k of ['ema20', 'ema50', 'bb', 'vol', 'rsi', 'macd', 'sig']) {
    await t.test(k, async () => {
      await page.evaluate(() => { __log.writes = []; __log.calcs = 0; __log.draws = 0; });
      await page.click(`#ind button[data-v="${k}"]`);
      want[k] = !want[k];
      assert.deepEqual(await page.evaluate(() => st.ind), want);
      assert.deepEqual(await stored(page, 'ind'), want);
      const l = await log(page);
      assert.deepEqual([l.writes, l.calcs, l.draws], [['vt-ind'], 1, 1]);
      const m = (await marks(page, 'ind')).find(m => m[0] === k);
      assert.deepEqual([m[2], m[3]], [want[k], String(want[k])]);
      // the shown series follow the toggle
      if (['ema20', 'ema50', 'bb', 'rsi', 'macd'].includes(k)) assert.equal(await page.evaluate(k => k in ind, k), want[k]);
    });
  }
  await page.close();
});

test('selecting a coin marks its row and shows its header and alerts before its candles', async () => {
  const page = await open({ alerts: [{ id: 1, s: 'ETH', p: 3000, dir: -1, hit: false }] });
  const btc = await page.evaluate(() => st.candles.at(-1).c);
  fx.rest[0].hold = fx.rest[1].hold = true;
  fx.requests.length = 0;
  await page.click('#wl li[data-s="ETH"]');
  assert.deepEqual(await page.evaluate(() => ({
    rows: [...$('wl').children].filter(li => li.classList.contains('on')).map(li => li.dataset.s),
    sym: $('hsym').textContent, name: $('hname').textContent, alsym: $('alsym').textContent, alerts: $('alist').children.length,
    candles: st.candles.at(-1).c
  })), { rows: ['ETH'], sym: 'ETH', name: 'Ethereum', alsym: 'ETH', alerts: 1, candles: btc });
  assert.equal(await stored(page, 'sym'), 'ETH');
  await until(() => fx.held.length, 'candle request');
  assert.equal(fx.held[0].path, '/api/v3/klines?symbol=ETHUSDT&interval=1h&limit=1000');
  fx.rest[0].hold = fx.rest[1].hold = false;
  fx.held.splice(0).forEach(h => h.release());
  await page.evaluate(() => select(''));                      // an empty value does nothing
  assert.equal(await page.evaluate(() => st.sym), 'ETH');
  await page.close();
});
