// Draw benchmark: one full chart drawing at 1440 × 900 CSS px, device pixel ratio 2, 1500 candles.
// The dashboard's own draw() with every layer on, against lightweight-charts and uPlot drawing the
// same candles (plus volume and both EMAs) at the same size in the same headless Chromium.
//
//   node bench/chart-draw.mjs [frames]
//
// Fairness: every renderer is timed the same way, inside one animation frame. Callback A stamps t0,
// the renderer paints, callback B forces rasterisation of every canvas it owns (a 1-pixel
// getImageData per canvas) and stamps t1; the figure is t1 − t0, median over many frames after a
// warm-up. The page's draw() and uPlot repaint synchronously (uPlot in a microtask), so they are
// started inside A; lightweight-charts paints in its own animation-frame callback, so its change is
// made just before the frame, after A is queued and before B. Each frame changes the view the same
// way for all three (the visible window moves by one candle and back), which forces a full repaint.
// All tabs stay open and take turns in batches of frames, so the load of a busy machine is shared;
// each shows nothing but its chart, the page's tab hiding the rest of the dashboard.
import { startServer } from '../tests/page/lib/server.mjs';
import { launch } from '../tests/page/lib/browser.mjs';
import { fileURLToPath } from 'node:url';

const FRAMES = Number(process.argv[2]) || 300, WARM = 30, BATCH = 10, N = 1500, WIDTH = 1440, HEIGHT = 900;
const lib = p => fileURLToPath(new URL('../node_modules/' + p, import.meta.url));

function candles(n) {
  let s = 11, p = 65000;
  const rnd = () => (s = (s * 16807) % 2147483647) / 2147483647;
  const t0 = Date.UTC(2026, 0, 1);
  return Array.from({ length: n }, (_, i) => {
    const o = p;
    p = o * (1 + (rnd() - 0.5) * 0.016);
    return { t: t0 + i * 3600000, o, h: Math.max(o, p) * (1 + rnd() * 0.003), l: Math.min(o, p) * (1 - rnd() * 0.003), c: p, v: 20 + rnd() * 200 };
  });
}

// runs in the page: times `frames` frames with the A/B sandwich described above; the raw figures
async function sandwich(page, frames, raster) {
  return page.evaluate(async ({ frames, raster }) => {
    const r = window.__bench, out = [];
    for (let f = 0; f < frames; f++) {
      // start from a quiet page: any frame a renderer still has queued runs first, outside the window
      await new Promise(r => requestAnimationFrame(() => setTimeout(r, 0)));
      let t0 = 0, t1 = 0;
      const frame = new Promise(done => requestAnimationFrame(() => { t0 = performance.now(); if (r.inFrame) r.change(f); done(); }));
      if (!r.inFrame) {
        r.change(f);
        // let a renderer that queues its frame from a microtask do so before B is queued
        for (let k = 0; k < 5; k++) await Promise.resolve();
      }
      const end = new Promise(done => requestAnimationFrame(() => { if (raster) r.flush(); t1 = performance.now(); done(); }));
      await frame; await end;
      out.push(t1 - t0);
    }
    return out;
  }, { frames, raster });
}

// The page's bare synchronous draw(), flushed the same way. `part` shows where that time goes:
// 'clear' only clears the canvas, 'nolines' draws everything but the eight indicator lines.
function bare(page, n, part = '') {
  return page.evaluate(([n, part]) => {
    const keep = line, out = [];
    if (part === 'nolines') line = () => {};
    try {
      for (let i = 0; i < n; i++) {
        const t0 = performance.now();
        if (part === 'clear') { cx.setTransform(DPR, 0, 0, DPR, 0, 0); cx.clearRect(0, 0, W, H); }
        else { view.off = i & 1; draw(); }
        cx.getImageData(0, 0, 1, 1);
        out.push(performance.now() - t0);
      }
    } finally { line = keep; }
    return out;
  }, [n, part]);
}

const stats = a => {
  const s = [...a].sort((x, y) => x - y);
  return { median: s[s.length >> 1], p10: s[Math.floor(s.length * 0.1)], p90: s[Math.floor(s.length * 0.9)] };
};

/**
 * Both figures for every renderer: script and canvas recording only, and with the pixels rasterised.
 * The renderers take turns in small batches (order rotating each round), so a change in the machine's
 * load during the run falls on all of them alike instead of on whichever ran at that moment.
 */
