// Logo spin and the sparks around the alert button, with and without reduced motion.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch } from './lib/browser.mjs';
import { startServer } from './lib/server.mjs';

const browsers = [];
let srv;
after(async () => { for (const b of browsers) await b.close(); await srv?.close(); });

// Counts the circles drawn on the spark canvas per frame (a frame starts with clearRect). With
// Math.random fixed at 0.5 no rising spark is ever born (probability 0.3), so only bursts show.
function sparkSpy() {
  Math.random = () => 0.5;
  window.__frames = [];
  const P = CanvasRenderingContext2D.prototype, clear = P.clearRect, arc = P.arc;
  const mine = g => g.canvas.parentElement && g.canvas.parentElement.classList.contains('magic');
  P.clearRect = function (...a) { if (mine(this)) __frames.push(0); return clear.apply(this, a); };
  P.arc = function (...a) { if (mine(this) && __frames.length) __frames[__frames.length - 1]++; return arc.apply(this, a); };
}

async function open(reducedMotion) {
  srv ??= await startServer();
  const br = await launch({ contextOptions: { reducedMotion } });
  browsers.push(br);
  const page = await br.newPage();
  await page.clock.install();
  await page.addInitScript(sparkSpy);
  await page.goto(srv.url('/velmor-zirir/index.html?demo'));
  await page.clock.pauseAt(Date.now() + 1000);
  return page;
}

const logo = page => page.evaluate(() => ['spin', 'unspin'].filter(c => $('logo').classList.contains(c)));

test('motion allowed', async (t) => {
  const page = await open('no-preference');

  await t.test('the logo turns on enter and back on leave', async () => {
    assert.deepEqual(await logo(page), []);
    await page.mouse.move(700, 600);
    await page.hover('#logo');
    assert.deepEqual(await logo(page), ['spin']);
    await page.mouse.move(700, 600);
    assert.deepEqual(await logo(page), ['unspin']);
    await page.hover('#logo');
    assert.deepEqual(await logo(page), ['spin']);
  });

  await t.test('the spark canvas sits 26 px around the button, at device resolution', async () => {
    const g = await page.evaluate(() => {
      const w = $('albtn').parentElement, c = w.firstElementChild, b = w.getBoundingClientRect(), r = c.getBoundingClientRect();
      return { tag: c.tagName, dx: b.left - r.left, dw: r.width - b.width, px: c.width, css: r.width, dpr: devicePixelRatio };
    });
    assert.deepEqual([g.tag, Math.round(g.dx), Math.round(g.dw)], ['CANVAS', 26, 52]);
    assert.equal(g.px, Math.round(g.css * Math.min(g.dpr, 2)));
  });

  await t.test('two clicks put 80 burst sparks in flight, which fade out within 27 to 56 frames', async () => {
    await page.clock.runFor(200);
    assert.ok((await page.evaluate(() => __frames)).every(n => n === 0), 'no rising sparks at random 0.5');
    await page.evaluate(() => { __frames = []; });
    await page.click('#albtn');
    await page.click('#albtn');
    await page.clock.runFor(17);
    assert.equal((await page.evaluate(() => __frames)).at(-1), 80);
    await page.clock.runFor(2000);
    const lit = (await page.evaluate(() => __frames)).filter(n => n > 0);
    assert.ok(lit.length >= 27 && lit.length <= 56, `sparks lived ${lit.length} frames`);
    assert.equal((await page.evaluate(() => __frames)).at(-1), 0);
    // the empty field made no alert
    assert.deepEqual(await page.evaluate(() => [st.alerts.length, $('toast').children.length]), [0, 0]);
  });
  assert.deepEqual(page.errors, []);
});

test('reduced motion: no turn, no spark', async () => {
  const page = await open('reduce');
  await page.hover('#logo');
  await page.mouse.move(700, 600);
  assert.deepEqual(await logo(page), []);
  await page.click('#albtn');
  await page.click('#albtn');
  await page.clock.runFor(500);
  const frames = await page.evaluate(() => __frames);
  assert.equal(frames.reduce((a, b) => a + b, 0), 0, 'no circle drawn');
  assert.equal(await page.evaluate(() => $('albtn').parentElement.firstElementChild.tagName), 'CANVAS');
  assert.deepEqual(page.errors, []);
});

test('the turning logo keeps its size and takes the click', async () => {
  srv ??= await startServer();
  const br = await launch();
  browsers.push(br);
  const page = await br.newPage();
  await page.goto(srv.url('/velmor-zirir/index.html?demo'));
  await page.evaluate(() => { window.__clicks = 0; $('logo').addEventListener('click', e => { e.preventDefault(); __clicks++; }); });
  const box = await page.locator('#logo').boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  // Sample across the whole turn: the pointer never moves, so the logo must stay under it.
  const seen = [];
  for (let i = 0; i < 10; i++) {
    await page.waitForTimeout(100);
    seen.push(await page.evaluate(([x, y]) => {
      const r = $('logo').getBoundingClientRect(), hit = document.elementFromPoint(x, y);
      return [Math.round(r.width), Math.round(r.height), $('logo').contains(hit), $('logo').className];
    }, [box.x + box.width / 2, box.y + box.height / 2]));
  }
  const want = [Math.round(box.width), Math.round(box.height), true, 'qv-logo qvl spin'];
  assert.deepEqual(seen, Array(10).fill(want), 'the logo shrank or lost the pointer while turning');
  await page.mouse.down();
  await page.waitForTimeout(50);
  await page.mouse.up();
  assert.equal(await page.evaluate(() => __clicks), 1);
});
