// The desktop add-on's second half: a web page's window frame made a plain surface, its edition
// wording rewritten for this edition, a turning logo, the logo's click, and one medium at a time.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { addonEnv, takeCalls, EDITION, SITE } from './lib/addon-page.mjs';

// still: a browser whose pages' clock moves only when a test says so
let env, still;
before(async () => { env = await addonEnv(); still = await addonEnv({ clock: true }); });
after(async () => { await env?.close(); await still?.close(); });

const esc = (s) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;');

// The sheet's sixteen rules and six key frames, in order.
const SHEET = [
  ['.back,.qv-back,.qv-wa', 'display:none!important'],
  ['body', 'padding:0!important;background:#1C1C1E!important;background-image:none!important;display:block!important;min-height:100vh'],
  ['.win', 'width:100%!important;max-width:none!important;min-height:100vh;border-radius:0!important;box-shadow:none!important'],
  ['.tb .l', 'display:none!important'],
  ['.win', 'display:flex!important;flex-direction:column'],
  ['.win>.body', 'flex:1'],
  ['.qvl', 'cursor:pointer;display:inline-block;perspective:700px;line-height:0;vertical-align:middle'],
  ['.qvl .flip', 'display:grid;place-items:center start;transform-style:preserve-3d'],
  ['.qvl .face', 'grid-area:1/1;width:auto!important;max-width:none!important'],
  ['.qvl .face.mark', 'justify-self:center;opacity:0'],
  ['.qvl.qv-spin .flip', 'animation:qvspin .85s linear forwards'],
  ['.qvl.qv-spin .word', 'animation:qvhideA .85s linear forwards'],
  ['.qvl.qv-spin .mark', 'animation:qvshowA .85s linear forwards'],
  ['.qvl.qv-unspin .flip', 'animation:qvspinBack .85s linear forwards'],
  ['.qvl.qv-unspin .word', 'animation:qvshowB .85s linear forwards'],
  ['.qvl.qv-unspin .mark', 'animation:qvhideB .85s linear forwards'],
];
const FRAMES = [
  ['qvspin', 'from{transform:rotateY(0)}to{transform:rotateY(360deg)}'],
  ['qvspinBack', 'from{transform:rotateY(360deg)}to{transform:rotateY(0)}'],
  ['qvhideA', '0%,24.9%{opacity:1}25%,100%{opacity:0}'],
  ['qvshowA', '0%,24.9%{opacity:0}25%,100%{opacity:1}'],
  ['qvhideB', '0%,74.9%{opacity:1}75%,100%{opacity:0}'],
  ['qvshowB', '0%,74.9%{opacity:0}75%,100%{opacity:1}'],
];

