// wk_fetch in the real host, called from a page of the bundle against the loopback test hub:
// a 64 MiB answer (wall time in the page, and the host process's peak memory above its idle
// level), ten parallel calls to a route that answers in 200 ms, and one small call.
import { readFileSync, writeFileSync } from 'node:fs';
import {
  PROBE_EXE, startXvfb, startNetworkGuard, makeProfile, launch, isDashboard, command,
} from '../tests/host/window/harness.mjs';
import { startHub } from '../tests/host/fakes/start_hub.mjs';

const BASE = process.env.VELMOR_HUB_BASE_URL;
const RUNS = Number(process.env.RUNS || 5);
const MiB = 1024 * 1024;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const kb = (pid, key) => Number(new RegExp(`^${key}:\\s+(\\d+)`, 'm').exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
const wk = (path) => ({ name: 'wk_fetch', args: { url: BASE + path, method: 'GET' } });

const guard = await startNetworkGuard();
const xvfb = await startXvfb();
const hub = await startHub(BASE);
const profile = makeProfile();
try {
  const app = launch(PROBE_EXE, { display: xvfb.display, profile, env: { VELMOR_PROBE_DRIVE: '1', ...hub.env } });
  await app.waitFor((e) => e.event === 'ready' && isDashboard(e.href), 'the dashboard');
  // The host process is the probe executable itself (the shell wrapper execs it).
  const pid = app.pid;
  await command(app, { do: 'call', calls: [wk('bytes?n=1024')] });  // runtime and pool up

  const small = [];
  for (let i = 0; i < 50; i++) small.push((await command(app, { do: 'call', calls: [wk('bytes?n=1024')] })).results[0].ms);
  console.log(`one 1 KiB call, page to page: median ${median(small).toFixed(2)} ms`);

  const walls = [], peaks = [];
  for (let i = 0; i < RUNS; i++) {
    const idle = kb(pid, 'VmRSS');
    writeFileSync(`/proc/${pid}/clear_refs`, '5');  // the peak starts again from now
    const r = await command(app, { do: 'call', calls: [wk('big?mib=64')] });
    if (!r.results[0].resolved || r.results[0].value.bodyLength !== 4 * Math.ceil(64 * MiB / 3)) throw new Error('bad answer');
    walls.push(r.results[0].ms);
    peaks.push((kb(pid, 'VmHWM') - idle) / 1024);
  }
  console.log(`64 MiB answer: wall time median ${median(walls).toFixed(0)} ms; host peak above idle median ` +
    `${median(peaks).toFixed(0)} MiB (${(median(peaks) / 64).toFixed(2)} x the body; aim <= 4 x)`);

  const tens = [];
  for (let i = 0; i < RUNS; i++) {
    const r = await command(app, { do: 'call', calls: Array.from({ length: 10 }, () => wk('slow?ms=200')) });
    tens.push(Math.max(...r.results.map((x) => x.ms)));
  }
  console.log(`ten parallel 200 ms calls, page to page: all answered after ${median(tens).toFixed(0)} ms (median; aim <= 300)`);
  app.send('close');
  await app.exit();
  await app.reap();
} finally {
  await hub.stop();
  await xvfb.stop();
  await guard.close();
  profile.remove();
}
