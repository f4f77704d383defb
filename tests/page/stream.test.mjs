// The live stream: subscriptions as differences, reconnection alternating the endpoints, the silence
// watchdog, and the handling of incoming events, against the fake exchange's WebSocket endpoints.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { marketEnv, openDashboard, openWithStorage, startData, spy, until, noticeSpies } from './lib/market-page.mjs';
import { makeCandles, klineEvent, miniTickerEvent, TF_MS } from './lib/fake-exchange.mjs';

let env, fx;
before(async () => { env = await marketEnv(); fx = env.fx; });
after(async () => { await env?.close(); });

const LIST = ['BTC', 'ETH', 'SOL', 'XRP', 'BNB', 'DOGE', 'ADA', 'LINK'];
const wanted = (list, kline) => [...list.map(s => s.toLowerCase() + 'usdt@miniTicker'), kline, 'eurusdt@miniTicker'];
const WANTED = wanted(LIST, 'btcusdt@kline_1h');
const DROPPED = 'Getrennt – verbinde neu …';

const live = page => page.evaluate(() => ({ text: $('live').textContent, on: $('live').classList.contains('on'), bad: $('live').classList.contains('bad') }));

// Everything the page sent on connection c up to a marker it sends last, so nothing sent later is missed.
let marks = 0;
async function sentSince(page, c, from) {
  const mark = `mark-${++marks}`;
  await page.evaluate((m) => ws.send(JSON.stringify(m)), mark);
  const seen = await until(() => { const r = fx.received(c); return r.includes(mark) && r; }, mark);
  return seen.slice(from, seen.indexOf(mark)).filter(m => !(typeof m === 'string' && m.startsWith('mark-')));
}

test('subscriptions', async (t) => {
  const page = await openDashboard(env);
  const c = fx.conns.at(-1);
  let n = fx.received(c).length;

  await t.test('the first message after open subscribes to the whole wanted list', async () => {
    assert.equal(c.host, 0);
    assert.equal(c.path, '/ws');
    const [first, ...rest] = fx.received(c);
    assert.deepEqual(Object.keys(first), ['method', 'params', 'id']);
    assert.equal(first.method, 'SUBSCRIBE');
    assert.deepEqual(first.params, WANTED);
    const now = await page.evaluate(() => Date.now());
    assert.ok(Math.abs(first.id - now) < 60000, `id ${first.id} is a time near ${now}`);
    assert.deepEqual(rest.filter(m => !String(m).startsWith('mark-')), []);
    assert.deepEqual(await live(page), { text: 'Live', on: true, bad: false });
  });

  await t.test('an added coin: one SUBSCRIBE of its mini-ticker alone', async () => {
    await page.evaluate(() => { st.list.push('PEPE'); resub(); });
    const sent = await sentSince(page, c, n);
    assert.deepEqual(sent.map(m => [m.method, m.params]), [['SUBSCRIBE', ['pepeusdt@miniTicker']]]);
    n = fx.received(c).length;
  });

  await t.test('a removed coin: one UNSUBSCRIBE of its mini-ticker alone', async () => {
    await page.evaluate(() => { st.list = st.list.filter(s => s !== 'ADA'); resub(); });
    const sent = await sentSince(page, c, n);
    assert.deepEqual(sent.map(m => [m.method, m.params]), [['UNSUBSCRIBE', ['adausdt@miniTicker']]]);
    assert.deepEqual(Object.keys(sent[0]), ['method', 'params', 'id']);
    n = fx.received(c).length;
  });

  await t.test('nothing changed: nothing is sent', async () => {
    await page.evaluate(() => resub());
    assert.deepEqual(await sentSince(page, c, n), []);
    n = fx.received(c).length;
  });

  await t.test('a timeframe switch: UNSUBSCRIBE then SUBSCRIBE once the new candles are loaded', async () => {
    // the page clock stands still: a second on, the messages so far leave room for both
    await page.clock.runFor(1100);
    fx.rest[0].hold = true;
    await page.evaluate(() => { st.tf = '4h'; window.p = loadCandles(); });
    await until(() => fx.held.length === 1, 'the candle request');
    assert.deepEqual(await sentSince(page, c, n), [], 'nothing before the candles are in');
    n = fx.received(c).length;
    fx.rest[0].hold = false;
    fx.held.shift().release();
    await page.evaluate(() => window.p);
    const sent = await sentSince(page, c, n);
    assert.deepEqual(sent.map(m => [m.method, m.params]),
      [['UNSUBSCRIBE', ['btcusdt@kline_1h']], ['SUBSCRIBE', ['btcusdt@kline_4h']]]);
    assert.equal(sent[1].id, sent[0].id + 1);
    n = fx.received(c).length;
  });

  await t.test('a load that ends while no socket is open sends nothing; the next socket subscribes to the new list', async () => {
    fx.ws[0].fault = fx.ws[1].fault = 'refuse';
    fx.drop();
    await until(async () => (await live(page)).text === DROPPED, 'the dropped state');
    await page.evaluate(async () => { st.tf = '15m'; await loadCandles(); });
    fx.ws[0].fault = fx.ws[1].fault = null;
    const before = fx.conns.length;
    await page.clock.runFor(3000);
    const next = await fx.nextConn(before);
    const [first] = await until(() => fx.received(next).length && fx.received(next), 'the first subscription');
    assert.equal(first.method, 'SUBSCRIBE');
    const list = ['BTC', 'ETH', 'SOL', 'XRP', 'BNB', 'DOGE', 'LINK', 'PEPE'];
    assert.deepEqual(first.params, wanted(list, 'btcusdt@kline_15m'));
    assert.equal(fx.received(next).filter(m => m.method === 'UNSUBSCRIBE').length, 0);
  });

  await page.close();
});

