// What the chart paints, read back from the canvas's pixels at known coordinates, plus the legend and
// screenshots of the whole chart for a person to look at.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { shotPath } from './lib/browser.mjs';
import { quietDashboard } from './lib/market-page.mjs';

// The page starts itself; its exchange never answers, so nothing but the test feeds it data.
let env, page;
before(async () => { env = await quietDashboard(); page = env.page; });
after(async () => { await env?.close(); });

const HOUR = 3600000, T0 = Date.UTC(2026, 0, 5);
const frame = () => page.evaluate(() => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))));

/** n hourly candles of a seeded random walk around `base`. */
function walk(n, base = 65000, seed = 7) {
  let s = seed, p = base;
  const rnd = () => (s = (s * 16807) % 2147483647) / 2147483647;
  return Array.from({ length: n }, (_, i) => {
    const o = p;
    p = o * (1 + (rnd() - 0.5) * 0.016 + 0.0004 * Math.sin(i / 40));
    return { t: T0 + i * HOUR, o, h: Math.max(o, p) * (1 + rnd() * 0.003), l: Math.min(o, p) * (1 - rnd() * 0.003), c: p, v: 20 + rnd() * 200 };
  });
}

async function place(w, h) {
  await page.evaluate(([w, h]) => {
    Object.assign(cv.style, { position: 'fixed', left: '0px', top: '0px', width: w + 'px', height: h + 'px', zIndex: 50 });
    Object.assign($('legend').style, { position: 'fixed', zIndex: 51 });
  }, [w, h]);
  await frame();
}

/** Candles, toggles and view as given; series computed; no pointer; drawn once. */
async function show(list, toggles, { bars, off = 0, alerts = [], extra = {} } = {}) {
  await page.evaluate(({ list, toggles, bars, off, alerts, extra }) => {
    st.candles = list; st.ind = toggles; st.alerts = alerts; st.cur = 'USD'; st.eur = null; st.tf = '1h'; st.sym = 'BTC';
    Object.assign(st, extra);
    hover = null;
    calc();
    Object.assign(view, { bars: bars ?? defBars(), off, auto: true });
    draw();
  }, { list, toggles, bars, off, alerts, extra });
}

/** RGBA of the canvas at CSS pixel (x, y). */
const px = (x, y) => page.evaluate(([x, y]) => Array.from(cx.getImageData(Math.floor(x * DPR), Math.floor(y * DPR), 1, 1).data), [x, y]);
const hex = h => [1, 3, 5].map(i => parseInt(h.slice(i, i + 2), 16));
function near(got, rgb, alpha, what, tol = 3) {
  const ok = rgb.every((v, i) => Math.abs(got[i] - v) <= tol) && Math.abs(got[3] - alpha) <= tol;
  assert.ok(ok, `${what}: got rgba(${got}), want rgb(${rgb}) alpha ${alpha}`);
}
const map = () => page.evaluate(() => ({ ...st._map, cw: W - AX, W, H }));
const X = (i) => page.evaluate(i => st._map.X(i), i);
const Y = (v) => page.evaluate(v => st._map.Y(v), v);

/** Runs draw() recording calls of tag(), rr() and cx.fillText(). */
function recordDraw() {
  return page.evaluate(() => {
    const rec = { tag: [], rr: [], text: [] }, tg = window.tag, r = window.rr, ft = cx.fillText;
    window.tag = function (y, t, bg, fg, cw) { rec.tag.push([y, t, bg]); return tg(y, t, bg, fg, cw); };
    window.rr = function (x, y, w, h, rad) { rec.rr.push([x, y, w, h]); return r(x, y, w, h, rad); };
    cx.fillText = function (t, x, y) { rec.text.push([t, x, y]); return ft.call(this, t, x, y); };
    try { draw(); } finally { window.tag = tg; window.rr = r; delete cx.fillText; }
    return rec;
  });
}

/** Twenty 50 px slots: candle i rises when `up(i)`, prices around 100. */
function slots(up = i => i % 2 === 0) {
  return Array.from({ length: 20 }, (_, i) => {
    const [o, c] = up(i) ? [100, 110] : [110, 100];
    return { t: T0 + i * HOUR, o, h: 112, l: 98, c, v: 10 };
  });
}

