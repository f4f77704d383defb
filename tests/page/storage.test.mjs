// Restoring the page state from local storage, including values of a foreign shape.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { quietEnv, openQuiet } from './lib/market-page.mjs';

// The page starts itself; its exchange never answers, so all it holds comes from storage.
let env;
before(async () => { env = await quietEnv(); });
after(async () => { await env?.close(); });

const LIST0 = ['BTC', 'ETH', 'SOL', 'XRP', 'BNB', 'DOGE', 'ADA', 'LINK'];
const IND0 = { sig: true, ema20: true, ema50: true, bb: false, vol: true, rsi: true, macd: false };
const DEF = { list: LIST0, sym: 'BTC', tf: '1h', cur: 'EUR', ind: IND0, alerts: [] };

const A1 = { id: 1733990000000, s: 'BTC', p: 65000.5, dir: 1, hit: false };
const A2 = { id: 1733990000001, s: 'ETH', p: 0.00001234, dir: -1, hit: true };
const A3 = { id: 1733990000002, s: 'PEPE', p: 1e-8, dir: 1, hit: false };
const XSS = '<img src=x onerror="window.__pwned=1">';

/** Opens the dashboard with exactly the given raw items in storage (values are JSON texts as stored). */
async function openWith(items, { init } = {}) {
  const page = await env.br.newPage();
  await page.route(env.srv.url('/seed'), r => r.fulfill({ contentType: 'text/html', body: '<!DOCTYPE html><title>seed</title>' }));
  await page.goto(env.srv.url('/seed'));
  await page.evaluate(items => { localStorage.clear(); for (const [k, v] of Object.entries(items)) localStorage.setItem(k, v); }, items);
  if (init) await page.addInitScript(init);
  return openQuiet(env, page);
}

const readState = page => page.evaluate(() => ({
  state: { list: st.list, sym: st.sym, tf: st.tf, cur: st.cur, ind: st.ind, alerts: st.alerts },
  memory: { seen: st.seen, tick: st.tick, eur: st.eur, candles: st.candles },
  protoClean: Object.getPrototypeOf(st.ind) === Object.prototype && !('bb' in Object.getPrototypeOf(st.ind)),
  stored: Object.fromEntries(Object.keys(localStorage).map(k => [k, localStorage.getItem(k)]))
}));