test('the connection indicator', async () => {
  // In demo mode nothing else touches the indicator once the page has started.
  const page = await openDashboard(env, { demo: true });
  const cases = [
    // [arguments, text, on, bad]
    [[true], 'Live', true, false],
    [[false], 'Verbinde …', false, false],
    [[false, 'Offline'], 'Offline', false, true],
    [[true, 'Demo'], 'Demo', true, false],
    [[false, DROPPED], DROPPED, false, true],
  ];
  for (const [args, text, on, bad] of cases) {
    await page.evaluate(a => setLive(...a), args);
    assert.deepEqual(await live(page), { text, on, bad }, JSON.stringify(args));
  }
  await page.close();
});

test('reconnection alternates the endpoints, 3 s after each close', async () => {
  const page = await openDashboard(env, { start: false, setup: fx => { fx.ws[0].fault = 'refuse'; } });
  await startData(page);
  await until(async () => (await live(page)).text === DROPPED, 'the dropped state');
  assert.deepEqual(await live(page), { text: DROPPED, on: false, bad: true });

  // Each step: what happens to the socket, then the endpoint of the next one.
  const hosts = [];
  for (const step of ['refused', 'drop', 'drop', 'drop']) {
    if (step === 'drop') {
      fx.drop();
      await until(async () => (await live(page)).text === DROPPED, 'the dropped state');
    }
    await page.evaluate(() => { window.w0 = ws; });
    const before = fx.conns.length;
    await page.clock.runFor(2900);
    assert.equal(await page.evaluate(() => ws === window.w0), true, 'no new socket before 3 s');
    await page.clock.runFor(100);
    const c = await fx.nextConn(before);
    hosts.push(c.host);
    await until(async () => (await live(page)).text === 'Live', 'Live');
    assert.deepEqual(await live(page), { text: 'Live', on: true, bad: false });
    assert.deepEqual(fx.received(c)[0].params, WANTED, 'a new socket subscribes to everything');
    fx.ws[0].fault = null;
  }
  assert.deepEqual(hosts, [1, 0, 1, 0]);
  await page.close();
});

test('a second connect replaces the open socket without starting a reconnect cycle', async () => {
  const page = await openDashboard(env);
  const first = fx.conns.at(-1);
  await page.evaluate(() => { window.w0 = ws; connect(); });
  const second = await fx.nextConn(fx.conns.indexOf(first) + 1);
  assert.equal(second.host, first.host);
  await until(() => page.evaluate(() => window.w0.readyState === 3 && ws.readyState === 1), 'old closed, new open');
  await page.clock.runFor(10000);
  assert.equal(fx.conns.at(-1), second, 'no further socket');
  assert.equal(await page.evaluate(() => ws.readyState), 1);
  assert.deepEqual(await live(page), { text: 'Live', on: true, bad: false });
  await page.close();
});

test('watchdog', async (t) => {
  await t.test('a silent socket is closed after more than 30 s, a fresh one is not closed for the old silence', async () => {
    const page = await openDashboard(env, { setup: fx => { fx.ws[0].fault = fx.ws[1].fault = 'silent'; } });
    await page.evaluate(() => { window.w0 = ws; });
    await page.clock.runFor(20000);
    assert.equal(await page.evaluate(() => window.w0 === ws && ws.readyState), 1, 'open after 20 s of silence');
    await page.clock.runFor(20000);
    await until(() => page.evaluate(() => window.w0.readyState === 3), 'the watchdog closing the socket');
    assert.equal((await live(page)).text, DROPPED);
    const before = fx.conns.length;
    await page.clock.runFor(3000);
    const c = await fx.nextConn(before);
    assert.equal(c.host, 1);
    await until(() => page.evaluate(() => ws.readyState === 1), 'the new socket open');
    // The old socket's silence does not count against the new one.
    await page.evaluate(() => { window.w1 = ws; });
    await page.clock.runFor(20000);
    assert.equal(await page.evaluate(() => window.w1 === ws && ws.readyState), 1);
    await page.close();
  });

  await t.test('any message, even one that is not JSON, keeps the socket alive', async () => {
    const page = await openDashboard(env, { setup: fx => { fx.ws[0].fault = 'silent'; } });
    await page.evaluate(() => { window.w0 = ws; });
    await page.clock.runFor(25000);
    fx.broadcast('not json');
    await until(() => page.evaluate(() => Date.now() - lastMsg < 1000), 'the message noticed');
    await page.clock.runFor(25000);
    assert.equal(await page.evaluate(() => window.w0.readyState), 1, 'open 25 s after the last message');
    await page.clock.runFor(10000);
    await until(() => page.evaluate(() => window.w0.readyState === 3), 'the watchdog closing the socket');
    await page.close();
  });
});

