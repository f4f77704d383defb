// A local storage filled to its quota: every change lives on in memory, and the user is told once
// per session that settings cannot be saved, against the fake exchange in headless Chromium.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { marketEnv, openWithStorage, spy, until } from './lib/market-page.mjs';

let env;
before(async () => { env = await marketEnv(); });
after(async () => { await env?.close(); });

const NOTE = 'Speichern nicht möglich – Einstellungen gehen beim Neustart verloren';

// Fills the page's storage with other keys until not one more character fits; true when even the
// smallest of the page's items is then refused.
const fill = page => page.evaluate(() => {
  let size = 1 << 21, i = 0;
  while (size >= 1) {
    try { localStorage.setItem('fill-' + i++, 'x'.repeat(size)); } catch (e) {
      if (e.name !== 'QuotaExceededError') throw e;
      size = Math.floor(size / 2);
    }
  }
  // the last few bytes: one item grown to the brim
  const base = localStorage.getItem('fill-0');
  let lo = 0, hi = 1 << 16;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    try { localStorage.setItem('fill-0', base + 'x'.repeat(mid)); lo = mid; } catch { hi = mid - 1; }
  }
  localStorage.setItem('fill-0', base + 'x'.repeat(lo));
  try { localStorage.setItem('vt-x', '1'); } catch (e) { return e.name === 'QuotaExceededError'; }
  localStorage.removeItem('vt-x');
  return false;
});
const unfill = page => page.evaluate(() => { for (const k of Object.keys(localStorage)) if (k.startsWith('fill-')) localStorage.removeItem(k); });

const toasts = page => page.evaluate(() => window.calls.toast.map(([h]) => h));
const notes = async page => (await toasts(page)).filter(h => h === NOTE).length;
const stored = page => page.evaluate(() => Object.fromEntries(Object.keys(localStorage).filter(k => k.startsWith('vt-')).map(k => [k, localStorage.getItem(k)])));
const submit = async (page, text) => { await page.fill('#ali', text); await page.press('#ali', 'Enter'); };

// [what the user does, the key it would write, what then holds in memory and on screen]; each adds a
// key to a storage that held none (a shorter value in place of a longer one would still fit)
const CASES = [
  ['sets an alert', page => submit(page, '70.000'), 'vt-alerts',
    () => st.alerts.length === 1 && st.alerts[0].p === 70000 * 1.085 && $('alist').children.length === 1],
  ['selects a coin', page => page.click('#wl li[data-s="ETH"] .sym'), 'vt-sym',
    () => st.sym === 'ETH' && $('hsym').textContent === 'ETH' && $('over').hidden && loaded === 'ETHUSDT 1h'],
  ['picks a timeframe', page => page.click('#tf button[data-v="4h"]'), 'vt-tf',
    () => st.tf === '4h' && $('tf').querySelector('.on').dataset.v === '4h' && $('over').hidden && loaded === 'BTCUSDT 4h'],
  ['switches the currency', page => page.click('#cur button[data-v="USD"]'), 'vt-cur',
    () => st.cur === 'USD' && $('px-BTC').textContent.startsWith('$ ')],
  ['toggles an indicator', page => page.click('#ind button[data-v="bb"]'), 'vt-ind', () => st.ind.bb === true && !!ind.bb],
  ['removes a coin', page => page.click('#wl li[data-s="SOL"] .x'), 'vt-list', () => !st.list.includes('SOL') && !$('px-SOL')],
  ['adds a coin', async page => { await page.fill('#addi', 'PEPE'); await page.press('#addi', 'Enter'); }, 'vt-list',
    () => st.list.includes('PEPE') && st.sym === 'PEPE'],
];

test('with the storage full, every change lives on in memory and the user is told it cannot be saved', async (t) => {
  for (const [what, act, key, holds] of CASES) {
    await t.test(`the user ${what}`, async () => {
      const page = await openWithStorage(env, {});
      await spy(page, ['toast']);
      const before = await stored(page);
      assert.equal(await fill(page), true, 'the storage is full');
      await act(page);
      await page.waitForFunction(holds);
      await until(async () => (await notes(page)) === 1, 'the notice');
      // nothing reached the storage, and nothing else went wrong
      assert.deepEqual(await stored(page), before);
      assert.equal(await page.evaluate(k => localStorage.getItem(k), key), null);
      assert.equal(await page.evaluate(n => [...$('toast').children].filter(d => d.textContent === n).length, NOTE), 1);
      assert.deepEqual(page.errors.filter(e => !/Failed to load resource/.test(e)), []);
      await unfill(page);
      await page.close();
    });
  }
});

test('the notice comes once a session; after a reload the settings not saved are gone, as it said', async () => {
  const page = await openWithStorage(env, {}, { keep: true });
  await spy(page, ['toast']);
  await fill(page);
  await submit(page, '70.000');
  await page.click('#wl li[data-s="ETH"] .sym');
  await page.waitForFunction(() => $('over').hidden && loaded === 'ETHUSDT 1h');
  await page.click('#tf button[data-v="4h"]');
  await page.waitForFunction(() => $('over').hidden && loaded === 'ETHUSDT 4h');
  await page.click('#cur button[data-v="USD"]');
  await page.click('#ind button[data-v="macd"]');
  assert.equal(await notes(page), 1, 'one notice for five settings');
  assert.ok((await toasts(page)).includes('Alarm gesetzt: BTC über 70.000,00 €'));
  assert.deepEqual(await page.evaluate(() => [st.alerts.length, st.sym, st.tf, st.cur, st.ind.macd]), [1, 'ETH', '4h', 'USD', true]);

  await page.reload();
  await page.waitForFunction(() => ws && ws.readyState === 1);
  await spy(page, ['toast']);
  assert.deepEqual(await page.evaluate(() => [st.alerts.length, st.sym, st.tf, st.cur, st.ind.macd]), [0, 'BTC', '1h', 'EUR', false]);
  assert.deepEqual(await stored(page), {});
  // a new session: told again at its first write
  await page.click('#tf button[data-v="1d"]');
  await until(async () => (await notes(page)) === 1, 'the notice of the new session');
  // room again: the next write is stored, without a word
  await unfill(page);
  await page.click('#tf button[data-v="1w"]');
  assert.deepEqual(await stored(page), { 'vt-tf': '"1w"' });
  assert.equal(await notes(page), 1);
  assert.deepEqual(page.errors.filter(e => !/Failed to load resource/.test(e)), []);
  await page.evaluate(() => localStorage.clear());
  await page.close();
});
