// Number formatting, called inside the real page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openServed } from './lib/served-page.mjs';

let served, page;
before(async () => { served = await openServed(); page = served.page; });
after(async () => { await served?.close(); });

// [call, currency, euro rate, expected]; the call is evaluated in the page
const CASES = [
  ['fmt(65000)', 'USD', null, '65.000,00'],
  ['fmt(0.5234)', 'USD', null, '0,5234'],
  ['fmt(0.004567)', 'USD', null, '0,004567'],
  ['fmt(0.00001234)', 'USD', null, '0,00001234'],
  ['fmt(-1234.5)', 'USD', null, '-1.234,50'],
  ['fmt(1234.5, 0)', 'USD', null, '1.235'],
  ['fmt(1234, 0)', 'USD', null, '1.234'],
  ['fmt(-1234.5, 0)', 'USD', null, '-1.235'],
  ['fmt(0.125, 2)', 'USD', null, '0,13'],
  ['fmt(-0.125, 2)', 'USD', null, '-0,13'],
  ['fmt(2, null)', 'USD', null, '2,00'],
  ['fmt(null)', 'USD', null, '–'],
  ['fmt(undefined)', 'USD', null, '–'],
  ['fmt(NaN)', 'USD', null, '–'],
  ['fmt(Infinity)', 'USD', null, '–'],
  ['fmt(-Infinity, 2)', 'USD', null, '–'],
  ['fmt(0)', 'USD', null, '0,00000000'],
  ['fmt(-0)', 'USD', null, '0,00000000'],
  ['fmt(999.999)', 'USD', null, '1.000,00'],
  ['fmt(0.0099999)', 'USD', null, '0,010000'],
  ['fmt(-0.5)', 'USD', null, '-0,5000'],
  ['fmt(1234567.891)', 'USD', null, '1.234.567,89'],
  ['money(67250)', 'USD', null, '$ 67.250,00'],
  ['money(67250)', 'EUR', 1.085, '61.981,57 €'],
  // euros selected but no usable rate: the amount stays in dollars and says so
  ['money(67250)', 'EUR', null, '$ 67.250,00'],
  ['money(67250)', 'EUR', 0, '$ 67.250,00'],
  ['money(67250)', 'EUR', NaN, '$ 67.250,00'],
  ['money(0.5)', 'USD', 1.085, '$ 0,5000'],
  ['money(NaN)', 'USD', null, '$ –'],
  ['money(NaN)', 'EUR', 1.085, '– €'],
  ['big(2500000000)', 'USD', null, '2,50 Mrd. $'],
  ['big(3456789)', 'USD', null, '3,46 Mio. $'],
  ['big(999999)', 'USD', null, '999.999 $'],
  ['big(999995000)', 'USD', null, '1.000,00 Mio. $'],
  ['big(1000000)', 'USD', null, '1,00 Mio. $'],
  ['big(-2500000000)', 'USD', null, '-2,50 Mrd. $'],
  ['big(2170000000)', 'EUR', 1.085, '2,00 Mrd. €'],
  ['big(NaN)', 'USD', null, '– $'],
  ['big(NaN)', 'EUR', 1.085, '– €'],
  ['big(NaN)', 'EUR', null, '– $'],
  ['big(2500000000)', 'EUR', null, '2,50 Mrd. $'],
  ['pct(2.5)', 'USD', null, '+2,50 %'],
  ['pct(-1.5)', 'USD', null, '-1,50 %'],
  ['pct(0)', 'USD', null, '+0,00 %'],
  ['pct(-0)', 'USD', null, '+0,00 %'],
  ['pct(-0.001)', 'USD', null, '-0,00 %'],
  ['pct(NaN)', 'USD', null, '– %'],
  ['fx(108.5)', 'EUR', 1.085, 100],
  ['fx(108.5)', 'USD', 1.085, 108.5],
  ['fx(108.5)', 'EUR', null, 108.5],
  ['dec(1)', 'USD', null, 2],
  ['dec(0.01)', 'USD', null, 4],
  ['dec(0.0001)', 'USD', null, 6],
  ['dec(0.00009)', 'USD', null, 8],
  ['dec(-0.02)', 'USD', null, 4],
  ['esc(`<img src="x" onerror=\'a&b\'>`)', 'USD', null, '&lt;img src=&quot;x&quot; onerror=\'a&amp;b\'&gt;'],
  ['esc("&lt;")', 'USD', null, '&amp;lt;'],
  ['esc(null)', 'USD', null, 'null'],
  ['esc(12.5)', 'USD', null, '12.5']
];

test('formatting functions give the German texts of the table', async () => {
  const got = await page.evaluate(cases => cases.map(([call, cur, eur]) => {
    st.cur = cur; st.eur = eur;
    return (0, eval)(call);
  }), CASES.map(([call, cur, eur]) => [call, cur, eur === null ? null : eur]));
  const wrong = CASES.map((c, i) => [c[0] + ' ' + c[1] + (c[2] == null ? '' : ' @' + c[2]), got[i], c[3]])
    .filter(([, g, want]) => !Object.is(g, want));
  assert.deepEqual(wrong, [], 'call, got, expected');
});

test('texts hold ordinary spaces only, and the dash is an en dash', async () => {
  const texts = await page.evaluate(() => {
    st.cur = 'EUR'; st.eur = 1.1;
    const a = [money(1e5), big(5e9), big(5e6), big(5e3), pct(1)];
    st.cur = 'USD';
    return a.concat([money(1e5), big(5e9), fmt(null)]);
  });
  for (const t of texts) assert.doesNotMatch(t, /[\u00a0\u202f\u2009]/, `no no-break or thin space in ${JSON.stringify(t)}`);
  assert.equal(texts.at(-1).codePointAt(0), 0x2013);
});

test('formatting keeps no text: a changed rate shows on the next call', async () => {
  const [a, b] = await page.evaluate(() => {
    st.cur = 'EUR'; st.eur = 1;
    const a = money(100);
    st.eur = 2;
    return [a, money(100)];
  });
  assert.equal(a, '100,00 €');
  assert.equal(b, '50,00 €');
});