test('incoming events', async (t) => {
  const page = await openDashboard(env);
  await spy(page, ['setTick', 'calc', 'scheduleDraw']);
  const c = fx.conns.at(-1);
  const candles0 = await page.evaluate(() => st.candles);
  const last = candles0.at(-1);
  const H = 3600e3;
  // A mini-ticker of the euro rate, sent last, shows that everything before it has been handled.
  let rate = 1.1;
  const settle = async () => {
    rate += 0.001;
    fx.sendTo(c, miniTickerEvent('EURUSDT', { o: 1, h: 1.2, l: 1, c: rate, q: 1e6 }));
    await until(() => page.evaluate(r => st.eur === r, rate), 'the euro rate');
  };
  const state = () => page.evaluate(() => ({ candles: st.candles, tick: st.tick, calls: window.calls }));
  const reset = () => page.evaluate(() => { for (const k in window.calls) window.calls[k] = []; });

  await t.test('what is dropped without a change', async () => {
    const ignored = [
      'not json', '{"e":', '', 'null', '[]', '{}', '42', '"kline"',
      { result: null, id: 5 },
      { e: 'trade', s: 'BTCUSDT', p: '1' },
      klineEvent('ETHUSDT', '1h', { ...last, t: last.t + H, c: 5 }),   // another pair
      klineEvent('BTCUSDT', '4h', { ...last, t: last.t + H, c: 5 }),   // another timeframe
      { ...klineEvent('BTCUSDT', '1h', { ...last, t: last.t + H }), s: 'BTC' }, // not the pair's full name
      { e: 'kline', s: 'BTCUSDT' },                                        // no kline member
    ];
    const before = await state();
    for (const m of ignored) fx.sendTo(c, m);
    await settle();
    const after = await state();
    assert.deepEqual(after.candles, before.candles);
    assert.deepEqual(after.calls, { setTick: [], calc: [], scheduleDraw: [] });
  });

  await t.test('a EURUSDT mini-ticker changes only st.eur', async () => {
    const before = await page.evaluate(() => JSON.stringify({ ...st, eur: 0 }));
    fx.sendTo(c, miniTickerEvent('EURUSDT', { o: 1, h: 1.2, l: 1, c: 1.0931, q: 1e6 }));
    await until(() => page.evaluate(() => st.eur === 1.0931), 'the euro rate');
    assert.equal(await page.evaluate(() => JSON.stringify({ ...st, eur: 0 })), before);
    assert.deepEqual((await state()).calls.setTick, []);
  });

  await t.test('a coin mini-ticker goes to setTick as numbers', async () => {
    fx.sendTo(c, miniTickerEvent('SOLUSDT', { o: 170, h: 175.5, l: 168.25, c: 172.125, q: 3.5e8 }));
    await settle();
    assert.deepEqual((await state()).calls.setTick, [['SOL', 170, 175.5, 168.25, 172.125, 3.5e8]]);
    await reset();
  });

  const cases = [
    // [what, kline candle, expected newest candles]
    ['same open time: replaces the newest', { ...last, c: last.c + 1, h: last.h + 2, v: 99 },
      (a) => [...a.slice(0, -1), { ...last, c: last.c + 1, h: last.h + 2, v: 99 }]],
    ['later open time: appended', { t: last.t + H, o: 1, h: 3, l: 0.5, c: 2, v: 7 },
      (a) => [...a, { t: last.t + H, o: 1, h: 3, l: 0.5, c: 2, v: 7 }]],
    ['older open time: no change', { ...candles0[10], c: 1 }, (a) => a],
    // a late or replayed message: its event time is as old as its candle
    ['5 h old with an event time 5 h old: no change, no candle goes', { ...candles0.at(-6), c: 9 }, (a) => a,
      { E: candles0.at(-6).t + 60e3 }],
    ['at 0 with the event time 0: no change', { ...candles0.at(-1), t: 0, c: 9 }, (a) => a, { E: 0 }],
  ];
  for (const [what, k, want, opts] of cases) {
    await t.test(`a kline of the selected pair and timeframe, ${what}; then the series and a redraw`, async () => {
      const before = (await state()).candles;
      fx.emit('btcusdt@kline_1h', klineEvent('BTCUSDT', '1h', k, opts));
      await settle();
      const after = await state();
      assert.deepEqual(after.candles, want(before));
      assert.equal(after.calls.calc.length, 1);
      assert.equal(after.calls.scheduleDraw.length, 1);
      await reset();
    });
  }

  await t.test('a kline while no candles are loaded is dropped, with no computation', async () => {
    await page.evaluate(() => { st.candles = []; });
    fx.emit('btcusdt@kline_1h', klineEvent('BTCUSDT', '1h', last));
    await settle();
    const after = await state();
    assert.deepEqual(after.candles, []);
    assert.deepEqual(after.calls, { setTick: [], calc: [], scheduleDraw: [] });
  });

  await page.close();
});

