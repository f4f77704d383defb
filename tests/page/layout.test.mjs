import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer } from './lib/server.mjs';
import { launch, shotPath } from './lib/browser.mjs';

let srv, br;
before(async () => { srv = await startServer(); br = await launch(); });
after(async () => { await br?.close(); await srv?.close(); });

test('dashboard loads with its element tree and no script error', async () => {
  const page = await br.newPage();
  await page.goto(srv.url('/velmor-zirir/index.html'));
  const ids = ['tb', 'logo', 'live', 'edition', 'addf', 'addi', 'wl', 'alsym', 'alf', 'ali', 'albtn', 'alist',
    'alhint', 'hsym', 'hname', 'hpx', 'hch', 'hhi', 'hlo', 'hvol', 'cur', 'sigbar', 'sigst', 'sigtxt', 'sigsub',
    'sigf', 'sigbt', 'tf', 'ind', 'reset', 'chart', 'legend', 'over', 'ver', 'toast'];
  const missing = await page.evaluate(ids => ids.filter(id => !document.getElementById(id)), ids);
  assert.deepEqual(missing, []);
  assert.equal(await page.evaluate(() => st.sym), 'BTC');
  await page.screenshot({ path: await shotPath('smoke-1440.png') });
  assert.deepEqual(page.errors, []);
  await page.close();
});
