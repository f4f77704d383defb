// Page zoom in the real host through the X server: Ctrl with plus, minus and 0 (main and keypad
// keys) and Ctrl with the wheel move the web view through the zoom indicator's steps, and the
// indicator shows each step; what the page takes for itself (the chart's wheel) is left to it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { PROBE_EXE, windowFixture, isDashboard, command, pointAt, delay } from './harness.mjs';

let app;
const fx = windowFixture({
  async setUp(f) {
    app = f.start(PROBE_EXE, { env: { VELMOR_PROBE_DRIVE: '1' } });
    await app.waitFor((e) => e.event === 'ready' && isDashboard(e.href), 'the dashboard');
  },
});

const xdotool = (...args) => {
  const r = spawnSync('xdotool', args, { env: { ...process.env, DISPLAY: fx.xvfb.display }, encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
};
const zoom = (rects = []) => command(app, { do: 'zoom', rects });

// Polls until the page's zoom (its outer to inner width) is `percent`, then a moment more for a
// late second step to show; the indicator and the page's zoom as they then are.
async function settled(percent) {
  const end = Date.now() + 10_000;
  let z = await zoom();
  while (Math.round(z.ratio * 100) !== percent && Date.now() < end) {
    await delay(100);
    z = await zoom();
  }
  await delay(400);
  return zoom();
}

const WORD = (p) => (p === 100 ? 'Standard' : p < 100 ? 'kleiner' : 'größer');

test('the indicator is there and hidden before any zoom', async () => {
  const z = await zoom();
  assert.deepEqual([z.hud, Math.round(z.ratio * 100)], [{ text: '', word: '', on: false }, 100]);
});

test('each zoom key moves one step, 0 restores 100 %, and the indicator shows the step', async () => {
  const { rects } = await zoom(['.head']);
  pointAt(fx.xvfb.display, rects['.head']);
  // [keys as xdotool names them, the step after them]
  const cases = [
    ['ctrl+plus', 110],
    ['ctrl+KP_Add', 115],
    ['ctrl+equal', 125],
    ['ctrl+minus', 115],
    ['ctrl+KP_Subtract', 110],
    ['ctrl+0', 100],
    ['ctrl+minus', 90],
    ['ctrl+KP_Subtract', 85],
    ['ctrl+KP_0', 100],
    ['ctrl+KP_Subtract', 90],
    ['ctrl+KP_Add', 100],
  ];
  for (const [keys, step] of cases) {
    xdotool('key', keys);
    const z = await settled(step);
    assert.equal(Math.round(z.ratio * 100), step, `${keys}: the page's zoom`);
    assert.deepEqual(z.hud, { text: `${step} %`, word: WORD(step), on: true }, keys);
  }
});

test('the same keys without Ctrl, or with Alt as well, leave the zoom alone', async () => {
  for (const keys of ['plus', 'minus', 'KP_Add', 'ctrl+alt+plus', 'ctrl+alt+minus', 'alt+0']) {
    xdotool('key', keys);
    await delay(600);
    assert.equal(Math.round((await zoom()).ratio * 100), 100, keys);
  }
});

test('zoom keys that the page takes for itself leave the zoom alone', async () => {
  await command(app, { do: 'ctrlKeys', take: true });
  for (const keys of ['ctrl+plus', 'ctrl+KP_Add', 'ctrl+minus', 'ctrl+KP_Subtract']) {
    xdotool('key', keys);
    await delay(600);
    assert.equal(Math.round((await zoom()).ratio * 100), 100, keys);
  }
  await command(app, { do: 'ctrlKeys', take: false });
  xdotool('key', 'ctrl+plus');
  assert.equal(Math.round((await settled(110)).ratio * 100), 110, 'left to the view again');
  xdotool('key', 'ctrl+0');
  assert.equal(Math.round((await settled(100)).ratio * 100), 100);
});

test('Ctrl with the wheel zooms the page where the page leaves the wheel alone, and the chart where it takes it', async () => {
  const { rects } = await zoom(['.head', '#chart', '#wl']);
  // [where, xdotool button (4 up, 5 down), with Ctrl, page step after it, whether the chart zooms]
  const cases = [
    ['.head', 4, true, 110, false],
    ['.head', 4, true, 115, false],
    ['#wl', 5, true, 110, false],
    ['.head', 5, true, 100, false],
    ['.head', 5, true, 90, false],
    ['.head', 4, true, 100, false],
    ['#chart', 5, true, 100, true],
    ['#chart', 4, true, 100, true],
    ['.head', 4, false, 100, false],
  ];
  for (const [where, button, ctrl, step, chart] of cases) {
    const what = `${ctrl ? 'ctrl+' : ''}wheel ${button === 4 ? 'up' : 'down'} over ${where}`;
    pointAt(fx.xvfb.display, rects[where]);
    await delay(200);
    const before = await zoom();
    if (ctrl) xdotool('keydown', 'ctrl', 'click', String(button), 'keyup', 'ctrl');
    else xdotool('click', String(button));
    const z = await settled(step);
    assert.equal(Math.round(z.ratio * 100), step, `${what}: the page's zoom`);
    if (!chart && Math.round(before.ratio * 100) !== step) assert.deepEqual(z.hud, { text: `${step} %`, word: WORD(step), on: true }, what);
    if (chart) {
      assert.notEqual(z.bars, before.bars, `${what}: the chart zoomed`);
      assert.equal(z.bars > before.bars, button === 5, `${what}: the chart zoomed the right way`);
    }
  }
});

test('at either end of the steps a further step changes nothing', async () => {
  const { rects } = await zoom(['.head']);
  pointAt(fx.xvfb.display, rects['.head']);
  for (let i = 0; i < 12; i++) xdotool('key', 'ctrl+plus');
  assert.equal(Math.round((await settled(500)).ratio * 100), 500);
  xdotool('key', 'ctrl+plus');
  await delay(600);
  assert.equal(Math.round((await zoom()).ratio * 100), 500, 'above 500 %');
  xdotool('key', 'ctrl+0');
  assert.equal(Math.round((await settled(100)).ratio * 100), 100);
  for (let i = 0; i < 10; i++) xdotool('key', 'ctrl+minus');
  const low = await settled(25);
  assert.deepEqual([Math.round(low.ratio * 100), low.hud.text], [25, '25 %']);
  xdotool('key', 'ctrl+minus');
  await delay(600);
  assert.equal(Math.round((await zoom()).ratio * 100), 25, 'below 25 %');
  xdotool('key', 'ctrl+0');
  assert.equal(Math.round((await settled(100)).ratio * 100), 100);
  await fx.closeApp(app);
});
