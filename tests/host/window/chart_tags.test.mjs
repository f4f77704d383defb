// The chart's price tags in the real window: the page names the desktop systems' fonts, which this
// platform lacks, and gets a sans with their metrics; prices as wide as "100.008,45" end inside the
// tag, never past the canvas. Screenshots go to test-output/ for a look.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { windowFixture, startDemoDashboard, command, pointAt, delay, resizeDashboard, screenshotWindow } from './harness.mjs';

const OUT = path.resolve('test-output');
let app;

const fx = windowFixture({
  screen: '1920x1080x24',
  async setUp(f) {
    app = await startDemoDashboard(f);
  },
});

// The pixels of a region of a PNG as [r, g, b] rows.
function pixels(file, { x, y, w, h }) {
  const txt = spawnSync('convert', [file, '-crop', `${w}x${h}+${x}+${y}`, '+repage', 'txt:-'],
    { encoding: 'utf8', maxBuffer: 64 * 1024 * 1024 }).stdout;
  const rows = Array.from({ length: h }, () => []);
  for (const line of txt.split('\n')) {
    const m = /^(\d+),(\d+): \((\d+),(\d+),(\d+)/.exec(line);
    if (m) rows[+m[2]][+m[1]] = [+m[3], +m[4], +m[5]];
  }
  return rows;
}
const white = ([r, g, b]) => r > 200 && g > 200 && b > 200;

for (const [width, height] of [[1366, 768], [1920, 1080]]) {
  for (const close of [62008.45, 100008.45]) {
    test(`${width}×${height}, a price of ${close.toLocaleString('de-DE')} €: every tag's text ends inside the canvas`, async () => {
      const l = await resizeDashboard(app, fx.xvfb.display, width, height);
      assert.deepEqual(l.view, { width, height }, 'the window took its size');
      await delay(500);

      const g = await command(app, { do: 'chartTags', close });
      assert.equal(g.scrolled, 0);
      const msg = JSON.stringify(g);
      // in the page's own tag font: the text ends inside the tag (64 px from cw + 3), so inside the canvas
      for (const t of g.tags) assert.ok(t.right <= g.cw + 67, `${t.text} ends at ${t.right}, the tag at ${g.cw + 67}: ${msg}`);
      assert.match(g.tags[0].text, close > 1e5 ? /^\d{3}\.\d{3},\d{2}$/ : /^\d{2}\.\d{3},\d{2}$/);

      // the crosshair's price tag too, a little above the last price
      const c = g.chart;
      pointAt(fx.xvfb.display, { x: Math.round(c.left + g.cw / 2), y: Math.round(c.top + g.tags[0].y - 40) });
      await delay(600);
      mkdirSync(OUT, { recursive: true });
      const file = path.join(OUT, `host-chart-tags-${width}x${height}-${Math.round(close)}.png`);
      assert.deepEqual(screenshotWindow(fx.xvfb.display, file), { width, height });

      // Tag text is white, and nothing else on the price axis is. The tags end 3 px before the
      // canvas's right edge: a white pixel there is a text cut by the edge.
      const right = Math.round(c.left + g.W);
      const edge = pixels(file, { x: right - 3, y: Math.round(c.top), w: 3, h: Math.round(g.H) });
      const cut = edge.flatMap((row, y) => row.filter(white).map(() => y)).slice(0, 5);
      assert.deepEqual(cut, [], `white pixels in the last 3 columns of the canvas at rows ${cut} (${file})`);
      // and the tags are drawn: white text inside the last price's tag and the crosshair's
      for (const y of [g.tags[0].y, g.tags[0].y - 40]) {
        const tagRows = pixels(file, { x: Math.round(c.left + g.cw + 8), y: Math.round(c.top + y - 5), w: 56, h: 10 });
        assert.ok(tagRows.some((row) => row.some(white)), `a tag's text at y ${Math.round(y)} (${file})`);
      }
      pointAt(fx.xvfb.display, { x: 500, y: 20 });
    });
  }
}