async function measure(runs) {
  const raw = runs.map(() => ({ rec: [], ras: [], sync: [], clear: [], nolines: [] }));
  // only the tab in front gets animation frames
  for (const { page } of runs) { await page.bringToFront(); await sandwich(page, WARM, false); await sandwich(page, WARM, true); }
  for (let round = 0; round < Math.ceil(FRAMES / BATCH); round++) {
    for (let j = 0; j < runs.length; j++) {
      const k = (round + j) % runs.length, { page, own } = runs[k];
      await page.bringToFront();
      await sandwich(page, 3, true);                           // the tab's own repaint on coming to the front
      raw[k].rec.push(...await sandwich(page, BATCH, false));
      raw[k].ras.push(...await sandwich(page, BATCH, true));
      if (own) raw[k].sync.push(...await bare(page, BATCH));
      if (own === 'parts') for (const part of ['clear', 'nolines']) raw[k][part].push(...await bare(page, BATCH, part));
    }
  }
  const med = a => a.length ? stats(a).median : null;
  return raw.map(r => ({ rec: stats(r.rec), ras: stats(r.ras), sync: med(r.sync), clear: med(r.clear), nolines: med(r.nolines) }));
}

/**
 * A tab whose documents are cross-origin isolated, so that performance.now() resolves to a few µs
 * instead of 100 µs. `html` serves a page of its own at /bench.html.
 */
async function isolatedPage(br, srv, html) {
  const page = await br.newPage();
  await page.route('**/*', async route => {
    const url = route.request().url();
    const iso = { 'cross-origin-opener-policy': 'same-origin', 'cross-origin-embedder-policy': 'require-corp' };
    if (html && url.endsWith('/bench.html')) return route.fulfill({ contentType: 'text/html', headers: iso, body: html });
    // Only the loopback page server is fetched; the page's exchange requests go nowhere.
    if (!['127.0.0.1', 'localhost'].includes(new URL(url).hostname)) return route.abort('internetdisconnected');
    const resp = await route.fetch();
    return route.fulfill({ response: resp, headers: { ...resp.headers(), ...iso } });
  });
  await page.goto(srv.url(html ? '/bench.html' : '/velmor-zirir/index.html'));
  if (!await page.evaluate(() => crossOriginIsolated)) throw new Error('bench page is not cross-origin isolated');
  return page;
}

async function benchOwn(br, srv, list, all = true) {
  const page = await isolatedPage(br, srv);
  // The chart and its legend alone on the chart area's background, nothing animating behind them: the
  // same bare surroundings the libraries' pages have, so no other painting shares the frame.
  await page.addStyleTag({ content: `#chart{position:fixed!important;left:0;top:0;width:${WIDTH}px!important;height:${HEIGHT}px!important;z-index:50}
    #legend{position:fixed!important;z-index:51} html{background:#1C1C1E} body{background:none}
    body *{visibility:hidden} #chart,#legend,#legend *{visibility:visible} *,*::before,*::after{animation:none!important;transition:none!important}` });
  await page.evaluate(() => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))));
  const info = await page.evaluate(([list, all]) => {
    st.candles = list; st.sym = 'BTC'; st.cur = 'EUR'; st.eur = 1.085;
    st.ind = all ? { ema20: true, ema50: true, bb: true, vol: true, rsi: true, macd: true, sig: true }
      : { ema20: true, ema50: true, vol: true };
    st.alerts = all ? [{ id: 1, s: 'BTC', p: list[list.length - 5].c * 1.004, dir: 1, hit: false }] : [];
    calc();
    Object.assign(view, { bars: defBars(), off: 0, auto: true });
    hover = all ? { x: 700, y: 300 } : null;              // crosshair with both tags
    draw();
    window.__bench = {
      inFrame: true,
      change: f => { view.off = f & 1; draw(); },
      flush: () => cx.getImageData(0, 0, 1, 1)
    };
    return { W, H, DPR, backing: [cv.width, cv.height], bars: view.bars, markers: sig.list.length };
  }, [list, all]);
  return { page, own: all ? 'parts' : 'plain', info };
}

