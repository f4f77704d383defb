// Chart view and geometry (slot count, clamps, panes, grid steps, time labels, price range) and the
// chart's pointer, wheel and key handling, in a real browser.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { quietDashboard } from './lib/market-page.mjs';

// The page starts itself; its exchange never answers, so nothing but the test feeds it data.
let env, page;
before(async () => { env = await quietDashboard(); page = env.page; });
after(async () => { await env?.close(); });

const HOUR = 3600000, T0 = Date.UTC(2026, 0, 5);

/** n hourly candles on a gentle wave, deterministic. */
function candles(n, { step = HOUR, base = 100 } = {}) {
  return Array.from({ length: n }, (_, i) => {
    const o = base + 5 * Math.sin(i / 5), c = base + 5 * Math.sin((i + 1) / 5);
    return { t: T0 + i * step, o, h: Math.max(o, c) + 1, l: Math.min(o, c) - 1, c, v: 10 + (i % 9) };
  });
}

const frame = () => page.evaluate(() => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))));

/** Pins the canvas to the viewport's top left at the given CSS size and waits for the redraw. */
async function place(w, h) {
  await page.evaluate(([w, h]) => {
    Object.assign(cv.style, { position: 'fixed', left: '0px', top: '0px', width: w + 'px', height: h + 'px', zIndex: 50 });
  }, [w, h]);
  await frame();
}

/** Loads candles and toggles the way a candle load leaves the page: fresh view, series computed, drawn. */
async function load(list, toggles = { ema20: true, ema50: true, vol: true, rsi: true, sig: true }, extra = {}) {
  await page.evaluate(({ list, toggles, extra }) => {
    st.candles = list; st.ind = toggles; st.alerts = []; st.cur = 'USD'; st.eur = null; st.tf = '1h';
    Object.assign(st, extra);
    hover = null;
    calc();
    Object.assign(view, { bars: defBars(), off: 0, auto: true });
    draw();
  }, { list, toggles, extra });
}

test('defBars: 9 px slots, at least 30, at most the candle count, 120 on tiny or unloaded canvases', async () => {
  const cases = [
    // W, candles, expected
    [1440, 0, 120], [1440, 20, 30], [1440, 1000, 152], [1440, 100, 100], [100, 1000, 120], [60, 5, 120],
    [101, 1000, 30], [500, 1000, 48], [970, 1000, 100], [0, 1000, 120]
  ];
  const got = await page.evaluate(cases => cases.map(([w, n]) => {
    W = w;
    st.candles = Array.from({ length: n }, (_, i) => ({ t: i, o: 1, h: 1, l: 1, c: 1, v: 1 }));
    return defBars();
  }), cases);
  await page.evaluate(() => { st.candles = []; resize(); });
  assert.deepEqual(got, cases.map(c => c[2]));
});

test('each drawing clamps slots and offset and writes them back', async () => {
  await place(1440, 600);
  const cases = [
    // candles, bars, off → bars, off, start
    ['one candle after a load', 1, null, 0, 30, -9, -20],
    ['five candles leave five empty slots', 5, 30, 0, 30, -5, -20],
    ['too many slots cut to n + 50', 100, 500, 0, 150, 0, -50],
    ['too few slots raised to 10', 100, 3, 0, 10, 0, 90],
    ['scrolled past the oldest: rightmost slot keeps the tenth-oldest candle', 100, 100, 200, 100, 90, -90],
    ['at most 60 % empty slots', 100, 100, -100, 100, -60, 60],
    ['the lower bound wins when the bounds cross', 1, 10, 0, 10, -6, -3]
  ];
  for (const [what, n, bars, off, wb, wo, ws] of cases) {
    const r = await page.evaluate(([n, bars, off]) => {
      st.candles = Array.from({ length: n }, (_, i) => ({ t: i * 3600000, o: 1, h: 2, l: 0.5, c: 1.5, v: 1 }));
      calc();
      Object.assign(view, { bars: bars ?? defBars(), off, auto: true });
      draw();
      return [view.bars, view.off, st._map.start, st._map.i0, st._map.i1];
    }, [n, bars, off]);
    assert.deepEqual(r.slice(0, 3), [wb, wo, ws], what);
    assert.ok(r[3] >= 0 && r[4] <= n - 1 && r[3] <= r[4], `${what}: visible ${r[3]}..${r[4]}`);
  }
});

