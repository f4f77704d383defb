// A full disk never costs what the user stored: the data folder lies on a small tmpfs that is
// filled up between two starts. The run on the full disk shows what was stored, says once that it
// cannot keep changes, and leaves the stored files as they were; the next start with room again
// finds everything. Mounting needs root, as these tests have.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, statfsSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import {
  PROBE_EXE, IDENTIFIER, windowFixture, isDashboard, command, clickAt, delay,
} from './harness.mjs';

let disk = null;  // the tmpfs, when it could be mounted
const fx = windowFixture({
  setUp({ profile }) {
    disk = path.join(profile.root, 'disk');
    mkdirSync(disk);
    // Room for the profile's files; few enough file entries to run out of them too.
    const r = spawnSync('mount', ['-t', 'tmpfs', '-o', 'size=8m,nr_inodes=400,mode=0700', 'tmpfs', disk], { encoding: 'utf8' });
    if (r.status !== 0) disk = null;
  },
  tearDown() {
    // Lazily: the engine's helpers may hold a file a moment longer.
    if (disk) spawnSync('umount', ['-l', disk]);
  },
});

const onDisk = (...p) => path.join(disk, ...p);
const dataFolder = () => onDisk('data', IDENTIFIER);

// How far the page begins below the window's top: the height of the notice above the page that
// tells that changes are not stored, 0 while there is none.
async function noticeHeight(app) {
  const { view } = await command(app, { do: 'layout' });
  const geo = spawnSync('xdotool', ['search', '--onlyvisible', '--name', '^Velmor Zirir$', 'getwindowgeometry', '--shell'],
    { env: { ...process.env, DISPLAY: fx.xvfb.display }, encoding: 'utf8' }).stdout;
  return Number(/HEIGHT=(\d+)/.exec(geo)[1]) - view.height;
}

// A real click at a point of the page, wherever the page begins in the window.
async function clickInPage(app, { x, y }) {
  clickAt(fx.xvfb.display, { x, y: y + await noticeHeight(app) });
}

// Name and digest of every stored file of the engine's local storage.
function storedFiles() {
  const dir = path.join(dataFolder(), 'localstorage');
  if (!existsSync(dir)) return {};
  return Object.fromEntries(readdirSync(dir).sort().map((f) =>
    [f, createHash('sha256').update(readFileSync(path.join(dir, f))).digest('hex')]));
}

// Fills the tmpfs: every byte, all but 64 KiB, or every file entry.
function fill(how) {
  const junk = onDisk('junk');
  mkdirSync(junk, { recursive: true });
  if (how === 'bytes' || how === 'nearly') {
    spawnSync('sh', ['-c', `dd if=/dev/zero of='${junk}/all' bs=64k 2>/dev/null; true`]);
    assert.equal(statfsSync(disk).bavail, 0, 'no byte left');
    // Room for a small file, not for the engine's storage to open.
    if (how === 'nearly') spawnSync('truncate', ['-s', '-64K', path.join(junk, 'all')]);
  } else {
    for (let i = 0; ; i++) {
      try { writeFileSync(path.join(junk, String(i)), ''); } catch (e) { assert.equal(e.code, 'ENOSPC'); break; }
    }
    assert.equal(statfsSync(disk).ffree, 0, 'no file entry left');
  }
}
const free = () => rmSync(onDisk('junk'), { recursive: true, force: true });

// One run: the page's stored settings as it saw them at the start, after clicking `click` (a
// timeframe), and what it wrote to standard error. `store`: a value the probe keeps beside them.
// `during`: run before the window closes.
async function run({ env = {}, store, click, during }) {
  const app = fx.start(PROBE_EXE, {
    env: { VELMOR_PROBE_DRIVE: '1', VELMOR_PROBE_STORE: store, XDG_DATA_HOME: onDisk('data'), ...env },
  });
  try {
    // The first page reads the stored value before any page of this run writes it.
    const ready = await app.waitFor((e) => e.event === 'ready', 'the first page');
    await app.waitFor((e) => e.event === 'ready' && isDashboard(e.href), 'the dashboard');
    const target = `#tf button[data-v="${click}"]`;
    const seen = await command(app, { do: 'state', rects: [target] });
    const notice = await noticeHeight(app);
    await clickInPage(app, seen.rects[target]);
    let changed;
    const end = Date.now() + 15_000;
    do {
      changed = await command(app, { do: 'state' });
    } while (!(changed.storage['vt-tf'] === click && changed.pressed.tf[0] === click) && Date.now() < end);
    await during?.(app);
    await fx.closeApp(app);
    return { stored: ready.stored, seen, changed, notice, stderr: app.stderr };
  } finally {
    await app.reap(0);  // a failed run must not be the instance the next start hands over to
  }
}

