// Signal bar texts and the new-signal notice, in headless Chromium against the fake exchange.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { marketEnv, noticeSpies, openWithStorage, until } from './lib/market-page.mjs';
import { TF_MS, klineEvent } from './lib/fake-exchange.mjs';

let env, fx;
before(async () => { env = await marketEnv(); fx = env.fx; });
after(async () => { await env?.close(); });

// A fresh tab with `store` in its storage and `klines` ({ 'BTCUSDT 1d': candles }) at the exchange,
// once the stream is open.
const open = (store, klines) => openWithStorage(env, store, { klines, init: [noticeSpies] });

// Fills the bar from a summary and the newest values of the four series (n candles, all other
// entries null), the way the signal rule hands them over.
const panel = (page, o) => page.evaluate(o => {
  const n = o.n ?? 100, at = v => { const a = Array(n).fill(null); if (n) a[n - 1] = v ?? null; return a; };
  sig = Object.assign({ list: [], pos: null, open: null, trades: 0, wins: 0, tot: 0, hold: 0 }, o.sig);
  const c = Array(n).fill(100);
  if (n) c[n - 1] = o.close ?? 100;
  sigPanel(c, n, { ema20: at(null), ema50: at(o.e50 === undefined ? 100 : o.e50), rsi: at(o.rsi === undefined ? 50 : o.rsi),
    macd: { m: at(o.m === undefined ? 1 : o.m), s: at(o.s === undefined ? 0 : o.s), h: at(null) } });
  return { cls: $('sigst').className, txt: $('sigtxt').textContent, sub: $('sigsub').textContent,
    f: [...$('sigf').children].map(s => s.textContent), fCls: [...$('sigf').querySelectorAll('b')].map(b => b.className),
    bt: $('sigbt').innerHTML };
}, o);

const entry = i => ({ i, k: 1, why: 'EMA 20 kreuzt EMA 50 nach oben' });
const exit = i => ({ i, k: -1, why: 'Kurs fällt unter EMA 50', ret: 0.02 });

test('status box', async (t) => {
  const page = await open({ cur: 'USD' });
  const cases = [
    // [what, summary, class, status, detail]
    ['open trade, entry two candles back', { pos: { i: 97, p: 65000 }, open: 0.0123, last: entry(97) }, 'sigst in', 'IM ZIRIR', 'seit $ 65.000,00 · +1,23 % · vor 2 Kerzen'],
    ['open trade, entry one candle back', { pos: { i: 98, p: 65000 }, open: -0.004, last: entry(98) }, 'sigst in', 'IM ZIRIR', 'seit $ 65.000,00 · -0,40 % · vor 1 Kerze'],
    ['exit three candles back', { last: exit(96) }, 'sigst out', 'RAUS', 'Kurs fällt unter EMA 50 · vor 3 Kerzen'],
    ['exit one candle back', { last: exit(98) }, 'sigst out', 'RAUS', 'Kurs fällt unter EMA 50 · vor 1 Kerze'],
    ['exit four candles back', { last: exit(95) }, 'sigst', 'WARTEN', 'kein Einstiegssignal'],
    ['no marker at all', {}, 'sigst', 'WARTEN', 'kein Einstiegssignal'],
  ];
  for (const [what, sig, cls, txt, sub] of cases) {
    await t.test(what, async () => {
      const r = await panel(page, { sig });
      assert.deepEqual([r.cls, r.txt, r.sub], [cls, txt, sub]);
    });
  }
  await t.test('a running glow is kept when the state class changes', async () => {
    await page.evaluate(() => $('sigst').classList.add('fresh'));
    assert.equal((await panel(page, { sig: { last: exit(98) } })).cls, 'sigst fresh out');
    assert.equal((await panel(page, { sig: { pos: { i: 98, p: 1 }, open: 0, last: entry(98) } })).cls, 'sigst fresh in');
  });
  await page.close();
});

test('factor line', async (t) => {
  const page = await open();
  const cases = [
    // [what, newest values, Trend, RSI, Momentum]
    ['rising trend, RSI 50, momentum up', { close: 101, e50: 100, rsi: 50, m: 1, s: 0 }, 'Trend ▲ aufwärts', 'RSI 50 neutral', 'Momentum ▲'],
    ['close equal to EMA 50 is no uptrend', { close: 100, e50: 100, m: 0, s: 0 }, 'Trend ▼ abwärts', 'RSI 50 neutral', 'Momentum ▼'],
    ['RSI exactly 70', { rsi: 70 }, 'Trend ▼ abwärts', 'RSI 70 neutral', 'Momentum ▲'],
    ['RSI exactly 30', { rsi: 30 }, 'Trend ▼ abwärts', 'RSI 30 neutral', 'Momentum ▲'],
    ['RSI 70.4 shows 70 but is overbought', { rsi: 70.4 }, 'Trend ▼ abwärts', 'RSI 70 überkauft', 'Momentum ▲'],
    ['RSI 29.6 shows 30 but is oversold', { rsi: 29.6 }, 'Trend ▼ abwärts', 'RSI 30 überverkauft', 'Momentum ▲'],
    ['no EMA 50 yet', { e50: null }, 'Trend –', 'RSI 50 neutral', 'Momentum ▲'],
    ['no RSI yet', { rsi: null }, 'Trend ▼ abwärts', 'RSI –', 'Momentum ▲'],
    ['no MACD signal line yet', { s: null }, 'Trend ▼ abwärts', 'RSI 50 neutral', 'Momentum –'],
    ['nothing yet', { e50: null, rsi: null, m: null, s: null }, 'Trend –', 'RSI –', 'Momentum –'],
  ];
  for (const [what, o, ...f] of cases) {
    await t.test(what, async () => assert.deepEqual((await panel(page, o)).f, f));
  }
  await t.test('directions carry their colour class', async () => {
    assert.deepEqual((await panel(page, { close: 101, m: 1, s: 0 })).fCls, ['up', '', 'up']);
    assert.deepEqual((await panel(page, { close: 99, m: -1, s: 0 })).fCls, ['dn', '', 'dn']);
  });
  await page.close();
});

