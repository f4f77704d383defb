// The restyled dashboard fills the window at its smallest, a common and a large size: the whole
// chart with its time axis and sub-panes shows, nothing covers the footer, no margin or frame is
// left around the window frame. Screenshots go to test-output/ for a look.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import {
  windowFixture, startDemoDashboard, command, clickAt, pointAt, delay, waitForState, resizeDashboard, screenshotWindow,
} from './harness.mjs';

const OUT = path.resolve('test-output');
let app;

const fx = windowFixture({
  screen: '1920x1080x24',
  async setUp(f) {
    app = await startDemoDashboard(f);
    // both sub-panes on: the most the chart has to fit
    const s = await command(app, { do: 'state', rects: ['#ind button[data-v="macd"]'] });
    if (!s.pressed.ind.includes('macd')) clickAt(f.xvfb.display, s.rects['#ind button[data-v="macd"]']);
    await waitForState(app, (x) => x.pressed.ind.includes('rsi') && x.pressed.ind.includes('macd'), 'RSI and MACD on');
    pointAt(f.xvfb.display, { x: 500, y: 20 });  // on the title bar, where nothing shows a tooltip
  },
});

for (const [width, height] of [[960, 600], [1366, 768], [1920, 1080]]) {
  test(`${width}×${height}: the whole chart, the footer free, no margin around the window frame`, async () => {
    let l = await resizeDashboard(app, fx.xvfb.display, width, height);
    assert.deepEqual(l.view, { width, height }, 'the window took its size');
    await delay(800);  // a drawn frame after the resize
    l = await command(app, { do: 'layout' });
    mkdirSync(OUT, { recursive: true });
    const file = path.join(OUT, `host-restyled-${width}x${height}.png`);
    // a drawn page, not an empty window: text, candles and shading make many colours. The first
    // frame at a new size can come a moment after the layout.
    const colours = () => Number(spawnSync('identify', ['-format', '%k', file], { encoding: 'utf8' }).stdout);
    const until = Date.now() + 30_000;
    assert.deepEqual(screenshotWindow(fx.xvfb.display, file), { width, height });
    while (colours() <= 200 && Date.now() < until) {
      await delay(500);
      screenshotWindow(fx.xvfb.display, file);
    }
    assert.ok(colours() > 200, `only ${colours()} colours in ${file}`);

    const r = l.rects, page = l.page;
    const msg = JSON.stringify(l);
    // the window frame is the whole page: no margin beside, above or below it
    assert.deepEqual([r['.win'].left, r['.win'].right, r['.win'].top, r['.win'].bottom],
      [0, width, 0, Math.max(height, page.height)], msg);
    assert.equal(page.width, width, 'no sideways scrolling');
    // the chart lies wholly inside its area, which ends where the footer begins, inside the frame
    assert.ok(r['#chart'].top >= r['.chartwrap'].top && r['#chart'].bottom <= r['.chartwrap'].bottom, msg);
    assert.ok(r['.chartwrap'].bottom <= r['.f'].top + 0.5, 'the chart area ends above the footer: ' + msg);
    assert.ok(r['.f'].bottom <= r['.win'].bottom + 0.5, 'the footer inside the frame: ' + msg);
    // at the two larger sizes everything fits; a page taller than the window scrolls to its end
    if (width > 960) assert.equal(page.height, height, 'no scrolling: ' + msg);
    else if (page.height > height) {
      const { y } = await command(app, { do: 'scroll', y: page.height });
      assert.equal(y, page.height - height);
      await delay(500);
      screenshotWindow(fx.xvfb.display, path.join(OUT, `host-restyled-${width}x${height}-scrolled.png`));
      await command(app, { do: 'scroll', y: 0 });
    }
    // main pane, RSI and MACD each with room, the time axis below them on the canvas
    const p = l.panes;
    assert.ok(p.main.h > 100 && p.rsi.h >= 70 && p.macd.h >= 70, msg);
    assert.ok(p.macd.y + p.macd.h + 22 <= r['#chart'].bottom - r['#chart'].top + 0.5, msg);
  });
}
