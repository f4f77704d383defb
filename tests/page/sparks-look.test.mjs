// The sparks look as the plain drawing has them (each spark a filled circle with a canvas shadow,
// blur 6, in "#B48AF7"), whatever the page does to draw them cheaply: a frame of the page's
// canvas is compared with the same sparks drawn that plain way.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch } from './lib/browser.mjs';
import { startServer } from './lib/server.mjs';

let srv, br;
after(async () => { await br?.close(); await srv?.close(); });

// A seeded random, so rising sparks are born, and a record of the circles of the latest frame.
function recordSparks() {
  let seed = 7;
  Math.random = () => ((seed = (seed * 16807) % 2147483647) - 1) / 2147483646;
  window.__last = [];
  const P = CanvasRenderingContext2D.prototype, clear = P.clearRect, arc = P.arc;
  const mine = (g) => g.canvas.parentElement && g.canvas.parentElement.classList.contains('magic');
  P.clearRect = function (...a) { if (mine(this)) __last = []; return clear.apply(this, a); };
  P.arc = function (x, y, r, ...rest) {
    if (mine(this)) __last.push({ x, y, r, a: this.globalAlpha, c: this.fillStyle });
    return arc.call(this, x, y, r, ...rest);
  };
}

// Draws the recorded circles the plain way and compares with the page's canvas, channel by channel,
// colours weighted by their alpha (where almost nothing is drawn, a pixel's colour is noise).
function compare() {
  const cv = $('albtn').parentElement.firstElementChild;
  const dpr = cv.width / cv.clientWidth;
  const ref = document.createElement('canvas');
  ref.width = cv.width; ref.height = cv.height;
  const g = ref.getContext('2d');
  g.setTransform(dpr, 0, 0, dpr, 0, 0);
  g.shadowColor = '#B48AF7';
  g.shadowBlur = 6;
  for (const s of __last) {
    g.globalAlpha = s.a;
    g.fillStyle = s.c;
    g.beginPath();
    g.arc(s.x, s.y, s.r, 0, 2 * Math.PI);
    g.fill();
  }
  const a = cv.getContext('2d').getImageData(0, 0, cv.width, cv.height).data;
  const b = g.getImageData(0, 0, cv.width, cv.height).data;
  let max = 0, sum = 0, lit = 0;
  for (let i = 0; i < a.length; i++) {
    const alpha = i - (i % 4) + 3;
    const d = i === alpha ? Math.abs(a[i] - b[i]) : Math.abs(a[i] * a[alpha] - b[i] * b[alpha]) / 255;
    max = Math.max(max, d); sum += d;
    if (i === alpha && b[i] > 0) lit++;
  }
  return { sparks: __last.length, lit, max, mean: sum / a.length };
}

for (const deviceScaleFactor of [1, 2]) {
  test(`a frame of sparks and a burst looks as drawn plainly (pixel ratio ${deviceScaleFactor})`, async () => {
    srv ??= await startServer();
    br = await launch({ contextOptions: { deviceScaleFactor } });
    const page = await br.newPage();
    await page.clock.install();
    await page.addInitScript(recordSparks);
    await page.goto(srv.url('/velmor-zirir/index.html?demo'));
    await page.clock.pauseAt(Date.now() + 1000);
    await page.clock.runFor(3000);
    const rising = await page.evaluate(compare);
    await page.click('#albtn');
    await page.clock.runFor(120);
    const burst = await page.evaluate(compare);
    for (const [what, r] of [['rising', rising], ['burst', burst]]) {
      assert.ok(r.sparks >= (what === 'burst' ? 40 : 5) && r.lit > 100, `${what}: too little drawn to compare: ${JSON.stringify(r)}`);
      // The glow may be stamped at sub-pixel offsets with its radius rounded to 1/20 px: a few
      // levels here and there where many sparks overlap, nothing a person can see.
      assert.ok(r.max <= 16 && r.mean <= 1, `${what}: the frame differs from the plain drawing: ${JSON.stringify(r)}`);
    }
    assert.deepEqual(page.errors, []);
    await br.close();
    br = null;
  });
}