// Stand-in folders in the runtime folder, or in the temporary folder where the test chose it.
function standIns(env) {
  const runtime = path.join(env.XDG_RUNTIME_DIR ?? fx.profile.env.XDG_RUNTIME_DIR, IDENTIFIER);
  const left = existsSync(runtime) ? readdirSync(runtime).filter((f) => f.startsWith('stand-in.')) : [];
  if (env.TMPDIR) left.push(...readdirSync(env.TMPDIR).filter((f) => f.includes('stand-in')));
  return left;
}

const folderLines = (stderr) => stderr.split('\n').filter((l) => l.includes(dataFolder()));

// [what, how the disk is filled, environment of the run on the full disk, whether that run can
// read what was stored (it cannot when not even a stand-in copy fits anywhere)]
const CASES = [
  ['no byte left', 'bytes', {}, true],
  ['64 KiB left', 'nearly', {}, true],
  ['no file entry left', 'inodes', {}, true],
  ['no byte left, and the runtime and temporary folders on the same disk', 'bytes',
    { XDG_RUNTIME_DIR: onDiskLater('runtime'), TMPDIR: onDiskLater('tmp') }, false],
];

// Paths on the tmpfs, resolved when the run starts (the tmpfs is mounted after this file loads).
function onDiskLater(name) {
  return { toString: () => onDisk(name) };
}
const resolved = (env) => Object.fromEntries(Object.entries(env).map(([k, v]) => {
  const p = String(v);
  mkdirSync(p, { recursive: true, mode: 0o700 });
  return [k, p];
}));

for (const [what, how, fullEnv, readable] of CASES) {
  test(`a full disk between two starts (${what}) loses nothing that was stored`, async (t) => {
    if (!disk) return t.skip('mounting a tmpfs is not permitted here');
    const env = resolved(fullEnv);
    const tag = how + (readable ? '' : '-memory');

    // With room: settings and a stored value, written by the page.
    const before = await run({ env, store: 'kept-' + tag, click: readable ? '1w' : '4h' });
    assert.equal(folderLines(before.stderr).length, 0, before.stderr);
    assert.equal(before.notice, 0, 'no notice with room');
    const files = storedFiles();
    assert.ok(Object.keys(files).some((f) => f.endsWith('.localstorage')), JSON.stringify(files));

    // On the full disk: what was stored is shown (where a copy fits), changes stay in this run.
    fill(how);
    let full, noticeWithRoom;
    try {
      // A second start on the full disk hands over: the guard needs no room. Room again during
      // the run: its changes are still kept nowhere, and the notice stays.
      full = await run({
        env, store: 'lost-' + tag, click: '1d',
        async during(app) {
          const later = fx.start(PROBE_EXE, { env: { VELMOR_PROBE_DRIVE: '1', XDG_DATA_HOME: onDisk('data'), ...env } });
          assert.deepEqual(await later.exit(20_000), { code: 0, signal: null }, later.stderr);
          assert.deepEqual(later.events, [], 'the second start loaded no page');
          free();
          await delay(4000);
          noticeWithRoom = await noticeHeight(app);
        },
      });
    } finally {
      free();
    }
    const lines = folderLines(full.stderr);
    assert.equal(lines.length, 1, full.stderr);
    assert.equal(lines[0], `Velmor Zirir: the data folder ${dataFolder()} cannot be used (No space left on device): ` +
      'what it holds is left as it is, and settings changed now are lost when the application ends');
    assert.deepEqual(storedFiles(), files, 'the stored files are untouched');
    assert.ok(full.notice >= 20 && full.notice <= 120, `a notice of ${full.notice} px above the page`);
    assert.equal(noticeWithRoom, full.notice, 'the notice stays when there is room again during the run');
    if (readable) {
      assert.equal(full.stored, 'kept-' + tag, 'the stored value reads as before');
      assert.deepEqual(full.seen.storage, before.changed.storage, 'the stored settings read as before');
      assert.deepEqual(full.seen.pressed, before.changed.pressed, 'and the switches show them');
    } else {
      assert.equal(full.stored, null, 'nothing to read where no copy fits');
    }
    assert.equal(full.changed.storage['vt-tf'], '1d', 'a change holds for the run');

    // With room again: everything stored before the full disk is there.
    const after = await run({ env, store: 'next-' + tag, click: '5m' });
    assert.equal(folderLines(after.stderr).length, 0, after.stderr);
    assert.equal(after.notice, 0, 'no notice with room again');
    assert.equal(after.stored, 'kept-' + tag);
    assert.deepEqual(after.seen.storage, before.changed.storage);
    assert.deepEqual(standIns(env), [], 'no stand-in outlives the next start');
  });
}