async function benchLwc(br, srv, list) {
  const page = await isolatedPage(br, srv, `<!DOCTYPE html><body style="margin:0;background:#1C1C1E"><div id="c" style="width:${WIDTH}px;height:${HEIGHT}px"></div></body>`);
  await page.addScriptTag({ path: lib('lightweight-charts/dist/lightweight-charts.standalone.production.js') });
  await page.evaluate(({ list, W, H }) => {
    const L = window.LightweightCharts, bars = Math.max(30, Math.min(list.length, Math.round((W - 70) / 9)));
    const chart = L.createChart(document.getElementById('c'), {
      width: W, height: H, layout: { background: { color: 'transparent' }, textColor: '#8E8E93' },
      grid: { vertLines: { color: 'rgba(255,255,255,.05)' }, horzLines: { color: 'rgba(255,255,255,.05)' } }
    });
    const s = t => Math.floor(t / 1000);
    const cs = chart.addSeries(L.CandlestickSeries, { upColor: '#30D158', downColor: '#FF453A', wickUpColor: '#30D158', wickDownColor: '#FF453A', borderVisible: false });
    cs.setData(list.map(k => ({ time: s(k.t), open: k.o, high: k.h, low: k.l, close: k.c })));
    const vol = chart.addSeries(L.HistogramSeries, { priceScaleId: '', priceFormat: { type: 'volume' } });
    vol.priceScale().applyOptions({ scaleMargins: { top: 0.82, bottom: 0 } });
    vol.setData(list.map(k => ({ time: s(k.t), value: k.v, color: k.c >= k.o ? 'rgba(48,209,88,.22)' : 'rgba(255,69,58,.22)' })));
    const ema = (N) => { const k = 2 / (N + 1), out = []; let e = 0; list.forEach((c, i) => { if (i < N) { e += c.c / N; if (i === N - 1) out.push({ time: s(c.t), value: e }); } else { e = c.c * k + e * (1 - k); out.push({ time: s(c.t), value: e }); } }); return out; };
    chart.addSeries(L.LineSeries, { color: '#64D2FF', lineWidth: 1.5, priceLineVisible: false }).setData(ema(50));
    chart.addSeries(L.LineSeries, { color: '#B48AF7', lineWidth: 1.5, priceLineVisible: false }).setData(ema(20));
    const n = list.length, range = o => ({ from: n - bars - o, to: n - 1 - o });
    chart.timeScale().setVisibleLogicalRange(range(0));
    window.__bench = {
      inFrame: false,
      change: f => chart.timeScale().setVisibleLogicalRange(range(f & 1)),
      flush: () => { for (const cv of document.querySelectorAll('canvas')) cv.getContext('2d').getImageData(0, 0, 1, 1); }
    };
  }, { list, W: WIDTH, H: HEIGHT });
  await page.evaluate(() => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))));
  const canvases = await page.evaluate(() => document.querySelectorAll('canvas').length);
  return { page, canvases };
}

async function benchUplot(br, srv, list) {
  const page = await isolatedPage(br, srv, `<!DOCTYPE html><body style="margin:0;background:#1C1C1E"><div id="c"></div></body>`);
  await page.addStyleTag({ path: lib('uplot/dist/uPlot.min.css') });
  await page.addScriptTag({ path: lib('uplot/dist/uPlot.iife.min.js') });
  await page.evaluate(({ list, W, H }) => {
    const n = list.length, bars = Math.max(30, Math.min(n, Math.round((W - 70) / 9)));
    const xs = list.map(k => k.t / 1000), o = list.map(k => k.o), h = list.map(k => k.h), l = list.map(k => k.l), c = list.map(k => k.c), v = list.map(k => k.v);
    const ema = (N) => { const k = 2 / (N + 1), out = new Array(n).fill(null); let e = 0; for (let i = 0; i < n; i++) { if (i < N) { e += c[i] / N; if (i === N - 1) out[i] = e; } else { e = c[i] * k + e * (1 - k); out[i] = e; } } return out; };
    // candles and volume in a draw hook, as uPlot's own candlestick demo does
    const candles = u => {
      const ctx = u.ctx, [i0, i1] = u.series[0].idxs, bw = (u.bbox.width / (i1 - i0 + 1)), w = Math.max(1, 0.68 * bw);
      let vm = 0;
      for (let i = i0; i <= i1; i++) if (v[i] > vm) vm = v[i];
      const vb = u.bbox.top + u.bbox.height, vh = u.bbox.height * 0.18;
      ctx.save();
      for (let i = i0; i <= i1; i++) {
        const x = u.valToPos(xs[i], 'x', true), up = c[i] >= o[i];
        ctx.fillStyle = up ? 'rgba(48,209,88,.22)' : 'rgba(255,69,58,.22)';
        const hh = v[i] / vm * vh;
        ctx.fillRect(x - 0.35 * bw, vb - hh, 0.7 * bw, hh);
        ctx.fillStyle = ctx.strokeStyle = up ? '#30D158' : '#FF453A';
        const yo = u.valToPos(o[i], 'y', true), yc = u.valToPos(c[i], 'y', true);
        ctx.beginPath(); ctx.moveTo(Math.round(x) + 0.5, u.valToPos(h[i], 'y', true)); ctx.lineTo(Math.round(x) + 0.5, u.valToPos(l[i], 'y', true)); ctx.stroke();
        ctx.fillRect(x - w / 2, Math.min(yo, yc), w, Math.max(1, Math.abs(yc - yo)));
      }
      ctx.restore();
    };
    const win = off => [xs[n - bars - off], xs[n - 1 - off]];
    const u = new uPlot({
      width: W, height: H, pxAlign: 0, legend: { show: false }, cursor: { show: false },
      scales: {
        x: { time: true, auto: false },
        y: { range: (u) => { const [i0, i1] = u.series[0].idxs || [0, n - 1]; let lo = Infinity, hi = -Infinity; for (let i = i0; i <= i1; i++) { if (l[i] < lo) lo = l[i]; if (h[i] > hi) hi = h[i]; } const p = 0.08 * (hi - lo); return [lo - p, hi + p]; } }
      },
      axes: [{ stroke: '#8E8E93', grid: { stroke: 'rgba(255,255,255,.05)' } }, { side: 1, stroke: '#8E8E93', grid: { stroke: 'rgba(255,255,255,.05)' } }],
      series: [{}, { stroke: '#64D2FF', width: 1.5 }, { stroke: '#B48AF7', width: 1.5 }],
      hooks: { draw: [candles] }
    }, [xs, ema(50), ema(20)], document.getElementById('c'));
    u.setScale('x', { min: win(0)[0], max: win(0)[1] });
    window.__bench = {
      inFrame: true,
      change: f => { const [min, max] = win(f & 1); u.setScale('x', { min, max }); },
      flush: () => { for (const cv of document.querySelectorAll('canvas')) cv.getContext('2d').getImageData(0, 0, 1, 1); }
    };
  }, { list, W: WIDTH, H: HEIGHT });
  const canvases = await page.evaluate(() => document.querySelectorAll('canvas').length);
  return { page, canvases };
}

