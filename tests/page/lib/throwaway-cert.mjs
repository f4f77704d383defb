// A self-signed certificate made once per test process, for the fake exchange's TLS listeners.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

let made = null;

export function throwawayCert() {
  if (made) return made;
  const dir = mkdtempSync(join(tmpdir(), 'vz-cert-'));
  try {
    execFileSync('openssl', [
      'req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
      '-keyout', join(dir, 'key.pem'), '-out', join(dir, 'cert.pem'), '-days', '2',
      '-subj', '/CN=fake-exchange',
      '-addext', 'subjectAltName=DNS:api.binance.com,DNS:data-api.binance.vision,DNS:stream.binance.com,DNS:data-stream.binance.vision',
    ], { stdio: ['ignore', 'ignore', 'pipe'] });
    made = { key: readFileSync(join(dir, 'key.pem')), cert: readFileSync(join(dir, 'cert.pem')) };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
  return made;
}
