// The root page that forwards to the dashboard, and the dashboard's web manifest.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { startServer, DIST } from './lib/server.mjs';
import { launch } from './lib/browser.mjs';

let srv, br;
before(async () => { srv = await startServer(); br = await launch(); });
after(async () => { await br?.close(); await srv?.close(); });

const DASH = () => srv.url('/velmor-zirir/index.html');

async function fromSeed() {
  const page = await br.newPage();
  await page.route(srv.url('/seed'), r => r.fulfill({ contentType: 'text/html', body: '<!DOCTYPE html><title>seed</title>' }));
  await page.goto(srv.url('/seed'));
  return page;
}

test('root page forwards to the dashboard, dropping query and fragment, without a history entry', async t => {
  for (const path of ['/', '/index.html', '/index.html?demo', '/?demo=1#x', '/index.html#apps', '/index.html?a=1&b=2#top']) {
    await t.test(path, async () => {
      const page = await fromSeed();
      const seedLen = await page.evaluate(() => history.length);
      await page.goto(srv.url(path));
      await page.waitForURL(DASH());
      assert.equal(page.url(), DASH());
      assert.equal(await page.evaluate(() => location.search + location.hash), '');
      assert.equal(await page.evaluate(() => history.length), seedLen + 1, 'the root page leaves no entry');
      await page.goBack();
      assert.equal(page.url(), srv.url('/seed'), 'going back skips the root page');
      await page.close();
    });
  }
});

test('an unknown path lands on the dashboard once, wherever it lies', async t => {
  for (const path of ['/nothing', '/a/b/c.js', '/velmor-zirir/missing.png', '/assets/x/y/']) {
    await t.test(path, async () => {
      const page = await fromSeed();
      const before = srv.requests.length;
      await page.goto(srv.url(path));
      await page.waitForURL(DASH());
      await page.waitForLoadState('load');
      const docs = srv.requests.slice(before).filter(u => !/\.(png|js|webmanifest)$/.test(u.split('?')[0]) || u === path);
      assert.deepEqual(docs, [path, '/velmor-zirir/index.html']);
      assert.equal(await page.evaluate(() => typeof st), 'object');
      await page.close();
    });
  }
});

test('root page markup: doctype, charset, title, dark style, one forwarding script', async () => {
  const html = await readFile(DIST + 'index.html', 'utf8');
  const order = ['<!DOCTYPE html>', '<meta charset="utf-8">', '<title>Velmor Zirir</title>', '<style>', '<script>'];
  const at = order.map(s => html.indexOf(s));
  assert.ok(at.every(i => i >= 0), `all parts present: ${at}`);
  assert.deepEqual([...at].sort((a, b) => a - b), at, 'in order');
  assert.equal((html.match(/<script/g) || []).length, 1);
  const page = await br.newPage();
  await page.route(srv.url('/index.html'), r => r.fulfill({ contentType: 'text/html', body: html.replace(/<script>.*<\/script>/s, '') }));
  await page.goto(srv.url('/index.html'));
  const look = await page.evaluate(() => [document.title, document.characterSet, document.compatMode,
    getComputedStyle(document.documentElement).backgroundColor, getComputedStyle(document.body).backgroundColor,
    getComputedStyle(document.body).margin, getComputedStyle(document.documentElement).margin]);
  assert.deepEqual(look, ['Velmor Zirir', 'UTF-8', 'CSS1Compat', 'rgb(24, 24, 24)', 'rgb(24, 24, 24)', '0px', '0px']);
  await page.close();
});

test('manifest: members in order, icons that exist at their sizes', async () => {
  const page = await br.newPage();
  await page.goto(DASH());
  const m = await page.evaluate(async () => {
    const href = document.querySelector('link[rel=manifest]').href;
    const text = await (await fetch(href)).text();
    const json = JSON.parse(text);
    const icons = [];
    for (const i of json.icons) {
      const res = await fetch(new URL(i.src, href));
      const bmp = await createImageBitmap(await res.blob());
      icons.push([new URL(i.src, href).pathname, res.headers.get('content-type'), bmp.width + 'x' + bmp.height]);
    }
    return { keys: Object.keys(json), json, icons };
  });
  assert.deepEqual(m.keys, ['name', 'short_name', 'start_url', 'display', 'background_color', 'theme_color', 'icons']);
  assert.deepEqual(m.json, {
    name: 'Velmor Zirir', short_name: 'Velmor Zirir', start_url: './', display: 'standalone',
    background_color: '#1C1C1E', theme_color: '#1C1C1E',
    icons: [
      { src: '../assets/appicons/velmor-trade-180.png', sizes: '180x180', type: 'image/png' },
      { src: '../assets/appicons/velmor-trade-512.png', sizes: '512x512', type: 'image/png' }
    ]
  });
  assert.deepEqual(m.icons, [
    ['/assets/appicons/velmor-trade-180.png', 'image/png', '180x180'],
    ['/assets/appicons/velmor-trade-512.png', 'image/png', '512x512']
  ]);
  await page.close();
});
