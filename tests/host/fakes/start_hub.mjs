// Starts the loopback test hub (hub.mjs) for node tests and benchmarks.
import { spawn } from 'node:child_process';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

const HUB = path.join(path.dirname(fileURLToPath(import.meta.url)), 'hub.mjs');

// Resolves with the hub's ports and CA file, the environment that points the probe
// executable's wk_fetch at it, served() (the requests it has had so far, its counter counting
// itself) and stop().
export async function startHub(baseUrl) {
  const host = new URL(baseUrl).hostname;
  const proc = spawn(process.execPath, [HUB, host], { stdio: ['pipe', 'pipe', 'inherit'] });
  const info = await new Promise((resolve, reject) => {
    readline.createInterface({ input: proc.stdout }).once('line', (l) => resolve(JSON.parse(l)));
    proc.once('exit', (code) => reject(new Error('the test hub ended with ' + code)));
  });
  const exited = new Promise((r) => proc.once('exit', r));
  return {
    ...info,
    env: { VELMOR_PROBE_HUB_CA: info.ca, VELMOR_PROBE_HUB_PORT: String(info.https), VELMOR_PROBE_HUB_HTTP_PORT: String(info.http) },
    async served() {
      const r = await fetch(`http://127.0.0.1:${info.http}/count`, { headers: { host } });
      return (await r.json()).served;
    },
    async stop() { proc.stdin.end(); await exited; },
  };
}
