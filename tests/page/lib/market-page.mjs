// Shared set-up for the market-data tests: the fake exchange, the page server and a browser whose
// resolver sends the exchange's host names to the fake and everything else nowhere.
import { startFakeExchange } from './fake-exchange.mjs';
import { startServer } from './server.mjs';
import { launch } from './browser.mjs';

export async function marketEnv() {
  const fx = await startFakeExchange();
  const srv = await startServer();
  const br = await launch({ map: fx.map, args: fx.browserArgs });
  return {
    fx, srv, br,
    async close() { await br.close(); await srv.close(); await fx.close(); },
  };
}

/**
 * Like marketEnv, but the exchange never answers: REST requests are held unanswered and sockets stay
 * silent. A page started here waits at its first request, with nothing loaded, no fault shown and
 * nothing logged, for tests that put in the data they need themselves.
 */
export async function quietEnv() {
  const env = await marketEnv();
  for (const h of env.fx.rest) h.hold = true;
  for (const h of env.fx.ws) h.fault = 'silent';
  return env;
}

/**
 * Loads the dashboard in page (a new tab if none is given) and returns once its start-up waits for
 * the exchange's first answer.
 */
export async function openQuiet(env, page, query = '') {
  page ??= await env.br.newPage();
  const before = env.fx.held.length;
  await page.goto(env.srv.url('/velmor-zirir/index.html' + query));
  await until(() => env.fx.held.length > before, 'the first request to the exchange');
  return page;
}

/**
 * A fresh dashboard tab with the page clock under the test's control: it stands still, so the page's
 * timers run only when the test moves it on with page.clock.runFor. Options: demo (adds ?demo),
 * setup (called with the fake exchange before the page loads), start (default true: the first candle
 * load has ended and the stream is open, as at the end of start-up). A page that starts itself is
 * always let finish its start before the test goes on, so that its requests do not mix with the test's.
 */
export async function openDashboard(env, { demo = false, start = true, setup } = {}) {
  env.fx.reset();
  setup?.(env.fx);
  const page = await env.br.newPage();
  await page.clock.install();
  await page.clock.pauseAt(Date.now() + 1000);
  await page.goto(env.srv.url('/velmor-zirir/index.html' + (demo ? '?demo' : '')));
  if (await startsItself(page)) await page.waitForFunction(() => DEMO || ws !== null);
  else if (start) await startData(page);
  if (start) await page.waitForFunction(() => DEMO ? $('live').textContent === 'Demo' : ws && ws.readyState === 1);
  return page;
}

/**
 * A fresh dashboard tab on an installed page clock whose local storage holds exactly `store` (as vt-
 * keys) when the page script runs. Options: keep (the preset is written at the first load only, so a
 * reload keeps what the page itself stored; otherwise at every load), init (more init scripts after
 * the preset, each a function or [function, arg]), klines ({ 'BTCUSDT 1h': candles } put into the
 * fake exchange), query (appended to the page's URL), reset (default true: resets the fake exchange
 * first), stream (default true: returns once the stream is open and subscribed), media (emulated media
 * features such as { reducedMotion: 'reduce' }, in force before the page script runs), time (the page
 * clock's start, for a machine whose clock is off; by default this machine's time).
 */
export async function openWithStorage(env, store = {},
  { keep = false, init = [], klines = {}, query = '', reset = true, stream = true, media, time } = {}) {
  if (reset) env.fx.reset();
  for (const k in klines) env.fx.setKlines(...k.split(' '), klines[k]);
  const page = await env.br.newPage();
  if (media) await page.emulateMedia(media);
  await page.clock.install(time === undefined ? undefined : { time });
  await page.addInitScript(presetStorage, { store, keep });
  for (const s of init) await page.addInitScript(...(Array.isArray(s) ? s : [s]));
  await page.goto(env.srv.url('/velmor-zirir/index.html' + query));
  if (stream) {
    await page.waitForFunction(() => ws && ws.readyState === 1 && subs.length > 0);
    // The page counts a subscription as sent before it reaches the exchange; wait for it there too,
    // so a test that marks the exchange's log next sees only what the page sends afterwards.
    await until(() => env.fx.received().some(m => m && m.method === 'SUBSCRIBE'), 'the first subscription at the exchange');
  }
  return page;
}

// Runs in the page before its script. The sessionStorage mark lives as long as the tab, so with keep
// a reload finds it and leaves storage as the page left it.
function presetStorage({ store, keep }) {
  if (keep && sessionStorage.getItem('preset')) return;
  localStorage.clear();
  for (const k in store) localStorage.setItem('vt-' + k, JSON.stringify(store[k]));
  if (keep) sessionStorage.setItem('preset', '1');
}

/** A quietEnv with the dashboard already loaded in a tab, as env.page. */
export async function quietDashboard() {
  const env = await quietEnv();
  try { env.page = await openQuiet(env); } catch (e) { await env.close(); throw e; }
  return env;
}

const startsItself = page => page.evaluate(() => typeof boot === 'function');

// With the start-up routine present the page starts itself; until then the test plays its part
// for the market data: the first candle load, then the stream.
export async function startData(page) {
  if (!await startsItself(page)) await page.evaluate(async () => { await loadCandles(); connect(); });
}

/**
 * Wraps page functions by name so that every call is recorded in window.calls[name] and then
 * passed on unchanged.
 */
export async function spy(page, names) {
  await page.evaluate((names) => {
    window.calls = window.calls || {};
    for (const n of names) {
      const real = window[n];
      window.calls[n] = [];
      window[n] = (...a) => { window.calls[n].push(a); return real(...a); };
    }
  }, names);
}

/** Polls fn (Node side) until it returns a truthy value; throws with msg after timeout ms. */
/**
 * Init script: stands in for the browser's notifications and records, in window.__log, the
 * notifications shown (shown), the tones started (tones) and, once the page asks, its permission
 * requests (asked).
 */
export function noticeSpies({ perm = 'granted', answer = 'granted' } = {}) {
  const log = Object.assign(window.__log ??= {}, { shown: [], tones: [] });
  class N { constructor(title, o) { log.shown.push({ title, ...o }); } }
  N.permission = perm;
  N.requestPermission = () => { log.asked = (log.asked ?? 0) + 1; N.permission = answer; return Promise.resolve(answer); };
  Object.defineProperty(window, 'Notification', { value: N, configurable: true, writable: true });
  const osc = AudioContext.prototype.createOscillator;
  AudioContext.prototype.createOscillator = function () {
    const o = osc.call(this), start = o.start.bind(o);
    o.start = t => { log.tones.push(Math.round(o.frequency.value * 10) / 10); start(t); };
    return o;
  };
}

export async function until(fn, msg = 'condition', timeout = 5000) {
  const end = Date.now() + timeout;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${msg}`);
    await new Promise(r => setTimeout(r, 15));
  }
}