test('candle bodies: rising #30D158, falling #FF453A', async () => {
  await place(1070, 500);                                   // plot 1000 px, 20 slots of 50 px
  await show(slots(), {}, { bars: 20 });
  const y = await Y(105);                                  // off the grid levels (step 2)
  for (const [i, col] of [[4, '#30D158'], [5, '#FF453A'], [10, '#30D158'], [13, '#FF453A']]) {
    near(await px((await X(i)) - 10, y), hex(col), 255, `body of candle ${i}`);
  }
  // between bodies the canvas stays transparent: the chart area's background shows through
  assert.equal((await px((await X(4)) + 25, y))[3], 0);
});

test('alert lines and tags only within 10 px of the price band, only for the selected coin', async () => {
  await place(1070, 500);
  await show(slots(), { vol: true }, { bars: 20 });
  const m = await map();
  const priceAt = y => m.lo + (m.bot - y) / (m.bot - m.top) * (m.hi - m.lo);
  const cases = [
    // what, y of the alert, coin, shown
    ['5 px above the band', m.top - 5, 'BTC', true],
    ['15 px above the band', m.top - 15, 'BTC', false],
    ['5 px below the band', m.bot + 5, 'BTC', true],
    ['15 px below the band, over the volume strip', m.bot + 15, 'BTC', false],
    ['inside the band, another coin', m.top + 80, 'ETH', false],
    ['inside the band, fired', m.top + 80, 'BTC', true]
  ];
  for (const [what, y, s, shown] of cases) {
    const p = priceAt(y);
    await show(slots(), { vol: true }, { bars: 20, alerts: [{ id: 1, s, p, dir: 1, hit: what.includes('fired') }] });
    const ly = Math.round(y) + 0.5, line = await px(2, ly), tagPx = await px(m.cw + 5, y);
    if (shown) {
      near(line, [212, 181, 254], 191, `${what}: line`, 5);
      near(tagPx, hex('#8F5BEA'), 255, `${what}: tag`);
    } else {
      assert.ok(line[3] < 40, `${what}: no line (alpha ${line[3]})`);
      assert.notDeepEqual(tagPx.slice(0, 3), hex('#8F5BEA'), `${what}: no tag`);
    }
  }
});

test('last-price line and tag while the newest close lies in the main pane, also scrolled back', async () => {
  await place(1070, 500);
  const list = slots();                                      // newest (19) falls: 110 → 100
  const more = [...list, ...slots().map(k => ({ ...k, t: k.t + 20 * HOUR }))];
  more[39].c = 101;                                         // off the grid levels
  await show(more, {}, { bars: 20, off: 15 });              // newest candle out of view
  const m = await map();
  assert.ok(m.i1 < more.length - 1, 'newest candle scrolled out of view');
  const y = await Y(101);
  near(await px(m.cw + 5, y), hex('#FF453A'), 255, 'last-price tag scrolled back');
  near(await px(1, Math.round(y) + 0.5), hex('#FF453A'), 179, 'last-price line at 70 %');

  // a newest close far above the view: no line, no tag
  more.push({ t: T0 + 40 * HOUR, o: 100, h: 1000, l: 100, c: 1000, v: 1 });
  await show(more, {}, { bars: 20, off: 20 });
  const rec = await recordDraw();
  assert.deepEqual(rec.tag.filter(t => t[2] === '#30D158' || t[2] === '#FF453A'), []);
  await show(more, {}, { bars: 20, off: 0 });
  const top = (await recordDraw()).tag.filter(t => t[2] === '#30D158');
  assert.equal(top.length, 1, 'in view again: the rising newest candle has its tag');
});

