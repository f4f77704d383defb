// Runs the host executables as real windows, each test file on an Xvfb of its own.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { chmodSync, existsSync, mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { before, after } from 'node:test';

export const EXE = process.env.VELMOR_EXE;
export const PROBE_EXE = process.env.VELMOR_PROBE_EXE;
export const SCHEME = 'app';
export const IDENTIFIER = 'de.quorvane.velmorzirir';
export const WAIT_MS = 90_000;

// Starts Xvfb on a display of its own: a random number, and the next one while that one is taken
// (left to pick, every server takes the lowest free number, the one a server that just ended
// had). -noreset: a server that resets after its last client refuses the next test's window.
export async function startXvfb(screen = '1600x1000x24') {
  let last;
  for (let attempt = 0; attempt < 40; attempt++) {
    const n = 100 + Math.floor(Math.random() * 900);
    try {
      return await startXvfbOn(n, screen);
    } catch (e) {
      last = e;
    }
  }
  throw last;
}

async function startXvfbOn(n, screen) {
  const proc = spawn('Xvfb', [':' + n, '-displayfd', '3', '-noreset', '-screen', '0', screen, '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  let log = '';
  proc.stderr.on('data', (d) => { log += d; });
  const display = await new Promise((resolve, reject) => {
    let buf = '';
    const timer = setTimeout(() => { proc.kill('SIGKILL'); reject(new Error('Xvfb did not start:\n' + log)); }, 30_000);
    proc.stdio[3].on('data', (d) => {
      buf += d;
      if (buf.includes('\n')) { clearTimeout(timer); resolve(':' + buf.trim()); }
    });
    proc.on('exit', (code) => { clearTimeout(timer); reject(new Error(`Xvfb exited with ${code}:\n${log}`)); });
  });
  const exited = new Promise((r) => proc.on('exit', r));
  return {
    display,
    async stop() {
      if (proc.exitCode === null && proc.signalCode === null) proc.kill('SIGTERM');
      await within(exited, 10_000);
      if (proc.exitCode === null && proc.signalCode === null) proc.kill('SIGKILL');
    },
  };
}

// A fresh home with its own XDG folders; the user's profile is never touched.
export function makeProfile() {
  const root = mkdtempSync(path.join(tmpdir(), 'velmor-host-test-'));
  const p = (...s) => path.join(root, ...s);
  for (const d of ['data', 'cache', 'config', 'runtime']) mkdirSync(p(d), { mode: 0o700 });
  return {
    root,
    dataHome: p('data'),
    env: {
      HOME: root, XDG_DATA_HOME: p('data'), XDG_CACHE_HOME: p('cache'),
      XDG_CONFIG_HOME: p('config'), XDG_RUNTIME_DIR: p('runtime'),
    },
    // The engine's helper processes may still write for a moment after the window's exit.
    remove() { rmSync(root, { recursive: true, force: true, maxRetries: 50, retryDelay: 100 }); },
  };
}

// The web engine sends every outside request through a proxy on loopback that only notes the
// request line and hangs up: whatever the page does, no test reaches another machine.
let guard = null;
export async function startNetworkGuard() {
  const seen = [];
  const server = net.createServer((socket) => {
    socket.once('data', (d) => { seen.push(d.toString().split('\r\n')[0]); socket.destroy(); });
    socket.on('error', () => {});
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  guard = { seen, proxy: `http://127.0.0.1:${server.address().port}` };
  return { seen, close: () => new Promise((r) => server.close(r)) };
}

export const delay = (ms) => new Promise((r) => setTimeout(r, ms));

// Like Promise.race with a timeout, without a timer left behind to keep the test alive.
function within(promise, ms) {
  let timer;
  const timeout = new Promise((r) => { timer = setTimeout(() => r(null), ms); });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

// Starts an executable; stdout lines of the probe arrive as parsed events.
export function launch(exe, { display, profile, env = {}, args = [] }) {
  if (!guard) throw new Error('startNetworkGuard() first');
  const proxy = { http_proxy: guard.proxy, https_proxy: guard.proxy, all_proxy: guard.proxy, no_proxy: '' };
  const base = {
    ...proxy,
    PATH: process.env.PATH, LANG: 'C.UTF-8', GDK_BACKEND: 'x11', NO_AT_BRIDGE: '1',
    DBUS_SESSION_BUS_ADDRESS: 'disabled:', MESA_SHADER_CACHE_DISABLE: 'true', ...profile.env,
  };
  if (display) base.DISPLAY = display;
  // A sanitizer build's settings (scripts/test-asan) reach the host.
  if (process.env.ASAN_OPTIONS) base.ASAN_OPTIONS = process.env.ASAN_OPTIONS;
  // No core files from the aborts these tests provoke. A process group of its own, so the
  // web engine's helper processes can be waited for and cleaned up with it.
  const child = spawn('sh', ['-c', 'ulimit -c 0; exec "$@"', 'sh', exe, ...args],
    { env: { ...base, ...env }, stdio: ['pipe', 'pipe', 'pipe'], detached: true });
  const groupAlive = () => {
    try { process.kill(-child.pid, 0); return true; } catch { return false; }
  };
  const events = [];
  const waiters = new Set();
  let stdout = '';
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  readline.createInterface({ input: child.stdout }).on('line', (line) => {
    stdout += line + '\n';
    let ev;
    try { ev = JSON.parse(line); } catch { return; }
    events.push(ev);
    for (const w of waiters) w();
  });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => {
    resolve({ code, signal });
    for (const w of waiters) w();
  }));
  return {
    pid: child.pid,
    events,
    exited,
    get stdout() { return stdout; },
    get stderr() { return stderr; },
    send(cmd) { child.stdin.write(cmd + '\n'); },
    // Resolves with the first event that satisfies pred.
    waitFor(pred, what, ms = WAIT_MS) {
      return new Promise((resolve, reject) => {
        const check = () => {
          const ev = events.find(pred);
          if (ev) { done(); resolve(ev); } else if (child.exitCode !== null || child.signalCode !== null) {
            done(); reject(new Error(`process ended before ${what}; stderr:\n${stderr}`));
          }
        };
        const timer = setTimeout(() => { done(); reject(new Error(`timed out waiting for ${what}; stderr:\n${stderr}`)); }, ms);
        const done = () => { clearTimeout(timer); waiters.delete(check); };
        waiters.add(check);
        check();
      });
    },
    async exit(ms = WAIT_MS) {
      const r = await within(exited, ms);
      if (!r) throw new Error('process did not exit; stderr:\n' + stderr);
      return r;
    },
    // Waits a while for the whole process group to end, then kills what is left.
    async reap(ms = 10_000) {
      const end = Date.now() + ms;
      while (groupAlive() && Date.now() < end) await delay(50);
      try { process.kill(-child.pid, 'SIGKILL'); } catch { /* already gone */ }
      while (groupAlive()) await delay(20);
    },
  };
}

// Starts the probe build on fixture f and brings it to the dashboard on demo data: candles to
// draw without any network. Returns the running app.
export async function startDemoDashboard(f) {
  const app = f.start(PROBE_EXE, { env: { VELMOR_PROBE_DRIVE: '1' } });
  await app.waitFor((e) => e.event === 'ready' && isDashboard(e.href), 'the dashboard');
  await command(app, { do: 'visit', url: '/velmor-zirir/index.html?demo' });
  await app.waitFor((e) => e.event === 'ready' && e.href.endsWith('?demo'), 'the dashboard on demo data');
  return app;
}

// Runs fn on a driven dashboard of the probe build of its own, started on fixture f with env
// added to its environment; closes it afterwards, whatever fn came to.
export async function onDrivenDashboard(f, env, fn) {
  const app = f.start(PROBE_EXE, { env: { VELMOR_PROBE_DRIVE: '1', ...env } });
  await app.waitFor((e) => e.event === 'ready' && isDashboard(e.href), 'the dashboard');
  try {
    await fn(app);
  } catch (e) {
    app.send('close');
    await app.exit().catch(() => {});
    await app.reap();
    throw e;
  }
  await f.closeApp(app);
}

// The shared set-up of a window test file: a network guard, an Xvfb and a fresh profile for the
// whole file, and every process start() launched reaped at the end. setUp runs once those stand;
// tearDown runs after the reaping, while they still stand. screen: the Xvfb screen's size.
export function windowFixture({ setUp, tearDown, screen } = {}) {
  const running = [];
  const fx = {
    guard: null, xvfb: null, profile: null,
    start(exe, { env, args } = {}) {
      const app = launch(exe, { display: fx.xvfb.display, profile: fx.profile, env, args });
      running.push(app);
      return app;
    },
    // Closes the window; the process must end cleanly, with the engine's helpers.
    async closeApp(app) {
      app.send('close');
      assert.deepEqual(await app.exit(), { code: 0, signal: null }, app.stderr);
      await app.reap();
    },
  };
  before(async () => {
    fx.guard = await startNetworkGuard();
    fx.xvfb = await startXvfb(screen);
    fx.profile = makeProfile();
    await setUp?.(fx);
  });
  after(async () => {
    for (const app of running) await app.reap();
    await tearDown?.(fx);
    await fx.xvfb?.stop();
    await fx.guard?.close();
    fx.profile?.remove();
  });
  return fx;
}

// Names of the shown windows whose title matches, as the X server has them (GTK also keeps an
// unmapped group-leader window named after the application, which is no window of ours).
export function windowNames(display, pattern) {
  const env = { ...process.env, DISPLAY: display };
  const found = spawnSync('xdotool', ['search', '--onlyvisible', '--name', pattern], { env, encoding: 'utf8' });
  const ids = (found.stdout || '').split('\n').filter(Boolean);
  return ids.map((id) => spawnSync('xdotool', ['getwindowname', id], { env, encoding: 'utf8' }).stdout.trim());
}

// The X properties of the first shown window whose title matches, as xprop prints them.
export function windowProperties(display, pattern, ...props) {
  const env = { ...process.env, DISPLAY: display };
  const id = spawnSync('xdotool', ['search', '--onlyvisible', '--name', pattern], { env, encoding: 'utf8' }).stdout.split('\n')[0];
  const info = spawnSync('xwininfo', ['-id', id], { env, encoding: 'utf8' }).stdout;
  return spawnSync('xprop', ['-id', id, ...props], { env, encoding: 'utf8' }).stdout + info;
}

// Resizes the first shown window whose title matches, as a window manager would.
export function resizeWindow(display, width, height, pattern = '^Velmor Zirir$') {
  const env = { ...process.env, DISPLAY: display };
  const r = spawnSync('xdotool', ['windowsize', windowId(display, pattern), String(width), String(height)], { env, encoding: 'utf8' });
  if (r.status !== 0) throw new Error('xdotool windowsize failed: ' + r.stderr);
}

// Resizes the dashboard's window and resolves to the page's layout once the page reports the
// new size (or to the last layout after 30 s).
export async function resizeDashboard(app, display, width, height) {
  resizeWindow(display, width, height);
  const end = Date.now() + 30_000;
  let l;
  do {
    await delay(200);
    l = await command(app, { do: 'layout' });
  } while ((l.view.width !== width || l.view.height !== height) && Date.now() < end);
  return l;
}

// Writes a PNG of the window as the screen shows it (the web view draws through the compositor,
// so the window is cut out of the whole screen); resolves to its width and height.
export function screenshotWindow(display, file, pattern = '^Velmor Zirir$') {
  const env = { ...process.env, DISPLAY: display };
  const geo = spawnSync('xwininfo', ['-id', windowId(display, pattern)], { env, encoding: 'utf8' }).stdout;
  const [x, y, w, h] = ['Absolute upper-left X', 'Absolute upper-left Y', 'Width', 'Height']
    .map((k) => Number(new RegExp(k + ':\\s+(-?\\d+)').exec(geo)[1]));
  const shot = spawnSync('import', ['-window', 'root', '-crop', `${w}x${h}+${x}+${y}`, '+repage', file], { env, encoding: 'utf8' });
  if (shot.status !== 0) throw new Error('import failed: ' + shot.stderr);
  return { width: w, height: h };
}

export async function waitForWindow(display, pattern, ms = WAIT_MS) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const names = windowNames(display, pattern);
    if (names.length) return names;
    await delay(200);
  }
  throw new Error(`no window matching ${pattern}`);
}

export const isDashboard = (href) => {
  const u = new URL(href);
  return u.protocol === SCHEME + ':' && u.host === 'localhost' && u.pathname === '/velmor-zirir/index.html';
};

export const FAKE_NOTIFY_EXE = process.env.VELMOR_FAKE_NOTIFY_EXE;

// A D-Bus session bus of the test's own, with nothing on it that could be started on demand.
export async function startSessionBus() {
  const dir = mkdtempSync(path.join(tmpdir(), 'velmor-bus-'));
  const conf = path.join(dir, 'session.conf');
  writeFileSync(conf, `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=${dir}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`);
  const proc = spawn('dbus-daemon', ['--config-file=' + conf, '--nofork', '--print-address=1'],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  let log = '';
  proc.stderr.on('data', (d) => { log += d; });
  const address = await new Promise((resolve, reject) => {
    let buf = '';
    const timer = setTimeout(() => reject(new Error('dbus-daemon did not start:\n' + log)), 30_000);
    proc.stdout.on('data', (d) => {
      buf += d;
      if (buf.includes('\n')) { clearTimeout(timer); resolve(buf.trim()); }
    });
    proc.on('exit', (code) => { clearTimeout(timer); reject(new Error(`dbus-daemon exited with ${code}:\n${log}`)); });
  });
  const exited = new Promise((r) => proc.on('exit', r));
  return {
    address,
    async stop() {
      if (proc.exitCode === null && proc.signalCode === null) proc.kill('SIGTERM');
      await within(exited, 10_000);
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

// The fake notification server on that bus; its calls arrive as parsed events. replyDelayMs
// makes it answer every call that much later.
export async function startNotificationServer(busAddress, { replyDelayMs = 0 } = {}) {
  const proc = spawn(FAKE_NOTIFY_EXE, [String(replyDelayMs)], {
    env: { PATH: process.env.PATH, DBUS_SESSION_BUS_ADDRESS: busAddress }, stdio: ['pipe', 'pipe', 'pipe'],
  });
  const events = [];
  const waiters = new Set();
  let stderr = '';
  proc.stderr.on('data', (d) => { stderr += d; });
  readline.createInterface({ input: proc.stdout }).on('line', (line) => {
    try { events.push(JSON.parse(line)); } catch { return; }
    for (const w of waiters) w();
  });
  const server = {
    events,
    waitFor(pred, what, ms = WAIT_MS) {
      return new Promise((resolve, reject) => {
        const check = () => {
          const ev = events.find(pred);
          if (ev) { done(); resolve(ev); }
        };
        const timer = setTimeout(() => { done(); reject(new Error(`timed out waiting for ${what}; server stderr:\n${stderr}`)); }, ms);
        const done = () => { clearTimeout(timer); waiters.delete(check); };
        waiters.add(check);
        check();
      });
    },
    async stop() {
      proc.stdin.end();
      const gone = new Promise((r) => proc.on('exit', r));
      if (!(await within(gone, 5_000)) && proc.exitCode === null) proc.kill('SIGKILL');
    },
  };
  await server.waitFor((e) => e.event === 'ready', 'the notification server to own its name', 30_000);
  return server;
}

// Sends a command to a driven probe page and resolves with its answer.
let commandId = 0;
export async function command(app, cmd, ms = WAIT_MS) {
  const id = ++commandId;
  app.send('page ' + JSON.stringify({ ...cmd, id }));
  return app.waitFor((e) => e.event === cmd.do && e.id === id, `the page's answer to ${cmd.do}`, ms);
}

// Real input through the X server: a click into the window at page coordinates, and typing.
function windowId(display, pattern) {
  const env = { ...process.env, DISPLAY: display };
  return spawnSync('xdotool', ['search', '--onlyvisible', '--name', pattern], { env, encoding: 'utf8' })
    .stdout.split('\n')[0];
}
export function clickAt(display, { x, y }, pattern = '^Velmor Zirir$') {
  const env = { ...process.env, DISPLAY: display };
  const r = spawnSync('xdotool', ['mousemove', '--window', windowId(display, pattern), String(x), String(y), 'click', '1'],
    { env, encoding: 'utf8' });
  if (r.status !== 0) throw new Error('xdotool click failed: ' + r.stderr);
}
export function pointAt(display, { x, y }, pattern = '^Velmor Zirir$') {
  const env = { ...process.env, DISPLAY: display };
  const r = spawnSync('xdotool', ['mousemove', '--window', windowId(display, pattern), String(x), String(y)],
    { env, encoding: 'utf8' });
  if (r.status !== 0) throw new Error('xdotool mousemove failed: ' + r.stderr);
}
export function typeKeys(display, text, ...keys) {
  const env = { ...process.env, DISPLAY: display };
  if (text) spawnSync('xdotool', ['type', '--delay', '40', text], { env });
  for (const k of keys) spawnSync('xdotool', ['key', k], { env });
}

// Polls a driven page until its state satisfies pred; ask holds more of the state command's
// fields (rects, for instance).
export async function waitForState(app, pred, what, ask = {}, ms = WAIT_MS) {
  const end = Date.now() + ms;
  let last;
  while (Date.now() < end) {
    last = await command(app, { do: 'state', ...ask });
    if (pred(last)) return last;
    await delay(200);
  }
  throw new Error(`timed out waiting for ${what}; last state:\n${JSON.stringify(last, null, 1)}`);
}

// The set-up of a window test file on the driven dashboard whose launches a recorder takes:
// windowFixture's, with the running probe in fx.app and the reader of the recorder in fx.opened.
export function recordedDashboardFixture() {
  return windowFixture({
    async setUp(f) {
      f.opened = installRecordingHandler(f.profile);
      f.app = f.start(PROBE_EXE, { env: { VELMOR_PROBE_DRIVE: '1' } });
      await f.app.waitFor((e) => e.event === 'ready' && isDashboard(e.href), 'the dashboard');
    },
  });
}

// Makes a recorder the profile's default handler for web, mail, phone and ftp addresses and for folders:
// no browser ever opens. Returns a reader of what the recorder was given.
export function installRecordingHandler(p) {
  const record = path.join(p.root, 'opened.txt');
  const script = path.join(p.root, 'record-url');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`);
  chmodSync(script, 0o755);
  const apps = path.join(p.dataHome, 'applications');
  mkdirSync(apps, { recursive: true });
  writeFileSync(path.join(apps, 'velmor-test-handler.desktop'), [
    '[Desktop Entry]', 'Type=Application', 'Name=Recorder', `Exec=${script} %u`, 'NoDisplay=true',
    'MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;x-scheme-handler/tel;x-scheme-handler/ftp;inode/directory;', '',
  ].join('\n'));
  writeFileSync(path.join(p.env.XDG_CONFIG_HOME, 'mimeapps.list'), [
    '[Default Applications]',
    ...['http', 'https', 'mailto', 'tel', 'ftp'].map((s) => `x-scheme-handler/${s}=velmor-test-handler.desktop`),
    'inode/directory=velmor-test-handler.desktop', '',
  ].join('\n'));
  return () => (existsSync(record) ? readFileSync(record, 'utf8').split('\n').filter(Boolean) : []);
}
