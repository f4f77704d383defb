// Price alerts: the form and its amounts, firing, notifications, sound, deletion and storage,
// in headless Chromium against the fake exchange.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { marketEnv, noticeSpies, openWithStorage, until } from './lib/market-page.mjs';
import { miniTickerEvent, makeCandles, tickerAnswer } from './lib/fake-exchange.mjs';

let env, fx;
before(async () => { env = await marketEnv(); fx = env.fx; });
after(async () => { await env?.close(); });

// Records, beside the notices and tones, the permission requests from the start, the storage keys
// the page writes, the texts on the chart and the page's full redraws.
function spies() {
  Object.assign(window.__log ??= {}, { asked: 0, writes: [], draws: 0, texts: [] });
  const text = CanvasRenderingContext2D.prototype.fillText;
  CanvasRenderingContext2D.prototype.fillText = function (t, ...a) {
    if (this.canvas.id === 'chart') __log.texts.push(t);
    return text.call(this, t, ...a);
  };
  const set = Storage.prototype.setItem;
  Storage.prototype.setItem = function (k, v) { __log.writes.push(k); return set.call(this, k, v); };
  addEventListener('DOMContentLoaded', () => {
    const d = window.draw;
    window.draw = function () { __log.draws++; return d.apply(this, arguments); };
  });
}

// A fresh tab with exactly `store` in its storage at the first start; reloads keep the page's own writes.
const open = (store, { perm = 'granted', answer = 'granted', ready = true } = {}) =>
  openWithStorage(env, store, { keep: true, init: [[noticeSpies, { perm, answer }], spies], stream: ready });

const tick = (pair, c) => fx.broadcast(miniTickerEvent(pair, { o: c, h: c, l: c, c, q: 1e6 }));
const log = page => page.evaluate(() => __log);
const clear = page => page.evaluate(() => { for (const k in __log) __log[k] = Array.isArray(__log[k]) ? [] : 0; });
const toasts = page => page.evaluate(() => [...$('toast').children].map(t => t.textContent));
const rows = page => page.evaluate(() => [...$('alist').children].map(li => (li.className ? li.className + ':' : '') + li.firstChild.textContent));
const stored = page => page.evaluate(() => JSON.parse(localStorage.getItem('vt-alerts')));
const submit = async (page, text) => { await page.fill('#ali', text); await page.press('#ali', 'Enter'); };
const noErrors = page => assert.deepEqual(page.errors.filter(e => !/Failed to load resource/.test(e)), []);

