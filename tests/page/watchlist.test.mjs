// Watchlist rows, price flash, header and the add form, in headless Chromium against the fake exchange.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { marketEnv, openWithStorage, until } from './lib/market-page.mjs';
import { miniTickerEvent, tickerAnswer } from './lib/fake-exchange.mjs';

let env, fx;
before(async () => { env = await marketEnv(); fx = env.fx; });
after(async () => { await env?.close(); });

// A fresh tab whose storage holds exactly `store` (vt- keys) when the page script first runs;
// a reload keeps what the page itself stored. Resolves once start-up has opened the stream.
const open = (store, { ready = true } = {}) => openWithStorage(env, store, { keep: true, stream: ready });

const tick = (pair, c, o = c) => fx.broadcast(miniTickerEvent(pair, { o, h: Math.max(o, c), l: Math.min(o, c), c, q: 1e6 }));
const cell = (page, s) => page.evaluate(s => {
  const p = $('px-' + s), c = $('ch-' + s);
  return { px: p.textContent, flash: [...p.classList].filter(x => x.startsWith('flash')), ch: c.textContent, chCls: c.className };
}, s);
const toasts = page => page.evaluate(() => [...$('toast').children].map(t => t.textContent));
const stored = (page, k) => page.evaluate(k => JSON.parse(localStorage.getItem('vt-' + k)), k);
const noErrors = page => assert.deepEqual(page.errors.filter(e => !/Failed to load resource/.test(e)), []);

test('rows and header from the start-up batch', async () => {
  fx.tickers.ZZZUSDT = [2, 2, 2, 2, 5e5];
  const page = await open({ list: ['BTC', 'ZZZ'], cur: 'USD' });
  const rows = await page.evaluate(() => [...$('wl').children].map(li => ({
    s: li.dataset.s, cls: li.className, cells: [...li.children].map(c => c.className + ':' + c.textContent),
    x: li.querySelector('button').getAttribute('aria-label')
  })));
  assert.deepEqual(rows, [
    { s: 'BTC', cls: 'on', cells: ['sym:BTC', 'px:$ 67.250,00', 'nm:Bitcoin', 'ch up:+5,08 %', 'x:×'], x: 'BTC entfernen' },
    // a coin without a name shows its ticker; an unchanged price is "+0,00 %" and rising
    { s: 'ZZZ', cls: '', cells: ['sym:ZZZ', 'px:$ 2,00', 'nm:ZZZ', 'ch up:+0,00 %', 'x:×'], x: 'ZZZ entfernen' },
  ]);
  const head = () => page.evaluate(() => ({
    sym: $('hsym').textContent, name: $('hname').textContent, px: $('hpx').firstChild.nodeValue,
    ch: $('hch').textContent, chCls: $('hch').className, hi: $('hhi').textContent, lo: $('hlo').textContent,
    vol: $('hvol').textContent, title: document.title
  }));
  assert.deepEqual(await head(), {
    sym: 'BTC', name: 'Bitcoin', px: '$ 67.250,00', ch: '+5,08 %', chCls: 'up', hi: '$ 68.000,00', lo: '$ 63.500,00',
    vol: '2,10 Mrd. $', title: '$ 67.250,00 · BTC – Velmor Zirir'
  });
  await page.click('#wl li[data-s="ZZZ"]');
  assert.deepEqual(await head(), {
    sym: 'ZZZ', name: 'ZZZ / USDT', px: '$ 2,00', ch: '+0,00 %', chCls: 'up', hi: '$ 2,00', lo: '$ 2,00',
    vol: '500.000 $', title: '$ 2,00 · ZZZ – Velmor Zirir'
  });
  delete fx.tickers.ZZZUSDT;
  noErrors(page);
  await page.close();
});