test('crosshair: not over the price axis or the time band; price tag only in the main pane; time tag inside the plot', async () => {
  await place(1070, 600);
  await show(slots(), { rsi: true, vol: true }, { bars: 20 });
  const m = await map();
  const image = h => page.evaluate(h => { hover = h; draw(); const d = cx.getImageData(0, 0, cv.width, cv.height).data; let s = 0; for (let i = 0; i < d.length; i++) s = (s * 31 + d[i]) | 0; return s; }, h);
  const none = await image(null);
  assert.equal(await image({ x: m.cw + 10, y: 100 }), none, 'over the price axis');
  assert.equal(await image({ x: 300, y: m.H - 10 }), none, 'over the time band');
  assert.notEqual(await image({ x: 300, y: 100 }), none, 'over the plot');

  const hoverAt = async (x, y) => {
    await page.evaluate(h => { hover = h; }, { x, y });
    const r = await recordDraw();
    return { priceTag: r.tag.filter(t => t[2] === '#3A3A3E'), timeTag: r.rr.filter(q => q[3] === 22 - 6) };
  };
  let h = await hoverAt(300, 100);
  assert.equal(h.priceTag.length, 1);
  assert.equal(h.timeTag.length, 1);
  h = await hoverAt(300, m.P.rsi.y + 30);
  assert.equal(h.priceTag.length, 0, 'no price tag over the RSI pane');
  assert.equal(h.timeTag.length, 1, 'time tag over the RSI pane');
  // both ends of the plot: the tag is held inside
  for (const x of [0.5, 3, m.cw - 1]) {
    const [tx, , tw] = (await hoverAt(x, 100)).timeTag[0];
    assert.ok(tx >= 0 && tx + tw <= m.cw + 1e-9, `time tag ${tx}..${tx + tw} within 0..${m.cw} at x ${x}`);
  }
  // in the middle it is centred on the slot
  const [tx, , tw] = (await hoverAt(await X(10), 100)).timeTag[0];
  assert.ok(Math.abs(tx + tw / 2 - (Math.round(await X(10)) + 0.5)) < 1e-9);
  // over empty slots right of the newest candle: no time tag
  await show(slots(), { vol: true }, { bars: 20, off: -5 });
  h = await hoverAt(m.cw - 10, 100);
  assert.equal(h.timeTag.length, 0);
  await page.evaluate(() => { hover = null; });
});

test('RSI tag: the value of the rightmost visible candle, also scrolled back', async () => {
  await place(970, 500);
  const list = walk(200);
  for (const off of [0, 40]) {
    await show(list, { rsi: true }, { bars: 100, off });
    const rec = await recordDraw();
    const want = await page.evaluate(() => fmt(ind.rsi[st._map.i1], 1));
    assert.deepEqual(rec.tag.filter(t => t[2] === '#8F5BEA').map(t => t[1]), [want], `scrolled back ${off}`);
    assert.deepEqual(rec.text.filter(t => t[0] === 'RSI 14' || t[0] === '70' || t[0] === '30').map(t => t[0]), ['RSI 14', '70', '30']);
  }
});

test('MACD histogram: strong while growing away from zero, pale while shrinking', async () => {
  await place(1070, 600);
  await show(slots(), { macd: true }, { bars: 20 });
  const hs = [...Array(10).fill(null), 1, 2, 1.5, 0.5, -1, -2, -1.5, -0.5, 0.25, null];
  const want = [null, 'g7', 'g7', 'g3', 'g3', 'r7', 'r7', 'r3', 'r3', 'g7'];
  await page.evaluate(hs => { ind.macd = { m: hs.map(() => null), s: hs.map(() => null), h: hs }; draw(); }, hs);
  const m = await map(), p = m.P.macd, t = p.y + 18, b = p.y + p.h - 6, mid = (t + b) / 2;
  for (let i = 10; i < 19; i++) {
    const x = (await X(i)) - 0.15 * m.bw, y = mid - hs[i] / 2 * (b - t) / 2 * 0.5;
    const w = want[i - 9], rgb = w[0] === 'g' ? [48, 209, 88] : [255, 69, 58], alpha = w[1] === '7' ? 179 : 89;
    near(await px(x, y), rgb, alpha, `histogram bar ${i} (${hs[i]})`);
  }
});