test('pane heights follow the chart height and the sub-pane switches', async () => {
  const cases = [
    [440, { rsi: true, macd: true }, { main: [0, 250.8], rsi: [250.8, 83.6], macd: [334.4, 83.6] }],
    [900, { rsi: true, macd: true }, { main: [0, 638], rsi: [638, 120], macd: [758, 120] }],
    [440, {}, { main: [0, 418] }],
    [440, { macd: true }, { main: [0, 334.4], macd: [334.4, 83.6] }],
    [300, { rsi: true }, { main: [0, 208], rsi: [208, 70] }]
  ];
  for (const [h, t, want] of cases) {
    const got = await page.evaluate(([h, t]) => { H = h; st.ind = t; return panes(); }, [h, t]);
    const round = p => Object.fromEntries(Object.entries(p).map(([k, v]) => [k, [+v.y.toFixed(9), +v.h.toFixed(9)]]));
    assert.deepEqual(round(got), want, `H ${h}, ${JSON.stringify(t)}`);
  }
  await page.evaluate(() => resize());
});

test('grid steps and their label decimals', async () => {
  const steps = [
    // range, intervals, step
    [2000, 10, 200], [100, 4, 20], [1, 3, 0.5], [0.3, 3, 0.1], [8, 10, 1], [6.9, 10, 0.5], [0.04, 4, 0.01], [1400, 10, 100],
    [6.5, 1, 5], [7.5, 1, 10], [0.0000049, 5, 0.000001]
  ];
  const decs = [[200, 0], [1, 0], [2.5, 2], [0.5, 2], [0.1, 2], [0.2, 2], [0.01, 3], [0.05, 3], [0.001, 4],
    [0.000001, 7], [0.0000001, 8], [0.00000001, 8], [1e-12, 8]];
  const r = await page.evaluate(([steps, decs]) => ({
    s: steps.map(([r, n]) => nicestep(r, n)), d: decs.map(([s]) => stepDec(s))
  }), [steps, decs]);
  steps.forEach(([rg, n, want], i) => assert.ok(Math.abs(r.s[i] - want) < want * 1e-12, `nicestep(${rg}, ${n}) = ${r.s[i]}`));
  assert.deepEqual(r.d, decs.map(d => d[1]));
});

/** Records the texts the canvas writes in the axis colour while drawing. */
function axisTexts() {
  return page.evaluate(() => {
    const rec = [], f = cx.fillText;
    cx.fillText = function (t, x, y) { if (this.fillStyle === '#8e8e93') rec.push([t, x, y]); return f.call(this, t, x, y); };
    try { draw(); } finally { delete cx.fillText; }
    const m = st._map;
    return { rec, cw: W - AX, timeY: H - TB / 2, lo: m.lo, hi: m.hi, top: m.top, bot: m.bot };
  });
}
const num = s => Number(s.replace(/\./g, '').replace(',', '.'));