test('live values that are not usable are ignored, and the page carries on', async (t) => {
  const A = [{ id: 1, s: 'BTC', p: 70000, dir: 1, hit: false }, { id: 2, s: 'BTC', p: 60000, dir: -1, hit: false }];
  const page = await openWithStorage(env, { cur: 'USD', alerts: A });
  await spy(page, ['setTick', 'calc', 'scheduleDraw']);
  await page.evaluate(() => {
    window.writes = [];
    const set = Storage.prototype.setItem;
    Storage.prototype.setItem = function (k, v) { writes.push(k); return set.call(this, k, v); };
  });
  const c = fx.conns.at(-1), H = 3600e3;
  const last = (await page.evaluate(() => st.candles)).at(-1), now = await page.evaluate(() => Date.now());
  const next = { t: last.t + H, o: 67000, h: 67500, l: 66900, c: 67200, v: 12 };
  const btc = x => miniTickerEvent('BTCUSDT', { o: 64000, h: 68000, l: 63500, c: 67250, q: 2e9, ...x });
  const eur = x => miniTickerEvent('EURUSDT', { o: 1.08, h: 1.09, l: 1.07, c: 1.085, q: 2e7, ...x });
  const kline = (x, opts) => klineEvent('BTCUSDT', '1h', { ...next, ...x }, opts);
  // A SOL mini-ticker, sent last, shows that everything before it has been handled.
  let mark = 170;
  const settle = async () => {
    mark += 0.5;
    fx.sendTo(c, miniTickerEvent('SOLUSDT', { o: 170, h: 180, l: 160, c: mark, q: 1e6 }));
    await until(() => page.evaluate(m => st.tick.SOL && st.tick.SOL.c === m, mark), 'the marker');
  };
  const state = () => page.evaluate(() => ({
    candles: st.candles, btc: st.tick.BTC, eur: st.eur, alerts: st.alerts, stored: localStorage.getItem('vt-alerts'),
    writes: window.writes, calls: { ...window.calls, setTick: window.calls.setTick.filter(a => a[0] !== 'SOL') },
    toasts: $('toast').children.length,
  }));
  const reset = () => page.evaluate(() => { for (const k in window.calls) window.calls[k] = []; });

  const bad = [
    // [what, message]
    ['a price of "-1" for the selected coin', btc({ c: '-1' })],
    ['a price of "1e308"', btc({ c: '1e308', h: '1e308' })],
    ['a price of "0"', btc({ c: '0' })],
    ['a price of "Infinity"', btc({ c: 'Infinity' })],
    ['a price that is no number', btc({ c: 'abc' })],
    ['an empty price', btc({ c: '' })],
    ['an open of "0"', btc({ o: '0' })],
    ['a low of "-5"', btc({ l: '-5' })],
    ['a turnover of "-1"', btc({ q: '-1' })],
    ['a euro rate of "0"', eur({ c: '0' })],
    ['a euro rate of "-1"', eur({ c: '-1' })],
    ['a euro rate of "1e-9"', eur({ c: '1e-9' })],
    ['a euro rate that is no number', eur({ c: 'x' })],
    ['a kline opening a candle at a price of "0"', kline({ c: '0' })],
    ['a kline opening a candle at "-3"', kline({ o: '-3' })],
    ['a kline with a high of "NaN"', kline({ h: 'NaN' })],
    ['a kline with a volume of "-1"', kline({ v: '-1' })],
    ['a kline replacing the newest candle with a close of "1e308"', klineEvent('BTCUSDT', '1h', { ...last, c: '1e308' })],
    ['a kline opening two days after its own event time', kline({ t: now + 48 * H }, { E: now })],
    ['a kline whose open time is a text', kline({ t: String(next.t) })],
  ];
  for (const [what, msg] of bad) {
    await t.test(`ignored: ${what}`, async () => {
      const before = await state();
      fx.sendTo(c, msg);
      await settle();
      assert.deepEqual(await state(), before);
      await reset();
    });
  }

  await t.test('then good messages: the kline is merged with live series, the rate set, the alert fires', async () => {
    fx.emit('btcusdt@kline_1h', kline({}));
    fx.sendTo(c, eur({ c: '1.09' }));
    fx.sendTo(c, btc({ c: '70100', h: '70100' }));
    await settle();
    const after = await page.evaluate(() => ({
      newest: st.candles.at(-1), eur: st.eur, hit: st.alerts.map(a => a.hit), stored: JSON.parse(localStorage.getItem('vt-alerts')).map(a => a.hit),
      series: [ind._b.ema20.at(-1), ind._b.ema50.at(-1), ind._b.rsi.at(-1), ind._b.macd.m.at(-1), ind._b.macd.s.at(-1)],
    }));
    assert.deepEqual(after.newest, next);
    assert.equal(after.eur, 1.09);
    assert.deepEqual([after.hit, after.stored], [[true, false], [true, false]]);
    assert.ok(after.series.every(Number.isFinite), JSON.stringify(after.series));
  });

  await t.test('accepted: a volume of "0", and a kline a clock that is somewhat off places 23 h ahead', async () => {
    const ahead = { t: now + 23 * H, o: 67000, h: 67100, l: 66900, c: 67050, v: 0 };
    fx.emit('btcusdt@kline_1h', klineEvent('BTCUSDT', '1h', ahead));
    await settle();
    assert.deepEqual(await page.evaluate(() => st.candles.at(-1)), ahead);
  });
  await page.evaluate(() => localStorage.clear());
  await page.close();
});

