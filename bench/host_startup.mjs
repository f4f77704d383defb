// Process start to the dashboard's DOMContentLoaded under Xvfb (median of several runs),
// and the host process's peak memory (without the web engine's helper processes).
import { readFileSync } from 'node:fs';
import {
  EXE, PROBE_EXE, startXvfb, startNetworkGuard, makeProfile, launch, waitForWindow, isDashboard, delay,
} from '../tests/host/window/harness.mjs';

const RUNS = Number(process.env.RUNS || 7);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const guard = await startNetworkGuard();
const xvfb = await startXvfb();
try {
  const times = [];
  const probeHwm = [];
  for (let i = 0; i < RUNS; i++) {
    const profile = makeProfile();
    const t0 = Date.now();
    const app = launch(PROBE_EXE, { display: xvfb.display, profile });
    const ready = await app.waitFor((e) => e.event === 'ready' && isDashboard(e.href), 'dashboard');
    times.push(ready.page_ms - t0);
    await app.waitFor((e) => e.event === 'invoke', 'probe end');
    app.send('rss');
    probeHwm.push((await app.waitFor((e) => e.event === 'rss', 'rss')).memory.VmHWM);
    app.send('close');
    await app.exit();
    await app.reap();
    profile.remove();
  }

  // The production executable, left to settle with its page for two seconds.
  const hwm = [];
  const priv = [];
  for (let i = 0; i < 3; i++) {
    const profile = makeProfile();
    const app = launch(EXE, { display: xvfb.display, profile });
    const pid = app.pid;
    await waitForWindow(xvfb.display, '^Velmor Zirir$');
    await delay(2000);
    const status = readFileSync(`/proc/${pid}/status`, 'utf8');
    hwm.push(Number(/VmHWM:\s+(\d+)/.exec(status)[1]));
    // Memory of the process's own: not shared with other processes (shared libraries count in RSS).
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const kb = (k) => Number(new RegExp(`^${k}:\\s+(\\d+)`, 'm').exec(rollup)[1]);
    priv.push(kb('Private_Dirty') + kb('Private_Clean'));
    await app.reap(0);
    profile.remove();
  }

  const start = median(times);
  const mem = median(hwm) / 1024;
  console.log(`start -> dashboard DOMContentLoaded, ${RUNS} runs: median ${start} ms ` +
    `(min ${Math.min(...times)}, max ${Math.max(...times)}); aim 500 ms -> ratio ${(start / 500).toFixed(2)}`);
  console.log(`host peak RSS (VmHWM), velmor-zirir: median ${mem.toFixed(1)} MiB; ` +
    `aim 60 MB -> ratio ${(mem * 1.048576 / 60).toFixed(2)}`);
  console.log(`host private memory (Private_Clean + Private_Dirty), velmor-zirir: median ` +
    `${(median(priv) / 1024).toFixed(1)} MiB`);
  console.log(`host peak RSS (VmHWM), probe build: median ${(median(probeHwm) / 1024).toFixed(1)} MiB`);
} finally {
  await xvfb.stop();
  await guard.close();
}