test('the alert form reads German and English amounts', async (t) => {
  const page = await open({ cur: 'USD' });   // BTC at 67250 USDT
  const good = [
    ['65.000,50', 65000.5, '▼ unter $ 65.000,50'],
    ['0,58', 0.58, '▼ unter $ 0,5800'],
    ['0.58', 0.58, '▼ unter $ 0,5800'],
    ['1.234.567,8', 1234567.8, '▲ über $ 1.234.567,80'],
    ['65 000 €', 65000, '▼ unter $ 65.000,00'],
    // dots before groups of exactly three digits, after a first group that is not 0, are thousands
    ['65.000', 65000, '▼ unter $ 65.000,00'],
    ['1.234.567', 1234567, '▲ über $ 1.234.567,00'],
    ['65.000 €', 65000, '▼ unter $ 65.000,00'],
    ['1.234', 1234, '▼ unter $ 1.234,00'],
    // every other dot is a decimal point
    ['1.5', 1.5, '▼ unter $ 1,50'],
    ['0.001', 0.001, '▼ unter $ 0,001000'],
    ['65.5', 65.5, '▼ unter $ 65,50'],
    ['0.500', 0.5, '▼ unter $ 0,5000'],
    ['65.0000', 65, '▼ unter $ 65,00'],
    ['1234.567', 1234.567, '▼ unter $ 1.234,57'],
    [' $70000 ', 70000, '▲ über $ 70.000,00'],
    ['1e5', 100000, '▲ über $ 100.000,00'],
  ];
  for (const [typed, p, row] of good) {
    await t.test(`"${typed}" → ${p}`, async () => {
      await submit(page, typed);
      const a = (await page.evaluate(() => st.alerts)).at(-1);
      assert.equal(a.p, p);
      assert.equal(a.s, 'BTC');
      assert.equal(a.hit, false);
      assert.equal((await rows(page)).at(-1), row);
      assert.equal(await page.inputValue('#ali'), '');
      assert.equal((await toasts(page)).at(-1), 'Alarm gesetzt: BTC ' + row.slice(2));
    });
  }
  await t.test('every alert is stored with its own id', async () => {
    const all = await page.evaluate(() => st.alerts);
    assert.deepEqual(await stored(page), all);
    assert.equal(new Set(all.map(a => a.id)).size, good.length);
    assert.equal(await page.evaluate(() => $('alhint').hidden), true);
  });

  await t.test('no positive number: a notice, no alert, the text stays', async () => {
    for (const typed of ['1,2,3', '0', '0,00', '-5', '−5', 'abc', '12abc', 'Infinity', '1e400', '1.234.56', '0.000']) {
      await page.clock.runFor(5000);
      const before = (await page.evaluate(() => st.alerts)).length;
      await submit(page, typed);
      assert.deepEqual(await toasts(page), ['Bitte einen Preis eingeben, z. B. 65.000'], typed);
      assert.equal((await page.evaluate(() => st.alerts)).length, before, typed);
      assert.equal(await page.inputValue('#ali'), typed);
    }
  });

  await t.test('an empty field does nothing', async () => {
    await page.clock.runFor(5000);
    const before = (await page.evaluate(() => st.alerts)).length;
    for (const typed of ['', '   ', '€ $']) {
      await submit(page, typed);
      assert.deepEqual(await toasts(page), [], JSON.stringify(typed));
    }
    assert.equal((await page.evaluate(() => st.alerts)).length, before);
  });
  noErrors(page);
  await page.close();
});

test('euro entry, reference price and the first ticker at the price', async (t) => {
  await t.test('100 € at a rate of 1.08 is an alert at 108 USDT, shown in dollars after a switch', async () => {
    fx.tickers.EURUSDT = [1.08, 1.08, 1.08, 1.08, 1e7];
    const page = await open();
    await submit(page, '100');
    const a = (await page.evaluate(() => st.alerts))[0];
    assert.ok(Math.abs(a.p - 108) < 1e-9, String(a.p));
    assert.equal(a.dir, -1);
    assert.deepEqual(await rows(page), ['▼ unter 100,00 €']);
    await page.click('#cur button[data-v="USD"]');
    assert.deepEqual(await rows(page), ['▼ unter $ 108,00']);
    fx.tickers.EURUSDT = [1.081, 1.089, 1.079, 1.085, 2e7];
    await page.close();
  });

  await t.test('an amount equal to the price is an alert above, which fires at that price', async () => {
    const page = await open({ cur: 'USD' });
    await submit(page, '67250');
    assert.deepEqual(await rows(page), ['▲ über $ 67.250,00']);
    await clear(page);
    tick('BTCUSDT', 67250);
    await until(async () => (await page.evaluate(() => st.alerts[0].hit)), 'fired');
    assert.deepEqual(await rows(page), ['hit:▲ über $ 67.250,00 · erreicht']);
    assert.deepEqual((await toasts(page)).at(-1), '🔔 BTC hat $ 67.250,00 erreicht ▲ – aktuell $ 67.250,00');
    const l = await log(page);
    assert.deepEqual(l.tones, [987.8, 1318.5]);
    assert.deepEqual(l.shown, [{ title: 'Velmor Zirir · BTC', body: 'BTC hat $ 67.250,00 erreicht ▲ – aktuell $ 67.250,00', icon: '../assets/appicons/velmor-trade-180.png' }]);
    // fired once: a later ticker beyond the price stays silent
    tick('BTCUSDT', 68000);
    await until(async () => (await page.evaluate(() => st.tick.BTC.c)) === 68000, 'next ticker');
    assert.equal((await log(page)).shown.length, 1);
    await page.close();
  });

  await t.test('without any price of the coin: "Kurs noch nicht geladen."', async () => {
    const page = await open({ list: ['FOO'], sym: 'FOO' });
    assert.equal(await page.evaluate(() => st.candles.length), 0);
    await submit(page, '5');
    assert.deepEqual(await toasts(page), ['Kurs noch nicht geladen.']);
    assert.deepEqual(await page.evaluate(() => st.alerts), []);
    assert.equal(await page.inputValue('#ali'), '5');
    await page.close();
  });
});

