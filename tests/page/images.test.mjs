// The bundle's images and the host icon: sizes, colours, and that the page's references resolve.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import { openServed } from './lib/served-page.mjs';

let served, page;
before(async () => { served = await openServed(); page = served.page; });
after(async () => { await served?.close(); });

// [path, width, height, colour of the opaque pixels: 'white', 'dark' or null]
const ASSETS = [
  ['/assets/logo-word-white.png', 400, 81, 'white'],
  ['/assets/logo-mark-white.png', 291, 64, 'white'],
  ['/assets/logo-word-dark.png', 400, 81, 'dark'],
  ['/assets/logo-mark-dark.png', 291, 64, 'dark'],
  ['/assets/appicons/velmor-trade-180.png', 180, 180, null],
  ['/assets/appicons/velmor-trade-512.png', 512, 512, null]
];

test('bundle images have their sizes and colours', async () => {
  const got = await page.evaluate(async assets => {
    const out = [];
    for (const [path] of assets) {
      const res = await fetch(path);
      const bmp = await createImageBitmap(await res.blob());
      const c = new OffscreenCanvas(bmp.width, bmp.height).getContext('2d');
      c.drawImage(bmp, 0, 0);
      const d = c.getImageData(0, 0, bmp.width, bmp.height).data;
      let n = 0, sum = 0, clear = 0;
      for (let i = 0; i < d.length; i += 4) {
        if (d[i + 3] > 200) { n++; sum += (d[i] + d[i + 1] + d[i + 2]) / 3; }
        if (d[i + 3] === 0) clear++;
      }
      out.push([path, res.headers.get('content-type'), bmp.width, bmp.height, n ? Math.round(sum / n) : -1, n / (d.length / 4), clear]);
    }
    return out;
  }, ASSETS);
  for (const [i, [path, w, h, tone]] of ASSETS.entries()) {
    const [p, type, gw, gh, mean, cover, clear] = got[i];
    assert.deepEqual([p, type, gw, gh], [path, 'image/png', w, h]);
    if (tone === 'white') assert.ok(mean > 240, `${path} is white (${mean})`);
    if (tone === 'dark') assert.ok(mean < 40, `${path} is dark (${mean})`);
    if (tone) assert.ok(cover > 0.1 && clear > 0, `${path} is a drawing on a clear ground`);
    else assert.equal(cover, 1, `${path} is opaque`);
  }
});

test('every image the page shows loads', async () => {
  const imgs = await page.evaluate(async () => {
    await Promise.all([...document.images].map(i => i.decode().catch(() => {})));
    return [...document.images].map(i => [new URL(i.src).pathname, i.naturalWidth, i.naturalHeight]);
  });
  assert.deepEqual(imgs, [
    ['/assets/logo-word-white.png', 400, 81],
    ['/assets/logo-mark-white.png', 291, 64],
    ['/assets/logo-word-white.png', 400, 81]
  ]);
  const icon = await page.evaluate(async () => {
    const href = document.querySelector('link[rel=icon]').href;
    const bmp = await createImageBitmap(await (await fetch(href)).blob());
    return [new URL(href).pathname, bmp.width];
  });
  assert.deepEqual(icon, ['/assets/appicons/velmor-trade-180.png', 180]);
});

const ICONS = fileURLToPath(new URL('../../icons/', import.meta.url));

test('host icon: a PNG and an ICO of six 32-bit images from 16 to 256 px', async () => {
  const png = await readFile(ICONS + 'icon.png');
  assert.equal(png.subarray(1, 4).toString('latin1'), 'PNG');
  assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [512, 512]);
  assert.equal(png[25], 6, 'RGBA');

  const ico = await readFile(ICONS + 'icon.ico');
  assert.deepEqual([ico.readUInt16LE(0), ico.readUInt16LE(2)], [0, 1], 'icon resource');
  const count = ico.readUInt16LE(4);
  const entries = [];
  for (let i = 0; i < count; i++) {
    const o = 6 + 16 * i;
    const size = ico.readUInt32LE(o + 8), off = ico.readUInt32LE(o + 12);
    assert.ok(off + size <= ico.length, 'image inside the file');
    entries.push([ico[o] || 256, ico[o + 1] || 256, ico.readUInt16LE(o + 6)]);
  }
  assert.deepEqual(entries, [[16, 16, 32], [24, 24, 32], [32, 32, 32], [48, 48, 32], [64, 64, 32], [256, 256, 32]]);
});