const J = JSON.stringify;
// [name, stored items, expected state (defaults filled in)]
const CASES = [
  ['empty storage', {}, {}],
  ['vt-ind with only ema20', { 'vt-ind': J({ ema20: true }) }, { ind: { sig: true, ema20: true } }],
  ['vt-ind with sig false keeps signals off',
    { 'vt-ind': J({ ema20: false, ema50: true, bb: true, vol: false, rsi: false, macd: true, sig: false }) },
    { ind: { sig: false, ema20: false, ema50: true, bb: true, vol: false, rsi: false, macd: true } }],
  ['stored symbol outside the list selects the first coin',
    { 'vt-list': J(['ETH', 'SOL']), 'vt-sym': J('BTC') }, { list: ['ETH', 'SOL'], sym: 'ETH' }],
  ['empty list selects BTC', { 'vt-list': '[]', 'vt-sym': J('ETH') }, { list: [], sym: 'BTC' }],
  ['vt-cur not JSON: only the currency falls back',
    { 'vt-cur': 'USD', 'vt-tf': J('4h'), 'vt-list': J(['SOL', 'ADA']), 'vt-sym': J('ADA') },
    { cur: 'EUR', tf: '4h', list: ['SOL', 'ADA'], sym: 'ADA' }],
  ['everything valid is kept exactly',
    { 'vt-list': J(['PEPE', 'BTC', 'X1000', 'ETH']), 'vt-sym': J('X1000'), 'vt-tf': J('1w'), 'vt-cur': J('USD'),
      'vt-ind': J({ macd: true, ema20: false, sig: true }), 'vt-alerts': J([A1, A2, A3]) },
    { list: ['PEPE', 'BTC', 'X1000', 'ETH'], sym: 'X1000', tf: '1w', cur: 'USD',
      ind: { sig: true, macd: true, ema20: false }, alerts: [A1, A2, A3] }],
  ['list that is not an array', { 'vt-list': J('BTC'), 'vt-sym': J('ETH') }, { sym: 'ETH' }],
  ['list of JSON null', { 'vt-list': 'null' }, {}],
  ['list keeps valid symbols once each',
    { 'vt-list': J(['ETH', 'eth', 'BTC/USDT', XSS, 'ETH', 7, null, 'SOL', '', ['BTC'], 'SOL']), 'vt-sym': J('SOL') },
    { list: ['ETH', 'SOL'], sym: 'SOL' }],
  ['symbol of a foreign shape', { 'vt-list': J(['ETH', 'SOL']), 'vt-sym': '42' }, { list: ['ETH', 'SOL'], sym: 'ETH' }],
  ['symbol with markup', { 'vt-list': J(['BTC', 'ETH']), 'vt-sym': J(XSS) }, { list: ['BTC', 'ETH'], sym: 'BTC' }],
  ['unknown timeframe and currency', { 'vt-tf': J('2h'), 'vt-cur': J('GBP') }, {}],
  ['timeframe label instead of value, currency in lower case', { 'vt-tf': J('1T'), 'vt-cur': J('usd') }, {}],
  ['timeframe and currency of JSON null', { 'vt-tf': 'null', 'vt-cur': 'null', 'vt-sym': 'null' }, {}],
  ['every timeframe value survives', { 'vt-tf': J('15m') }, { tf: '15m' }],
  ['toggles that are not booleans take their defaults',
    { 'vt-ind': J({ ema20: 'yes', bb: 1, macd: true, sig: null, vol: false, foo: true }) },
    { ind: { sig: true, ema20: true, bb: false, macd: true, vol: false } }],
  ['toggles of a foreign shape', { 'vt-ind': J([true, false]) }, {}],
  ['toggles of JSON null', { 'vt-ind': 'null' }, {}],
  ['toggles cannot reach the prototype', { 'vt-ind': '{"__proto__":{"bb":true},"rsi":false}' },
    { ind: { sig: true, rsi: false } }],
  ['alerts that are not an array', { 'vt-alerts': J({ id: 1, s: 'BTC', p: 5, dir: 1, hit: false }) }, {}],
  ['alerts that are not whole are dropped',
    { 'vt-alerts': J([
      A1,
      { ...A1, id: 2, p: 0 }, { ...A1, id: 3, p: -5 }, { ...A1, id: 4, p: '65000' }, { ...A1, id: 5, p: null },
      { ...A1, id: 6, s: 'btc' }, { ...A1, id: 7, s: XSS }, { ...A1, id: 8, s: '' }, { ...A1, id: 9, s: 5 },
      { ...A1, id: 10, dir: 0 }, { ...A1, id: 11, dir: '1' }, { ...A1, id: 12, dir: 2 },
      { ...A1, id: '13' }, { ...A1, id: null }, { s: 'BTC', p: 5, dir: 1, hit: false },
      { ...A1, p: 1 }, null, 5, 'x', [A1],
      A2
    ]) },
    { alerts: [A1, A2] }],
  ['an alert keeps its members, a broken hit flag becomes false',
    { 'vt-alerts': J([{ ...A1, hit: 'yes', extra: '<b>' }, { ...A2, hit: 1 }]) },
    { alerts: [A1, { ...A2, hit: false }] }]
];

test('restoring state from storage', async t => {
  for (const [name, items, want] of CASES) {
    await t.test(name, async () => {
      const page = await openWith(items);
      const got = await readState(page);
      assert.deepEqual(got.state, { ...DEF, ...want });
      assert.deepEqual(got.memory, { seen: {}, tick: {}, eur: null, candles: [] });
      assert.ok(got.protoClean, 'st.ind has a plain prototype');
      assert.deepEqual(got.stored, items, 'loading writes nothing to storage');
      assert.equal(await page.evaluate(() => window.__pwned), undefined);
      assert.equal(await page.evaluate(() => document.querySelectorAll('img[src=x]').length), 0);
      assert.deepEqual(page.errors, []);
      await page.close();
    });
  }
});

