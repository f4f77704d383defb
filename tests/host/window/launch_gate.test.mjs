// Every route by which the dashboard can start a desktop program passes the window's one launch
// gate: links and window.open through the add-on, the link opener's calls, and navigations. One
// real press starts one program in all; without a press, programs start at most once a second
// and no address twice. The default handler is a recorder here.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { recordedDashboardFixture, isDashboard, command, clickAt, delay } from './harness.mjs';

const SITE = 'https://quorvane.com/';
const TOO_MANY = ': too many launches from this window';

const fx = recordedDashboardFixture();
const opened = () => fx.opened();

// A file to reveal, in a folder of its own: the recorder is handed the folder.
function revealable(name) {
  const folder = path.join(fx.profile.root, name);
  mkdirSync(folder, { recursive: true });
  writeFileSync(path.join(folder, 'f.txt'), 'x');
  return path.join(folder, 'f.txt');
}

async function stillDashboard(what) {
  const { href } = await command(fx.app, { do: 'token' });
  assert.ok(isDashboard(href), `${what}: the window shows ${href}`);
}

// Two real clicks 1.5 s apart at rect; what the recorder was given meanwhile, once the clicks'
// handlers have had their time.
async function clickTwice(rect) {
  await delay(1500);  // past the last launch and press
  const before = opened().length;
  clickAt(fx.xvfb.display, rect);
  await delay(1500);
  clickAt(fx.xvfb.display, rect);
  await delay(2500);
  return opened().slice(before);
}

// What an outside link's own click handler asks for after the click, and when.
const LINK_HANDLERS = [
  { route: 'location', target: () => 'mailto:gate-link@velmor-gate.invalid', ms: 50 },
  { route: 'open', target: () => 'https://gate-popup.velmor-gate.invalid/', ms: 300 },
  { route: 'invoke', target: () => 'https://gate-call.velmor-gate.invalid/', ms: 100 },
  { route: 'reveal', target: () => revealable('gate-click'), ms: 500 },
];

for (const [c, h] of LINK_HANDLERS.entries()) {
  test(`a real click on an outside link whose handler asks for a program by ${h.route} ${h.ms} ms later starts the link's alone, and a second click 1.5 s later the link's again`, async () => {
    const link = `https://gate-link-${c}.velmor-gate.invalid/x?c=${c}`;
    const { rect } = await command(fx.app, { do: 'anchor', href: link });
    await command(fx.app, { do: 'clickThen', on: '#probe-link', route: h.route, target: h.target(), ms: h.ms });
    assert.deepEqual(await clickTwice(rect), [link, link]);
    await command(fx.app, { do: 'clickThen' });
    await stillDashboard(h.route);
  });
}

test("the dashboard's logo opens the maker's site once a click, whatever else the click asks for", async () => {
  const { rects } = await command(fx.app, { do: 'look' });
  await command(fx.app, { do: 'clickThen', route: 'open', target: 'https://gate-logo.velmor-gate.invalid/', ms: 200 });
  assert.deepEqual(await clickTwice(rects.logo), [SITE, SITE]);
  await command(fx.app, { do: 'clickThen' });
  await stillDashboard('the logo');
});

// 50 calls without a click within 3 s; what the recorder was given for them.
async function storm(route) {
  await delay(1500);  // past the last launch and press
  const calls = Array.from({ length: 50 }, (_, i) => route(i));
  const before = opened().length;
  const r = await command(fx.app, { do: 'launchStorm', calls, everyMs: 60 });
  await delay(1500);  // the last launch reaches the recorder
  return { ...r, calls, launched: opened().slice(before) };
}

// At most one launch a second while the calls were made, and no address twice.
function assertPaced({ launched, ms }) {
  assert.ok(launched.length >= 1 && launched.length <= 1 + Math.ceil(ms / 1000),
    `${launched.length} launches for calls over ${Math.round(ms)} ms: ${launched.join(' ')}`);
  assert.equal(new Set(launched).size, launched.length, launched.join(' '));
}