test('price flash: green, red, restarted timer, no flash for the same price', async () => {
  const page = await open();
  await page.clock.pauseAt(Date.now() + 1000);
  const at = async (c, want) => {
    tick('ETHUSDT', c, 3400);
    await until(async () => (await page.evaluate(() => $('px-ETH').dataset.v)) === String(c), 'price ' + c);
    if (want) assert.deepEqual((await cell(page, 'ETH')).flash, want, 'after price ' + c);
  };
  await at(3500, ['flash-up']);
  await page.clock.runFor(400);
  await at(3450, ['flash-dn']);
  await page.clock.runFor(699);                 // 1099 ms after the rise, 699 after the fall
  assert.deepEqual((await cell(page, 'ETH')).flash, ['flash-dn']);
  await page.clock.runFor(2);
  assert.deepEqual((await cell(page, 'ETH')).flash, []);
  await at(3450, []);                            // the same price again
  const c = await cell(page, 'ETH');
  assert.equal(c.ch, '+1,47 %');
  assert.equal(c.chCls, 'ch up');
  await at(3300, ['flash-dn']);
  assert.equal((await cell(page, 'ETH')).chCls, 'ch dn');
  noErrors(page);
  await page.close();
});

test('removing coins', async (t) => {
  await t.test('the last coin stays, with a notice', async () => {
    const page = await open({ list: ['BTC'] });
    await page.hover('#wl li[data-s="BTC"]');
    await page.click('#wl li[data-s="BTC"] .x');
    assert.deepEqual(await toasts(page), ['Mindestens ein Coin bleibt in der Watchlist.']);
    assert.deepEqual(await page.evaluate(() => st.list), ['BTC']);
    assert.deepEqual(await stored(page, 'list'), ['BTC']);
    await page.clock.runFor(4201);
    assert.deepEqual(await toasts(page), []);
    await page.close();
  });

  await t.test('removing the selected coin selects the new first; rows are rebuilt without a flash', async () => {
    const page = await open({ list: ['BTC', 'ETH', 'SOL'] });
    tick('SOLUSDT', 200, 165);                      // SOL is flashing when the list changes
    await until(async () => (await cell(page, 'SOL')).flash.length, 'SOL flash');
    const sent = fx.received().length;
    fx.requests.length = 0;
    await page.hover('#wl li[data-s="BTC"]');
    await page.click('#wl li[data-s="BTC"] .x');
    assert.deepEqual(await stored(page, 'list'), ['ETH', 'SOL']);
    assert.equal(await stored(page, 'sym'), 'ETH');
    assert.deepEqual(await page.evaluate(() => [...$('wl').children].map(li => li.dataset.s + '/' + li.className)), ['ETH/on', 'SOL/']);
    assert.equal(await page.evaluate(() => $('hsym').textContent), 'ETH');
    // the rebuilt rows show the figures at once, without a flash
    assert.deepEqual(await cell(page, 'SOL'), { px: '184,33 €', flash: [], ch: '+21,21 %', chCls: 'ch up' });
    await until(() => fx.requests.some(r => r.path.includes('klines?symbol=ETHUSDT')), 'ETH candles');
    await until(() => fx.received().length > sent + 1, 'resubscription');
    assert.equal(fx.received()[sent].method, 'UNSUBSCRIBE');
    assert.ok(fx.received()[sent].params.includes('btcusdt@miniTicker'));
    assert.ok(!(await page.evaluate(() => subs)).some(n => n.startsWith('btc')), 'no BTC stream left');
    await page.close();
  });

  await t.test('a click on the selected row loads its candles again', async () => {
    const page = await open();
    fx.requests.length = 0;
    await page.click('#wl li[data-s="BTC"] .sym');
    await until(() => fx.requests.some(r => r.path.includes('klines?symbol=BTCUSDT')), 'BTC candles');
    await page.close();
  });
});