test('signal markers: triangles always, texts only on slots wider than 5 px; the toggle hides them', async () => {
  const n = 200;
  const list = Array.from({ length: n }, (_, i) => ({ t: T0 + i * HOUR, o: 100, h: 101 + (i % 3), l: 99 - (i % 3), c: 100.5, v: 1 }));
  const cases = [
    // canvas width (100 slots), signals toggle → texts
    [570, true, []],                    // 5 px slots
    [580, true, ['Ein', 'Aus']],        // 5.1 px
    [1070, true, ['Ein', 'Aus']],
    [1070, false, []]
  ];
  for (const [w, on, texts] of cases) {
    await place(w, 500);
    await show(list, { sig: on }, { bars: 100 });
    const r = await page.evaluate(() => {
      sig = { list: [{ i: 170, k: 1, why: 'x' }, { i: 190, k: -1, why: 'y', ret: 0 }], pos: null };
      const calls = [], ds = window.drawSignals;
      window.drawSignals = (...a) => { calls.push(a.slice(2)); return ds(...a); };
      try { draw(); } finally { window.drawSignals = ds; }
      return calls;
    });
    const rec = await recordDraw();
    assert.deepEqual(rec.text.map(t => t[0]).filter(t => t === 'Ein' || t === 'Aus'), texts, `width ${w}, toggle ${on}`);
    assert.equal(r.length, on ? 1 : 0);
    if (on) {
      // the entry triangle's apex sits 8 px under the candle's low
      const x = await X(170), y = (await Y(list[170].l)) + 8 + 4;
      near(await px(x, y), hex('#30D158'), 255, `entry triangle at width ${w}`);
    }
  }
});

test('open position: shaded from the entry (or the first visible slot) with a dashed entry line', async () => {
  await place(1070, 500);
  await show(slots(() => true), { sig: true }, { bars: 20 });
  for (const [entry, from] of [[12, 12], [-30, 0]]) {
    await page.evaluate(e => { sig = { list: [], pos: { i: e, p: 111 } }; draw(); }, entry);
    const x0 = await X(from), m = await map();
    const inside = await px(x0 + 3, m.top + 4), before = await px(x0 - 3, m.top + 4);
    assert.ok(Math.abs(inside[3] - 15) <= 1 && inside[1] > inside[0] && inside[1] > inside[2], `shading from slot ${from}: ${inside}`);
    assert.equal(before[3], 0, 'no shading left of the entry');
    // half-opaque line over the shading, right of the candle's wick
    const ly = Math.round(await Y(111)) + 0.5;
    near(await px(x0 + 2, ly), [48, 209, 88], 135, 'entry line', 5);
  }
  await page.evaluate(() => { sig = { list: [], pos: { i: 500, p: 104 } }; draw(); });
  assert.equal((await px(900, 30))[3], 0, 'an entry right of the view draws nothing');
});

test('legend: Ö H T S change EMA 20 EMA 50 RSI of the hovered slot, the newest again after leaving', async () => {
  await place(970, 500);
  const list = walk(120);
  await show(list, { ema20: true, ema50: true, rsi: true, vol: true, sig: true }, { bars: 130 });  // all 120 in view
  const legend = () => page.evaluate(() => [...$('legend').children].map(s => ({
    text: s.textContent, cls: s.className, b: s.querySelector('b')?.className ?? null, color: s.style.color
  })));
  const expect = (i, drop = []) => page.evaluate(([i, drop]) => {
    const k = st.candles[i], cl = k.c >= k.o ? 'up' : 'dn', v = x => fmt(fx(x));
    const all = [
      { text: 'Ö ' + v(k.o), cls: '', b: cl, color: '' }, { text: 'H ' + v(k.h), cls: '', b: cl, color: '' },
      { text: 'T ' + v(k.l), cls: '', b: cl, color: '' }, { text: 'S ' + v(k.c), cls: '', b: cl, color: '' },
      { text: pct((k.c - k.o) / k.o * 100), cls: cl, b: null, color: '' },
      { text: 'EMA 20 ' + v(ind.ema20[i]), cls: '', b: null, color: 'rgb(180, 138, 247)' },
      { text: 'EMA 50 ' + v(ind.ema50[i]), cls: '', b: null, color: 'rgb(100, 210, 255)' },
      { text: 'RSI ' + fmt(ind.rsi[i], 1), cls: '', b: null, color: 'rgb(212, 181, 254)' }
    ];
    return all.filter(s => !drop.some(d => s.text.startsWith(d)));
  }, [i, drop]);

  assert.deepEqual(await legend(), await expect(119), 'newest candle without a pointer');
  const at = async i => { await page.mouse.move(await X(i), 420); await frame(); };
  await at(60);
  assert.deepEqual(await legend(), await expect(60), 'hovered candle, pointer over the RSI pane');
  await at(30);
  assert.deepEqual(await legend(), await expect(30, ['EMA 50']), 'no EMA 50 yet at candle 30');
  await at(16);
  assert.deepEqual(await legend(), await expect(16, ['EMA']), 'RSI only at 16');
  await at(10);
  assert.deepEqual(await legend(), await expect(10, ['EMA', 'RSI']), 'prices only at 10');
  await page.mouse.move(930, 100);                          // over the price axis: slots go on
  await frame();
  assert.deepEqual(await legend(), await expect(119));
  await page.evaluate(() => { view.off = 10; draw(); });
  await page.mouse.move(930, 110);
  await frame();
  const m = await map();
  const j = Math.round(930 / m.bw + m.start - 0.5);
  assert.ok(j > m.i1 - 1 && j < 119, `slot ${j} past the plot edge`);
  assert.deepEqual(await legend(), await expect(j));
  await page.mouse.move(1200, 700);                          // leave the canvas
  await frame();
  assert.deepEqual(await legend(), await expect(119), 'newest again after the pointer left');
  await page.evaluate(() => { st.candles = []; draw(); });
  assert.equal(await page.evaluate(() => $('legend').innerHTML), '');
});

