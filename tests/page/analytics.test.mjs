// Indicator series and the signal rule, computed by the page in a real browser and checked against
// values worked out here by hand or by a separate reference implementation.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { quietDashboard } from './lib/market-page.mjs';

// The page starts itself; its exchange never answers, so nothing but the test feeds it data.
let env, page;
before(async () => { env = await quietDashboard(); page = env.page; });
after(async () => { await env?.close(); });

const HOUR = 3600000;
const ALL = { ema20: true, ema50: true, bb: true, vol: true, rsi: true, macd: true, sig: true };

/** Sets candles from closes and toggles, runs calc() in the page and returns a copy of `ind`. */
function compute(closes, toggles = ALL) {
  return page.evaluate(({ closes, toggles }) => {
    st.candles = closes.map((c, i) => ({ t: i * 3600000, o: c, h: c, l: c, c, v: 1 }));
    st.ind = toggles;
    st.seen = {};
    calc();
    return JSON.parse(JSON.stringify(ind));
  }, { closes, toggles });
}

// reference EMA written independently of the page: seeded by the mean, then the recursion
function refEma(v, N) {
  const out = v.map(() => null);
  if (v.length < N) return out;
  let e = v.slice(0, N).reduce((a, b) => a + b, 0) / N;
  out[N - 1] = e;
  for (let i = N; i < v.length; i++) { e += (2 / (N + 1)) * (v[i] - e); out[i] = e; }
  return out;
}

function close(a, b, what) {
  assert.equal(a === null, b === null, `${what}: ${a} vs ${b}`);
  if (a !== null) assert.ok(Math.abs(a - b) < 1e-9 * Math.max(1, Math.abs(b)), `${what}: ${a}, expected ${b}`);
}

const firstDefined = a => a.findIndex(v => v !== null);
const wave = n => Array.from({ length: n }, (_, i) => 100 + 10 * Math.sin(i / 3) + (i % 7) - 3);

test('first defined indexes, with everything null below them and arrays as long as the candles', async () => {
  const cases = [
    // n, ema20, ema50, bb, rsi, macd line, macd signal/histogram (-1: all null)
    [0, -1, -1, -1, -1, -1, -1],
    [14, -1, -1, -1, -1, -1, -1],
    [15, -1, -1, -1, 14, -1, -1],
    [19, -1, -1, -1, 14, -1, -1],
    [20, 19, -1, 19, 14, -1, -1],
    [26, 19, -1, 19, 14, 25, -1],
    [33, 19, -1, 19, 14, 25, -1],
    [34, 19, -1, 19, 14, 25, 33],
    [49, 19, -1, 19, 14, 25, 33],
    [50, 19, 49, 19, 14, 25, 33],
    [80, 19, 49, 19, 14, 25, 33]
  ];
  for (const [n, e20, e50, bb, rsi, ml, ms] of cases) {
    const s = await compute(wave(n));
    const series = {
      ema20: [s.ema20, e20], ema50: [s.ema50, e50], 'bb.m': [s.bb.m, bb], 'bb.u': [s.bb.u, bb],
      'bb.l': [s.bb.l, bb], rsi: [s.rsi, rsi], 'macd.m': [s.macd.m, ml], 'macd.s': [s.macd.s, ms],
      'macd.h': [s.macd.h, ms]
    };
    for (const [name, [arr, first]] of Object.entries(series)) {
      assert.equal(arr.length, n, `${name} length at n=${n}`);
      assert.equal(firstDefined(arr), first, `${name} first index at n=${n}`);
      if (first >= 0) assert.ok(arr.slice(first).every(v => typeof v === 'number'), `${name} gapless at n=${n}`);
    }
  }
});

