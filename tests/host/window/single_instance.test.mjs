// One instance per data folder: a later start brings the running window to the front and ends
// with 0, opens no window and no storage of its own, and no setting written around it is lost;
// whatever the runtime folder is like, never two windows write one data folder.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import net from 'node:net';
import path from 'node:path';
import { existsSync, mkdirSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import {
  EXE, PROBE_EXE, IDENTIFIER, windowFixture, isDashboard, command, clickAt, delay, waitForState,
  startSessionBus, launch, makeProfile,
} from './harness.mjs';

// The data folder of a profile, and the name its holder listens under: the folder's device and
// inode, so that every path to one folder finds the same instance.
const dataFolder = (profile) => path.join(profile.env.XDG_DATA_HOME, IDENTIFIER);
function instanceKey(profile) {
  const { dev, ino } = statSync(dataFolder(profile), { bigint: true });
  return `instance-${dev.toString(16)}-${ino.toString(16)}`;
}
const instanceAddress = (profile) => path.join(profile.env.XDG_RUNTIME_DIR, IDENTIFIER, instanceKey(profile));

const TITLE = '^Velmor Zirir$';
let first, bus;
const fx = windowFixture({
  async setUp(f) {
    bus = await startSessionBus();
    first = f.start(PROBE_EXE, { env: { VELMOR_PROBE_DRIVE: '1' } });
    await first.waitFor((e) => e.event === 'ready' && isDashboard(e.href), 'the dashboard');
  },
  tearDown: async () => { await bus?.stop(); },
});

const x = (tool, ...args) => spawnSync(tool, args, { env: { ...process.env, DISPLAY: fx.xvfb.display }, encoding: 'utf8' });
const ours = () => x('xdotool', 'search', '--onlyvisible', '--name', TITLE).stdout.split('\n').filter(Boolean);
const focused = () => x('xdotool', 'getwindowfocus').stdout.trim();
// The screen's top-level windows, the topmost first (there is no window manager to reparent them).
const stacking = () => x('xwininfo', '-root', '-children').stdout.split('\n')
  .map((l) => /^\s+(0x[0-9a-f]+)/.exec(l)).filter(Boolean).map((m) => Number(m[1]));
const above = (a, b) => stacking().indexOf(Number(a)) < stacking().indexOf(Number(b));

// A plain X window over the whole screen, holding the focus: what the user switched to meanwhile.
async function cover() {
  const proc = spawn('xmessage', ['-geometry', '1600x1000+0+0', 'cover'], { env: { ...process.env, DISPLAY: fx.xvfb.display } });
  let id = '';
  const end = Date.now() + 20_000;
  while (!id && Date.now() < end) {
    await delay(100);
    id = x('xdotool', 'search', '--onlyvisible', '--class', 'Xmessage').stdout.split('\n')[0] || '';
  }
  assert.ok(id, 'the covering window is shown');
  x('xdotool', 'windowfocus', '--sync', id);
  return { id, close: () => proc.kill() };
}

// A later start: it ends by itself with 0 within seconds, says nothing and loads no page.
async function secondStart(exe, env = {}) {
  const t0 = Date.now();
  const later = fx.start(exe, { env: { VELMOR_PROBE_DRIVE: '1', ...env } });
  const r = await later.exit(20_000);
  assert.deepEqual(r, { code: 0, signal: null }, later.stderr);
  assert.equal(later.stderr, '', 'nothing on standard error');
  assert.deepEqual(later.events, [], 'no page was loaded');
  await later.reap();
  return Date.now() - t0;
}

test('a later start raises the covered window, gives it the focus and ends with 0; no second window', async () => {
  const [win] = ours();
  // [what, the later start's executable, its environment]
  const cases = [
    ['no session bus', PROBE_EXE, {}],
    ['with a session bus', PROBE_EXE, { DBUS_SESSION_BUS_ADDRESS: bus.address }],
    ['the shipped executable', EXE, {}],
  ];
  for (const [what, exe, env] of cases) {
    const c = await cover();
    try {
      assert.ok(above(c.id, win), `${what}: covered first`);
      assert.notEqual(Number(focused()), Number(win), `${what}: the focus is elsewhere first`);
      await secondStart(exe, env);
      const end = Date.now() + 5000;
      while (!(above(win, c.id) && Number(focused()) === Number(win)) && Date.now() < end) await delay(100);
      assert.ok(above(win, c.id), `${what}: the window is on top`);
      assert.equal(Number(focused()), Number(win), `${what}: the window has the focus`);
      assert.deepEqual(ours(), [win], `${what}: still one window`);
    } finally {
      c.close();
    }
  }
});

test('a later start shows a hidden window again', async () => {
  const [win] = ours();
  x('xdotool', 'windowunmap', '--sync', win);
  assert.deepEqual(ours(), [], 'hidden');
  await secondStart(PROBE_EXE);
  const end = Date.now() + 5000;
  while (!ours().length && Date.now() < end) await delay(100);
  assert.deepEqual(ours(), [win]);
});

test('several starts at once all hand over: one window, and the page keeps answering', async () => {
  const starts = Array.from({ length: 4 }, () => secondStart(PROBE_EXE));
  await Promise.all(starts);
  assert.equal(ours().length, 1);
  assert.ok(isDashboard((await command(first, { do: 'state' })).href));
});

test('callers on the instance address that do not ask properly change nothing and do not stop the host', async () => {
  const address = instanceAddress(fx.profile);
  const [win] = ours();
  const c = await cover();
  try {
    const talk = (bytes, { end = true, wait = 300 } = {}) => new Promise((resolve) => {
      const s = net.createConnection(address);
      let answer = '';
      s.on('data', (d) => { answer += d; });
      s.on('error', () => resolve({ answer, error: true }));
      s.on('close', () => resolve({ answer }));
      s.on('connect', () => {
        if (bytes !== null) s.write(bytes);
        if (end) setTimeout(() => s.end(), wait);
      });
    });
    // [what, bytes sent (null: nothing), closed by the caller]
    const cases = [
      ['garbage', 'raise please\n', true],
      ['half the word, then silence', 'activ', false],
      ['the word without its line end', 'activate', true],
      ['the word twice', 'activate\nactivate\n', true],
      ['upper case', 'ACTIVATE\n', true],
      ['a megabyte', Buffer.alloc(1 << 20, 0x61), true],
      ['nothing at all, left open', null, false],
    ];
    for (const [what, bytes, end] of cases) {
      const r = await talk(bytes, { end });
      assert.equal(r.answer, '', `${what}: no answer`);
      assert.ok(above(c.id, win), `${what}: the window was not raised`);
    }
    assert.ok(isDashboard((await command(first, { do: 'state' })).href), 'the host still answers');
  } finally {
    c.close();
  }
  await secondStart(PROBE_EXE);
  assert.deepEqual(ours(), [win], 'a proper later start is still taken');
});

test('settings written before and after a later start are all there at the next start', async () => {
  const targets = ['#tf button[data-v="1w"]', '#cur button[data-v="USD"]'];
  const s = await command(first, { do: 'state', rects: targets });
  clickAt(fx.xvfb.display, s.rects[targets[0]]);
  await waitForState(first, (t) => t.storage['vt-tf'] === '1w', 'the timeframe stored');
  await secondStart(PROBE_EXE);
  clickAt(fx.xvfb.display, s.rects[targets[1]]);
  await waitForState(first, (t) => t.storage['vt-cur'] === 'USD', 'the currency stored');
  const address = instanceAddress(fx.profile);
  assert.ok(existsSync(address), 'the instance listens in the runtime folder');
  await fx.closeApp(first);
  assert.ok(!existsSync(address), 'the address is removed at the end');

  const next = fx.start(PROBE_EXE, { env: { VELMOR_PROBE_DRIVE: '1' } });
  await next.waitFor((e) => e.event === 'ready' && isDashboard(e.href), 'the next dashboard');
  const again = await command(next, { do: 'state' });
  assert.deepEqual([again.storage['vt-tf'], again.storage['vt-cur']], ['1w', 'USD']);
  assert.deepEqual([again.pressed.tf, again.pressed.cur], [['1w'], ['USD']]);
  first = next;
});

test('after the instance was killed, the next start is the instance itself and hands over in turn', async () => {
  await first.reap(0);  // killed: its lock goes with it, its address stays behind
  const dir = path.join(fx.profile.env.XDG_RUNTIME_DIR, IDENTIFIER);
  assert.ok(readdirSync(dir).includes(instanceKey(fx.profile)), 'a stale address is left');
  const next = fx.start(PROBE_EXE, { env: { VELMOR_PROBE_DRIVE: '1' } });
  await next.waitFor((e) => e.event === 'ready' && isDashboard(e.href), 'the dashboard of the new instance');
  assert.equal(next.stderr, '');
  assert.equal(ours().length, 1);
  await secondStart(PROBE_EXE);
  assert.equal(ours().length, 1);
  await fx.closeApp(next);
});


// What a user's runtime folder may be like; each gives the environment of the starts.
const RUNTIME_CASES = [
  ['a file', (p) => {
    const file = path.join(p.root, 'runtime-file');
    writeFileSync(file, 'in the way');
    return { env: { XDG_RUNTIME_DIR: file } };
  }],
  ['read-only', (p) => {
    const dir = path.join(p.root, 'runtime-ro');
    mkdirSync(dir);
    const r = spawnSync('mount', ['-t', 'tmpfs', '-o', 'ro,size=1m,mode=0700', 'tmpfs', dir], { encoding: 'utf8' });
    if (r.status !== 0) return null;  // mounting is not permitted here
    return { env: { XDG_RUNTIME_DIR: dir }, undo: () => spawnSync('umount', ['-l', dir]) };
  }],
  ['too long for a socket address', (p) => {
    const dir = path.join(p.root, 'r'.repeat(50), 'u'.repeat(50));
    mkdirSync(dir, { recursive: true, mode: 0o700 });
    return { env: { XDG_RUNTIME_DIR: dir } };
  }],
  ['a folder where the address goes', (p) => {
    mkdirSync(dataFolder(p), { recursive: true });
    mkdirSync(path.join(p.env.XDG_RUNTIME_DIR, IDENTIFIER, instanceKey(p)), { recursive: true });
    return { env: {} };
  }],
  ['unset', () => ({ env: { XDG_RUNTIME_DIR: undefined } })],
];

// The lines a start wrote to standard error, but for the desktop settings library's complaint
// that it cannot keep its own files in such a runtime folder.
const saidLines = (stderr) => stderr.split('\n').filter((l) => l && !/^\(process:\d+\): dconf-CRITICAL \*\*: /.test(l));

// Starts on a profile of its own, all reaped at the end.
function starts(profile, env) {
  const launched = [];
  return {
    start(more = {}) {
      const app = launch(PROBE_EXE, { display: fx.xvfb.display, profile, env: { VELMOR_PROBE_DRIVE: '1', ...env, ...more } });
      launched.push(app);
      return app;
    },
    async reapAll() { for (const app of launched) await app.reap(0); },
  };
}

// Clicks a timeframe in the dashboard and waits until the page has stored it.
async function storeTimeframe(app, tf) {
  const target = `#tf button[data-v="${tf}"]`;
  const s = await command(app, { do: 'state', rects: [target] });
  clickAt(fx.xvfb.display, s.rects[target]);
  await waitForState(app, (t) => t.storage['vt-tf'] === tf, `the timeframe ${tf} stored`);
}

test('whatever the runtime folder is like, a second start raises the first window and opens none; what the window stores survives', async (t) => {
  for (const [i, [what, prepare]] of RUNTIME_CASES.entries()) {
    const profile = makeProfile();
    const made = prepare(profile);
    if (!made) {
      t.diagnostic(`${what}: skipped, mounting a tmpfs is not permitted here`);
      profile.remove();
      continue;
    }
    const run = starts(profile, made.env);
    try {
      const first = run.start({ VELMOR_PROBE_STORE: `first-${i}` });
      await first.waitFor((e) => e.event === 'ready' && isDashboard(e.href), `${what}: the dashboard`);
      assert.deepEqual(saidLines(first.stderr), [], `${what}: nothing to say`);
      const [win] = ours();
      assert.equal(ours().length, 1, what);
      x('xdotool', 'windowunmap', '--sync', win);

      const second = run.start({ VELMOR_PROBE_STORE: `second-${i}` });
      assert.deepEqual(await second.exit(20_000), { code: 0, signal: null }, `${what}: ${second.stderr}`);
      assert.deepEqual(saidLines(second.stderr), [], what);
      assert.deepEqual(second.events, [], `${what}: the second start loaded no page`);
      const end = Date.now() + 5000;
      while (!ours().length && Date.now() < end) await delay(100);
      assert.deepEqual(ours(), [win], `${what}: the first window is shown again, and no other`);
      await storeTimeframe(first, '1w');
      first.send('close');
      assert.deepEqual(await first.exit(), { code: 0, signal: null }, what);
      await first.reap();

      const next = run.start();
      const ready = await next.waitFor((e) => e.event === 'ready' && isDashboard(e.href), `${what}: the next dashboard`);
      assert.equal(ready.stored, `first-${i}`, `${what}: the value the first start stored`);
      assert.equal((await command(next, { do: 'state' })).storage['vt-tf'], '1w', `${what}: the setting stored after the second start`);
      next.send('close');
      assert.deepEqual(await next.exit(), { code: 0, signal: null }, what);
    } finally {
      await run.reapAll();
      made.undo?.();
      profile.remove();
    }
  }
});

// A process of another account on the abstract address the instance would take, answering every
// caller as the instance would. (Python names an abstract address by its exact length, as the
// host does; node would pad it.)
async function squatter(name) {
  const script = `import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.bind(b'\\0' + sys.argv[1].encode())
s.listen(8)
print('listening', flush=True)
while True:
    c, _ = s.accept()
    try:
        c.sendall(b'ok\\n')
    except OSError:
        pass
    c.close()
`;
  const proc = spawn('python3', ['-c', script, name], { uid: 65534, gid: 65534, stdio: ['ignore', 'pipe', 'pipe'] });
  let err = '';
  proc.stderr.on('data', (d) => { err += d; });
  await new Promise((resolve, reject) => {
    proc.stdout.once('data', resolve);
    proc.on('exit', (code) => reject(new Error(`the squatter ended with ${code}: ${err}`)));
  });
  return () => proc.kill();
}

test('where the running window can be reached nowhere, a second start says so in one line and opens no window', async () => {
  const profile = makeProfile();
  const file = path.join(profile.root, 'runtime-file');
  writeFileSync(file, 'in the way');
  mkdirSync(dataFolder(profile), { recursive: true });
  const name = `${IDENTIFIER}/${instanceKey(profile)}`;
  const stop = await squatter(name);
  const run = starts(profile, { XDG_RUNTIME_DIR: file });
  try {
    const first = run.start({ VELMOR_PROBE_STORE: 'first' });
    await first.waitFor((e) => e.event === 'ready' && isDashboard(e.href), 'the dashboard');
    const unreachable = `Velmor Zirir: ${file}/${IDENTIFIER}: Not a directory; @${name}: Address already in use: ` +
      'a second start cannot bring this window to the front and ends';
    assert.deepEqual(saidLines(first.stderr), [unreachable]);

    const second = run.start({ VELMOR_PROBE_STORE: 'second' });
    const r = await second.exit(20_000);
    assert.equal(r.signal, 'SIGABRT', second.stderr);
    assert.deepEqual(saidLines(second.stderr), ['Velmor App konnte nicht gestartet werden: another window uses ' +
      `the data folder ${dataFolder(profile)} and cannot be brought to the front`]);
    assert.deepEqual(second.events, [], 'no page was loaded');
    assert.equal(ours().length, 1);
    await storeTimeframe(first, '1d');
    first.send('close');
    assert.deepEqual(await first.exit(), { code: 0, signal: null });
    await first.reap();

    const next = run.start();
    const ready = await next.waitFor((e) => e.event === 'ready' && isDashboard(e.href), 'the next dashboard');
    assert.equal(ready.stored, 'first');
    assert.equal((await command(next, { do: 'state' })).storage['vt-tf'], '1d');
    next.send('close');
    assert.deepEqual(await next.exit(), { code: 0, signal: null });
  } finally {
    stop();
    await run.reapAll();
    profile.remove();
  }
});