// Clicks a timeframe and waits until the page shows it and has handed it to its storage.
async function chooseTimeframe(app, tf) {
  const target = `#tf button[data-v="${tf}"]`;
  const seen = await command(app, { do: 'state', rects: [target] });
  await clickInPage(app, seen.rects[target]);
  const end = Date.now() + 15_000;
  let s;
  do {
    s = await command(app, { do: 'state' });
  } while (!(s.storage['vt-tf'] === tf && s.pressed.tf[0] === tf) && Date.now() < end);
  assert.equal(s.storage['vt-tf'], tf);
}

// The notice's height once `pred` holds for it.
async function noticeOnceItIs(app, pred, what) {
  const end = Date.now() + 20_000;
  let h;
  do {
    h = await noticeHeight(app);
    if (pred(h)) return h;
    await delay(250);
  } while (Date.now() < end);
  return assert.fail(`${what}: the notice stayed ${h} px high`);
}

for (const [what, how] of [['no byte left', 'bytes'], ['64 KiB left', 'nearly'], ['no file entry left', 'inodes']]) {
  test(`a disk that fills during the session (${what}) is told above the page until there is room again; what was stored stays`, async (t) => {
    if (!disk) return t.skip('mounting a tmpfs is not permitted here');
    const env = { VELMOR_PROBE_DRIVE: '1', XDG_DATA_HOME: onDisk('data') };
    const app = fx.start(PROBE_EXE, { env: { ...env, VELMOR_PROBE_STORE: `mid-${how}` } });
    try {
      await app.waitFor((e) => e.event === 'ready' && isDashboard(e.href), 'the dashboard');
      await chooseTimeframe(app, '1w');
      await delay(4000);
      assert.equal(await noticeHeight(app), 0, 'no notice while there is room');

      fill(how);
      try {
        const told = await noticeOnceItIs(app, (h) => h > 0, 'once the disk is full');
        assert.ok(told >= 20 && told <= 120, `a notice of ${told} px above the page`);
        // Changed now, the page shows it; the notice stays.
        await chooseTimeframe(app, '1d');
        assert.equal(await noticeHeight(app), told, 'still told');
      } finally {
        free();
      }
      await noticeOnceItIs(app, (h) => h === 0, 'once there is room again');
      await fx.closeApp(app);
    } finally {
      await app.reap(0);
    }
    assert.equal(app.stderr.split('\n').filter((l) => l.includes(dataFolder())).length, 0, 'the start had room');

    // The next start finds what was stored before the disk filled.
    const next = fx.start(PROBE_EXE, { env });
    try {
      const ready = await next.waitFor((e) => e.event === 'ready', 'the next first page');
      await next.waitFor((e) => e.event === 'ready' && isDashboard(e.href), 'the next dashboard');
      assert.equal(ready.stored, `mid-${how}`);
      const s = await command(next, { do: 'state' });
      t.diagnostic(`after the restart the timeframe is ${s.storage['vt-tf']}`);
      assert.ok(['1w', '1d'].includes(s.storage['vt-tf']), JSON.stringify(s.storage));
      assert.equal(await noticeHeight(next), 0, 'no notice with room');
      await fx.closeApp(next);
    } finally {
      await next.reap(0);
    }
  });
}