test('known values: EMA, population Bollinger, Wilder RSI and MACD', async () => {
  // EMA of a ramp: the seed is the mean, and a ramp stays half a step behind
  const ramp = await compute(Array.from({ length: 22 }, (_, i) => i + 1));
  assert.equal(ramp.ema20[19], 10.5);
  close(ramp.ema20[20], 11.5, 'ema20[20]');
  close(ramp.ema20[21], 12.5, 'ema20[21]');

  // ten 1s and ten 3s: mean 2, population deviation 1 (the sample one would be 1.026)
  const bb = (await compute([...Array(10).fill(1), ...Array(10).fill(3)])).bb;
  assert.deepEqual([bb.m[19], bb.u[19], bb.l[19]], [2, 4, 0]);

  // flat closes: RSI 100 from index 14, all three bands on the close
  const flat = await compute(Array(30).fill(42));
  assert.deepEqual(flat.rsi.slice(14), Array(16).fill(100));
  for (const k of ['m', 'u', 'l']) assert.equal(flat.bb[k][25], 42);

  // seven rises of 2 and seven falls of 1: averages 1 and 0.5, then Wilder's smoothing by hand
  const closes = [10];
  for (let i = 0; i < 7; i++) closes.push(closes.at(-1) + 2, closes.at(-1) + 2 - 1);
  closes.length = 15;
  closes.push(closes[14], closes[14] - 3);
  const r = (await compute(closes)).rsi;
  close(r[14], 100 - 100 / 3, 'rsi[14]');
  close(r[15], 100 - 100 / (1 + (13 / 14) / (6.5 / 14)), 'rsi[15]');
  close(r[16], 100 - 100 / (1 + (169 / 196) / (126.5 / 196)), 'rsi[16]');

  // MACD over a wavy series against the reference EMA
  const w = wave(60), s = await compute(w);
  const e12 = refEma(w, 12), e26 = refEma(w, 26);
  const m = w.map((_, i) => (e12[i] === null || e26[i] === null ? null : e12[i] - e26[i]));
  const sl = refEma(m.slice(25), 9), sg = [...Array(25).fill(null), ...sl];
  for (let i = 0; i < 60; i++) {
    close(s.macd.m[i], m[i], `macd.m[${i}]`);
    close(s.macd.s[i], sg[i], `macd.s[${i}]`);
    close(s.macd.h[i], sg[i] === null ? null : m[i] - sg[i], `macd.h[${i}]`);
    close(s.ema50[i], refEma(w, 50)[i], `ema50[${i}]`);
  }
});

test('shown set holds only switched-on series, the base set always its four', async () => {
  // the base set is the user's toggles with the rule's four forced on, so a shown band comes along
  const FOUR = ['ema20', 'ema50', 'macd', 'rsi'];
  const cases = [
    [{ rsi: true, bb: false, sig: true }, ['_b', 'rsi'], FOUR],
    [{ sig: true }, ['_b'], FOUR],
    [ALL, ['_b', 'bb', 'ema20', 'ema50', 'macd', 'rsi'], ['bb', ...FOUR]],
    [{ ema50: true, macd: true, vol: true }, ['_b', 'ema50', 'macd'], FOUR]
  ];
  for (const [toggles, keys, base] of cases) {
    const r = await page.evaluate(t => {
      st.candles = Array.from({ length: 60 }, (_, i) => ({ t: i, o: 1, h: 1, l: 1, c: 1 + (i % 3), v: 1 }));
      const own = Object.assign({}, t);
      st.ind = own;
      calc();
      return { keys: Object.keys(ind).sort(), base: Object.keys(ind._b).sort(), same: st.ind === own,
        toggles: JSON.stringify(st.ind) === JSON.stringify(t) };
    }, toggles);
    assert.deepEqual(r.keys, keys, JSON.stringify(toggles));
    assert.deepEqual(r.base, base);
    assert.ok(r.same && r.toggles, 'the user\'s own toggles object is back, unchanged');
  }
  const empty = await compute([], { sig: true, rsi: false });
  assert.deepEqual(empty, { _b: { ema20: [], ema50: [], rsi: [], macd: { m: [], s: [], h: [] } } });
  const bands = await compute([], { sig: true, bb: true });
  assert.deepEqual(bands.bb, { m: [], u: [], l: [] });
});

// --- signal rule on hand-made base series -------------------------------------------------------

/**
 * A quiet market of n candles: close 105 over EMA 50 at 100, EMA 20 at 90, RSI 60, MACD flat at its
 * signal. Nothing enters or exits; each case edits single candles.
 */
function quiet(n) {
  return { c: Array(n).fill(105), e20: Array(n).fill(90), e50: Array(n).fill(100), r: Array(n).fill(60),
    m: Array(n).fill(0), s: Array(n).fill(0) };
}
const emaEntry = (q, i) => { q.e20[i] = 110; };                  // EMA 20 crosses EMA 50 at i (RSI 60)
const macdEntry = (q, i) => { q.m[i] = 1; };                     // MACD crosses up at i
const dropBelow = (q, i) => { q.c[i] = 95; };                    // close below EMA 50

/** Runs the page's signal rule on the given base series; records newSignal and sigPanel calls. */
function walk(q, { sym = 'BTC', tf = '1h', seen } = {}) {
  return page.evaluate(({ q, sym, tf, seen }) => {
    const calls = [];
    window.newSignal = m => calls.push(['newSignal', m]);
    window.sigPanel = (c, n, b) => calls.push(['sigPanel', n, b === ind._b]);
    st.sym = sym; st.tf = tf;
    if (seen) st.seen = seen;
    st.candles = q.c.map((c, i) => ({ t: 1e12 + i * 3600000, o: c, h: c, l: c, c, v: 1 }));
    ind = { _b: { ema20: q.e20, ema50: q.e50, rsi: q.r, macd: { m: q.m, s: q.s, h: q.m.map(() => null) } } };
    signals(q.c, q.c.length);
    return { sig: JSON.parse(JSON.stringify(sig)), calls, seen: st.seen };
  }, { q, sym, tf, seen: seen ?? {} });
}
const marks = s => s.list.map(m => [m.i, m.k, m.why]);

