import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { PROBE_EXE, windowFixture } from './harness.mjs';

const fx = windowFixture();

// One run: report what local storage held at the first page, store `value`, close the window.
async function run(value) {
  const app = fx.start(PROBE_EXE, { env: { VELMOR_PROBE_STORE: value } });
  const ready = await app.waitFor((e) => e.event === 'ready', 'the first page');
  await app.waitFor((e) => e.event === 'invoke', 'the dashboard probe');
  await fx.closeApp(app);  // the engine's helpers end with the run
  return ready.stored;
}

test('local storage written in one run is read in the next', async () => {
  const first = 'first-' + randomUUID();
  assert.equal(await run(first), null, 'a fresh profile starts empty');
  assert.equal(await run('second-' + randomUUID()), first);
});
