// Pages with the desktop add-on as the host injects it (the build's substituted script, run at
// document start), and a stand-in for the shell's bridge that records every call it is given.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { startServer } from './server.mjs';
import { launch } from './browser.mjs';

// ctest names the build's files; run alone (npm test), they are taken from the build in build/.
const generated = (name) => fileURLToPath(new URL(`../../../build/generated/${name}`, import.meta.url));
function hubBaseUrl() {
  const header = readFileSync(generated('hub_base_url.hpp'), 'utf8');
  const m = /HUB_BASE_URL = "([^"]*)";/.exec(header);
  if (!m) throw new Error('no HUB_BASE_URL in build/generated/hub_base_url.hpp');
  return m[1];
}

export const ADDON = readFileSync(process.env.VELMOR_ADDON_JS || generated('desktop_addon.js'), 'utf8');
// The hub's address as the build defines it; the add-on's WK is the same without its final "/".
export const WK = (process.env.VELMOR_HUB_BASE_URL || hubBaseUrl()).replace(/\/$/, '');
export const EDITION = 'Linux';
export const SITE = 'https://quorvane.com/';

// The shell's bridge, stood in: calls are recorded in __calls; __answer(cmd, args) decides the
// answer (a value, or a promise that rejects); without it wk_fetch answers an empty 200. Installed after the add-on, which must look it up
// only when it calls.
function bridge() {
  window.__calls = [];
  window.__answer = null;
  window.__SHELL_INTERNALS__ = {
    invoke(cmd, args) {
      __calls.push({ cmd, args: JSON.parse(JSON.stringify(args)) });
      const plain = cmd === 'wk_fetch' ? { status: 200, headers: {}, body: '' } : null;
      return Promise.resolve().then(() => (__answer ? __answer(cmd, args) : plain));
    },
  };
}

/**
 * Server (dist/ plus fixture pages given as markup) and a browser, the pages served at
 * http://vz.localhost as the host serves its own: a local host name. open(html | path, options)
 * resolves to a new tab showing it; options: bridge (default true), before (init scripts that run
 * before the add-on). With clock, the pages' clock stands still from the start (it belongs to the
 * whole browser) and tests move it on with page.clock.runFor.
 */
export async function addonEnv({ map = [], args = [], clock = false } = {}) {
  const srv = await startServer();
  const port = new URL(srv.origin).port;
  // elsewhere.localhost: the same server under a name of another origin. A mapped name counts as
  // public to Chromium, so its requests to loopback would need a permission prompt.
  const br = await launch({ map: [`MAP vz.localhost 127.0.0.1:${port}`, `MAP elsewhere.localhost 127.0.0.1:${port}`, ...map],
    args: ['--autoplay-policy=no-user-gesture-required', '--disable-features=LocalNetworkAccessChecks', ...args] });
  const origin = 'http://vz.localhost';
  if (clock) {
    await br.context.clock.install({ time: 1.7e12 });
    await br.context.clock.pauseAt(1.7e12 + 1000);
  }
  let n = 0;
  return {
    srv, br, origin,
    async open(html, { bridge: withBridge = true, before = [] } = {}) {
      const page = await br.newPage();
      for (const s of before) await page.addInitScript(s);
      await page.addInitScript({ content: ADDON });
      if (withBridge) await page.addInitScript(bridge);
      let url = html;
      if (html.trimStart().startsWith('<')) {
        url = `${origin}/fixture/${++n}.html`;
        await page.route(url, (r) => r.fulfill({ contentType: 'text/html; charset=utf-8', body: html }));
      } else {
        url = origin + html;
      }
      await page.goto(url);
      return page;
    },
    async close() { await br.close(); await srv.close(); },
  };
}

/** The calls the stand-in bridge has been given so far (and forgets them). */
export const takeCalls = (page) => page.evaluate(() => __calls.splice(0));