test('after a failed switch, klines are merged only into candles of their own pair and timeframe', async (t) => {
  const cases = [
    // [what, the switch, the new kline stream, its pair and timeframe]
    ['a coin selection', () => select('ETH'), 'ethusdt@kline_1h', 'ETHUSDT', '1h'],
    ['a timeframe switch', () => $('tf').querySelector('[data-v="4h"]').click(), 'btcusdt@kline_4h', 'BTCUSDT', '4h'],
  ];
  for (const [what, sw, stream, pair, tf] of cases) {
    await t.test(what, async () => {
      const page = await openWithStorage(env, {});
      const own = makeCandles(500, tf, { start: 7 });
      fx.setKlines(pair, tf, own);
      await spy(page, ['calc']);
      const old = await page.evaluate(() => st.candles);
      fx.rest[0].fault = fx.rest[1].fault = 500;
      await page.evaluate(sw);
      await page.waitForFunction(() => /erneut/.test($('over').textContent));
      // a reconnect subscribes the new pair's or timeframe's klines while the old candles are held
      const before = fx.conns.length;
      fx.drop();
      await page.clock.runFor(3000);
      const c = await fx.nextConn(before);
      await until(() => c.subs.has(stream), 'the new kline stream');
      const k = { t: old.at(-1).t + TF_MS[tf], o: 1, h: 1, l: 1, c: 1, v: 1 };
      fx.emit(stream, klineEvent(pair, tf, k));
      fx.sendTo(c, miniTickerEvent('EURUSDT', { o: 1, h: 1.2, l: 1, c: 1.111, q: 1e6 }));
      await until(() => page.evaluate(() => st.eur === 1.111), 'the marker');
      assert.deepEqual(await page.evaluate(() => st.candles), old);
      assert.deepEqual(await page.evaluate(() => window.calls.calc), []);
      // once its own candles are in, the same stream is merged
      fx.rest[0].fault = fx.rest[1].fault = null;
      await page.clock.runFor(5000);
      await page.waitForFunction(() => $('over').hidden);
      const k2 = { ...own.at(-1), c: own.at(-1).c + 1 };
      fx.emit(stream, klineEvent(pair, tf, k2));
      await page.waitForFunction(c => st.candles.at(-1).c === c, k2.c);
      assert.deepEqual(await page.evaluate(() => st.candles), [...own.slice(0, -1), k2]);
      await page.evaluate(() => localStorage.clear());   // the tabs after this one start from BTC 1h
      await page.close();
    });
  }
});

test('500 live appends after 1000 candles hold 1500; the next drops the oldest', async () => {
  const page = await openDashboard(env, { start: false });
  // ending 600 h ago, so that every append still opens before the present
  const loaded = makeCandles(1000, '1h', { now: Date.now() - 600 * 3600e3 });
  fx.setKlines('BTCUSDT', '1h', loaded);
  await startData(page);
  await page.waitForFunction(() => ws && ws.readyState === 1);
  await page.evaluate(() => loadCandles());
  const H = 3600e3, t0 = loaded.at(-1).t;
  const more = Array.from({ length: 501 }, (_, i) => ({ t: t0 + (i + 1) * H, o: 1, h: 2, l: 0.5, c: 1.5, v: i }));
  await until(() => fx.conns.at(-1).subs.has('btcusdt@kline_1h'), 'the kline subscription');
  for (const k of more.slice(0, 500)) fx.emit('btcusdt@kline_1h', klineEvent('BTCUSDT', '1h', k));
  await page.waitForFunction(t => st.candles.at(-1).t === t, more[499].t);
  const full = await page.evaluate(() => st.candles);
  assert.equal(full.length, 1500);
  assert.deepEqual(full, [...loaded, ...more.slice(0, 500)]);
  fx.emit('btcusdt@kline_1h', klineEvent('BTCUSDT', '1h', more[500]));
  await page.waitForFunction(t => st.candles.at(-1).t === t, more[500].t);
  const next = await page.evaluate(() => st.candles);
  assert.equal(next.length, 1500);
  assert.deepEqual(next, [...loaded.slice(1), ...more]);
  await page.close();
});