test('backtest line', async (t) => {
  const page = await open({ cur: 'USD' });
  const none = 'Noch zu wenig Kerzen für einen Test · keine Anlageberatung';
  const cases = [
    ['2 of 3 trades', { n: 100, sig: { trades: 3, wins: 2, tot: 0.1234, hold: -0.05 } },
      'Test an 100 Kerzen: <b>3</b> Trades · <b>67 %</b> Treffer · <b class="up">+12,34 %</b><br>Einfach Halten: <span class="dn">-5,00 %</span> · ohne Gebühren · keine Anlageberatung'],
    ['1 of 8 trades, a loss overall', { n: 1500, sig: { trades: 8, wins: 1, tot: -0.2, hold: 0 } },
      'Test an 1500 Kerzen: <b>8</b> Trades · <b>13 %</b> Treffer · <b class="dn">-20,00 %</b><br>Einfach Halten: <span class="up">+0,00 %</span> · ohne Gebühren · keine Anlageberatung'],
    ['no closed trade, one open', { sig: { pos: { i: 97, p: 1 }, open: 0.1, last: entry(97), tot: 0.1 } }, none],
  ];
  for (const [what, o, bt] of cases) {
    await t.test(what, async () => assert.equal((await panel(page, o)).bt, bt));
  }
  await t.test('no candles: "WARTEN" with an empty factor line', async () => {
    await panel(page, { sig: { pos: { i: 97, p: 1 }, open: 0.1, last: entry(97) } });
    const r = await panel(page, { n: 0 });
    assert.deepEqual([r.cls, r.txt, r.sub, r.f, r.bt], ['sigst', 'WARTEN', 'kein Einstiegssignal', [], none]);
  });
  await page.close();
});

// Daily candles: a slow fall, then a steady rise that opens a trade, and a running candle that
// crashes below EMA 50. The exit forms once the next candle opens.
function exitSeries(now) {
  const ms = TF_MS['1d'], n = 120, t0 = Math.floor(now / ms) * ms - (n - 1) * ms, out = [];
  let p = 100;
  for (let i = 0; i < n; i++) {
    const c = i === n - 1 ? 60 : i < 80 ? p * 0.999 : p * 1.01;
    out.push({ t: t0 + i * ms, o: p, h: Math.max(p, c), l: Math.min(p, c), c, v: 10 });
    p = c;
  }
  return out;
}

test('a new exit on "1T" is announced once, also with the signal markers hidden', async (t) => {
  for (const sigOn of [true, false]) {
    await t.test(sigOn ? 'markers shown' : 'markers hidden', async () => {
      const series = exitSeries(Date.now());
      const page = await open({ tf: '1d', cur: 'USD', ind: { ema20: true, ema50: true, vol: true, rsi: true, sig: sigOn } },
        { 'BTCUSDT 1d': series });
      await page.clock.pauseAt(Date.now() + 1000);
      assert.deepEqual(await page.evaluate(() => [!!sig.pos, sig.last && sig.last.k, $('sigtxt').textContent]), [true, 1, 'IM ZIRIR']);
      const toasts = () => page.evaluate(() => [...$('toast').children].map(x => x.textContent));
      const before = (await toasts()).length;

      const next = { t: series.at(-1).t + TF_MS['1d'], o: 60, h: 60, l: 60, c: 60, v: 1 };
      fx.emit('btcusdt@kline_1d', klineEvent('BTCUSDT', '1d', next));
      await until(async () => (await toasts()).length > before, 'the notice');
      const msg = 'BTC (1T): ▼ Ausstieg bei $ 60,00 – Kurs fällt unter EMA 50';
      assert.deepEqual((await toasts()).slice(before), ['🔴 ' + msg]);
      const got = await page.evaluate(() => ({ log: __log, cls: $('sigst').className, txt: $('sigtxt').textContent, sub: $('sigsub').textContent }));
      assert.deepEqual(got.log, { shown: [{ title: 'Velmor Zirir · Signal', body: msg }], tones: [987.8, 1318.5] });
      assert.deepEqual([got.cls, got.txt, got.sub], ['sigst fresh out', 'RAUS', 'Kurs fällt unter EMA 50 · vor 1 Kerze']);

      // the same candle again: no second notice
      fx.emit('btcusdt@kline_1d', klineEvent('BTCUSDT', '1d', { ...next, c: 59, l: 59 }));
      await until(async () => (await page.evaluate(() => st.candles.at(-1).c)) === 59, 'the update');
      assert.equal((await page.evaluate(() => __log.shown)).length, 1);
      // the notice stays 10 s
      await page.clock.runFor(8000);
      assert.equal((await toasts()).length, before + 1);
      await page.clock.runFor(2100);
      assert.equal((await toasts()).length, before);
      await page.close();
    });
  }
});
