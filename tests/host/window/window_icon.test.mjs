import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { EXE, PROBE_EXE, windowFixture, waitForWindow, windowProperties, isDashboard } from './harness.mjs';

const fx = windowFixture();
const TITLE = '^Velmor Zirir$';

// One image of the packaging icon, read here on its own: a 32-bit bitmap, bottom row first, each
// pixel blue, green, red, alpha; returned as _NET_WM_ICON holds pixels, one ARGB number each.
function icoPixels(file, size) {
  const ico = readFileSync(file);
  for (let i = 0; i < ico.readUInt16LE(4); i++) {
    const entry = 6 + 16 * i;
    if ((ico[entry] || 256) !== size) continue;
    const at = ico.readUInt32LE(entry + 12);
    assert.equal(ico.readInt32LE(at + 8), 2 * size, 'colour and mask rows');
    assert.equal(ico.readUInt16LE(at + 14), 32, 'bits per pixel');
    const bits = at + ico.readUInt32LE(at);
    const out = [];
    for (let y = size - 1; y >= 0; y--) {
      for (let x = 0; x < size; x++) {
        const p = bits + (y * size + x) * 4;
        out.push(((ico[p + 3] << 24) | (ico[p + 2] << 16) | (ico[p + 1] << 8) | ico[p]) >>> 0);
      }
    }
    return out;
  }
  throw new Error(`no ${size} px image in ${file}`);
}

// A window's _NET_WM_ICON as numbers (width, height, pixels), or null when it has none.
function windowIcon(title = TITLE) {
  const p = windowProperties(fx.xvfb.display, title, '-f', '_NET_WM_ICON', '32c', '=$0+', '_NET_WM_ICON');
  const m = p.match(/^_NET_WM_ICON\(CARDINAL\)=(.*)$/m);
  if (m) return m[1].split(',').map(Number);
  assert.match(p, /_NET_WM_ICON: {2}not found/);
  return null;
}

test("the main window carries the executable's own 32 px image as its icon", async () => {
  // The shipped executable knows no test switches.
  const app = fx.start(EXE, { env: { VELMOR_PROBE_ICON: 'broken' } });
  await waitForWindow(fx.xvfb.display, TITLE);
  const icon = windowIcon();
  assert.ok(icon, 'the window has an icon');
  // Xvfb runs no window manager, so no icon size is advertised and 32 x 32 is asked for.
  assert.deepEqual(icon.slice(0, 2), [32, 32]);
  const expected = icoPixels('icons/icon.ico', 32);
  assert.ok(expected.some((p) => p >>> 24 === 0) && expected.some((p) => p >>> 24 === 255),
    'the image has transparent corners and an opaque middle');
  assert.equal(icon.length, 2 + 32 * 32);
  assert.deepEqual(icon.slice(2), expected);
  await app.reap(0);
});

test('a build whose icon images cannot be read opens its window without an icon', async () => {
  const app = fx.start(PROBE_EXE, { env: { VELMOR_PROBE_ICON: 'broken' } });
  await app.waitFor((e) => e.event === 'ready' && isDashboard(e.href), 'the dashboard');
  assert.deepEqual(await waitForWindow(fx.xvfb.display, TITLE), ['Velmor Zirir']);
  assert.equal(windowIcon(), null);
  await fx.closeApp(app);
});

test('a window that brings its own icon keeps it', async () => {
  const app = fx.start(PROBE_EXE, { env: { VELMOR_PROBE_OWN_ICON: '1' } });
  await waitForWindow(fx.xvfb.display, TITLE);
  assert.deepEqual(windowIcon('^probe with its own icon$'),
    [2, 2, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x80FFFFFF]);
  assert.deepEqual(windowIcon().slice(0, 2), [32, 32], 'the main window still has the default');
  await app.reap(0);
});