const srv = await startServer();
const br = await launch({ viewport: { width: WIDTH, height: HEIGHT }, contextOptions: { deviceScaleFactor: 2 } });
try {
  const list = candles(N);
  const runs = [await benchOwn(br, srv, list), await benchOwn(br, srv, list, false), await benchLwc(br, srv, list), await benchUplot(br, srv, list)];
  const [own, same, lwc, up] = (await measure(runs)).map((r, k) => ({ ...runs[k], ...r }));
  const ms = x => x.toFixed(3).padStart(6) + ' ms';
  const row = (name, r, note) => console.log(`  ${name.padEnd(28)} ${ms(r.rec.median)} (${ms(r.rec.p10)} – ${ms(r.rec.p90)})   ${ms(r.ras.median)} (${ms(r.ras.p10)} – ${ms(r.ras.p90)})   ${note}`);
  const ratio = r => `time ÷ page's, every layer: ${(r.rec.median / own.rec.median).toFixed(2)} / ${(r.ras.median / own.ras.median).toFixed(2)}; `
    + `libraries' layers: ${(r.rec.median / same.rec.median).toFixed(2)} / ${(r.ras.median / same.ras.median).toFixed(2)}`;
  console.log(`Chart draw: ${N} candles, ${WIDTH} × ${HEIGHT} CSS px at DPR ${own.info.DPR} (backing store ${own.info.backing.join(' × ')}), ${own.info.bars} candles in view.`);
  console.log(`Median (p10 – p90) over ${FRAMES} frames each, the renderers taking turns in batches of ${BATCH}; first: script + canvas recording, second: with the pixels rasterised.`);
  row('page draw(), every layer', own, `bare draw(): ${ms(own.sync)} with raster`);
  row('page draw(), libraries\' layers', same, `bare draw(): ${ms(same.sync)} with raster`);
  console.log(`    where the bare draw() with every layer goes: clearing the canvas alone ${ms(own.clear)}, everything but the eight indicator lines ${ms(own.nolines)}`);
  row(`lightweight-charts ${await lwcVersion()}`, lwc, `${lwc.canvases} canvases; ${ratio(lwc)}`);
  row(`uPlot ${await uplotVersion()}`, up, `${up.canvases} canvas; ${ratio(up)}`);
  console.log('Every layer: candles, volume, Bollinger band, EMA 20/50, signal markers, open position, alert, last price,');
  console.log('RSI and MACD panes, crosshair with tags and the legend. Libraries\' layers: candles, volume, EMA 20/50, last');
  console.log('price and legend, which is what the libraries draw here (their axes and last-price labels included).');
  console.log('Each tab shows nothing but its chart (the page: canvas and legend, no animation) and the tabs take turns.');
  console.log('The pages are served cross-origin isolated, so performance.now() resolves to a few microseconds.');
} finally {
  await br.close();
  await srv.close();
}

async function lwcVersion() { return (await import('../node_modules/lightweight-charts/package.json', { with: { type: 'json' } })).default.version; }
async function uplotVersion() { return (await import('../node_modules/uplot/package.json', { with: { type: 'json' } })).default.version; }
