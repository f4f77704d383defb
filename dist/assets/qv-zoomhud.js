/* Zoom indicator: shows the page zoom step for a moment at the top right after each change. */
(function () {
  'use strict';
  var LV = [25, 33, 50, 63, 67, 75, 80, 85, 90, 100, 110, 115, 125, 150, 175, 200, 250, 300, 400, 500];
  if (!window.matchMedia || !matchMedia('(pointer:fine)').matches || window.innerWidth <= 900) return;

  // nearest step; a tie goes to 100 when it is one of the two, else to the smaller step
  function step() {
    var r = window.outerWidth / window.innerWidth * 100, best = LV[0], bd = Infinity;
    for (var i = 0; i < LV.length; i++) {
      var d = Math.abs(LV[i] - r);
      if (d < bd || (d === bd && LV[i] === 100)) { best = LV[i]; bd = d; }
    }
    return best;
  }

  function setup() {
    if (document.querySelector('.qv-zoomhud')) return;
    var css = document.createElement('style');
    css.textContent =
      '.qv-zoomhud{position:fixed;z-index:100000;top:calc(env(safe-area-inset-top,0px) + 14px);right:16px;' +
      'display:flex;align-items:center;gap:8px;padding:7px 12px 7px 10px;border-radius:999px;' +
      'background:rgba(24,24,24,.78);-webkit-backdrop-filter:saturate(180%) blur(16px);backdrop-filter:saturate(180%) blur(16px);' +
      'border:1px solid rgba(255,255,255,.12);color:#fff;font-family:"Benzin","Helvetica Neue",Helvetica,Arial,sans-serif;' +
      'font-size:11px;letter-spacing:.08em;line-height:1.2;pointer-events:none;opacity:0;transform:translateY(-6px);' +
      'transition:opacity .3s cubic-bezier(.22,.61,.36,1),transform .3s cubic-bezier(.22,.61,.36,1)}' +
      '.qv-zoomhud.on{opacity:1;transform:none}' +
      '.qv-zoomhud i{width:6px;height:6px;border-radius:50%;background:#8567ab;display:block}' +
      '.qv-zoomhud small{font-family:-apple-system,BlinkMacSystemFont,"Helvetica Neue",Arial,sans-serif;font-size:10px;' +
      'letter-spacing:.02em;color:rgba(255,255,255,.55);text-transform:none}' +
      '@media print{.qv-zoomhud{display:none}}';
    document.head.appendChild(css);

    var el = document.createElement('div');
    el.className = 'qv-zoomhud';
    el.id = 'qv-zoomhud';
    el.setAttribute('aria-live', 'polite');
    var dot = document.createElement('i'), val = document.createElement('span'), word = document.createElement('small');
    el.appendChild(dot); el.appendChild(val); el.appendChild(word);
    document.body.appendChild(el);

    // keep the indicator at its own size when the page applies a CSS zoom
    try {
      var z = parseFloat(getComputedStyle(document.documentElement).zoom);
      if (isFinite(z) && z > 0 && z !== 1) el.style.zoom = String(1 / z);
    } catch (e) { /* no CSS zoom to undo */ }

    var last = step(), timer = null;
    window.addEventListener('resize', function () {
      var s = step();
      if (s === last) return;
      last = s;
      val.textContent = s + ' %';
      word.textContent = s === 100 ? 'Standard' : s < 100 ? 'kleiner' : 'größer';
      el.classList.add('on');
      clearTimeout(timer);
      timer = setTimeout(function () { el.classList.remove('on'); }, 1800);
    });
  }

  if (document.body) setup(); else document.addEventListener('DOMContentLoaded', setup);
})();