test('firing', async (t) => {
  const A = [
    { id: 1, s: 'BTC', p: 68000, dir: 1, hit: false },
    { id: 2, s: 'BTC', p: 69000, dir: 1, hit: false },
    { id: 3, s: 'BTC', p: 90000, dir: 1, hit: false },
    { id: 4, s: 'ETH', p: 3500, dir: 1, hit: false },
    { id: 5, s: 'BTC', p: 50000, dir: -1, hit: false },
  ];

  await t.test('two alerts crossed by one ticker both fire, and the list is stored once', async () => {
    const page = await open({ cur: 'USD', alerts: A });
    await page.clock.pauseAt(Date.now() + 1000);
    await clear(page);
    tick('BTCUSDT', 69500);
    await until(async () => (await toasts(page)).length === 2, 'two notices');
    assert.deepEqual(await toasts(page), [
      '🔔 BTC hat $ 68.000,00 erreicht ▲ – aktuell $ 69.500,00',
      '🔔 BTC hat $ 69.000,00 erreicht ▲ – aktuell $ 69.500,00',
    ]);
    const l = await log(page);
    assert.deepEqual(l.tones, [987.8, 1318.5, 987.8, 1318.5]);
    assert.deepEqual(l.shown.map(n => n.title), ['Velmor Zirir · BTC', 'Velmor Zirir · BTC']);
    assert.deepEqual(l.writes, ['vt-alerts']);
    assert.deepEqual((await stored(page)).map(a => a.hit), [true, true, false, false, false]);
    assert.deepEqual(await rows(page), [
      'hit:▲ über $ 68.000,00 · erreicht', 'hit:▲ über $ 69.000,00 · erreicht', '▲ über $ 90.000,00', '▼ unter $ 50.000,00'
    ]);
    // an alert below fires at or below its price
    tick('BTCUSDT', 50000);
    await until(async () => (await stored(page))[4].hit, 'alert below');
    assert.equal((await toasts(page)).at(-1), '🔔 BTC hat $ 50.000,00 erreicht ▼ – aktuell $ 50.000,00');
    await page.clock.runFor(8999);
    assert.equal((await toasts(page)).length, 3);
    await page.clock.runFor(2);
    assert.deepEqual(await toasts(page), []);
    await page.close();
  });

  await t.test('an alert of another coin fires without touching the visible list', async () => {
    const page = await open({ cur: 'USD', alerts: A });
    const list = await page.evaluate(() => $('alist').innerHTML);
    await clear(page);
    tick('ETHUSDT', 3600);
    await until(async () => (await stored(page))[3].hit, 'ETH alert');
    assert.deepEqual(await toasts(page), ['🔔 ETH hat $ 3.500,00 erreicht ▲ – aktuell $ 3.600,00']);
    assert.deepEqual((await log(page)).shown.map(n => n.title), ['Velmor Zirir · ETH']);
    assert.equal(await page.evaluate(() => $('alist').innerHTML), list);
    await page.click('#wl li[data-s="ETH"]');
    assert.deepEqual(await rows(page), ['hit:▲ über $ 3.500,00 · erreicht']);
    assert.equal(await page.evaluate(() => $('alsym').textContent), 'ETH');
    await page.close();
  });

  await t.test('an alert already passed at start-up fires during the ticker batch', async () => {
    const page = await open({ alerts: [{ id: 7, s: 'BTC', p: 60000, dir: 1, hit: false }] });
    assert.equal((await stored(page))[0].hit, true);
    assert.match((await toasts(page))[0], /^🔔 BTC hat /);
    await page.close();
  });

  await t.test('notifications: none without permission, the sound and toast all the same', async () => {
    const page = await open({ cur: 'USD', alerts: A }, { perm: 'denied', answer: 'denied' });
    await clear(page);
    tick('BTCUSDT', 68500);
    await until(async () => (await toasts(page)).length, 'notice');
    const l = await log(page);
    assert.deepEqual([l.shown, l.tones.length, l.asked], [[], 2, 0]);
    await page.close();
  });
});

