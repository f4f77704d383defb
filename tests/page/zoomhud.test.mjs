// The zoom indicator script, run in the dashboard page with a controllable outer window width.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer } from './lib/server.mjs';
import { launch } from './lib/browser.mjs';

let srv, br;
before(async () => { srv = await startServer(); br = await launch(); });
after(async () => { await br?.close(); await srv?.close(); });

// outerWidth / innerWidth is how the script sees the zoom; the test sets the ratio in per cent
const fakeOuter = () => Object.defineProperty(window, 'outerWidth', {
  configurable: true, get: () => Math.round(innerWidth * (window.__ratio ?? 100) / 100)
});

async function open({ width = 1440, touch = false } = {}) {
  const page = await br.newPage();
  await page.setViewportSize({ width, height: 900 });
  if (touch) {
    const cdp = await br.context.newCDPSession(page);
    await cdp.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 1 });
    await cdp.send('Emulation.setEmitTouchEventsForMouse', { enabled: true });
  }
  await page.addInitScript(fakeOuter);
  await page.clock.install({ time: new Date('2026-01-01T00:00:00Z') });
  await page.goto(srv.url('/velmor-zirir/index.html'));
  await page.clock.pauseAt(new Date('2026-01-01T00:01:00Z'));  // from here on time moves only by runFor
  return page;
}

const zoomTo = (page, ratio) => page.evaluate(r => { window.__ratio = r; dispatchEvent(new Event('resize')); }, ratio);
const hud = page => page.evaluate(() => {
  const e = document.getElementById('qv-zoomhud');
  return e && { on: e.classList.contains('on'), step: e.querySelector('span').textContent, word: e.querySelector('small').textContent };
});

test('indicator element and style', async () => {
  const page = await open();
  const el = await page.evaluate(() => {
    const e = document.querySelector('.qv-zoomhud'), cs = getComputedStyle(e);
    return {
      id: e.id, live: e.getAttribute('aria-live'), parent: e.parentElement === document.body && e === document.body.lastElementChild,
      kids: [...e.children].map(c => c.tagName + ':' + c.textContent),
      css: [cs.position, cs.zIndex, cs.top, cs.right, cs.display, cs.opacity, cs.pointerEvents, cs.borderRadius, cs.fontSize, cs.color],
      dot: [getComputedStyle(e.children[0]).width, getComputedStyle(e.children[0]).backgroundColor],
      word: getComputedStyle(e.children[2]).fontSize
    };
  });
  assert.deepEqual(el, {
    id: 'qv-zoomhud', live: 'polite', parent: true,
    kids: ['I:', 'SPAN:', 'SMALL:'],
    css: ['fixed', '100000', '14px', '16px', 'flex', '0', 'none', '999px', '11px', 'rgb(255, 255, 255)'],
    dot: ['6px', 'rgb(133, 103, 171)'],
    word: '10px'
  });
  await page.close();
});

test('zoom steps: nearest entry, ties to 100 or else the smaller one', async () => {
  const page = await open();
  // [ratio, shown step, word]; each row is a change from the row before (the start is 100)
  const STEPS = [
    [110, '110 %', 'größer'], [100, '100 %', 'Standard'], [90, '90 %', 'kleiner'], [95, '100 %', 'Standard'],
    [65, '63 %', 'kleiner'], [105, '100 %', 'Standard'], [87.5, '85 %', 'kleiner'], [66, '67 %', 'kleiner'],
    [112.5, '110 %', 'größer'], [1000, '500 %', 'größer'], [10, '25 %', 'kleiner'], [137.5, '125 %', 'größer']
  ];
  for (const [ratio, step, word] of STEPS) {
    await zoomTo(page, ratio);
    assert.deepEqual(await hud(page), { on: true, step, word }, `ratio ${ratio}`);
    await page.clock.runFor(2000);
    assert.equal((await hud(page)).on, false);
  }
  await page.close();
});

test('shown for 1800 ms after the last change; an unchanged step shows nothing', async () => {
  const page = await open();
  await zoomTo(page, 100);
  assert.equal((await hud(page)).on, false, 'same step as at load');
  assert.equal((await hud(page)).step, '');

  await zoomTo(page, 110);
  await page.clock.runFor(1000);
  await zoomTo(page, 125);
  await page.clock.runFor(1799);
  assert.deepEqual(await hud(page), { on: true, step: '125 %', word: 'größer' }, 'second change restarts the 1800 ms');
  await page.clock.runFor(1);
  assert.equal((await hud(page)).on, false);

  await zoomTo(page, 126);  // still 125 %
  assert.equal((await hud(page)).on, false, 'a resize without a new step');
  await page.close();
});

test('created once, and not at all on touch or narrow windows', async () => {
  const page = await open();
  await page.evaluate(() => new Promise((ok, no) => {
    const s = document.createElement('script');
    s.src = '../assets/qv-zoomhud.js'; s.onload = ok; s.onerror = no;
    document.body.appendChild(s);
  }));
  assert.equal(await page.evaluate(() => document.querySelectorAll('.qv-zoomhud').length), 1);
  assert.equal(await page.evaluate(() => [...document.querySelectorAll('style')].filter(s => s.textContent.includes('.qv-zoomhud{')).length), 1);
  await page.close();

  for (const opts of [{ width: 900 }, { touch: true }]) {
    const p = await open(opts);
    assert.equal(await p.evaluate(() => document.querySelectorAll('.qv-zoomhud').length), 0, JSON.stringify(opts));
    await p.setViewportSize({ width: 1440, height: 900 });
    await zoomTo(p, 110);
    assert.equal(await p.evaluate(() => document.querySelectorAll('.qv-zoomhud').length), 0, 'decided once at load');
    await p.close();
  }
});

test('a CSS zoom on the root element is undone on the indicator', async () => {
  const page = await open();
  const z = await page.evaluate(() => new Promise(ok => {
    document.querySelector('.qv-zoomhud').remove();
    document.documentElement.style.zoom = '1.25';
    const s = document.createElement('script');
    s.src = '../assets/qv-zoomhud.js?again';
    s.onload = () => ok(document.querySelector('.qv-zoomhud').style.zoom);
    document.body.appendChild(s);
  }));
  assert.equal(Number(z), 0.8);
  await page.close();
});
