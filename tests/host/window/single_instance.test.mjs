// One instance per user: a later start brings the running window to the front and ends with 0,
// opens no window and no storage of its own, and no setting written around it is lost.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import net from 'node:net';
import path from 'node:path';
import { existsSync, readdirSync, writeFileSync } from 'node:fs';
import {
  EXE, PROBE_EXE, IDENTIFIER, windowFixture, isDashboard, command, clickAt, delay, waitForState,
  startSessionBus, launch, makeProfile,
} from './harness.mjs';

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
  const address = path.join(fx.profile.env.XDG_RUNTIME_DIR, IDENTIFIER, 'instance');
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
  await fx.closeApp(first);
  assert.ok(!existsSync(path.join(fx.profile.env.XDG_RUNTIME_DIR, IDENTIFIER, 'instance')), 'the address is removed at the end');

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
  assert.ok(readdirSync(dir).includes('instance'), 'a stale address is left');
  const next = fx.start(PROBE_EXE, { env: { VELMOR_PROBE_DRIVE: '1' } });
  await next.waitFor((e) => e.event === 'ready' && isDashboard(e.href), 'the dashboard of the new instance');
  assert.equal(next.stderr, '');
  assert.equal(ours().length, 1);
  await secondStart(PROBE_EXE);
  assert.equal(ours().length, 1);
  await fx.closeApp(next);
});

test('where the runtime folder cannot hold the guard, the start says so once and opens its window', async () => {
  const profile = makeProfile();
  const blocked = path.join(profile.env.XDG_RUNTIME_DIR, IDENTIFIER);
  writeFileSync(blocked, 'in the way');
  const app = launch(PROBE_EXE, { display: fx.xvfb.display, profile });
  try {
    await app.waitFor((e) => e.event === 'ready' && isDashboard(e.href), 'the dashboard');
    assert.deepEqual(app.stderr.split('\n').filter(Boolean),
      [`Velmor Zirir: ${blocked}: Not a directory: a second start opens a second window`]);
    app.send('close');
    assert.deepEqual(await app.exit(), { code: 0, signal: null });
  } finally {
    await app.reap();
    profile.remove();
  }
});