// Text of one text node → the text after the thirteen rules.
const L = EDITION;
const TEXTS = [
  ['Version 1.0', 'Version 1.0.0'],
  ['Version 1.0.1 ist da', 'Version 1.0.0 ist da'],
  ['Version 1.0.0', 'Version 1.0.0'],
  ['Version 1.0.2', 'Version 1.0.2'],
  ['Version 1.0.0.5', 'Version 1.0.0.5'],
  ['Version 1.01', 'Version 1.01'],
  ['Version 1.0 · Browser', `Version 1.0.0 · ${L}`],
  ['Version 1.0.0 · Web · Live-Kurse von Binance · keine Anlageberatung', `Version 1.0.0 · ${L} · Live-Kurse von Binance · keine Anlageberatung`],
  ['Version 2.3 · Webseite', 'Version 2.3 · Webseite'],
  ['Version 1.0 · Web · Version 1.0.1 · Browser', `Version 1.0.0 · ${L} · Version 1.0.0 · ${L}`],
  ['Webversion: jetzt neu', 'jetzt neu'],
  ['Die Webversion. Mehr', 'Die Mehr'],
  ['Webversion · 1.0', 'Webversion · 1.0'],
  ['Lade die App. Die Mac-App gibt es auch. Ende', 'Lade die App. Ende'],
  ['Gespeichert in diesem Browser, in deinem Browser', 'Gespeichert auf diesem PC, auf diesem PC'],
  ['Öffne es im Browser', 'Öffne es in der App'],
  ['Keine Antwort (Internet oder Browser blockiert die Anfrage)', 'Keine Antwort (bitte Internet prüfen)'],
  ['Bitte aktualisieren und Chrome oder Safari nutzen.', 'Bitte aktualisieren.'],
  ['Für Web · Windows · macOS', `Für Web · ${L}`],
  ['Für Web · macOS · Windows', `Für Web · ${L}`],
  ['Browser · 2.1', `${L} · 1.0.0`],
  [' Browser · 2.1 ', ` ${L} · 1.0.0 `],
  ['\n  macOS · 1.0\n', `\n  ${L} · 1.0.0\n`],
  ['Web · 3.2.1', `${L} · 1.0.0`],
  ['Neu im Browser · 2.1', 'Neu in der App · 2.1'],
  ['Browser · 2.1 beta', 'Browser · 2.1 beta'],
  ['Browser · 2', 'Browser · 2'],
  ['Die Browser-Version', `Die ${L}-Version`],
  ['Hol dir die Mac-App! Sonst nichts.', ' Sonst nichts.'],
  ['Gibt es eine Mac-App? Ja. Mac-App ohne Ende', ' Ja. Mac-App ohne Ende'],
  ['Zeile eins\nHol die Mac-App.', 'Zeile eins'],
  ['$1 Browser · 2.1', '$1 Browser · 2.1'],
  ['<b>im Browser</b>', '<b>im Browser</b>'],
  ['', ''],
];

const caseMarkup = TEXTS.map(([t], i) => `<p data-i="${i}">${esc(t)}</p>`).join('\n');
const texts = (page, sel) => page.$$eval(sel, (ps) => ps.map((p) => p.textContent));

test('the style sheet: sixteen rules and six key frames, in order, appended to the head', async () => {
  const page = await env.open('<!DOCTYPE html><head><title>t</title><style>p{color:red}</style></head><body><p>x</p>');
  const sheet = await page.evaluate(() => {
    const s = document.head.lastElementChild;
    return {
      tag: s.tagName, count: document.head.querySelectorAll('style').length, text: s.textContent,
      parsed: [...s.sheet.cssRules].map((r) => r instanceof CSSKeyframesRule ? '@' + r.name : r.selectorText),
    };
  });
  const want = [...SHEET.map(([sel, decl]) => `${sel}{${decl}}`), ...FRAMES.map(([n, f]) => `@keyframes ${n}{${f}}`)];
  assert.deepEqual([sheet.tag, sheet.count], ['STYLE', 2]);
  assert.deepEqual(sheet.text.split('\n'), want);
  // every rule and frame set survived the parser
  assert.deepEqual(sheet.parsed, [...SHEET.map(([sel]) => sel.replace(/,/g, ', ').replace('>', ' > ')), ...FRAMES.map(([n]) => '@' + n)]);
});

