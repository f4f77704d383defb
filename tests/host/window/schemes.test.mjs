// Addresses the web view cannot show never leave the dashboard: mail and phone links go to the
// desktop's handler for their scheme (a recorder here), once each; every other scheme is dropped.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { recordedDashboardFixture, isDashboard, command, clickAt, delay } from './harness.mjs';

const fx = recordedDashboardFixture();
const opened = () => fx.opened();

const documents = () => fx.app.events.filter((e) => e.event === 'start').length;

// Waits until the recorder holds `n` addresses, then a moment more: a second opening would show.
async function openedNow(n) {
  const end = Date.now() + 30_000;
  while (opened().length < n && Date.now() < end) await delay(100);
  await delay(1500);
  return opened();
}

// The dashboard is still the page, with no new document, and its script still answers.
async function stays(before, what) {
  const s = await command(fx.app, { do: 'state' });
  assert.ok(isDashboard(s.href), `${what}: the window shows ${s.href}`);
  assert.equal(documents(), before, `${what}: no document was loaded`);
  assert.equal(s.live.length > 0, true, `${what}: the dashboard's script runs`);
}

test('a script sending the window to a mail, phone or unknown address: the page stays, mail and phone go to the desktop', async () => {
  const cases = [
    // [address, what the desktop's handler is given (null: nothing)]
    ['mailto:someone@example.com', 'mailto:someone@example.com'],
    ['mailto:Someone@Example.com?subject=Kurs%20BTC&body=Hallo%20Welt', 'mailto:Someone@Example.com?subject=Kurs%20BTC&body=Hallo%20Welt'],
    ['MAILTO:upper@example.com', 'mailto:upper@example.com'],
    ['tel:+49-30-1234567', 'tel:+49-30-1234567'],
    ['ftp://example.com/file.txt', null],
    ['sms:+4930123', null],
    ['webcal://example.com/cal.ics', null],
    ['asset://localhost/index.html', null],
    ['velmor-unknown:anything', null],
    ['foo:/.//x', null],
  ];
  for (const [url, handed] of cases) {
    const before = opened().length;
    const docs = documents();
    await command(fx.app, { do: 'visit', url });
    const now = await openedNow(before + (handed ? 1 : 0));
    assert.deepEqual(now.slice(before), handed ? [handed] : [], url);
    await stays(docs, url);
  }
});

test('a click on a mail link through the X server opens the mail program once and leaves the page', async () => {
  const href = 'mailto:alerts@example.com?subject=Alarm';
  const before = opened().length;
  const docs = documents();
  const { rect } = await command(fx.app, { do: 'anchor', href });
  clickAt(fx.xvfb.display, rect);
  assert.deepEqual((await openedNow(before + 1)).slice(before), [href]);
  await stays(docs, 'the clicked mail link');
});

test('web addresses are unchanged: an outside one goes to the browser, the bundle\'s own pages load', async () => {
  const before = opened().length;
  await command(fx.app, { do: 'visit', url: 'https://example.com/page?x=1' });
  assert.deepEqual((await openedNow(before + 1)).slice(before), ['https://example.com/page?x=1']);
  assert.ok(isDashboard((await command(fx.app, { do: 'state' })).href));
  const docs = documents();
  await command(fx.app, { do: 'visit', url: 'app://localhost/velmor-zirir/index.html?demo' });
  await fx.app.waitFor((e) => e.event === 'ready' && e.href.endsWith('/velmor-zirir/index.html?demo'), 'the demo dashboard');
  assert.ok(documents() > docs, 'the bundle page loaded');
  assert.equal(opened().length, before + 1, 'nothing more went to the desktop');
  await fx.closeApp(fx.app);
});
