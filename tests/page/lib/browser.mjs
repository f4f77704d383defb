// Debian's Chromium driven by playwright-core, kept off the network: a fresh profile per test file,
// no background services, and a host resolver that finds nothing but loopback unless a caller maps
// a name (a fake exchange, for instance) onto a local port.
import { chromium } from 'playwright-core';
import { mkdtemp, mkdir, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
export const OUT = fileURLToPath(new URL('../../../test-output/', import.meta.url));

const CLOSED_NET = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'
];

/** The resolver rule: the caller's MAP rules first, then everything else unresolvable except loopback. */
export function resolverRules(map = []) {
  return [...map, 'MAP * ~NOTFOUND', 'EXCLUDE 127.0.0.1', 'EXCLUDE localhost'].join(', ');
}

/**
 * Launches Chromium with a new user-data-dir. Options: map (extra MAP rules such as
 * "MAP api.example.com 127.0.0.1:8443"), viewport, args (more flags), contextOptions.
 * Resolves to { context, newPage(), close() }; close() also removes the profile.
 */
export async function launch({ map = [], viewport = { width: 1440, height: 900 }, args = [], contextOptions = {} } = {}) {
  const dir = await mkdtemp(path.join(os.tmpdir(), 'vz-profile-'));
  const context = await chromium.launchPersistentContext(dir, {
    executablePath: CHROMIUM,
    headless: true,
    args: [...CLOSED_NET, `--host-resolver-rules=${resolverRules(map)}`, ...args],
    viewport,
    locale: 'de-DE',
    ...contextOptions
  });
  return {
    context,
    /** A new tab that records uncaught page errors and console errors in page.errors. */
    async newPage() {
      const page = await context.newPage();
      page.errors = [];
      page.on('pageerror', e => page.errors.push(e.message));
      page.on('console', m => { if (m.type() === 'error') page.errors.push(m.text()); });
      return page;
    },
    async close() {
      await context.close();
      await rm(dir, { recursive: true, force: true });
    }
  };
}

/** Path of a screenshot file under test-output/ (created on demand). */
export async function shotPath(name) {
  await mkdir(OUT, { recursive: true });
  return path.join(OUT, name);
}