test('the edition wording: the thirteen rules on the parsed page and on every text added later', async (t) => {
  const page = await env.open(`<!DOCTYPE html><title>t</title><body>
<div id="start">${caseMarkup}</div>
<span class="chip b">Webversion · 1.0</span><span class="chip b">Beta</span><span class="chip">Webversion · 1.0</span>
<span class="chip b"><i>Neu:</i> Webversion</span>
<script type="text/plain" id="s">Text im Browser</script><style id="c">/* Browser-Version */</style>
<p id="own">unverändert</p>
</body>`);
  await t.test('texts of the parsed page, scripts and style sheets included', async () => {
    assert.deepEqual(await texts(page, '#start p'), TEXTS.map(([, w]) => w));
    assert.deepEqual(await texts(page, '#s, #c'), ['Text in der App', `/* ${L}-Version */`]);
  });
  await t.test('the edition chips that say "Webversion"', async () => {
    assert.deepEqual(await texts(page, '.chip'), [`${L} · 1.0.0`, 'Beta', 'Webversion · 1.0', `${L} · 1.0.0`]);
  });
  await t.test('added elements and added text nodes', async () => {
    const added = await page.evaluate((cases) => {
      const box = document.createElement('div');
      box.id = 'later';
      document.body.append(box);
      for (const c of cases) { const p = document.createElement('p'); p.textContent = c; box.append(p); }
      const own = document.getElementById('own');
      own.append(document.createTextNode(' im Browser'));
      return new Promise((r) => setTimeout(r, 0));
    }, TEXTS.map(([c]) => c));
    assert.equal(added, undefined);
    assert.deepEqual(await texts(page, '#later p'), TEXTS.map(([, w]) => w));
    assert.equal(await page.textContent('#own'), 'unverändert in der App');
  });
  await t.test('a text changed in place is not watched', async () => {
    const kept = await page.evaluate(async () => {
      const own = document.getElementById('own');
      own.firstChild.data = 'Browser · 2.1';
      await new Promise((r) => setTimeout(r, 0));
      return own.firstChild.data;
    });
    assert.equal(kept, 'Browser · 2.1');
  });
});

// Window dots (red, 12 px) in frames of different kinds. Computed colour #ff5f57 = rgb(255, 95, 87).
const DOT = '<i style="display:inline-block;width:12px;height:12px;background:#ff5f57"></i>';
const CHROME_PAGE = `<!DOCTYPE html><title>t</title>
<style>body{margin:8px;padding:20px} .r{border-radius:12px} .s{box-shadow:0 0 3px #000}</style>
<body>
<nav class="back"><a href="/">zurück</a></nav><p class="qv-back">x</p><p class="qv-wa">x</p>
<div id="rounded" class="r" style="width:800px;margin:10px auto;max-width:900px">
  <div id="bar">${DOT}<i></i><i></i></div>
</div>
<div id="shadowed" class="s" style="width:600px"><div id="mid" class="r" style="width:520px"><div id="bar2">${DOT}</div></div></div>
<div id="narrow" class="r" style="width:400px"><div id="five">${DOT}<b></b><b></b><b></b><b></b></div></div>
<div id="plain" style="width:900px"><div id="bar3">${DOT}</div></div>
<div id="bigdot" class="r" style="width:700px"><div id="wide"><i style="display:inline-block;width:17px;height:12px;background:#ff5f57"></i></div></div>
<div id="lateframe" class="r" style="width:700px"></div>
<script>setTimeout(() => { document.getElementById('lateframe').innerHTML = '<div id="late">${DOT.replace(/"/g, '\\"')}</div>'; }, 100);</script>
</body>`;

test('chrome: window dots hidden, wide rounded or shadowed frames flattened, the rest left alone', async () => {
  const page = await still.open(CHROME_PAGE);
  const look = () => page.evaluate(() => {
    const flat = ['border-radius', 'box-shadow', 'max-width', 'width', 'margin'];
    const inline = (id) => {
      const s = document.getElementById(id).style;
      return flat.concat('display').filter((p) => s.getPropertyValue(p)).map((p) => `${p}:${s.getPropertyValue(p)}!${s.getPropertyPriority(p)}`).join(';');
    };
    const shown = (sel) => getComputedStyle(document.querySelector(sel)).display !== 'none';
    const b = document.body.style;
    return {
      inline: Object.fromEntries(['rounded', 'bar', 'shadowed', 'mid', 'bar2', 'narrow', 'five', 'plain', 'bar3', 'bigdot', 'wide', 'lateframe']
        .map((id) => [id, inline(id)]).concat([['late', document.getElementById('late') ? inline('late') : null]])),
      hidden: ['.back', '.qv-back', '.qv-wa'].filter((s) => !shown(s)),
      body: [b.getPropertyValue('padding'), b.getPropertyPriority('padding'), b.getPropertyValue('margin'), b.getPropertyPriority('margin')],
    };
  });
  const FLAT = 'border-radius:0px!important;box-shadow:none!important;max-width:none!important;width:100%!important;margin:0px!important';
  const first = await look();
  assert.deepEqual(first.hidden, ['.back', '.qv-back', '.qv-wa']);
  assert.deepEqual(first.body, ['0px', 'important', '0px', 'important']);
  assert.deepEqual(first.inline, {
    rounded: FLAT, bar: 'display:none!important',
    shadowed: FLAT, mid: FLAT, bar2: 'display:none!important',
    narrow: 'width:400px!', five: '',
    plain: 'width:900px!', bar3: 'display:none!important',
    bigdot: 'width:700px!', wide: '',
    lateframe: 'width:700px!', late: null,
  });
  // the second run, 600 ms on, catches a frame the page built late
  await page.clock.runFor(700);
  const second = await look();
  assert.deepEqual([second.inline.lateframe, second.inline.late], [FLAT, 'display:none!important']);
});

