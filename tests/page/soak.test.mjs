// Soak run: 10 000 stream messages over a few simulated minutes, with coin, timeframe, currency and
// indicator switches and alerts firing, against the fake exchange on a page clock the test drives.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { marketEnv, openWithStorage, until } from './lib/market-page.mjs';
import { TF_MS, miniTickerEvent, klineEvent } from './lib/fake-exchange.mjs';

let env, fx;
before(async () => { env = await marketEnv(); fx = env.fx; });
after(async () => { await env?.close(); });

const MESSAGES = 10000;
const COINS = { BTC: 67250, ETH: 3480, SOL: 172, XRP: 0.58, BNB: 590, DOGE: 0.142, ADA: 0.45, LINK: 16.8 };
// Prices swing ±2 % around their start, so alerts on both sides are reached.
const price = (s, step) => COINS[s] * (1 + 0.02 * Math.sin(step / 40 + s.length));

test('10 000 stream messages with switches and alerts', { timeout: 120000 }, async () => {
  const preset = {
    cur: 'USD', tf: '1m',
    alerts: [
      { id: 1, s: 'ETH', p: price('ETH', 0) * 1.015, dir: 1, hit: false },
      { id: 2, s: 'SOL', p: price('SOL', 0) * 0.985, dir: -1, hit: false },
      { id: 3, s: 'BTC', p: 1e6, dir: 1, hit: false },
    ]
  };
  const page = await openWithStorage(env, preset, { keep: true });
  await page.clock.pauseAt(Date.now() + 1000);
  const out = () => fx.wsLog.filter(m => m.dir === 'out').length, before = out();
  await page.evaluate(() => {
    window.__n = { msgs: 0, fired: 0 };
    const m = onMsg, f = fire;
    onMsg = t => { __n.msgs++; m(t); };
    fire = (a, p) => { __n.fired++; f(a, p); };
  });

  // two alerts on BTC through the form
  for (const p of [price('BTC', 0) * 1.012, price('BTC', 0) * 0.985]) {
    await page.fill('#ali', p.toFixed(2));
    await page.press('#ali', 'Enter');
  }

  let sent = 0, step = 0, candleT = null;
  const pair = () => page.evaluate(() => [st.sym, st.tf, st.candles.at(-1).t]);
  // everything the fake has sent so far (subscription replies included) has reached the page
  const settle = async () => {
    await until(async () => (await page.evaluate(() => __n.msgs)) === out() - before, `${sent} messages handled`, 20000);
  };

  // a switch, then wait for the new candles before klines of the new pair go out
  const click = async (sel, sym, tf) => {
    await settle();
    await page.click(sel);
    await page.waitForFunction(([s, f]) => st.sym === s && st.tf === f && st.candles.length === 1000 && $('over').hidden, [sym, tf]);
    candleT = null;
  };
  const plan = {
    150: () => click('#wl li[data-s="ETH"]', 'ETH', '1m'),
    250: () => click('#tf button[data-v="5m"]', 'ETH', '5m'),
    330: () => click('#wl li[data-s="BTC"]', 'BTC', '5m'),
    340: () => click('#tf button[data-v="1m"]', 'BTC', '1m'),
    700: async () => { await settle(); await page.click('#ind button[data-v="macd"]'); },
    800: async () => { await settle(); await page.click('#cur button[data-v="EUR"]'); },
  };

  while (sent < MESSAGES) {
    if (plan[step]) await plan[step]();
    for (const s of Object.keys(COINS)) {
      if (sent >= MESSAGES) break;
      const c = price(s, step);
      fx.broadcast(miniTickerEvent(s + 'USDT', { o: COINS[s], h: COINS[s] * 1.03, l: COINS[s] * 0.97, c, q: 1e8 }));
      sent++;
    }
    if (sent < MESSAGES) { fx.broadcast(miniTickerEvent('EURUSDT', { o: 1.08, h: 1.09, l: 1.07, c: 1.085, q: 1e7 })); sent++; }
    if (sent < MESSAGES) {
      if (candleT === null) { const [sym, tf, t] = await pair(); candleT = { sym, tf, t }; }
      // from step 340 on a new candle opens with every step, so the history reaches its cap
      if (step >= 340 || step % 5 === 0) candleT.t += TF_MS[candleT.tf];
      const c = price(candleT.sym, step);
      fx.broadcast(klineEvent(candleT.sym + 'USDT', candleT.tf, { t: candleT.t, o: c, h: c * 1.001, l: c * 0.999, c, v: 5 }));
      sent++;
    }
    step++;
    if (step % 100 === 0) {
      await settle();
      await page.clock.runFor(20000);       // 20 simulated seconds per 100 steps
    }
  }
  await settle();

  const end = await page.evaluate(() => ({
    candles: st.candles.length, sym: st.sym, tf: st.tf, cur: st.cur, ind: st.ind, list: st.list, alerts: st.alerts,
    fired: __n.fired, live: $('live').textContent,
    stored: Object.fromEntries(['list', 'sym', 'tf', 'cur', 'ind', 'alerts'].map(k => [k, JSON.parse(localStorage.getItem('vt-' + k))]))
  }));
  assert.deepEqual(page.errors, []);
  assert.equal(end.candles, 1500);
  assert.equal(end.live, 'Live');
  assert.deepEqual([end.sym, end.tf, end.cur], ['BTC', '1m', 'EUR']);
  assert.deepEqual(end.ind, { sig: true, ema20: true, ema50: true, bb: false, vol: true, rsi: true, macd: true });
  assert.deepEqual(end.stored, { list: null, sym: 'BTC', tf: '1m', cur: 'EUR', ind: end.ind, alerts: end.alerts });
  assert.equal(end.alerts.length, 5);
  assert.deepEqual(end.alerts.map(a => [a.s, a.hit]), [['ETH', true], ['SOL', true], ['BTC', false], ['BTC', true], ['BTC', true]]);
  assert.equal(end.fired, 4);
  await page.close();
});