test('the walk judges closed candles from 51 on, never the running one', async () => {
  for (const [n, at, want] of [[52, 51, []], [53, 51, [[51, 1, 'EMA 20 kreuzt EMA 50 nach oben']]], [53, 52, []],
    [53, 50, []]]) {
    const q = quiet(n);
    emaEntry(q, at);
    const { sig, calls } = await walk(q);
    assert.deepEqual(marks(sig), want, `n=${n}, entry condition at ${at}`);
    assert.deepEqual(calls, [['sigPanel', n, true]], 'sigPanel once with the base series');
  }
  const { sig } = await walk(quiet(52));
  assert.deepEqual(sig, { list: [], pos: null, open: null, trades: 0, wins: 0, tot: 0, hold: 0 });
});

test('entry and exit reasons and their precedence', async () => {
  const E_EMA = 'EMA 20 kreuzt EMA 50 nach oben', E_MACD = 'MACD dreht nach oben über dem Trend';
  const cases = [
    ['EMA cross wins over a MACD cross on the same candle', q => { emaEntry(q, 55); macdEntry(q, 55); }, [[55, 1, E_EMA]]],
    ['MACD cross alone', q => macdEntry(q, 55), [[55, 1, E_MACD]]],
    ['MACD entry needs RSI at most 70', q => { macdEntry(q, 55); q.r[55] = 70.01; }, []],
    ['MACD entry takes RSI exactly 50', q => { macdEntry(q, 55); q.r[55] = 50; }, [[55, 1, E_MACD]]],
    ['EMA entry needs RSI above 50', q => { emaEntry(q, 55); q.r[55] = 50; }, []],
    ['MACD entry needs the close above EMA 50', q => { macdEntry(q, 55); q.c[55] = 100; }, []],
    ['close under EMA 50 wins over the MACD exit', q => {
      macdEntry(q, 55); q.m[56] = 1; q.m[57] = -1; q.e20[57] = 99; dropBelow(q, 57);
    }, [[55, 1, E_MACD], [57, -1, 'Kurs fällt unter EMA 50']]],
    ['MACD turning down under EMA 20', q => {
      macdEntry(q, 55); q.m[56] = 1; q.m[57] = -1; q.e20[57] = 106;
    }, [[55, 1, E_MACD], [57, -1, 'MACD dreht nach unten']]],
    ['MACD turning down above EMA 20 is no exit', q => { macdEntry(q, 55); q.m[56] = 1; q.m[57] = -1; }, [[55, 1, E_MACD]]],
    ['RSI back from overbought', q => { emaEntry(q, 55); q.r[60] = 80; q.r[61] = 75; },
      [[55, 1, E_EMA], [61, -1, 'RSI kommt aus überkauft zurück']]],
    ['RSI staying above 75 exits only when it drops to 75 or below', q => { emaEntry(q, 55); q.r[60] = 80; q.r[61] = 75.5; },
      [[55, 1, E_EMA], [62, -1, 'RSI kommt aus überkauft zurück']]],
    ['no exit on the entry candle, the next one exits', q => { emaEntry(q, 55); dropBelow(q, 55); dropBelow(q, 56); },
      [[55, 1, E_EMA], [56, -1, 'Kurs fällt unter EMA 50']]],
    ['no entry on the exit candle', q => { emaEntry(q, 55); dropBelow(q, 57); emaEntry(q, 57); },
      [[55, 1, E_EMA], [57, -1, 'Kurs fällt unter EMA 50']]],
    ['a candle without EMA 50 is skipped', q => { emaEntry(q, 55); q.e50[55] = null; }, []]
  ];
  for (const [what, edit, want] of cases) {
    const q = quiet(70);
    edit(q);
    assert.deepEqual(marks((await walk(q)).sig), want, what);
  }
});