test('a socket that the network or the host leaves hanging is given up at once', async (t) => {
  // [what, faults of the two endpoints at start, the hang (after the first socket is open, if any),
  //  page time until the page gives up, endpoints of the sockets that open afterwards]
  const cases = [
    ['the network dies under an open socket: given up by the watchdog, not after its closing handshake',
      [null, null], () => fx.freeze(), 40000, [1]],
    ['the primary takes the connection and never answers the upgrade: 10 s, then the mirror',
      ['noupgrade', null], null, 10000, [1]],
    ['neither answers the upgrade: each given up after 10 s, alternating, until one heals',
      ['noupgrade', 'noupgrade'], null, 10000, 'heal'],
  ];
  for (const [what, faults, hang, limit, next] of cases) {
    await t.test(what, async () => {
      const page = await openDashboard(env, { start: false, setup: fx => faults.forEach((f, i) => { fx.ws[i].fault = f; }) });
      await startData(page);
      await page.waitForFunction(() => ws !== null);
      if (hang) {
        await page.waitForFunction(() => ws.readyState === 1);
        hang();
      } else {
        await until(() => fx.stalled.length === 1, 'the held upgrade');
        assert.deepEqual(await live(page), { text: 'Verbinde …', on: false, bad: false });
      }
      await page.evaluate(() => { window.w0 = ws; });
      await page.clock.runFor(limit - 100);
      assert.equal(await page.evaluate(() => ws === window.w0 && $('live').textContent !== 'Getrennt – verbinde neu …'), true,
        'kept before the limit');
      await page.clock.runFor(100);
      // at once: no waiting for a closing handshake that a dead network never completes
      await until(async () => (await live(page)).text === DROPPED, 'given up', 1500);
      assert.deepEqual(await live(page), { text: DROPPED, on: false, bad: true });
      const before = fx.conns.length;
      await page.clock.runFor(2900);
      assert.equal(fx.conns.length, before, 'no new socket before 3 s');
      if (next === 'heal') {
        // 3 s on, the mirror: held too, given up after 10 s; 3 s later the primary again, healed now
        await page.clock.runFor(100);
        await until(() => fx.stalled.length === 2 && fx.stalled[1].host === 1, 'the mirror asked');
        await page.clock.runFor(10000);
        await until(async () => (await live(page)).text === DROPPED, 'given up again', 1500);
        fx.ws[0].fault = null;
        await page.clock.runFor(3000);
        const c = await fx.nextConn(before);
        assert.equal(c.host, 0);
      } else {
        await page.clock.runFor(100);
        const c = await fx.nextConn(before);
        assert.deepEqual([c.host], next);
      }
      await until(async () => (await live(page)).text === 'Live', 'Live');
      // the socket given up can no longer touch the page, whatever it does now
      for (const s of fx.stalled) s.sock.destroy();
      fx.drop(0);
      if (next !== 'heal') {
        await page.waitForTimeout(300);
        await page.clock.runFor(3000);
        await page.waitForTimeout(300);
        assert.deepEqual(await live(page), { text: 'Live', on: true, bad: false });
        assert.equal(fx.conns.length, before + 1, 'no further socket');
      }
      await page.close();
    });
  }

  await t.test('an upgrade answered just before 10 s keeps its socket', async () => {
    const page = await openDashboard(env, { start: false, setup: fx => { fx.ws[0].fault = 'noupgrade'; } });
    await startData(page);
    await until(() => fx.stalled.length === 1, 'the held upgrade');
    await page.clock.runFor(9800);
    fx.stalled[0].release();
    await page.waitForFunction(() => $('live').textContent === 'Live');
    await page.clock.runFor(20000);
    assert.deepEqual(await live(page), { text: 'Live', on: true, bad: false });
    assert.deepEqual(fx.conns.map(c => c.host), [0]);
    await page.close();
  });
});

test('klines are judged by the exchange\'s own times, never by this machine\'s clock', async (t) => {
  const M = 60e3, D = 86400e3, B = 1200 * M;  // B: 20 h ahead, a bogus candle on 1m
  const loaded = makeCandles(1000, '1m', { start: 100 });
  const L = loaded.at(-1).t, now = Date.now();
  // A kline message at minute dt after the newest loaded candle with close c; E: its event time
  // (default: a second into its own candle, as the exchange stamps a running one; 'none': no E).
  const k = (dt, c, E = L + dt * M + 1000) => [{ t: L + dt * M, o: c, h: c, l: c, c, v: 1 }, { E: E === 'none' ? undefined : E }];
  const cases = [
    // [what, the page clock against the exchange's, messages, [minute, close] of the candles from the newest loaded on]
    ['this machine two days behind: the running candle, then the next', -2 * D, [k(0, 101), k(1, 102)], [[0, 101], [1, 102]]],
    ['this machine two days ahead: the same', 2 * D, [k(0, 101), k(1, 102)], [[0, 101], [1, 102]]],
    ['a kline 20 h after its own event time is dropped; real klines go on', 0,
      [k(B / M, 999, now), k(0, 101), k(1, 102)], [[0, 101], [1, 102]]],
    // No message takes a candle off the chart: what it cannot judge as impossible stays until the next load.
    ['a kline 20 h ahead whose event time lies as well cannot be told from a real one; the older klines after it change nothing', 0,
      [k(B / M, 999), k(0, 101), k(1, 102)], [[0, loaded.at(-1).c], [B / M, 999]]],
    ['a bogus candle among the loaded ones is not taken off by a real kline, which is older', 0,
      [k(0, 101)], [[0, loaded.at(-1).c], [B / M, 999]], [...loaded.slice(1), { ...loaded.at(-1), t: L + B, c: 999 }]],
    ['a late or replayed kline, 5 h old and its event time as old, is ignored: no candle goes', 0,
      [k(-300, 9, L - 300 * M + 1000)], [[0, loaded.at(-1).c]]],
    ['a kline at 0 with the event time 0 is ignored', 0, [k(-L / M, 9, 0)], [[0, loaded.at(-1).c]]],
    ['after a replayed one, the running candle goes on as before', 0,
      [k(-300, 9, L - 300 * M + 1000), k(0, 101), k(1, 102)], [[0, 101], [1, 102]]],
    ['without an event time: at most the next period', 0,
      [k(B / M, 999, 'none'), k(1, 102, 'none'), k(3, 103, 'none')], [[0, loaded.at(-1).c], [1, 102]]],
  ];
  for (const [what, skew, msgs, want, served = loaded] of cases) {
    await t.test(what, async () => {
      const page = await openWithStorage(env, { tf: '1m', cur: 'USD' }, { klines: { 'BTCUSDT 1m': served }, time: Date.now() + skew });
      await spy(page, ['calc']);
      const c = fx.conns.at(-1);
      for (const [candle, opts] of msgs) fx.emit('btcusdt@kline_1m', klineEvent('BTCUSDT', '1m', candle, opts));
      fx.sendTo(c, miniTickerEvent('EURUSDT', { o: 1, h: 1.2, l: 1, c: 1.123, q: 1e6 }));
      await until(() => page.evaluate(() => st.eur === 1.123), 'the marker');
      const got = await page.evaluate(() => st.candles), at = got.findIndex(x => x.t === L);
      assert.deepEqual(got.slice(at).map(x => [(x.t - L) / M, x.c]), want);
      assert.deepEqual(got.slice(0, at), served.filter(x => x.t < L));
      assert.ok(got.every((x, i) => i === 0 || x.t > got[i - 1].t), 'oldest first, strictly increasing');
      // the series follow the chart
      const ema = await page.evaluate(() => ind._b.ema20.at(-1));
      assert.ok(Number.isFinite(ema), String(ema));
      assert.ok((await page.evaluate(() => window.calls.calc.length)) >= 1);
      assert.deepEqual(page.errors, []);
      await page.evaluate(() => localStorage.clear());
      await page.close();
    });
  }
});