test('price grid: about one line per 60 px, round amounts of the display currency', async () => {
  // a 600 px band (no volume, no sub-panes) and a padded range of exactly 2000 near 65 000
  await place(1000, 646);
  const raw = 2000 / 1.16, lo = 64300;
  await load([{ t: T0, o: lo, h: lo + raw, l: lo, c: lo + raw, v: 1 }, { t: T0 + HOUR, o: lo + 100, h: lo + 200, l: lo + 50, c: lo + 150, v: 1 }], {});
  let a = await axisTexts();
  assert.ok(Math.abs(a.bot - a.top - 600) < 1e-9 && Math.abs(a.hi - a.lo - 2000) < 1e-6);
  const prices = a.rec.filter(([, x]) => x === a.cw + 8).map(r => r[0]);
  assert.deepEqual(prices, ['64.200', '64.400', '64.600', '64.800', '65.000', '65.200', '65.400', '65.600', '65.800', '66.000']);

  // euros at 1.085: labels are round euro amounts, each line at the USDT price of its amount
  await load(candles(120, { base: 65000 }).map(k => ({ ...k, h: k.h + 300, l: k.l - 300 })), {}, { cur: 'EUR', eur: 1.085 });
  a = await axisTexts();
  const levels = a.rec.filter(([, x]) => x === a.cw + 8);
  assert.ok(levels.length >= 3, 'some grid levels');
  const step = num(levels[1][0]) - num(levels[0][0]);
  for (const [t, , y] of levels) {
    const v = num(t);
    assert.ok(Math.abs(v / step - Math.round(v / step)) < 1e-9, `${t} is a multiple of ${step}`);
    const want = await page.evaluate(v => Math.round(st._map.Y(v * 1.085)) + 0.5, v);
    assert.equal(y, want, `line of ${t} € at ${v * 1.085} USDT`);
    assert.ok(v * 1.085 >= a.lo - 1e-6 && v * 1.085 <= a.hi + 1e-6);
  }
});

test('time texts in the local zone; a 4-hour chart off the 4-hour grid shows hours only', async () => {
  const cdp = await page.context().newCDPSession(page);
  const zone = id => cdp.send('Emulation.setTimezoneOverride', { timezoneId: id });
  await zone('Europe/Berlin');
  const cases = [
    // open time, timeframe, short, full
    [Date.UTC(2026, 0, 4, 23), '1h', '05.01.', '05.01. 00:00'],
    [Date.UTC(2026, 0, 5, 8, 30), '15m', '09:30', '05.01. 09:30'],
    [Date.UTC(2026, 6, 1, 22), '5m', '02.07.', '02.07. 00:00'],
    [Date.UTC(2026, 6, 1, 22, 1), '1m', '00:01', '02.07. 00:01'],
    [Date.UTC(2026, 0, 5, 8, 30), '1d', '05.01.', '05.01.2026'],
    [Date.UTC(2026, 11, 31, 23, 30), '1w', '01.01.', '01.01.2027']
  ];
  const got = await page.evaluate(cases => cases.map(([t, tf]) => { st.tf = tf; return [fmtT(t), fmtT(t, true)]; }), cases);
  assert.deepEqual(got, cases.map(c => [c[2], c[3]]));

  await place(1440, 600);
  const labels = async () => {
    await load(candles(300, { step: 4 * HOUR }), {}, { tf: '4h' });
    await page.evaluate(() => { view.bars = 300; });
    const a = await axisTexts();
    return a.rec.filter(([, , y]) => y === a.timeY).map(r => r[0]);
  };
  await zone('Asia/Kolkata');
  const kol = await labels();
  assert.ok(kol.length > 5 && kol.every(s => /^\d\d:\d\d$/.test(s)), kol.join(' '));
  assert.ok(kol.every(s => s.endsWith(':30')));
  await zone('UTC');
  const utc = await labels();
  assert.ok(utc.some(s => /^\d\d\.\d\d\.$/.test(s)), 'midnight candles show their date: ' + utc.join(' '));
  await cdp.detach();
});

test('price range: widened by the Bollinger band only while it is shown, ±1 % on flat prices', async () => {
  await place(1440, 600);
  // closes alternate 100 and 110: bands at 105 ± 10 reach past every candle
  const alt = Array.from({ length: 60 }, (_, i) => {
    const o = i % 2 ? 100 : 110, c = i % 2 ? 110 : 100;
    return { t: T0 + i * HOUR, o, h: Math.max(o, c), l: Math.min(o, c), c, v: 1 };
  });
  const flat = Array.from({ length: 40 }, (_, i) => ({ t: T0 + i * HOUR, o: 100, h: 100, l: 100, c: 100, v: 1 }));
  const cases = [
    ['band shown', alt, { bb: true }, true, [93.4, 116.6]],
    ['band off', alt, {}, true, [99.2, 110.8]],
    ['band toggled on but not computed yet', alt, {}, false, [99.2, 110.8]],
    ['flat prices', flat, {}, true, [99, 101]]
  ];
  for (const [what, list, t, computed, want] of cases) {
    const got = await page.evaluate(([list, t, computed]) => {
      st.candles = list; st.ind = t;
      calc();
      if (!computed) st.ind = { bb: true };
      Object.assign(view, { bars: 70, off: 0 });
      draw();
      return [st._map.lo, st._map.hi];
    }, [list, t, computed]);
    assert.ok(Math.abs(got[0] - want[0]) < 1e-9 && Math.abs(got[1] - want[1]) < 1e-9, `${what}: ${got}`);
  }
});