test('deleting an alert removes it, its row and its chart line at once', async () => {
  // two alerts just around the newest close of the fake's default series (above the ticker's
  // 67 250, so neither fires), both lines in view
  const last = makeCandles(1000, '1h', { start: 67250 }).at(-1).c, p1 = Math.round(last * 1.0004), p2 = Math.round(last * 0.9996);
  const page = await open({ cur: 'USD', alerts: [
    { id: 11, s: 'BTC', p: p1, dir: 1, hit: false }, { id: 12, s: 'BTC', p: p2, dir: 1, hit: false },
    { id: 13, s: 'ETH', p: 3000, dir: -1, hit: false }
  ] });
  const tag = p => page.evaluate(p => fmt(p), p);
  await page.evaluate(() => draw());
  let texts = (await log(page)).texts;
  assert.ok(texts.includes(await tag(p1)) && texts.includes(await tag(p2)), 'both alert tags drawn');
  await clear(page);
  await page.click('#alist button[data-id="11"]');
  assert.deepEqual((await stored(page)).map(a => a.id), [12, 13]);
  assert.deepEqual(await rows(page), ['▲ über $ ' + await tag(p2)]);
  texts = (await log(page)).texts;
  assert.equal((await log(page)).draws, 1);
  assert.ok(!texts.includes(await tag(p1)) && texts.includes(await tag(p2)), 'only the remaining tag drawn');
  await page.click('#alist button[data-id="12"]');
  assert.deepEqual((await stored(page)).map(a => a.id), [13]);
  assert.equal(await page.evaluate(() => $('alhint').hidden), false);
  assert.equal((await log(page)).draws, 2);
  noErrors(page);
  await page.close();
});

test('notification permission is asked at most once, only while unanswered', async (t) => {
  for (const [perm, answer, asked] of [['default', 'denied', 1], ['default', 'granted', 1], ['granted', 'granted', 0], ['denied', 'denied', 0]]) {
    await t.test(`${perm} → ${answer}`, async () => {
      const page = await open({}, { perm, answer });
      assert.equal((await log(page)).asked, 0, 'not at start-up');
      await submit(page, '70000');
      await submit(page, '71000');
      assert.equal((await log(page)).asked, asked);
      await page.close();
    });
  }
});

test('alerts and settings survive a reload', async () => {
  const page = await open();
  await submit(page, '50.000,00');
  await page.click('#cur button[data-v="USD"]');
  await page.click('#tf button[data-v="4h"]');
  tick('BTCUSDT', 40000);
  await until(async () => (await stored(page))[0].hit, 'fired');
  const before = await page.evaluate(() => ({ alerts: st.alerts, cur: st.cur, tf: st.tf }));
  await page.reload();
  await page.waitForFunction(() => ws && ws.readyState === 1);
  assert.deepEqual(await page.evaluate(() => ({ alerts: st.alerts, cur: st.cur, tf: st.tf })), before);
  assert.deepEqual(await rows(page), ['hit:▼ unter $ 54.250,00 · erreicht']);
  noErrors(page);
  await page.close();
});