test('a coin "EUR" follows its ticker like every coin, and the ticker still sets the rate', async () => {
  const alerts = [{ id: 1, s: 'EUR', p: 1.2, dir: 1, hit: false }];
  const page = await openWithStorage(env, { list: ['BTC', 'EUR'], sym: 'EUR', cur: 'USD', alerts }, { init: [noticeSpies] });
  // the rate's stream and pair are named once
  assert.deepEqual(fx.received().find(m => m.method === 'SUBSCRIBE').params,
    ['btcusdt@miniTicker', 'eurusdt@miniTicker', 'eurusdt@kline_1h']);
  assert.equal(fx.requests[0].url.searchParams.get('symbols'), '["BTCUSDT","EURUSDT"]');
  const shown = () => page.evaluate(() => ({ eur: st.eur, row: $('px-EUR').textContent, head: $('hpx').firstChild.nodeValue, hit: st.alerts[0].hit }));
  assert.deepEqual(await shown(), { eur: 1.085, row: '$ 1,09', head: '$ 1,09', hit: false });
  fx.emit('eurusdt@miniTicker', miniTickerEvent('EURUSDT', { o: 1.08, h: 1.3, l: 1.07, c: 1.25, q: 2e7 }));
  await until(() => page.evaluate(() => st.eur === 1.25), 'the rate');
  assert.deepEqual(await shown(), { eur: 1.25, row: '$ 1,25', head: '$ 1,25', hit: true });
  assert.deepEqual(await page.evaluate(() => [...$('toast').children].map(d => d.textContent)),
    ['🔔 EUR hat $ 1,20 erreicht ▲ – aktuell $ 1,25']);
  assert.deepEqual(page.errors, []);
  await page.evaluate(() => localStorage.clear());
  await page.close();
});

test('no symbol from outside reaches an object\'s prototype', async () => {
  const page = await openWithStorage(env, { cur: 'USD' });
  const c = fx.conns.at(-1);
  const look = () => page.evaluate(() => ({
    proto: Object.getPrototypeOf(st.tick) === null ? 'none' : Object.getPrototypeOf(st.tick) === Object.prototype ? 'Object' : 'other',
    keys: Object.keys(st.tick).sort(), plain: Object.getOwnPropertyNames(Object.prototype).filter(k => /^[ohlcq]$/.test(k)),
    head: $('hpx').firstChild.nodeValue,
  }));
  const before = await look();
  for (const s of ['__proto__', 'constructor', 'hasOwnProperty', 'toString', 'valueOf', '__defineGetter__', 'prototype'])
    fx.sendTo(c, miniTickerEvent(s + 'USDT', { o: 1, h: 2, l: 1, c: 2, q: 5 }));
  fx.sendTo(c, miniTickerEvent('BTCUSDT', { o: 60000, h: 70000, l: 60000, c: 65432, q: 1e9 }));
  await until(() => page.evaluate(() => st.tick.BTC.c === 65432), 'BTC after them');
  assert.deepEqual(await look(), { ...before, head: '$ 65.432,00' });
  assert.equal(before.proto, 'none');
  assert.deepEqual(before.plain, []);
  assert.deepEqual(await page.evaluate(() => [({}).c, ({}).o, typeof st.tick.BTC.c]), [undefined, undefined, 'number']);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a reconnect storm of drops, dead networks, refusals, stalled upgrades and restarts ends with one live socket', async () => {
  const page = await openDashboard(env);
  let seed = 19;
  const rnd = (n) => (seed = (seed * 1103515245 + 12345) % 2147483648) % n;
  const actions = [
    () => fx.drop(),
    () => fx.freeze(),
    () => { fx.ws[rnd(2)].fault = [null, 'refuse', 'noupgrade', 'silent'][rnd(4)]; },
    () => page.clock.runFor(rnd(15000)),
    () => page.clock.runFor(3000),
    () => page.evaluate(() => connect()),
    () => { for (const s of fx.stalled.splice(0, rnd(2))) s.sock.destroy(); },
  ];
  for (let i = 0; i < 150; i++) {
    await actions[rnd(actions.length)]();
    if (i % 10 === 0) await page.waitForTimeout(20);
  }
  // the network heals
  for (const h of fx.ws) h.fault = null;
  for (const s of fx.stalled.splice(0)) s.sock.destroy();
  // (a socket that died under the page is noticed by the watchdog within 40 s)
  const healed = async () => !fx.conns.at(-1)?.frozen && fx.conns.at(-1)?.socket.readyState === 1 &&
    await page.evaluate(() => ws && ws.readyState === 1);
  for (let i = 0; i < 10 && !(await healed()); i++) {
    await page.clock.runFor(13000);
    await page.waitForTimeout(200);
  }
  await page.waitForFunction(() => ws.readyState === 1 && $('live').textContent === 'Live');
  const mine = fx.conns.at(-1);
  await until(() => mine.subs.size === WANTED.length, 'the subscription');
  assert.deepEqual([...mine.subs].sort(), [...WANTED].sort());
  // nothing left over from the storm: for a minute of messages, the socket stays and no other comes
  const before = fx.conns.length;
  for (let i = 0; i < 6; i++) {
    fx.sendTo(mine, miniTickerEvent('SOLUSDT', { o: 170, h: 180, l: 160, c: 170 + i, q: 1e6 }));
    await until(() => page.evaluate((c) => st.tick.SOL.c === c, 170 + i), 'the ticker');
    await page.clock.runFor(10000);
  }
  await page.waitForTimeout(200);
  assert.equal(fx.conns.length, before, 'no further socket');
  assert.deepEqual(await live(page), { text: 'Live', on: true, bad: false });
  assert.deepEqual(page.errors.filter(e => !/WebSocket/.test(e)), []);
  await page.close();
});