// --- interaction -----------------------------------------------------------------------------------

test('dragging scrolls by whole slots measured from the press', async () => {
  await place(970, 500);                     // plot width 900
  await load(candles(300));
  const cases = [
    // slots, move in px → offset change
    [90, 5, 1], [90, -5, 0], [90, 4.9, 0], [100, 14, 2], [100, -14, -2], [100, 45, 5]
  ];
  for (const [bars, dx, want] of cases) {
    await page.evaluate(b => Object.assign(view, { bars: b, off: 50 }), bars);
    await page.mouse.move(400, 200);
    await page.mouse.down();
    assert.equal(await page.evaluate(() => cv.style.cursor), 'grabbing');
    await page.mouse.move(420, 200);        // an intermediate move does not carry over
    await page.mouse.move(400 + dx, 200);
    const off = await page.evaluate(() => view.off);
    await page.mouse.up();
    assert.equal(off - 50, want, `${dx} px at ${900 / bars} px slots`);
  }
  assert.equal(await page.evaluate(() => cv.style.cursor), 'crosshair');

  // dragging past the oldest candle stops the chart at the bound; back inside it follows again
  await page.evaluate(() => Object.assign(view, { bars: 100, off: 280 }));
  await page.mouse.move(100, 200);
  await page.mouse.down();
  await page.mouse.move(400, 200);
  await frame();
  assert.equal(await page.evaluate(() => view.off), 290);
  await page.mouse.move(145, 200);
  await frame();
  assert.equal(await page.evaluate(() => view.off), 285);
  await page.mouse.up();
});

test('wheel: zoom by e^(0.0025·dy), 0.01 with Ctrl, bounds 20 and 1000; horizontal wheel scrolls', async () => {
  await place(970, 500);
  await load(candles(300));
  const cases = [
    // bars, dx, dy, ctrl → bars, off change, auto
    ['one wheel step out', 120, 0, 100, false, 154, 0, false],
    ['one wheel step in', 120, 0, -100, false, 93, 0, false],
    ['pinch', 120, 0, 10, true, 133, 0, false],
    ['upper bound', 990, 0, 100, false, 1000, 0, false],
    ['lower bound', 21, 0, -100, false, 20, 0, false],
    ['rounds back to the old count', 20, 0, 4, false, 20, 0, false],
    ['equal deltas zoom', 120, 50, 50, false, 136, 0, false],
    ['zero deltas still end auto', 120, 0, 0, false, 120, 0, false],
    ['horizontal below half a slot', 100, 4, 1, false, 100, 0, true],
    ['horizontal past half a slot', 100, 5, 0, false, 100, 1, true],
    ['horizontal into the future', 100, -14, 3, false, 100, -2, true]
  ];
  for (const [what, bars, dx, dy, ctrl, wb, wo, wa] of cases) {
    const r = await page.evaluate(([bars, dx, dy, ctrl]) => {
      Object.assign(view, { bars, off: 50, auto: true });
      const ev = new WheelEvent('wheel', { deltaX: dx, deltaY: dy, ctrlKey: ctrl, bubbles: true, cancelable: true });
      const notPrevented = cv.dispatchEvent(ev);
      return [view.bars, view.off - 50, view.auto, notPrevented];
    }, [bars, dx, dy, ctrl]);
    assert.deepEqual(r, [wb, wo, wa, false], what);
  }

  // a real wheel over the chart never scrolls the page; elsewhere it does
  await page.addStyleTag({ content: 'body{min-height:4000px}' });
  await page.evaluate(() => { scrollTo(0, 0); Object.assign(view, { bars: 120, off: 0, auto: true }); });
  await page.mouse.move(300, 300);
  await page.mouse.wheel(0, 100);
  await frame();
  assert.equal(await page.evaluate(() => scrollY), 0);
  assert.equal(await page.evaluate(() => view.bars), 154);
  await page.mouse.move(1200, 700);
  await page.mouse.wheel(0, 100);
  await page.waitForFunction(() => scrollY > 0);
  await page.evaluate(() => scrollTo(0, 0));
});

