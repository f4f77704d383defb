import { test } from 'node:test';
import assert from 'node:assert/strict';
import { PROBE_EXE, windowFixture, isDashboard, command } from './harness.mjs';

// Calls whose value nests far deeper than any page needs. The host must refuse each before it
// copies or walks the value, and answer the next call; in a build with AddressSanitizer as well
// (scripts/test-asan), where a stack overflow is reported instead of passing unnoticed.
const TOO_DEEP = 'invalid page-to-host call: nested deeper than 128 levels';
const HUB = process.env.VELMOR_HUB_BASE_URL;

// Every command that takes a value of the page's own shape, with NESTED where the value goes.
const COMMANDS = [
  ['plugin:event|emit', '{"event":"deep","payload":NESTED}'],
  ['plugin:event|emit_to', '{"target":"main","event":"deep","payload":NESTED}'],
  ['plugin:image|from_rgba', '{"rgba":NESTED,"width":1,"height":1}'],
  ['plugin:image|from_bytes', '{"bytes":NESTED}'],
  ['plugin:path|join', '{"paths":NESTED}'],
  ['plugin:opener|open_url', '{"url":NESTED,"with":NESTED}'],
  ['wk_fetch', `{"url":"${HUB}x","method":"POST","body":NESTED,"headers":NESTED}`],
  ['plugin:probe|report', '{"event":"deep","value":NESTED}'],
  ['plugin:nobody|nothing', 'NESTED'],
];

let app;
const fx = windowFixture({
  async setUp() {
    app = fx.start(PROBE_EXE, { env: { VELMOR_PROBE_DRIVE: '1' } });
    await app.waitFor((e) => e.event === 'ready' && isDashboard(e.href), 'the dashboard');
  },
});

async function answersNextCall() {
  const r = await command(app, { do: 'invoke', name: 'plugin:app|name', args: {} });
  assert.deepEqual({ resolved: r.resolved, value: r.value }, { resolved: true, value: 'Velmor Zirir' });
}

test('calls nested 100,000 and 1,000,000 levels deep are refused with a clear text, and the host answers the next call', async () => {
  for (const depth of [1e5, 1e6]) {
    for (const objects of [false, true]) {
      for (const [name, args] of COMMANDS) {
        const what = `${name} at depth ${depth} in ${objects ? 'objects' : 'arrays'}`;
        const r = await command(app, { do: 'raw', name, text: args, nest: { depth, objects } });
        assert.ok(r.length > 2 * depth, what);
        assert.deepEqual({ ok: r.ok, value: r.value }, { ok: false, value: TOO_DEEP }, what);
        await answersNextCall();
      }
    }
  }
});

test("the issue's own form, the page's own bridge, and a call just within the limit", async () => {
  // As a hostile script sends it: on a port of its own, past the page's bridge.
  const r = await command(app, { do: 'raw', name: 'plugin:event|emit', text: '{"event":"x","payload":NESTED}', nest: { depth: 1e5, objects: false } });
  assert.deepEqual({ ok: r.ok, value: r.value }, { ok: false, value: TOO_DEEP });
  // Through the bridge the page's own serialiser may give up first; either way the call fails.
  for (const objects of [false, true]) {
    const b = await command(app, { do: 'raw', bridge: true, name: 'plugin:event|emit', text: '{"event":"x","payload":NESTED}', nest: { depth: 1e5, objects } });
    assert.equal(b.ok, false, JSON.stringify(b));
    await answersNextCall();
  }
  // 128 levels in all: the call object, its arguments and a payload 126 deep.
  const within = await command(app, { do: 'raw', name: 'plugin:event|emit', text: '{"event":"x","payload":NESTED}', nest: { depth: 126, objects: true } });
  assert.deepEqual({ ok: within.ok, value: within.value }, { ok: true, value: null });
  const over = await command(app, { do: 'raw', name: 'plugin:event|emit', text: '{"event":"x","payload":NESTED}', nest: { depth: 127, objects: true } });
  assert.deepEqual({ ok: over.ok, value: over.value }, { ok: false, value: TOO_DEEP });
});

test('the host closes cleanly afterwards, with no sanitizer report', async () => {
  await answersNextCall();
  await fx.closeApp(app);
  assert.doesNotMatch(app.stderr, /AddressSanitizer|LeakSanitizer|stack-overflow/);
});
