import { test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import { PROBE_EXE, windowFixture, launch, isDashboard, delay, installRecordingHandler } from './harness.mjs';

let app, opened, revealed;


windowFixture({
  async setUp({ xvfb, profile }) {
    opened = installRecordingHandler(profile);
    revealed = path.join(profile.root, 'shown', 'file.txt');
    mkdirSync(path.dirname(revealed));
    writeFileSync(revealed, 'x');
    app = launch(PROBE_EXE, {
      display: xvfb.display, profile, env: { VELMOR_PROBE_LINKS: '1', VELMOR_PROBE_REVEAL: revealed },
    });
    await app.waitFor((e) => e.event === 'links', 'the link clicks');
  },
  // The window is asked to close, whatever its exit: these tests are about the links.
  async tearDown() {
    if (app) {
      app.send('close');
      await app.exit().catch(() => {});
      await app.reap();
    }
  },
});

test('outside web links are taken whatever the button or keys, mail links on _blank, ftp never', () => {
  const links = app.events.find((e) => e.event === 'links');
  assert.ok(isDashboard(links.href), 'the page stayed where it was');
  const prevented = Object.fromEntries(links.results.map((r) => [r.href, r.prevented]));
  assert.deepEqual(prevented, {
    'https://example.com/blank?x=1#y': true,
    'https://example.com/ctrl': true,
    'http://example.com/shift': true,
    'mailto:someone@example.com': true,
    'ftp://example.com/file': false,
    // the desktop add-on takes these before the page's handlers and the opener's own script
    'https://example.com/meta': true,
    'https://example.com/alt': true,
    'https://example.com/cancelled': true,
    'https://example.com/middle': true,
  });
});

test('revealing a file opens its folder when no file manager service answers', () => {
  const links = app.events.find((e) => e.event === 'links');
  assert.deepEqual(links.revealed, { resolved: true, value: null });
});

test('outside addresses and the revealed folder go to the default handler, exactly as written, and nothing else', async () => {
  const expected = [
    path.dirname(revealed),  // the launcher hands local files over as paths
    'https://example.com/blank?x=1#y', 'https://example.com/ctrl', 'http://example.com/shift',
    'mailto:someone@example.com', 'https://example.com/plain?q=1#f',
    'https://example.com/meta', 'https://example.com/alt', 'https://example.com/cancelled', 'https://example.com/middle',
  ];
  const end = Date.now() + 60_000;
  while (opened().length < expected.length && Date.now() < end) await delay(100);
  await delay(500);  // anything extra would show up by now
  assert.deepEqual(opened().sort(), expected.sort());
});