test('summary: trades, wins, compounded return, open position and holding', async () => {
  const q = quiet(80);
  q.c[51] = 100;
  emaEntry(q, 55); q.c[55] = 100;                       // +10 %
  q.r[59] = 80; q.r[60] = 70; q.c[60] = 110;
  emaEntry(q, 62); q.c[62] = 120;                       // -5 %
  q.r[64] = 80; q.r[65] = 70; q.c[65] = 114;
  emaEntry(q, 67); q.c[67] = 100;                       // +0 %: a trade, no win
  q.r[68] = 80; q.r[69] = 70; q.c[69] = 100;
  emaEntry(q, 72); q.c[72] = 125;                       // still open: 150 / 125 - 1 = +20 %
  q.c[79] = 150;
  const { sig } = await walk(q);
  assert.deepEqual(sig.list.filter(m => m.k < 0).map(m => +m.ret.toFixed(12)), [0.1, -0.05, 0]);
  assert.equal(sig.trades, 3);
  assert.equal(sig.wins, 1);
  assert.deepEqual(sig.pos, { i: 72, p: 125 });
  close(sig.open, 0.2, 'open');
  close(sig.tot, 1.1 * 0.95 * 1 * 1.2 - 1, 'tot');
  close(sig.hold, 150 / 100 - 1, 'hold');
  assert.deepEqual(sig.last, { i: 72, k: 1, why: 'EMA 20 kreuzt EMA 50 nach oben' });

  // the running candle moves open and hold, never a marker, even with an exit condition on it
  dropBelow(q, 79); q.c[79] = 62.5;
  const later = (await walk(q)).sig;
  assert.equal(later.list.length, sig.list.length);
  close(later.open, -0.5, 'open after a drop of the running candle');
  close(later.hold, -0.375, 'hold');
});

test('new signals: remembered on the first run, announced once when formed on a newest closed candle', async () => {
  const n = 70;
  const key = 'BTC|1h', t = i => 1e12 + i * 3600000;
  const q = quiet(n);
  emaEntry(q, 55);

  let r = await walk(q);
  assert.deepEqual(r.calls.map(c => c[0]), ['sigPanel'], 'first run only remembers');
  assert.deepEqual(r.seen, { [key]: t(55) });
  let seen = r.seen;

  r = await walk(q, { seen });
  assert.deepEqual(r.calls.map(c => c[0]), ['sigPanel'], 'same marker again');

  // an exit forms on candle n-2 (the newest closed one): one notice, before the signal bar
  dropBelow(q, n - 2);
  r = await walk(q, { seen });
  assert.deepEqual(r.calls, [['newSignal', { i: n - 2, k: -1, why: 'Kurs fällt unter EMA 50', ret: 95 / 105 - 1 }],
    ['sigPanel', n, true]]);
  assert.deepEqual(r.seen, { [key]: t(n - 2) });
  seen = r.seen;
  r = await walk(q, { seen });
  assert.deepEqual(r.calls.map(c => c[0]), ['sigPanel'], 'no second notice for the same marker');

  // n-3 still counts as new; n-4 is remembered without a notice
  for (const [at, told] of [[n - 3, true], [n - 4, false]]) {
    const p = quiet(n);
    emaEntry(p, at);
    r = await walk(p, { seen: { [key]: t(50) } });
    assert.equal(r.calls[0][0] === 'newSignal', told, `marker on ${at}`);
    assert.deepEqual(r.seen, { [key]: t(at) });
  }

  // no marker at all: nothing remembered; other pairs and timeframes keep their own memory
  r = await walk(quiet(n), { seen: { 'ETH|1d': 5 } });
  assert.deepEqual(r.seen, { 'ETH|1d': 5 });
  const p = quiet(n);
  emaEntry(p, n - 2);
  r = await walk(p, { tf: '4h', seen: { [key]: t(10) } });
  assert.deepEqual(r.calls.map(c => c[0]), ['sigPanel'], 'first run of BTC|4h');
  assert.deepEqual(r.seen, { [key]: t(10), 'BTC|4h': t(n - 2) });
  r = await walk(p, { seen: r.seen });
  assert.equal(r.calls[0][0], 'newSignal', 'back on 1h the marker formed meanwhile is announced');
});

test('calc feeds the rule from the base set whatever the switches, and the newest candle is never judged', async () => {
  // flat, then a rise makes EMA 20 cross EMA 50 with RSI 100; a crash of the newest candle waits to be closed
  const closes = [...Array(60).fill(64), 65, 66, 67, 68, 10];
  const r = await page.evaluate(closes => {
    window.newSignal = () => {};
    window.sigPanel = () => {};
    st.ind = { sig: false };
    st.candles = closes.map((c, i) => ({ t: i * 3600000, o: c, h: c, l: c, c, v: 1 }));
    calc();
    const first = JSON.parse(JSON.stringify(sig.list));
    st.candles.push({ t: 65 * 3600000, o: 10, h: 10, l: 10, c: 11, v: 1 });
    calc();
    return { first, then: JSON.parse(JSON.stringify(sig.list)), keys: Object.keys(ind) };
  }, closes);
  assert.deepEqual(r.keys, ['_b']);
  assert.deepEqual(r.first.map(m => [m.i, m.why]), [[60, 'EMA 20 kreuzt EMA 50 nach oben']]);
  assert.deepEqual(r.then.map(m => [m.i, m.why]), [[60, 'EMA 20 kreuzt EMA 50 nach oben'], [64, 'Kurs fällt unter EMA 50']]);
  assert.deepEqual(page.errors, []);
});