test('header between a selection and the coin\'s first ticker', async () => {
  // FOO is unlisted, so the start-up batch fails and no coin has figures yet
  const page = await open({ list: ['BTC', 'ETH', 'FOO'] });
  assert.equal(await page.evaluate(() => $('hpx').firstChild.nodeValue), '–');
  tick('BTCUSDT', 67000, 64000);
  await until(async () => (await page.evaluate(() => document.title)).includes('BTC'), 'BTC title');
  await page.click('#wl li[data-s="ETH"]');
  assert.deepEqual(await page.evaluate(() => ({
    sym: $('hsym').textContent, name: $('hname').textContent, px: $('hpx').firstChild.nodeValue, ch: $('hch').textContent,
    hi: $('hhi').textContent, lo: $('hlo').textContent, vol: $('hvol').textContent, title: document.title
  })), { sym: 'ETH', name: 'Ethereum', px: '–', ch: '', hi: '–', lo: '–', vol: '–', title: 'Velmor Zirir – Quorvane' });
  await page.click('#wl li[data-s="FOO"]');
  assert.equal(await page.evaluate(() => $('hname').textContent), 'FOO / USDT');
  noErrors(page);
  await page.close();
});

test('add form', async (t) => {
  const submit = async (page, text) => { await page.fill('#addi', text); await page.press('#addi', 'Enter'); };
  const field = page => page.inputValue('#addi');

  await t.test('a listed coin typed as btc/usdt is selected and the field emptied', async () => {
    const page = await open({ list: ['BTC', 'ETH'], sym: 'ETH' });
    fx.requests.length = 0;
    await submit(page, 'btc/usdt');
    assert.equal(await page.evaluate(() => st.sym), 'BTC');
    assert.equal(await field(page), '');
    assert.deepEqual(await page.evaluate(() => st.list), ['BTC', 'ETH']);
    await until(() => fx.requests.length, 'candle request');
    assert.ok(fx.requests.every(r => r.path.includes('klines')), 'no ticker request for a listed coin');
    await page.close();
  });

  await t.test('a new coin is fetched, appended, stored, subscribed and selected', async () => {
    const page = await open({ list: ['BTC', 'ETH'] });
    const sent = fx.received().length;
    await submit(page, ' pepe ');
    await until(async () => (await page.evaluate(() => st.sym)) === 'PEPE', 'PEPE selected');
    assert.deepEqual(await stored(page, 'list'), ['BTC', 'ETH', 'PEPE']);
    assert.equal(await field(page), '');
    assert.equal(await page.evaluate(() => $('hname').textContent), 'Pepe');
    assert.equal((await cell(page, 'PEPE')).px, '0,00001115 €');
    await until(() => fx.received().length > sent, 'subscription');
    assert.deepEqual(fx.received()[sent].params, ['pepeusdt@miniTicker']);
    await page.close();
  });

  await t.test('failures keep the field and the list', async () => {
    const page = await open({ list: ['BTC', 'ETH'] });
    const cases = [
      // [typed, fault of both hosts, expected toast or null when nothing happens]
      ['USDT', null, null],
      ['---', null, null],
      ['xyz', null, '„XYZ“ gibt es bei Binance nicht (gegen USDT).'],
      ['pepe', 'refuse', 'Keine Verbindung zu den Kursdaten.'],
      ['pepe', 503, 'Keine Verbindung zu den Kursdaten.'],
    ];
    for (const [typed, fault, want] of cases) {
      fx.rest[0].fault = fx.rest[1].fault = fault;
      fx.requests.length = 0;
      const sent = fx.received().length;
      await submit(page, typed);
      if (want) await until(async () => (await toasts(page)).length, 'toast for ' + typed);
      else await page.waitForTimeout(100);
      assert.deepEqual(await toasts(page), want ? [want] : [], typed);
      if (!want) assert.equal(fx.requests.length, 0, 'no request for ' + typed);
      assert.equal(await field(page), typed);
      assert.deepEqual(await page.evaluate(() => st.list), ['BTC', 'ETH']);
      assert.deepEqual(await stored(page, 'list'), ['BTC', 'ETH']);
      assert.equal(fx.received().length, sent, 'no subscription change for ' + typed);
      await page.clock.runFor(4201);
    }
    fx.rest[0].fault = fx.rest[1].fault = null;
    noErrors(page);
    await page.close();
  });

  await t.test('a second submission while the first is on its way adds the coin once', async () => {
    const page = await open({ list: ['BTC'] });
    fx.rest[0].hold = fx.rest[1].hold = true;
    await submit(page, 'PEPE');
    await submit(page, 'pepe');
    await until(() => fx.held.length, 'held request');
    await page.waitForTimeout(100);
    assert.equal(fx.held.length, 1, 'one ticker request');
    fx.rest[0].hold = fx.rest[1].hold = false;
    fx.held.splice(0).forEach(h => h.release());
    await until(async () => (await page.evaluate(() => st.sym)) === 'PEPE', 'PEPE selected');
    await submit(page, 'pepe');                     // now listed: selected, not fetched
    assert.deepEqual(await page.evaluate(() => st.list), ['BTC', 'PEPE']);
    assert.deepEqual(await stored(page, 'list'), ['BTC', 'PEPE']);
    assert.equal(await page.evaluate(() => $('wl').children.length), 2);
    await page.close();
  });
});

