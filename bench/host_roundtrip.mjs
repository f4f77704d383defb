// A page-to-host round trip of a granted query from the dashboard (the window's title, or the
// command named by COMMAND), timed in the page from the call to its answer: calls one after the
// other in batches of 50, the median of the batches' mean time per call (the page's clock is too
// coarse to time one call alone).
import {
  PROBE_EXE, startXvfb, startNetworkGuard, makeProfile, launch, isDashboard, command,
} from '../tests/host/window/harness.mjs';

const N = Number(process.env.BATCHES || 100);
const BATCH = 50;
const NAME = process.env.COMMAND || 'plugin:window|title';
const pick = (xs, q) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length * q)];

const guard = await startNetworkGuard();
const xvfb = await startXvfb();
const profile = makeProfile();
const app = launch(PROBE_EXE, { display: xvfb.display, profile, env: { VELMOR_PROBE_DRIVE: '1' } });
try {
  await app.waitFor((e) => e.event === 'ready' && isDashboard(e.href), 'the dashboard');
  await command(app, { do: 'roundtrip', name: NAME, args: {}, n: 4, batch: BATCH });  // warm-up
  const { times } = await command(app, { do: 'roundtrip', name: NAME, args: {}, n: N, batch: BATCH }, 300_000);
  const median = pick(times, 0.5);
  console.log(`${NAME} from the dashboard, ${N} batches of ${BATCH} calls`);
  console.log(`round trip, median of the batch means: ${median.toFixed(3)} ms; 90th percentile: ${pick(times, 0.9).toFixed(3)} ms`);
  console.log(`ratio to the 1 ms aim: ${median.toFixed(3)}`);
  console.log(`aim: at most 1 ms median -> ${median <= 1 ? 'met' : 'missed'}`);
} finally {
  app.send('close');
  await app.exit().catch(() => {});
  await app.reap();
  await xvfb.stop();
  await guard.close();
  profile.remove();
}
