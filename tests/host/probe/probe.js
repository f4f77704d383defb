(function () {
  var invoke = window.__SHELL_INTERNALS__.invoke;
  var cfg = window.__probeConfig || {};
  function report(event, data) {
    data = data || {};
    data.event = event;
    data.href = location.href;
    data.page_ms = Date.now();
    return invoke('plugin:probe|report', data);
  }
  window.__probeLoaded = 1;
  // Nothing of the page is parsed yet, so none of its scripts can have run.
  function untouched() {
    return document.getElementsByTagName('script').length === 0 && document.body === null;
  }
  var start = { untouched: untouched(), readyState: document.readyState };
  report('start', start);

  // The desktop add-on marks the window; record how far the document was when it did.
  var addon = null;
  var marked;
  Object.defineProperty(window, '__velmorWin', {
    configurable: true,
    get: function () { return marked; },
    set: function (v) {
      marked = v;
      if (!addon) addon = { untouched: untouched(), value: v };
    }
  });

  function rejection(name) {
    return invoke(name, {}).then(function (v) {
      return { name: name, resolved: true, value: v };
    }, function (e) {
      return { name: name, resolved: false, type: typeof e, value: e };
    });
  }

  // Clicks on links of every kind; then a plain link to an outside address.
  function links() {
    function click(href, target, init, cancel) {
      var a = document.createElement('a');
      a.href = href;
      if (target) a.target = target;
      a.textContent = href;
      document.body.appendChild(a);
      if (cancel) a.addEventListener('click', function (e) { e.preventDefault(); });
      var ev = new MouseEvent('click', Object.assign({ bubbles: true, cancelable: true, button: 0 }, init));
      a.dispatchEvent(ev);
      a.remove();
      return { href: href, prevented: ev.defaultPrevented };
    }
    var results = [
      click('https://example.com/blank?x=1#y', '_blank', {}),
      click('https://example.com/ctrl', null, { ctrlKey: true }),
      click('http://example.com/shift', null, { shiftKey: true }),
      click('mailto:someone@example.com', '_blank', {}),
      click('ftp://example.com/file', '_blank', {}),
      click('https://example.com/meta', '_blank', { metaKey: true }),
      click('https://example.com/alt', '_blank', { altKey: true }),
      click('https://example.com/cancelled', '_blank', {}, true),
      click('https://example.com/middle', '_blank', { button: 1 })
    ];
    var plain = document.createElement('a');
    plain.href = 'https://example.com/plain?q=1#f';
    document.body.appendChild(plain);
    plain.click();
    var reveal = cfg.reveal === null ? Promise.resolve(null) :
      invoke('plugin:opener|reveal_item_in_dir', { path: cfg.reveal }).then(function (v) {
        return { resolved: true, value: v };
      }, function (e) { return { resolved: false, value: e }; });
    reveal.then(function (revealed) {
      setTimeout(function () { report('links', { results: results, revealed: revealed }); }, 1000);
    });
  }

  // Driven mode: the page's failures are noted from the start, and the test sends commands.
  var errors = [];
  var seen = { live: [], over: [] };
  if (cfg.drive) {
    window.addEventListener('error', function (e) {
      errors.push({ kind: 'error', text: String(e.message), at: e.filename + ':' + e.lineno });
    });
    window.addEventListener('unhandledrejection', function (e) {
      errors.push({ kind: 'rejection', text: String(e.reason && e.reason.stack || e.reason) });
    });
    ['error', 'warn'].forEach(function (level) {
      var original = console[level];
      console[level] = function () {
        errors.push({ kind: 'console.' + level, text: Array.prototype.map.call(arguments, String).join(' ') });
        return original.apply(console, arguments);
      };
    });
    // A framed page of another origin tells its top window what it was answered.
    window.addEventListener('message', function (e) {
      if (e.data && e.data.asked) report('asked', { from: e.origin, answer: e.data.asked, permission: e.data.permission });
    });
  }

  function note(list, text) {
    if (list[list.length - 1] !== text) list.push(text);
  }

  function center(sel) {
    var el = document.querySelector(sel);
    if (!el) return null;
    var r = el.getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
  }

  function pressed(id) {
    return Array.prototype.map.call(document.querySelectorAll('#' + id + ' button.on'), function (b) {
      return b.getAttribute('data-v');
    });
  }

  function dashboardState(cmd) {
    var storage = {};
    for (var i = 0; i < localStorage.length; i++) {
      var k = localStorage.key(i);
      if (k.indexOf('vt-') === 0) storage[k] = JSON.parse(localStorage.getItem(k));
    }
    var rects = {};
    (cmd.rects || []).forEach(function (sel) { rects[sel] = center(sel); });
    var over = document.getElementById('over');
    return {
      permission: window.Notification ? Notification.permission : null,
      live: document.getElementById('live').textContent,
      over: { hidden: over.hidden, text: over.textContent },
      seen: seen,
      errors: errors,
      storage: storage,
      pressed: { tf: pressed('tf'), cur: pressed('cur'), ind: pressed('ind') },
      alerts: typeof st === 'undefined' ? null : st.alerts,
      toasts: Array.prototype.map.call(document.querySelectorAll('#toast > div'), function (d) { return d.textContent; }),
      rects: rects
    };
  }

  // The page's own top-level names (st, setTick, beep, actx) are reached by name from here.
  var actions = {
    state: function (cmd) { return dashboardState(cmd); },
    tick: function (cmd) {
      setTick(cmd.s, cmd.p, cmd.p, cmd.p, cmd.p, 1e6);
      return {};
    },
    beep: function () {
      beep();
      return {};
    },
    audio: function () {
      if (typeof actx === 'undefined' || !actx) return Promise.resolve({ context: null });
      var first = { state: actx.state, time: actx.currentTime };
      return new Promise(function (resolve) {
        setTimeout(function () {
          resolve({ context: true, first: first, second: { state: actx.state, time: actx.currentTime } });
        }, 1000);
      });
    },
    visit: function (cmd) {
      setTimeout(function () { location.href = cmd.url; }, 0);
      return {};
    },
    frame: function (cmd) {
      return new Promise(function (resolve) {
        var f = document.createElement('iframe');
        f.src = cmd.url;
        f.style.cssText = 'position:fixed;left:0;top:0;width:400px;height:300px;z-index:2147483647;border:0';
        f.onload = function () { resolve({ rect: center('iframe[src="' + cmd.url + '"]') }); };
        document.body.appendChild(f);
      });
    }
  };

  function drive() {
    invoke('plugin:probe|next', {}).then(function (cmd) {
      if (!cmd) return null;
      return Promise.resolve().then(function () { return actions[cmd.do](cmd); }).then(function (r) {
        r.id = cmd.id;
        return report(cmd.do, r);
      }, function (e) {
        return report(cmd.do, { id: cmd.id, failed: String(e && e.stack || e) });
      });
    }).then(function () { setTimeout(drive, 100); }, function () { setTimeout(drive, 100); });
  }

  document.addEventListener('DOMContentLoaded', function () {
    var stored = null;
    try { stored = localStorage.getItem('vz-probe-store'); } catch (e) { stored = 'error: ' + e; }
    if (cfg.store !== null && cfg.store !== undefined) {
      try { localStorage.setItem('vz-probe-store', cfg.store); } catch (e) { /* reported as null */ }
    }
    report('ready', { addon: addon, stored: stored, title: document.title,
                      permission: window.Notification ? Notification.permission : null });
    if (cfg.drive && location.pathname === '/velmor-zirir/index.html') {
      var live = document.getElementById('live'), over = document.getElementById('over');
      var watch = function () {
        note(seen.live, live.textContent);
        if (!over.hidden) note(seen.over, over.textContent);
      };
      watch();
      new MutationObserver(watch).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
      drive();
    }

    var frame = document.createElement('iframe');
    frame.srcdoc = '<!DOCTYPE html><p>frame</p>';
    frame.onload = function () {
      var w = frame.contentWindow;
      report('iframe', {
        addon: w.__velmorWin === undefined ? null : w.__velmorWin,
        probe: w.__probeLoaded === undefined ? null : w.__probeLoaded,
        mainAddon: window.__velmorWin
      });
      frame.remove();
      Promise.all([rejection('velmor_no_such_command'), rejection('plugin:nobody|nothing'),
                   rejection('WK_FETCH')]).then(function (r) {
        report('invoke', { results: r });
        // Outside requests, which the tests' network guard must catch.
        fetch('https://velmor-probe.invalid/fetch').catch(function () {});
        try { new WebSocket('wss://velmor-probe.invalid/socket'); } catch (e) { /* ignored */ }
        if (cfg.links && location.pathname === '/velmor-zirir/index.html') links();
      });
    };
    document.body.appendChild(frame);
  });
})();
