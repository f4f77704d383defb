import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { EXE, PROBE_EXE, startXvfb, startNetworkGuard, makeProfile, launch, windowNames } from './harness.mjs';

const cleanup = [];
before(async () => {
  const guard = await startNetworkGuard();
  cleanup.push(() => guard.close());
});
after(async () => { for (const f of cleanup.reverse()) await f(); });

const MESSAGE = 'Velmor App konnte nicht gestartet werden: ';

test('without a display the application reports the build error and aborts', async () => {
  const profile = makeProfile();
  cleanup.push(() => profile.remove());
  const app = launch(EXE, { profile });  // no DISPLAY at all
  cleanup.push(() => app.reap());
  const r = await app.exit();
  assert.equal(r.signal, 'SIGABRT');
  assert.match(app.stderr, /^Velmor App konnte nicht gestartet werden: failed to initialize GTK: cannot open display/m);
  assert.equal(app.stdout, '');
});

test('a failing plugin stops the build before any window exists', async () => {
  const xvfb = await startXvfb();
  cleanup.push(() => xvfb.stop());
  const profile = makeProfile();
  cleanup.push(() => profile.remove());
  const app = launch(PROBE_EXE, { display: xvfb.display, profile, env: { VELMOR_PROBE_FAIL_BUILD: '1' } });
  cleanup.push(() => app.reap());
  const r = await app.exit();
  assert.notEqual(r.code, 0);
  assert.equal(r.signal, 'SIGABRT');
  assert.ok(app.stderr.includes(MESSAGE + 'plugin probe failed to initialize: the probe refused to start\n'), app.stderr);
  assert.deepEqual(app.events, [], 'no page was loaded');
  assert.deepEqual(windowNames(xvfb.display, 'Velmor'), []);
});

test('a failing set-up hook ends the process with its error', async () => {
  const xvfb = await startXvfb();
  cleanup.push(() => xvfb.stop());
  const profile = makeProfile();
  cleanup.push(() => profile.remove());
  const app = launch(PROBE_EXE, { display: xvfb.display, profile, env: { VELMOR_PROBE_TAKE_MAIN: '1' } });
  cleanup.push(() => app.reap());
  const r = await app.exit();
  assert.equal(r.signal, 'SIGABRT');
  assert.ok(app.stderr.includes('Failed to setup app: error encountered during setup hook: ' +
    'a window with the label `main` already exists\n'), app.stderr);
  assert.deepEqual(windowNames(xvfb.display, '^Velmor Zirir$'), [], 'no main window');
});
