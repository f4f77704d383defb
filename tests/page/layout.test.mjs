// The dashboard's static document: head, element tree, and the layout at wide and narrow widths.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { shotPath } from './lib/browser.mjs';
import { quietEnv, openQuiet } from './lib/market-page.mjs';

// The page starts itself; its exchange never answers, so it stays as it is while it connects.
let env;
before(async () => { env = await quietEnv(); });
after(async () => { await env?.close(); });

async function open(width, height = 900) {
  const page = await env.br.newPage();
  await page.setViewportSize({ width, height });
  await openQuiet(env, page);
  await page.evaluate(() => document.fonts.ready);
  return page;
}

const box = (page, sel) => page.$eval(sel, e => { const r = e.getBoundingClientRect(); return { x: r.x, y: r.y, w: r.width, h: r.height }; });
const css = (page, sel, prop, pseudo = null) => page.$eval(sel, (e, [p, ps]) => getComputedStyle(e, ps).getPropertyValue(p), [prop, pseudo]);

// A few watchlist rows in the markup the watchlist builds, to see how the list lays them out.
const ROWS = () => {
  document.getElementById('wl').innerHTML = ['BTC', 'ETH', 'SOL', 'XRP', 'BNB', 'DOGE', 'ADA', 'LINK'].map(s =>
    `<li data-s="${s}" class="${s === 'BTC' ? 'on' : ''}"><span class="sym">${s}</span><span class="px" id="px-${s}">$ 1.234,56</span>` +
    `<span class="nm">${s}</span><span class="ch up" id="ch-${s}">+1,00 %</span><button class="x" type="button">×</button></li>`).join('');
};

test('head carries manifest, icons, meta entries and title in order', async () => {
  const page = await open(1440);
  const head = await page.evaluate(() => ({
    lang: document.documentElement.lang,
    charset: document.characterSet,
    items: [...document.head.children].map(e =>
      e.tagName === 'LINK' ? `link ${e.rel} ${e.getAttribute('href')}` :
      e.tagName === 'META' ? (e.name ? `meta ${e.name}=${e.content}` : 'meta charset') :
      e.tagName.toLowerCase()),
    title: document.title
  }));
  assert.equal(head.lang, 'de');
  assert.equal(head.charset, 'UTF-8');
  assert.deepEqual(head.items, [
    'meta charset',
    'link manifest manifest.webmanifest',
    'link apple-touch-icon ../assets/appicons/velmor-trade-180.png',
    'link icon ../assets/appicons/velmor-trade-180.png',
    'meta apple-mobile-web-app-title=Velmor Zirir',
    'meta application-name=Velmor Zirir',
    'meta apple-mobile-web-app-capable=yes',
    'meta theme-color=#1C1C1E',
    'meta viewport=width=device-width,initial-scale=1,viewport-fit=cover',
    'meta robots=noindex, nofollow',
    'title',
    'style',
    // the zoom indicator adds its own style sheet at the end
    'style'
  ]);
  assert.equal(head.title, 'Velmor Zirir – Quorvane');
  const scripts = await page.evaluate(() => [...document.querySelectorAll('body > script')].map(s => s.getAttribute('src') || 'inline'));
  assert.deepEqual(scripts, ['inline', '../assets/qv-zoomhud.js']);
  assert.match(await page.evaluate(() => document.querySelector('body > script').textContent), /^\s*'use strict';/);
  await page.close();
});