// The calls that answer: those let through were launched (shown, for a revealed file, as its
// folder), and the others, some at least, refused in the words given.
function assertAnswers({ answers, launched }, refusal) {
  const refused = answers.filter((a) => !a.resolved);
  assert.ok(refused.length >= 1, JSON.stringify(answers));
  for (const a of answers.filter((x) => x.resolved)) {
    const shown = a.target.startsWith('/') ? path.dirname(a.target) : a.target;
    assert.ok(launched.includes(shown), `${a.target} was let through but not opened`);
  }
  for (const a of refused) assert.equal(a.value, refusal(a.target));
}

test('50 window.open calls of outside addresses without a click within 3 s start the browser once a second at most, no address twice', async () => {
  const r = await storm((i) => ({ route: 'open', target: `https://gate-open-${i % 10}.velmor-gate.invalid/?i=${i % 10}` }));
  assertPaced(r);
  assert.ok(r.launched.every((u) => r.calls.some((c) => c.target === u)), r.launched.join(' '));
  await stillDashboard('the window.open storm');
});

test('50 open_url calls without a click within 3 s: once a second at most, no address twice, the rest refused with the reason', async () => {
  const r = await storm((i) => ({ route: 'invoke', target: `https://gate-call-${i % 10}.velmor-gate.invalid/?i=${i % 10}` }));
  assertPaced(r);
  assertAnswers(r, (url) => `Not opening url ${url}${TOO_MANY}`);
  assert.deepEqual(r.answers.filter((a) => a.resolved).map((a) => a.target), r.launched);
  // Those let through were made a second apart (less what the page's clock and the way to the
  // host may shift them by).
  const at = r.answers.filter((a) => a.resolved).map((a) => a.at);
  for (let i = 1; i < at.length; i++) assert.ok(at[i] - at[i - 1] >= 800, `launches at ${at.join(', ')} ms`);
});

test('50 calls without a click by every route, mixed, within 3 s share one allowance; a real click right after opens at once', async () => {
  const files = Array.from({ length: 10 }, (_, k) => revealable(`gate-mixed-${k}`));
  // Each address k always by the same route, so that a repeat is a repeat of the same call.
  const routes = [
    (k) => ({ route: 'open', target: `https://gate-mixed-${k}.velmor-gate.invalid/` }),
    (k) => ({ route: 'invoke', target: `https://gate-mixed-${k}.velmor-gate.invalid/` }),
    (k) => ({ route: 'location', target: `https://gate-mixed-${k}.velmor-gate.invalid/` }),
    (k) => ({ route: 'location', target: `mailto:gate-mixed-${k}@velmor-gate.invalid` }),
    (k) => ({ route: 'reveal', target: files[k] }),
  ];
  const r = await storm((i) => routes[i % 5](i % 10));
  assertPaced(r);
  // What the recorder was given stands for the call that asked for it.
  const asked = (u) => r.calls.some((c) => c.target === u || (c.route === 'reveal' && path.dirname(c.target) === u));
  assert.ok(r.launched.every(asked), r.launched.join(' '));
  assertAnswers(r, (target) => (target.startsWith('/')
    ? `Not revealing ${target}${TOO_MANY}` : `Not opening url ${target}${TOO_MANY}`));
  await stillDashboard('the mixed storm');

  const link = 'https://gate-after-storm.velmor-gate.invalid/';
  const { rect } = await command(fx.app, { do: 'anchor', href: link });
  const before = opened().length;
  clickAt(fx.xvfb.display, rect);
  const end = Date.now() + 5000;
  while (!opened().slice(before).length && Date.now() < end) await delay(50);
  await delay(1000);
  assert.deepEqual(opened().slice(before), [link]);
  assert.deepEqual(fx.guard.seen.filter((l) => l.includes('velmor-gate')), []);
  await fx.closeApp(fx.app);
});
