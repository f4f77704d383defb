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

  document.addEventListener('DOMContentLoaded', function () {
    var stored = null;
    try { stored = localStorage.getItem('vz-probe-store'); } catch (e) { stored = 'error: ' + e; }
    if (cfg.store !== null && cfg.store !== undefined) {
      try { localStorage.setItem('vz-probe-store', cfg.store); } catch (e) { /* reported as null */ }
    }
    report('ready', { addon: addon, stored: stored, title: document.title });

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
