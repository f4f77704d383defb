// The desktop add-on in the real host: the dashboard restyled for this edition, and the maker's
// logo, popups and outside links opened by the default handler (a recorder here), once each.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  PROBE_EXE, windowFixture, isDashboard, command, clickAt, pointAt, delay, installRecordingHandler,
} from './harness.mjs';

let app, opened;
const fx = windowFixture({
  async setUp(f) {
    opened = installRecordingHandler(f.profile);
    app = f.start(PROBE_EXE, { env: { VELMOR_PROBE_DRIVE: '1' } });
    await app.waitFor((e) => e.event === 'ready' && isDashboard(e.href), 'the dashboard');
    await delay(3000);  // past the add-on's last timed runs (600, 800 and 2500 ms)
  },
});

// Waits for the recorder to hold n addresses, then a moment more: a second opening would show.
async function openedNow(n) {
  const end = Date.now() + 30_000;
  while (opened().length < n && Date.now() < end) await delay(100);
  await delay(1500);
  return opened();
}

test('the dashboard shows no back link or window dots and names the Linux edition', async () => {
  const look = await command(app, { do: 'look' });
  assert.deepEqual([look.shown, look.chip, look.ver], [
    { back: false, dots: false },
    'Linux · 1.0.0',
    'Version 1.0.0 · Linux · Live-Kurse von Binance · keine Anlageberatung',
  ]);
});

test('the page\'s own logo keeps its own turn, and the add-on builds no second one', async () => {
  const look = await command(app, { do: 'look' });
  assert.deepEqual([look.logos, look.logo], [1, 'qv-logo qvl']);
  pointAt(fx.xvfb.display, look.rects.logo);
  await delay(300);
  const turning = await command(app, { do: 'look' });
  assert.deepEqual([turning.logos, turning.logo], [1, 'qv-logo qvl spin']);
  pointAt(fx.xvfb.display, { x: 700, y: 600 });
});

test('one click on the logo opens the maker\'s site once, and the page stays', async () => {
  const { rects } = await command(app, { do: 'look' });
  const before = opened().length;
  clickAt(fx.xvfb.display, rects.logo);
  assert.deepEqual((await openedNow(before + 1)).slice(before), ['https://quorvane.com/']);
  const state = await command(app, { do: 'look' });
  assert.ok(isDashboard(state.href), state.href);
});

test('window.open of an outside address returns null and the address goes to the default handler', async () => {
  const before = opened().length;
  const r = await command(app, { do: 'popup', url: 'https://example.com/popup?x=1#y' });
  assert.equal(r.result, null);
  assert.deepEqual((await openedNow(before + 1)).slice(before), ['https://example.com/popup?x=1#y']);
});

test('a click on an outside link opens it once and the page stays', async () => {
  const { rect } = await command(app, { do: 'anchor', href: 'https://example.com/link?a=1' });
  const before = opened().length;
  clickAt(fx.xvfb.display, rect);
  assert.deepEqual((await openedNow(before + 1)).slice(before), ['https://example.com/link?a=1']);
  const state = await command(app, { do: 'look' });
  assert.ok(isDashboard(state.href), state.href);
  assert.deepEqual(state.errors, [], 'nothing in the page\'s console');
});