test('reset restores the default slots and keeps auto; arrow keys step five unless typing', async () => {
  await place(970, 500);
  await load(candles(300));
  await page.mouse.move(300, 300);
  await page.mouse.wheel(0, -300);
  await frame();
  assert.deepEqual(await page.evaluate(() => [view.bars, view.auto]), [47, false]);
  await page.evaluate(() => { view.off = 30; });
  await page.click('#reset', { force: true });
  assert.deepEqual(await page.evaluate(() => ({ ...view })), { bars: 100, off: 0, auto: false });
  // auto stays off: a resize keeps the count
  await place(1060, 500);
  assert.equal(await page.evaluate(() => view.bars), 100);
  await page.evaluate(() => { view.auto = true; view.bars = 50; view.off = 7; });
  await page.mouse.dblclick(300, 300);
  assert.deepEqual(await page.evaluate(() => ({ ...view })), { bars: 110, off: 0, auto: true });

  // keys: with a button focused they scroll, in an input they move the caret
  await page.focus('#reset');
  await page.keyboard.press('ArrowLeft');
  assert.equal(await page.evaluate(() => view.off), 5);
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  assert.equal(await page.evaluate(() => view.off), -5);
  await page.focus('#addi');
  await page.keyboard.type('PEPE');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowLeft');
  assert.deepEqual(await page.evaluate(() => [view.off, $('addi').selectionStart]), [-5, 2]);
  await page.keyboard.press('ArrowRight');
  assert.deepEqual(await page.evaluate(() => [view.off, $('addi').selectionStart]), [-5, 3]);

  // at the oldest allowed position ArrowLeft changes nothing after the clamp
  await page.focus('#reset');
  await page.evaluate(() => { view.off = 290; draw(); });
  await page.keyboard.press('ArrowLeft');
  assert.equal(await page.evaluate(() => view.off), 290);
  assert.deepEqual(page.errors, []);
});

test('degenerate input: zero prices draw without a grid instead of hanging; no plot width never breaks the view', async () => {
  await place(970, 500);
  const zero = Array.from({ length: 40 }, (_, i) => ({ t: T0 + i * HOUR, o: 0, h: 0, l: 0, c: 0, v: 0 }));
  await load(zero, { vol: true });
  const a = await axisTexts();
  assert.deepEqual(a.rec.filter(([, x]) => x === a.cw + 8), [], 'no price levels on a zero range');
  // highs one ulp above the lows: a step too small to move a level of 65 000
  const ulp = zero.map(k => ({ ...k, o: 65000, l: 65000, c: 65000, h: 65000.00000000001 }));
  await load(ulp, { vol: true });
  const b = await axisTexts();
  assert.ok(b.rec.filter(([, x]) => x === b.cw + 8).length <= 100, 'a bounded number of levels');
  const r = await page.evaluate(() => {
    W = 70;                                   // the axis column takes the whole width
    Object.assign(view, { bars: 100, off: 3 });
    cv.dispatchEvent(new WheelEvent('wheel', { deltaX: 40, deltaY: 0, bubbles: true, cancelable: true }));
    const afterWheel = view.off;
    resize();
    return [afterWheel, Number.isInteger(view.off), Number.isInteger(view.bars)];
  });
  assert.deepEqual(r, [3, true, true]);
  assert.deepEqual(page.errors, []);
});