test('legend: kept while its text stays, rewritten as soon as a value moves', async () => {
  await place(970, 500);
  await show(walk(120), { ema20: true, vol: true }, { bars: 130 });
  const x = await X(60);                                     // slots of about 6.9 px
  await page.mouse.move(x - 1, 200);
  await frame();
  await page.evaluate(() => { window.lgNode = $('legend').firstElementChild; });
  await page.mouse.move(x + 1, 200);                         // still the same slot
  await frame();
  assert.ok(await page.evaluate(() => $('legend').firstElementChild === lgNode), 'same slot, same text: nodes kept');
  const [got, want, kept] = await page.evaluate(() => {
    const k = st.candles[60];
    k.c = k.h = k.c * 1.01;                                  // a live update of the hovered candle
    draw();
    return [$('legend').children[3].textContent, 'S ' + fmt(fx(k.c)), $('legend').firstElementChild === lgNode];
  });
  assert.equal(got, want);
  assert.equal(kept, false, 'new text, new nodes');
});

test('screenshots of the whole chart at 1440 × 900: every layer and the defaults', async () => {
  await place(1440, 900);
  // only the chart, on the chart area's own background
  await page.addStyleTag({ content: 'html{background:#1C1C1E} body{background:none} body *{visibility:hidden} #chart,#legend,#legend *{visibility:visible}' });
  const list = walk(1000);
  const all = { ema20: true, ema50: true, bb: true, vol: true, rsi: true, macd: true, sig: true };
  await show(list, all, { alerts: [{ id: 1, s: 'BTC', p: list[990].c * 1.01, dir: 1, hit: false }] });
  assert.ok(await page.evaluate(() => sig.list.length > 0), 'the walk has signals to show');
  await page.mouse.move(700, 300);
  await frame();
  await page.screenshot({ path: await shotPath('chart-all-layers-1440x900.png') });
  await show(list, { ema20: true, ema50: true, bb: false, vol: true, rsi: true, macd: false, sig: true }, { extra: { cur: 'EUR', eur: 1.085 } });
  await page.screenshot({ path: await shotPath('chart-defaults-1440x900.png') });
  assert.deepEqual(page.errors, []);
});

test('backing store at device-pixel size, coordinates in CSS pixels', async () => {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Emulation.setDeviceMetricsOverride', { width: 1440, height: 900, deviceScaleFactor: 2, mobile: false });
  await place(1001, 500.25);
  const r = await page.evaluate(() => [W, H, DPR, cv.width, cv.height]);
  assert.deepEqual(r, [1001, 500.25, 2, 2002, 1001]);
  await show(slots(), {}, { bars: 20 });
  near(await px((await X(4)) - 10, await Y(104)), hex('#30D158'), 255, 'rising body at DPR 2');
  await cdp.send('Emulation.clearDeviceMetricsOverride');
  await cdp.detach();
});
