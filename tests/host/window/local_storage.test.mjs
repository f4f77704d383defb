import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { PROBE_EXE, startXvfb, startNetworkGuard, makeProfile, launch } from './harness.mjs';

let guard, xvfb, profile;
const running = [];

before(async () => {
  guard = await startNetworkGuard();
  xvfb = await startXvfb();
  profile = makeProfile();
});

after(async () => {
  for (const app of running) await app.reap();
  await xvfb?.stop();
  await guard?.close();
  profile?.remove();
});

// One run: report what local storage held at the first page, store `value`, close the window.
async function run(value) {
  const app = launch(PROBE_EXE, { display: xvfb.display, profile, env: { VELMOR_PROBE_STORE: value } });
  running.push(app);
  const ready = await app.waitFor((e) => e.event === 'ready', 'the first page');
  await app.waitFor((e) => e.event === 'invoke', 'the dashboard probe');
  app.send('close');
  const r = await app.exit();
  assert.deepEqual(r, { code: 0, signal: null }, app.stderr);
  await app.reap();  // the engine's helpers end with the run
  return ready.stored;
}

test('local storage written in one run is read in the next', async () => {
  const first = 'first-' + randomUUID();
  assert.equal(await run(first), null, 'a fresh profile starts empty');
  assert.equal(await run('second-' + randomUUID()), first);
});