// A page that builds its header late: the word mark arrives after the run at 800 ms.
const LOGO_PAGE = (late) => `<!DOCTYPE html><title>t</title><body style="margin:0">
<header id="h" style="height:60px"></header>
<footer class="f"><img id="foot" src="/assets/logo-word-white.png" style="height:11px"></footer>
<script>
function word() { document.getElementById('h').innerHTML = '<a href="/"><img id="w" src="/assets/logo-word-white.png?v=2" alt="Q" style="height:20px"></a>'; }
${late}
</script></body>`;

test('logoSpin: a late word mark becomes a turning logo at the run after 2500 ms', async () => {
  const page = await still.open(LOGO_PAGE('setTimeout(word, 1000);'));
  const built = () => page.evaluate(() => {
    const q = document.querySelector('.qvl');
    if (!q) return null;
    const [w, m] = q.querySelectorAll('img');
    return {
      tree: `${q.parentElement.tagName}>${q.tagName}.${q.className}>${q.firstElementChild.className}>${[...q.firstElementChild.children].map((i) => i.id || i.className).join(',')}`,
      word: [w.className, w.style.height], mark: [m.getAttribute('src'), m.alt, m.className, m.style.height],
    };
  });
  await page.clock.runFor(900);
  assert.equal(await built(), null, 'no word mark before 1000 ms, so nothing at 800 ms');
  await page.clock.runFor(1200);
  assert.equal(await built(), null, 'nothing between the timed runs');
  await page.clock.runFor(500);
  assert.deepEqual(await built(), {
    tree: 'A>SPAN.qvl>flip>w,face mark',
    word: ['face word', '20px'], mark: ['/assets/logo-mark-white.png?v=2', '', 'face mark', '14.4px'],
  });
  // it turns on enter and back on leave, and a later run builds nothing more
  const turn = await page.evaluate(() => {
    const q = document.querySelector('.qvl'), seen = [];
    q.dispatchEvent(new PointerEvent('pointerenter'));
    seen.push(q.className);
    q.dispatchEvent(new PointerEvent('pointerleave'));
    seen.push(q.className);
    q.dispatchEvent(new PointerEvent('pointerleave'));
    seen.push(q.className);
    q.dispatchEvent(new PointerEvent('pointerenter'));
    seen.push(q.className);
    return seen;
  });
  assert.deepEqual(turn, ['qvl qv-spin', 'qvl qv-unspin', 'qvl qv-unspin', 'qvl qv-spin']);
  await page.mouse.click(5, 200);
  await page.clock.runFor(400);
  assert.equal(await page.evaluate(() => document.querySelectorAll('.qvl, .flip').length), 2);
  // the built logo is the maker's: one click opens the maker's site once
  await takeCalls(page);
  await page.click('.qvl');
  assert.deepEqual(await takeCalls(page), [{ cmd: 'plugin:opener|open_url', args: { url: SITE } }]);
});