test('a quick run through the timeframes while the exchange pings: the page\'s messages and the pong at most 5 a second, and the socket ends on exactly the wanted streams', async (t) => {
  const TFS = ['1m', '5m', '15m', '1h', '4h', '1d', '1w'];
  // [what, clicks: [timeframe, pause before the next click in ms]]
  const run = (n, ms, from = 4) => Array.from({ length: n }, (_, i) => [TFS[(from + i) % 7], ms]);
  // The first clicks follow the socket's first SUBSCRIBE at once, within the same second.
  const cases = [
    ['20 clicks in 3.2 s', run(20, 160)],
    ['40 clicks in 6 s', run(40, 150)],
    ['7 clicks as fast as the page takes them', run(7, 0)],
    ['clicks in bursts, back to where they began', [...run(6, 30), ['1h', 700], ...run(4, 90, 2), ['1h', 0]]],
  ];
  // the most of these log entries that arrived within one second
  const most = list => Math.max(0, ...list.map(m => list.filter(x => x.time >= m.time && x.time < m.time + 1000).length));
  for (const [what, clicks] of cases) {
    await t.test(what, async (tt) => {
      // the exchange's rule: more than 5 messages within a second, the browser's pongs among them, and
      // the connection is closed; it pings as soon as the page has sent 4 within a second
      const page = await openWithStorage(env, { cur: 'USD' });
      // the clicks and the page's own waits in real time (an earlier test may have paused the clock)
      await page.clock.resume();
      for (const h of fx.ws) Object.assign(h, { limit: 5, pings: true });
      const c = fx.conns.at(-1);
      for (const [tf, pause] of clicks) {
        await page.click(`#tf button[data-v="${tf}"]`);
        if (pause) await page.waitForTimeout(pause);
      }
      const last = clicks.at(-1)[0], want = wanted(LIST, 'btcusdt@kline_' + last);
      // the last difference goes out as soon as there is room for it
      await until(() => c.overLimit || c.subs.size === want.length && c.subs.has(want.at(-2)), 'the last timeframe\'s stream', 5000);
      await page.waitForTimeout(1300);
      const log = fx.wsLog.filter(m => m.conn === c.id);
      const ctl = log.filter(m => m.dir === 'in'), pings = log.filter(m => m.dir === 'ping');
      const pongs = log.filter(m => m.dir === 'pong'), own = most(ctl), all = most([...ctl, ...pongs]);
      tt.diagnostic(`${ctl.length} control messages for ${clicks.length} clicks, at most ${own} within a second, ` +
        `${pings.length} pings, at most ${all} messages with the pongs`);
      assert.equal(c.overLimit, undefined, `closed for too many messages: ${own} of the page's and ${all} with the pongs within a second`);
      assert.deepEqual([...c.subs].sort(), [...want].sort());
      assert.deepEqual(await page.evaluate(() => [st.tf, subs]), [last, want]);
      assert.ok(own <= 4, `${own} control messages within a second: no place left for a pong`);
      assert.ok(all <= 5, `${all} messages with the pongs within a second`);
      // the exchange did its part: a full second drew a ping, and the browser answered each one
      assert.ok(pings.length >= 1 || own < 4, 'no ping for a full second');
      assert.equal(pongs.length, pings.length);
      // changes wanted meanwhile went out merged: far fewer than an UNSUBSCRIBE and a SUBSCRIBE per click
      assert.ok(ctl.length < 1 + 2 * clicks.length, `${ctl.length} messages for ${clicks.length} clicks`);
      assert.ok(ctl.every(m => ['SUBSCRIBE', 'UNSUBSCRIBE'].includes(m.data.method)));
      // never closed: one socket, live all along
      assert.equal(fx.conns.at(-1), c);
      assert.equal(c.socket.readyState, 1);
      assert.deepEqual(await live(page), { text: 'Live', on: true, bad: false });
      assert.deepEqual(page.errors, []);
      await page.evaluate(() => localStorage.clear());
      await page.close();
    });
  }
});