test('the euro view without a rate: amounts in dollars, euro alerts refused until the rate is known', async (t) => {
  const A = [{ id: 1, s: 'BTC', p: 70000, dir: 1, hit: false }];
  // how the rate is missing at start-up: the batch's answer
  const failed = () => [500, { code: -1000, msg: 'down' }];
  const norate = a => [200, a.filter(x => x.symbol !== 'EURUSDT')];
  const REFUSED = 'Euro-Kurs noch nicht geladen – bitte gleich noch einmal versuchen.';
  const cases = [
    // [what, batch, currency, after the rate: row and alert texts, the alert typed after the rate]
    ['euros, the start-up batch failed', failed, 'EUR', ['59.907,83 €', '▲ über 64.516,13 €'], 'Alarm gesetzt: BTC unter 59.000,00 €'],
    ['euros, before the first tick of the rate', norate, 'EUR', ['59.907,83 €', '▲ über 64.516,13 €'], 'Alarm gesetzt: BTC unter 59.000,00 €'],
    ['dollars, no rate: nothing to wait for', failed, 'USD', ['$ 65.000,00', '▲ über $ 70.000,00'], 'Alarm gesetzt: BTC unter $ 59.000,00'],
  ];
  for (const [what, batch, cur, [rowEur, alertEur], setEur] of cases) {
    await t.test(what, async () => {
      fx.reset();
      fx.answer = url => url.pathname === '/api/v3/ticker/24hr' && url.searchParams.has('symbols')
        ? batch(JSON.parse(url.searchParams.get('symbols')).sort().map(s => tickerAnswer(s, fx.tickers[s]))) : undefined;
      const page = await openWithStorage(env, { cur, alerts: A }, { reset: false, init: [noticeSpies] });
      const shown = () => page.evaluate(() => [$('px-BTC').textContent, $('hpx').firstChild.nodeValue, $('hvol').textContent,
        ...[...$('alist').children].map(li => li.firstChild.textContent)]);
      tick('BTCUSDT', 65000);
      await until(async () => (await shown())[0] !== '–', 'BTC from the stream');
      assert.equal(await page.evaluate(() => st.eur), null);
      assert.deepEqual(await shown(), ['$ 65.000,00', '$ 65.000,00', '1,00 Mio. $', '▲ über $ 70.000,00']);
      await submit(page, '59.000');
      if (cur === 'EUR') {
        assert.deepEqual(await toasts(page), [REFUSED]);
        assert.equal(await page.inputValue('#ali'), '59.000');
        assert.deepEqual(await page.evaluate(() => st.alerts), A);
      } else {
        assert.deepEqual(await toasts(page), ['Alarm gesetzt: BTC unter $ 59.000,00']);
        assert.deepEqual((await page.evaluate(() => st.alerts)).map(a => [a.p, a.dir]), [[70000, 1], [59000, -1]]);
        await page.click('#alist button[data-id="' + (await page.evaluate(() => st.alerts[1].id)) + '"]');
      }
      // the rate comes: what is shown turns into euros at once
      fx.broadcast(miniTickerEvent('EURUSDT', { o: 1.08, h: 1.09, l: 1.07, c: 1.085, q: 2e7 }));
      await until(() => page.evaluate(() => st.eur === 1.085), 'the rate');
      const vol = cur === 'EUR' ? '921.659 €' : '1,00 Mio. $';
      assert.deepEqual(await shown(), [rowEur, rowEur, vol, alertEur]);
      await submit(page, '59.000');
      assert.equal((await toasts(page)).at(-1), setEur);
      const p = (await page.evaluate(() => st.alerts)).at(-1).p;
      assert.ok(Math.abs(p - (cur === 'EUR' ? 59000 * 1.085 : 59000)) < 1e-6, String(p));
      noErrors(page);
      await page.evaluate(() => localStorage.clear());
      await page.close();
    });
  }
  fx.answer = null;
});