test('logoSpin: which image counts as the word mark', async (t) => {
  const data = (w, h) => `data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' width='${w}' height='${h}'/%3E`;
  // [images in the page's header, id of the word mark (null: none), the sign mark's src]
  const CASES = [
    ['<img id="a" src="/assets/logo-word-white.png" style="height:0">', null],
    ['<img id="a" src="/assets/logo-word-white.png" style="height:20px;margin-top:140px">', null],
    ['<img id="a" src="/assets/logo-word-white.png" style="height:20px;margin-top:119px">', 'a', '/assets/logo-mark-white.png'],
    ['<img id="a" src="/assets/logo-word-white.png" style="height:20px;position:relative;top:-30px">', 'a', '/assets/logo-mark-white.png'],
    ['<span class="qv-x f"><img id="a" src="/assets/logo-word-white.png" style="height:20px"></span>', null],
    ['<footer><img id="a" src="/assets/logo-word-white.png" style="height:20px"></footer>', null],
    ['<img id="a" src="/assets/logo-mark-white.png" style="height:20px">', null],
    [`<img id="a" src="${data(72, 20)}" style="width:72px;height:20px">`, 'a', '/assets/logo-mark-white.png'],
    [`<img id="a" src="${data(70, 20)}" style="width:70px;height:20px">`, null],
    [`<img id="a" src="${data(70, 20)}" style="width:70px;height:20px"><img id="b" src="/x/logo-word-white-logo-word-white.png" style="height:30px">`,
      'b', '/x/logo-mark-white-logo-word-white.png'],
  ];
  for (const [imgs, id, mark] of CASES) {
    await t.test(imgs.slice(0, 90), async () => {
      const page = await env.open(`<!DOCTYPE html><title>t</title><body style="margin:0"><div style="height:60px">${imgs}</div><p>Text</p></body>`);
      const got = await page.evaluate(() => {
        const q = document.querySelector('.qvl');
        return q ? [q.querySelector('.word').id, q.querySelector('.mark').getAttribute('src')] : [null];
      });
      assert.deepEqual(got, id ? [id, mark] : [null]);
      await page.close();
    });
  }
});

// Silent sound of half a minute, so that nothing ends by itself during the test.
function silentSound() {
  const rate = 8000, n = rate * 30, buf = new Uint8Array(44 + n), v = new DataView(buf.buffer);
  const put = (o, s) => [...s].forEach((c, i) => { buf[o + i] = c.charCodeAt(0); });
  put(0, 'RIFF'); v.setUint32(4, 36 + n, true); put(8, 'WAVEfmt '); v.setUint32(16, 16, true);
  v.setUint16(20, 1, true); v.setUint16(22, 1, true); v.setUint32(24, rate, true); v.setUint32(28, rate, true);
  v.setUint16(32, 1, true); v.setUint16(34, 8, true); put(36, 'data'); v.setUint32(40, n, true);
  buf.fill(128, 44);
  const src = URL.createObjectURL(new Blob([buf], { type: 'audio/wav' }));
  window.__out = document.createElement('audio');
  for (const m of [...document.querySelectorAll('audio, video'), __out]) m.src = src;
}

test('one medium plays at a time; a medium outside the document neither pauses nor is paused', async () => {
  const page = await env.open('<!DOCTYPE html><title>t</title><body><video id="v1"></video><video id="v2"></video><audio id="a1"></audio></body>');
  await page.evaluate(silentSound);
  const playing = (id) => page.evaluate(async (id) => {
    const el = (x) => (x === 'out' ? __out : document.getElementById(x));
    await el(id).play();
    await new Promise((r) => setTimeout(r, 50));
    return ['v1', 'v2', 'a1', 'out'].filter((x) => !el(x).paused);
  }, id);
  assert.deepEqual(await playing('v1'), ['v1']);
  assert.deepEqual(await playing('v2'), ['v2'], 'the second video paused the first');
  assert.deepEqual(await playing('out'), ['v2', 'out']);
  assert.deepEqual(await playing('a1'), ['a1', 'out']);
});

