// Process start to the dashboard's DOMContentLoaded under Xvfb (median of several runs),
// and the host process's peak memory. Memory is read from /proc/PID of the host process
// alone: the web engine's web and network processes are its children and are not counted.
import { readdirSync, readFileSync, readlinkSync, realpathSync } from 'node:fs';
import {
  EXE, PROBE_EXE, startXvfb, startNetworkGuard, makeProfile, launch, waitForWindow, isDashboard, delay,
} from '../tests/host/window/harness.mjs';

const RUNS = Number(process.env.RUNS || 7);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const kbOf = (text, key) => Number(new RegExp(`^${key}:\\s+(\\d+)`, 'm').exec(text)[1]);

// The engine's helper processes, started from any of the host's threads.
function children(pid) {
  const out = [];
  for (const t of readdirSync(`/proc/${pid}/task`)) {
    try {
      out.push(...readFileSync(`/proc/${pid}/task/${t}/children`, 'utf8').split(' ').filter(Boolean).map(Number));
    } catch { /* thread gone */ }
  }
  return out;
}

const guard = await startNetworkGuard();
const xvfb = await startXvfb();
try {
  const times = [];
  const probeHwm = [];
  const phases = [];
  for (let i = 0; i < RUNS; i++) {
    const profile = makeProfile();
    const t0 = Date.now();
    const app = launch(PROBE_EXE, { display: xvfb.display, profile });
    const ready = await app.waitFor((e) => e.event === 'ready' && isDashboard(e.href), 'dashboard');
    times.push(ready.page_ms - t0);
    // Where the time goes: until the root page starts, its redirect, the dashboard until DOMContentLoaded.
    const [root, dash] = app.events.filter((e) => e.event === 'start');
    phases.push([root.page_ms - t0, dash.page_ms - root.page_ms, ready.page_ms - dash.page_ms]);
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
  const pss = [];
  const helpers = [];
  for (let i = 0; i < 3; i++) {
    const profile = makeProfile();
    const app = launch(EXE, { display: xvfb.display, profile });
    const pid = app.pid;
    await waitForWindow(xvfb.display, '^Velmor Zirir$');
    await delay(2000);
    // The launcher execs the executable, so the pid is the host itself, not a shell around it.
    const running = readlinkSync(`/proc/${pid}/exe`);
    if (running !== realpathSync(EXE)) throw new Error(`pid ${pid} runs ${running}, not the host`);
    hwm.push(kbOf(readFileSync(`/proc/${pid}/status`, 'utf8'), 'VmHWM'));
    // Memory of the process's own: not shared with other processes (shared libraries count in RSS),
    // and its proportional share of what it shares (mostly libraries mapped by the helpers too).
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    priv.push(kbOf(rollup, 'Private_Dirty') + kbOf(rollup, 'Private_Clean'));
    pss.push(kbOf(rollup, 'Pss'));
    helpers.push(children(pid).reduce((sum, c) => sum + kbOf(readFileSync(`/proc/${c}/status`, 'utf8'), 'VmRSS'), 0));
    await app.reap(0);
    profile.remove();
  }

  const start = median(times);
  const mem = median(hwm) / 1024;
  console.log(`start -> dashboard DOMContentLoaded, ${RUNS} runs: median ${start} ms ` +
    `(min ${Math.min(...times)}, max ${Math.max(...times)}); aim 500 ms -> ratio ${(start / 500).toFixed(2)}`);
  const phase = (i) => median(phases.map((p) => p[i]));
  console.log(`  of which (medians): start -> root page starts ${phase(0)} ms, redirect to the dashboard ` +
    `${phase(1)} ms, dashboard start -> DOMContentLoaded ${phase(2)} ms`);
  const mib = (kb) => (kb / 1024).toFixed(1);
  console.log(`host process alone (web and network processes not counted), velmor-zirir, 3 runs:`);
  console.log(`  peak RSS (VmHWM): median ${mem.toFixed(1)} MiB; ` +
    `aim 60 MB -> ratio ${(mem * 1.048576 / 60).toFixed(2)}`);
  console.log(`  private memory (Private_Clean + Private_Dirty): median ${mib(median(priv))} MiB`);
  console.log(`  proportional set size (Pss): median ${mib(median(pss))} MiB`);
  console.log(`for comparison, not counted above: the engine's helper processes, RSS summed: ` +
    `median ${mib(median(helpers))} MiB`);
  console.log(`host process alone, peak RSS (VmHWM), probe build: median ${mib(median(probeHwm))} MiB`);
} finally {
  await xvfb.stop();
  await guard.close();
}