test('an alert takes its reference only from the selected coin\'s own price', async (t) => {
  // BTC (at 67 250) is loaded and ticking; ETH has no ticker from the batch and is selected next.
  const cases = [
    // [what, ETH's last price from the stream or null, its candles load, typed, the notice]
    ['no ticker, its load failed', null, false, '3.500', 'Kurs noch nicht geladen.'],
    ['no ticker, its own candles loaded (near 3 000)', null, true, '3.500', 'Alarm gesetzt: ETH über $ 3.500,00'],
    ['its ticker at 3 480, its load failed', 3480, false, '3.500', 'Alarm gesetzt: ETH über $ 3.500,00'],
    ['its ticker at 3 480, its load failed, an amount below', 3480, false, '3.400', 'Alarm gesetzt: ETH unter $ 3.400,00'],
  ];
  for (const [what, px, loads, typed, notice] of cases) {
    await t.test(what, async () => {
      fx.reset();
      fx.setKlines('ETHUSDT', '1h', makeCandles(1000, '1h', { start: 3000 }));
      fx.answer = url => url.pathname === '/api/v3/ticker/24hr' && url.searchParams.has('symbols')
        ? [200, JSON.parse(url.searchParams.get('symbols')).filter(s => s !== 'ETHUSDT').sort().map(s => tickerAnswer(s, fx.tickers[s]))]
        : url.pathname === '/api/v3/klines' && url.searchParams.get('symbol') === 'ETHUSDT' && !loads ? [500, { code: -1000, msg: 'down' }]
          : undefined;
      const page = await openWithStorage(env, { cur: 'USD' }, { reset: false, init: [noticeSpies] });
      assert.equal(await page.evaluate(() => st.tick.ETH), undefined);
      if (px) {
        tick('ETHUSDT', px);
        await until(() => page.evaluate(() => !!st.tick.ETH), 'ETH from the stream');
      }
      await page.click('#wl li[data-s="ETH"] .sym');
      await page.waitForFunction(ok => ok ? $('over').hidden : /erneut/.test($('over').textContent), loads);
      await submit(page, typed);
      assert.deepEqual(await toasts(page), [notice]);
      const made = await page.evaluate(() => st.alerts.map(a => [a.s, a.dir]));
      assert.deepEqual(made, notice.startsWith('Alarm') ? [['ETH', / über /.test(notice) ? 1 : -1]] : []);
      noErrors(page);
      await page.evaluate(() => localStorage.clear());
      await page.close();
    });
  }
  fx.answer = null;
});

test('a firing alert\'s bell is drawn in colour', async () => {
  const page = await open({ cur: 'USD', alerts: [{ id: 1, s: 'BTC', p: 68000, dir: 1, hit: false }] });
  tick('BTCUSDT', 68500);
  await until(async () => (await toasts(page)).length, 'the notice');
  const got = await page.evaluate(() => {
    // the toast's first character in the toast's own font, drawn in black: only a colour glyph has hues
    const el = $('toast').lastElementChild, cs = getComputedStyle(el), bell = [...el.textContent][0];
    const c = document.createElement('canvas'), g = c.getContext('2d');
    c.width = c.height = 64;
    g.font = `${cs.fontWeight} 40px ${cs.fontFamily}`;
    g.textBaseline = 'top';
    g.fillStyle = '#000';
    g.fillText(bell, 4, 4);
    const d = g.getImageData(0, 0, 64, 64).data;
    let ink = 0, hue = 0;
    for (let i = 0; i < d.length; i += 4) {
      if (d[i + 3] < 128) continue;
      ink++;
      if (Math.max(d[i], d[i + 1], d[i + 2]) - Math.min(d[i], d[i + 1], d[i + 2]) > 60) hue++;
    }
    return { bell, ink, hue };
  });
  assert.equal(got.bell, '🔔');
  assert.ok(got.hue > 100, `${got.hue} coloured of ${got.ink} inked pixels`);
  noErrors(page);
  await page.close();
});