test('a page that opts out keeps its look and wording; links and hub calls are still the add-on\'s', async () => {
  const page = await still.open(`<!DOCTYPE html><title>t</title>
<style>body{padding:20px;background:#222}</style>
<script>window.__velmorCanvasApp = 1;</script>
<body><nav class="back"><a href="/">zurück</a></nav>
<div id="frame" style="width:700px;border-radius:12px"><div id="bar">${DOT}</div></div>
<span class="chip b">Webversion · 1.0</span><p id="t">Browser · 2.1</p>
<a id="logo" class="qvl" href="https://quorvane.example/x"><img src="/assets/logo-word-white.png" style="height:20px"></a>
<img id="w" src="/assets/logo-word-white.png" style="height:20px">
</body>`);
  await page.clock.runFor(3000);
  const look = await page.evaluate(() => ({
    sheets: document.querySelectorAll('style').length,
    texts: [document.querySelector('.chip').textContent, document.getElementById('t').textContent],
    back: getComputedStyle(document.querySelector('.back')).display,
    inline: [document.body.getAttribute('style'), document.getElementById('frame').style.borderRadius, document.getElementById('bar').style.display],
    qvl: document.querySelectorAll('.qvl').length,
    padding: getComputedStyle(document.body).paddingTop,
  }));
  assert.deepEqual(look, {
    sheets: 1, texts: ['Webversion · 1.0', 'Browser · 2.1'], back: 'block', inline: [null, '12px', ''], qvl: 1, padding: '20px',
  });
  await page.evaluate(() => { document.getElementById('t').append(document.createTextNode(' im Browser')); });
  assert.equal(await page.textContent('#t'), 'Browser · 2.1 im Browser');
  // without the logo rule a click on the logo is an ordinary outside link
  await takeCalls(page);
  await page.click('#logo');
  assert.deepEqual(await takeCalls(page), [{ cmd: 'plugin:opener|open_url', args: { url: 'https://quorvane.example/x' } }]);
  const status = await page.evaluate(() => fetch('/api/still').then((r) => r.status));
  assert.deepEqual([status, (await takeCalls(page)).map((c) => c.cmd)], [200, ['wk_fetch']]);
});

test('the dashboard: no back link or window dots, the edition named, its own logo kept and opening the site once', async () => {
  const page = await still.open('/velmor-zirir/index.html?demo');
  await page.clock.runFor(3000);
  const look = await page.evaluate(() => ({
    hidden: ['.back', '.tb .l'].map((s) => getComputedStyle(document.querySelector(s)).display),
    chip: document.getElementById('edition').textContent,
    ver: document.getElementById('ver').textContent,
    logos: document.querySelectorAll('.qvl').length,
    logo: document.getElementById('logo').className,
    win: [getComputedStyle(document.querySelector('.win')).borderTopLeftRadius, document.querySelector('.win').getBoundingClientRect().width, innerWidth],
  }));
  assert.deepEqual(look, {
    hidden: ['none', 'none'],
    chip: `${L} · 1.0.0`,
    ver: `Version 1.0.0 · ${L} · Live-Kurse von Binance · keine Anlageberatung`,
    logos: 1, logo: 'qv-logo qvl',
    win: ['0px', look.win[2], look.win[2]],
  });
  await page.hover('#logo');
  assert.equal(await page.getAttribute('#logo', 'class'), 'qv-logo qvl spin', 'the page\'s own turn');
  await takeCalls(page);
  const here = page.url();
  await page.click('#logo');
  await page.clock.runFor(500);
  assert.deepEqual(await takeCalls(page), [{ cmd: 'plugin:opener|open_url', args: { url: SITE } }]);
  assert.equal(page.url(), here);
  assert.equal(await page.evaluate(() => document.querySelectorAll('.qvl').length), 1);
  assert.deepEqual(page.errors, []);
});