test('an add-coin answer that is not a usable ticker of the asked pair is a failed request', async (t) => {
  const alerts = [{ id: 1, s: 'PEPE', p: 0.00001, dir: -1, hit: false }];
  const page = await open({ list: ['BTC', 'ETH'], alerts });
  const pepe = x => [200, { ...tickerAnswer('PEPEUSDT', fx.tickers.PEPEUSDT), ...x }];
  const cases = [
    // [what the exchange answers for PEPEUSDT: [status, body as JSON or raw text]]
    ['null', [200, null]],
    ['an empty object', [200, {}]],
    ['an empty list', [200, []]],
    ['a list holding the ticker', [200, [tickerAnswer('PEPEUSDT', fx.tickers.PEPEUSDT)]]],
    ['a JSON text', [200, JSON.stringify('PEPEUSDT')]],
    ['a number', [200, '42']],
    ['a text that is not JSON', [200, 'PEPE is fine']],
    ['a last price of "0"', pepe({ lastPrice: '0' })],
    ['a last price of "0.00000000"', pepe({ lastPrice: '0.00000000' })],
    ['a last price of "-0.0000121"', pepe({ lastPrice: '-0.0000121' })],
    ['a last price of "1e-5"', pepe({ lastPrice: '1e-5' })],
    ['a high that is missing', pepe({ highPrice: undefined })],
    ['another pair\'s ticker', [200, tickerAnswer('BTCUSDT', fx.tickers.BTCUSDT)]],
    ['no symbol', pepe({ symbol: undefined })],
    ['the pair\'s name in lower case', pepe({ symbol: 'pepeusdt' })],
  ];
  for (const [what, answer] of cases) {
    await t.test(what, async () => {
      fx.answer = url => url.pathname === '/api/v3/ticker/24hr' && url.searchParams.get('symbol') === 'PEPEUSDT' ? answer : undefined;
      const sent = fx.received().length;
      await page.fill('#addi', 'pepe');
      await page.press('#addi', 'Enter');
      await until(async () => (await toasts(page)).length, 'the toast');
      assert.deepEqual(await toasts(page), ['Keine Verbindung zu den Kursdaten.']);
      assert.equal(await page.inputValue('#addi'), 'pepe');
      assert.deepEqual(await page.evaluate(() => [st.list, st.sym, 'PEPE' in st.tick, $('wl').children.length]), [['BTC', 'ETH'], 'BTC', false, 2]);
      assert.deepEqual(await stored(page, 'list'), ['BTC', 'ETH']);
      assert.deepEqual((await stored(page, 'alerts')).map(a => a.hit), [false]);
      assert.equal(await page.evaluate(() => st.alerts[0].hit), false);
      assert.equal(fx.received().length, sent, 'no subscription change');
      noErrors(page);
      await page.clock.runFor(4201);
    });
  }
  fx.answer = null;
  await t.test('then the exchange\'s real answer adds the coin', async () => {
    await page.fill('#addi', 'pepe');
    await page.press('#addi', 'Enter');
    await until(async () => (await page.evaluate(() => st.sym)) === 'PEPE', 'PEPE selected');
    assert.deepEqual(await stored(page, 'list'), ['BTC', 'ETH', 'PEPE']);
    assert.equal((await cell(page, 'PEPE')).px, '0,00001115 €');
  });
  await page.close();
});