test('S writes JSON under vt- keys and falls back on what it cannot read', async () => {
  const page = await openWith({ 'vt-bad': '{', 'vt-n': '0', 'vt-f': 'false' });
  const r = await page.evaluate(() => {
    S.set('tf', '4h');
    S.set('alerts', [{ id: 1, s: 'BTC', p: 2.5, dir: -1, hit: false }]);
    return {
      tf: localStorage.getItem('vt-tf'), alerts: localStorage.getItem('vt-alerts'),
      back: S.get('alerts', null), bad: S.get('bad', 'fb'), none: S.get('none', 7), n: S.get('n', 7), f: S.get('f', true)
    };
  });
  assert.deepEqual(r, {
    tf: '"4h"', alerts: '[{"id":1,"s":"BTC","p":2.5,"dir":-1,"hit":false}]',
    back: [{ id: 1, s: 'BTC', p: 2.5, dir: -1, hit: false }], bad: 'fb', none: 7, n: 0, f: false
  });
  await page.close();
});

test('with storage disabled the page starts on defaults and keeps changes in memory', async () => {
  const page = await openWith({ 'vt-tf': J('4h') }, {
    init: () => Object.defineProperty(window, 'localStorage', {
      get() { throw new DOMException('Access is denied for this document.', 'SecurityError'); }
    })
  });
  const r = await page.evaluate(() => {
    const before = structuredClone({ list: st.list, sym: st.sym, tf: st.tf, cur: st.cur, ind: st.ind, alerts: st.alerts });
    st.tf = '5m'; S.set('tf', st.tf);
    st.alerts.push({ id: 1, s: 'BTC', p: 1, dir: 1, hit: false }); S.set('alerts', st.alerts);
    return { before, tf: st.tf, n: st.alerts.length, get: S.get('tf', 'fallback') };
  });
  assert.deepEqual(r.before, DEF);
  assert.equal(r.tf, '5m');
  assert.equal(r.n, 1);
  assert.equal(r.get, 'fallback');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a full storage swallows the write', async () => {
  const page = await openWith({}, {
    init: () => { Storage.prototype.setItem = () => { throw new DOMException('full', 'QuotaExceededError'); }; }
  });
  const threw = await page.evaluate(() => { try { S.set('cur', 'USD'); return false; } catch { return true; } });
  assert.equal(threw, false);
  assert.equal(await page.evaluate(() => localStorage.getItem('vt-cur')), null);
  await page.close();
});

test('coin names: 38 rows in table order', async () => {
  const page = await openWith({});
  const names = await page.evaluate(() => Object.entries(NAMES));
  assert.equal(names.length, 38);
  assert.deepEqual(names.slice(0, 9).map(([k]) => k), ['BTC', 'ETH', 'SOL', 'XRP', 'BNB', 'DOGE', 'ADA', 'AVAX', 'LINK']);
  assert.deepEqual(names.slice(33), [['TAO', 'Bittensor'], ['ENA', 'Ethena'], ['FLOKI', 'Floki'], ['BONK', 'Bonk'], ['SEI', 'Sei']]);
  assert.deepEqual(Object.fromEntries(names.filter(([k]) => ['SHIB', 'BCH', 'WIF', 'FET', 'ICP', 'TRX'].includes(k))),
    { TRX: 'TRON', SHIB: 'Shiba Inu', BCH: 'Bitcoin Cash', WIF: 'dogwifhat', FET: 'Fetch.ai', ICP: 'Internet Computer' });
  assert.ok(names.every(([k]) => /^[A-Z0-9]+$/.test(k)));
  await page.close();
});