test('element tree: ids, classes, texts and attributes the other sections rely on', async () => {
  const page = await open(1440);
  // read from the document as served (no script has run) and from the page itself
  const probe = await page.evaluate(async () => {
    const served = new DOMParser().parseFromString(await (await fetch(location.href)).text(), 'text/html');
    return { served: read(served), live: read(document) };
    function read(doc) {
      const q = s => doc.querySelector(s);
      const t = s => q(s)?.textContent.trim();
      return {
        back: [q('.back a')?.getAttribute('href'), t('.back a')],
        win: q('.win')?.tagName,
        tb: q('#tb')?.className,
        dots: q('.tb .l')?.children.length,
        dotsHidden: q('.tb .l')?.getAttribute('aria-hidden'),
        logo: [q('#logo')?.className, q('#logo')?.target, q('#logo')?.rel, q('#logo')?.getAttribute('aria-label'), !!q('#logo')?.title],
        faces: [...doc.querySelectorAll('#logo .flip > img.face')].map(i => `${i.className}|${i.getAttribute('src')}|${i.alt}`),
        product: [t('.tb .tw'), t('.tb > b')],
        live: [q('#live')?.className, t('#live')],
        edition: [q('#edition')?.className, t('#edition')],
        addf: [q('#addf')?.className, q('#addf')?.getAttribute('autocomplete'), q('#addi')?.placeholder, q('#addi')?.maxLength,
          q('#addi')?.spellcheck, q('#addi')?.getAttribute('aria-label'), q('#addf button')?.type, t('#addf button')],
        wl: [q('#wl')?.tagName, q('#wl')?.className, q('#wl')?.children.length],
        alerts: [q('.alerts #alsym.hint')?.textContent, q('#alf.al')?.getAttribute('autocomplete'), q('#ali')?.inputMode,
          q('#ali')?.placeholder, q('#ali')?.getAttribute('aria-label'), q('.magic > #albtn')?.className, q('#albtn')?.type,
          t('#albtn'), q('#alist')?.className, q('#alist')?.children.length, q('#alhint')?.className, t('#alhint')],
        head: [t('#hsym'), t('#hname'), q('#hpx')?.className, q('#hpx')?.firstChild.nodeValue, q('#hpx')?.lastElementChild?.id,
          t('#hhi'), t('#hlo'), t('#hvol'), [...doc.querySelectorAll('.stat > :first-child')].map(e => e.textContent)],
        cur: [q('#cur')?.className, q('#cur')?.getAttribute('aria-label'), [...doc.querySelectorAll('#cur button')].map(b => `${b.dataset.v}:${b.textContent}:${b.type}`)],
        sig: [q('#sigbar')?.className, q('#sigst')?.className, t('#sigtxt'), t('#sigsub'), q('#sigf')?.className, t('#sigf'),
          q('#sigbt')?.className, t('#sigbt'), q('#sigbt')?.title],
        tools: [q('#tf')?.className, q('#tf')?.getAttribute('aria-label'), q('#ind')?.className, !!q('.tools > .sp'),
          q('#reset')?.className, q('#reset')?.type, t('#reset'), q('#reset')?.title],
        chart: [q('.chartwrap > canvas#chart') !== null, q('#legend')?.className, q('#over')?.className, !!q('#over > .spin'), t('#over')],
        footer: [q('.f > img')?.getAttribute('src'), q('.f > img')?.alt, t('#ver'), q('.f')?.lastElementChild !== q('#ver')],
        toast: [q('#toast')?.getAttribute('role'), q('#toast')?.getAttribute('aria-live')],
        buttons: [...doc.querySelectorAll('.tools button, #cur button')].every(b => b.type === 'button')
      };
    }
  });
  const tree = {
    back: ['../index.html#apps', '← wendrak'],
    win: 'MAIN',
    tb: 'tb',
    dots: 3,
    dotsHidden: 'true',
    logo: ['qv-logo qvl', '_blank', 'noopener', 'Quorvane – zur Website', true],
    faces: ['face word|../assets/logo-word-white.png|Quorvane', 'face mark|../assets/logo-mark-white.png|'],
    product: ['Velmor', 'Velmor Zirir'],
    live: ['live', 'Verbinde …'],
    edition: ['chip b', 'Webversion · 1.0'],
    addf: ['add', 'off', 'Coin, z. B. PEPE', 12, false, 'Coin hinzufügen', 'submit', '+'],
    wl: ['UL', 'wl', 0],
    alerts: ['', 'off', 'decimal', 'Preis', 'Alarm-Preis', 'btn p', 'submit', 'Alarm', 'alist', 0, 'hint',
      'Du bekommst Bescheid, sobald der Kurs den Preis erreicht.'],
    head: ['BTC', 'Bitcoin', 'big', '–', 'hch', '–', '–', '–', ['24 h Hoch', '24 h Tief', '24 h Umsatz']],
    cur: ['seg cur', 'Währung', ['EUR:€ EUR:button', 'USD:$ USD:button']],
    sig: ['sigbar', 'sigst', '–', '', 'sigf', '', 'sigbt', '',
      'Die Signal-Regel wurde an den geladenen Kerzen nachgerechnet (ohne Gebühren). Vergangene Ergebnisse sind keine Garantie für die Zukunft.'],
    tools: ['seg', 'Zeitraum', 'tog', true, 'btn', 'button', '⟲ Ansicht', 'Ansicht zurücksetzen (Doppelklick im Chart)'],
    chart: [true, 'legend', 'over', true, 'Lade Kurse …'],
    footer: ['../assets/logo-word-white.png', '', 'Version 1.0.0 · Web · Live-Kurse von Binance · keine Anlageberatung', true],
    toast: ['status', 'polite'],
    buttons: true
  };
  assert.deepEqual(probe.served, tree, 'the document as served');
  // start-up has filled in the watchlist and the alert block's coin, and waits for the exchange
  assert.deepEqual(probe.live, { ...tree, wl: ['UL', 'wl', 8], alerts: ['BTC', ...tree.alerts.slice(1)] }, 'the page while it connects');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('1440 × 900: two columns, window 80 px below the viewport, toolbar switches', async () => {
  const page = await open(1440);
  await page.evaluate(ROWS);
  const side = await box(page, '.side'), main = await box(page, '.body > .main'), win = await box(page, '.win');
  assert.equal(side.w, 268);
  assert.equal(main.x, side.x + 268);
  assert.equal(Math.round(main.w), Math.round(win.w - 268));
  assert.equal(side.y, main.y);
  assert.equal(win.h, 820);
  assert.equal(win.w, 1360);
  assert.ok((await box(page, '.chartwrap')).h >= 440);
  const chart = await box(page, '#chart'), wrap = await box(page, '.chartwrap');
  assert.deepEqual(chart, wrap, 'canvas fills the chart area');
  assert.equal(await css(page, '.alerts', 'display'), 'block');
  assert.equal(await css(page, '#live', 'font-size'), '11px');

  const tf = await page.$$eval('#tf button', bs => bs.map(b => [b.dataset.v, b.textContent]));
  assert.deepEqual(tf, [['1m', '1m'], ['5m', '5m'], ['15m', '15m'], ['1h', '1h'], ['4h', '4h'], ['1d', '1T'], ['1w', '1W']]);
  const tog = await page.$$eval('#ind button', bs => bs.map(b => [b.dataset.v, b.textContent.trim(), getComputedStyle(b).color,
    getComputedStyle(b.querySelector('i')).backgroundColor, getComputedStyle(b.querySelector('span')).color]));
  const T = 'rgb(245, 245, 247)';
  assert.deepEqual(tog, [
    ['ema20', 'EMA 20', 'rgb(180, 138, 247)', 'rgb(180, 138, 247)', T],
    ['ema50', 'EMA 50', 'rgb(100, 210, 255)', 'rgb(100, 210, 255)', T],
    ['bb', 'Bollinger', 'rgb(161, 161, 166)', 'rgb(161, 161, 166)', T],
    ['vol', 'Volumen', 'rgb(142, 142, 147)', 'rgb(142, 142, 147)', T],
    ['rsi', 'RSI', 'rgb(212, 181, 254)', 'rgb(212, 181, 254)', T],
    ['macd', 'MACD', 'rgb(255, 159, 10)', 'rgb(255, 159, 10)', T],
    ['sig', 'Signale', 'rgb(48, 209, 88)', 'rgb(48, 209, 88)', T]
  ]);
  await page.screenshot({ path: await shotPath('layout-1440x900.png') });
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('window frame: viewport height less 80 px, at least 640 px, from 901 px wide on', async t => {
  for (const [w, h, want] of [[1440, 900, 820], [1440, 700, 640], [1440, 1200, 1120], [901, 800, 720]]) {
    await t.test(`${w} × ${h}`, async () => {
      const page = await open(w, h);
      assert.equal((await box(page, '.win')).h, want);
      assert.equal((await box(page, '.side')).w, 268);
      await page.close();
    });
  }
});

test('900 px wide: one column, no alert block, 560 px chart, indicator dot only', async () => {
  const page = await open(900);
  await page.evaluate(ROWS);
  const side = await box(page, '.side'), main = await box(page, '.body > .main');
  assert.equal(side.x, main.x);
  assert.equal(side.w, main.w);
  assert.ok(side.y + side.h <= main.y, 'side bar above the main column');
  assert.equal(await css(page, '.alerts', 'display'), 'none');
  assert.equal((await box(page, '.chartwrap')).h, 560);
  const live = await box(page, '#live');
  assert.ok(live.w <= 8 && live.w >= 6, `indicator ${live.w} px wide shows its dot only`);
  assert.equal(await css(page, '#live', 'background-color', '::before'), 'rgb(85, 85, 85)');
  for (const sel of ['.tb .l', '#edition', '#reset', '.tools .sp']) assert.equal(await css(page, sel, 'display'), 'none', sel);
  assert.equal(await css(page, '#tf', 'flex-wrap'), 'nowrap');
  assert.equal(await css(page, '#ind', 'overflow-x'), 'auto');
  const wl = await page.$eval('#wl', e => ({ sw: e.scrollWidth, cw: e.clientWidth, row: e.firstElementChild.getBoundingClientRect() }));
  assert.ok(wl.sw > wl.cw, 'watchlist scrolls sideways');
  assert.ok(wl.row.width >= 132);
  assert.equal(await page.evaluate(() => document.documentElement.scrollWidth), 900, 'nothing forces the page wider');
  await page.screenshot({ path: await shotPath('layout-900.png'), fullPage: true });
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('style contract of the state classes', async () => {
  const page = await open(1440);
  await page.evaluate(ROWS);
  // [selector to mark, class to add, element to read, property, pseudo, expected]
  const CASES = [
    ['#live', 'on', '#live', 'background-color', '::before', 'rgb(48, 209, 88)'],
    ['#live', 'bad', '#live', 'background-color', '::before', 'rgb(255, 69, 58)'],
    ['#sigst', 'in', '#sigtxt', 'color', null, 'rgb(48, 209, 88)'],
    ['#sigst', 'out', '#sigtxt', 'color', null, 'rgb(255, 69, 58)'],
    ['#sigst', 'fresh', '#sigst', 'animation-name', null, 'glow'],
    ['#tf button', 'on', '#tf button', 'background-color', null, 'rgb(58, 58, 62)'],
    ['#ind button', 'on', '#ind button i', 'opacity', null, '1'],
    ['#hch', 'up', '#hch', 'color', null, 'rgb(48, 209, 88)'],
    ['#hch', 'dn', '#hch', 'color', null, 'rgb(255, 69, 58)'],
    ['#ch-ETH', 'flash-dn', '#ch-ETH', 'color', null, 'rgb(255, 69, 58)'],
    ['#px-ETH', 'flash-up', '#px-ETH', 'color', null, 'rgb(48, 209, 88)'],
    ['#wl li:nth-child(2)', 'on', '#wl li:nth-child(2)', 'background-color', null, 'rgba(133, 103, 171, 0.22)'],
    ['#logo', 'spin', '#logo .flip', 'animation-name', null, 'qvspin'],
    ['#logo', 'unspin', '#logo .mark', 'animation-name', null, 'qvhideB']
  ];
  assert.equal(await css(page, '#px-ETH', 'transition-duration'), '0.4s');
  // read end states, not the first frame of a colour transition
  await page.addStyleTag({ content: '*{transition:none!important}' });
  for (const [mark, cls, read, prop, pseudo, want] of CASES) {
    const got = await page.evaluate(([mark, cls, read, prop, pseudo]) => {
      const m = document.querySelector(mark);
      m.classList.add(cls);
      const v = getComputedStyle(document.querySelector(read), pseudo).getPropertyValue(prop);
      m.classList.remove(cls);
      return v;
    }, [mark, cls, read, prop, pseudo]);
    assert.equal(got, want, `${mark}.${cls} → ${read} ${prop}`);
  }
  assert.equal(await css(page, '#over', 'display'), 'flex');
  await page.evaluate(() => { document.getElementById('over').hidden = true; });
  assert.equal(await css(page, '#over', 'display'), 'none', 'hidden wins over the overlay class');
  await page.close();
});

test('macOS edition: the window fills the view, title bar 44 px', async () => {
  const page = await open(1440, 900);
  await page.evaluate(() => document.documentElement.classList.add('mac'));
  const win = await box(page, '.win');
  assert.deepEqual([win.x, win.y, win.w, win.h], [0, 0, 1440, 900]);
  assert.equal((await box(page, '#tb')).h, 44);
  assert.equal(await css(page, '.back', 'display'), 'none');
  assert.equal(await css(page, '.tb .l', 'display'), 'none');
  assert.equal(await css(page, '.win', 'border-radius'), '0px');
  assert.equal(await css(page, 'body', 'background-image'), 'none');
  await page.close();
});
