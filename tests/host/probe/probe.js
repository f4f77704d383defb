(function () {
  // Once per document, though the engine runs it again when the page opens its document anew.
  if (window.__probeLoaded) return;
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

  // A hub call that a reload asked for (reloadWith), made by this document before anything else.
  var early = null;
  try {
    early = sessionStorage.getItem('probe-early');
    sessionStorage.removeItem('probe-early');
  } catch (e) { /* no storage: no early call */ }
  if (early) {
    invoke('wk_fetch', { url: early, method: 'GET' }).then(function (v) {
      var text = atob(v.body), bytes = new Uint8Array(text.length);
      for (var i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
      report('early', { resolved: true, status: v.status, size: bytes.length, digest: digest(bytes) });
    }, function (e) {
      report('early', { resolved: false, type: typeof e, value: e });
    });
  }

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

  // FNV-1a over bytes, as the tests compute it for what the hub sent.
  function digest(u) {
    var h = 0x811c9dc5;
    for (var i = 0; i < u.length; i++) h = Math.imul(h ^ u[i], 16777619);
    return h >>> 0;
  }
  // A response's status, and its body by length and digest.
  function received(r) {
    return r.arrayBuffer().then(function (b) {
      return { status: r.status, size: b.byteLength, digest: digest(new Uint8Array(b)) };
    });
  }

  // A port of the probe's own to the bridge's world, opened as any script of the page can:
  // calls sent there pass the page's bridge by.
  function openPort(doc) {
    var port = doc.createElement('span');
    return new Promise(function (resolve) {
      port.addEventListener('__shell_ready', function () { resolve(port); });
      doc.dispatchEvent(new MouseEvent('__shell_hello', { relatedTarget: port }));
    });
  }

  function rejection(name) {
    return invoke(name, {}).then(function (v) {
      return { name: name, resolved: true, value: v };
    }, function (e) {
      return { name: name, resolved: false, type: typeof e, value: e };
    });
  }

  // Clicks on links of every kind; then a plain link to an outside address; then the file of
  // cfg.reveal revealed.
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
    // No one presses anything here: the window starts a program at most once a second.
    function apart(step) {
      return function () {
        return new Promise(function (resolve) { setTimeout(resolve, 1100); }).then(step);
      };
    }
    var results = [];
    var steps = [
      ['https://example.com/blank?x=1#y', '_blank', {}],
      ['https://example.com/ctrl', null, { ctrlKey: true }],
      ['http://example.com/shift', null, { shiftKey: true }],
      ['mailto:someone@example.com', '_blank', {}],
      ['ftp://example.com/file', '_blank', {}],
      ['https://example.com/meta', '_blank', { metaKey: true }],
      ['https://example.com/alt', '_blank', { altKey: true }],
      ['https://example.com/cancelled', '_blank', {}, true],
      ['https://example.com/middle', '_blank', { button: 1 }]
    ].map(function (args) {
      return apart(function () { results.push(click.apply(null, args)); });
    });
    steps.push(apart(function () {
      var plain = document.createElement('a');
      plain.href = 'https://example.com/plain?q=1#f';
      document.body.appendChild(plain);
      plain.click();
    }));
    steps.push(apart(function () {
      return cfg.reveal === null ? null :
        invoke('plugin:opener|reveal_item_in_dir', { path: cfg.reveal }).then(function (v) {
          return { resolved: true, value: v };
        }, function (e) { return { resolved: false, value: e }; });
    }));
    steps.reduce(function (done, step) { return done.then(step); }, Promise.resolve()).then(function (revealed) {
      setTimeout(function () { report('links', { results: results, revealed: revealed }); }, 1000);
    });
  }

  // Asks the desktop for a program by one of a page's routes: 'open' (window.open), 'invoke'
  // (the link opener's open_url), 'reveal' (its reveal_item_in_dir, target a path) or 'location'.
  // The calls' answers come back as a promise; the other routes give nothing back.
  function launchBy(route, target) {
    if (route === 'open') window.open(target);
    else if (route === 'location') location.href = target;
    else if (route === 'invoke') return invoke('plugin:opener|open_url', { url: target });
    else if (route === 'reveal') return invoke('plugin:opener|reveal_item_in_dir', { path: target });
    return null;
  }

  // The click listener that clickThen added last.
  var clickThen = null;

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

  function preventCtrl(e) {
    if (e.ctrlKey) e.preventDefault();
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

  // What a page may pass as a fetch's signal that is no signal, by name.
  var NOT_SIGNALS = {
    object: function () { return {}; },
    abortedLike: function () { return { aborted: true, reason: 'stop' }; },
    string: function () { return 'sig'; },
    number: function () { return 1; },
    no: function () { return false; },
    eventTarget: function () { return new EventTarget(); },
    signalProto: function () { return Object.create(AbortSignal.prototype); },
    lookalike: function () {
      return { aborted: false, reason: undefined, addEventListener: function () {}, removeEventListener: function () {} };
    },
    proxy: function () { return new Proxy(new AbortController().signal, {}); }
  };

  // How a promise of a fetch's outcome settled: its value, or what it was rejected with — the
  // error's name, whether it is a TypeError of this page, and whether it is reason() itself.
  function settled(p, reason) {
    return p.then(function (out) {
      out.resolved = true;
      return out;
    }, function (e) {
      return { resolved: false, name: e && e.name, typeError: e instanceof TypeError, same: e === reason(),
               text: String(e && e.message || e) };
    });
  }

  // A frame of the page's own origin: the empty document of a frame without an address, or one
  // written in srcdoc. Resolves once its window can be used.
  function ownFrame(kind) {
    var f = document.createElement('iframe');
    if (kind === 'srcdoc') f.srcdoc = '<!DOCTYPE html><p>frame</p>';
    document.body.appendChild(f);
    if (kind !== 'srcdoc') return Promise.resolve(f);
    return new Promise(function (resolve) { f.onload = function () { resolve(f); }; });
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
    // Sends the window to an address by one of a page's routes, without a click.
    navigate: function (cmd) {
      var u = cmd.url;
      setTimeout(function () {
        if (cmd.route === 'location') {
          location.href = u;
        } else if (cmd.route === 'open') {
          window.open(u, '_self');
        } else if (cmd.route === 'form') {
          var f = document.createElement('form');
          f.method = 'get';
          f.action = u;
          document.body.appendChild(f);
          f.submit();
        } else if (cmd.route === 'meta') {
          var m = document.createElement('meta');
          m.httpEquiv = 'refresh';
          m.content = '0;url=' + u;
          document.head.appendChild(m);
          setTimeout(function () { m.remove(); }, 1000);
        } else if (cmd.route === 'replace') {
          history.replaceState(null, '', u);
        }
      }, 0);
      return {};
    },
    // A mark of this document: the same answer as long as the window shows the same document.
    token: function () {
      if (!window.__probeToken) window.__probeToken = String(Math.random());
      return { token: window.__probeToken, href: location.href };
    },
    // What the desktop add-on made of the dashboard.
    look: function (cmd) {
      var shown = function (sel) { return getComputedStyle(document.querySelector(sel)).display !== 'none'; };
      return {
        shown: { back: shown('.back'), dots: shown('.tb .l') },
        chip: document.getElementById('edition').textContent,
        ver: document.getElementById('ver').textContent,
        logos: document.querySelectorAll('.qvl').length,
        logo: document.getElementById('logo').className,
        rects: { logo: center('#logo') },
        errors: errors
      };
    },
    // Where the window's regions and the chart's panes lie, in page pixels.
    layout: function () {
      var box = function (sel) {
        var r = document.querySelector(sel).getBoundingClientRect();
        return { top: r.top + scrollY, bottom: r.bottom + scrollY, left: r.left, right: r.right };
      };
      var rects = {};
      ['.win', '.tb', '.head', '.tools', '.chartwrap', '#chart', '.f'].forEach(function (sel) { rects[sel] = box(sel); });
      return {
        view: { width: innerWidth, height: innerHeight },
        page: { width: document.documentElement.scrollWidth, height: document.documentElement.scrollHeight },
        rects: rects,
        panes: panes(),
        ind: st.ind
      };
    },
    // Moves the chart's prices (the demo source goes on from there) so that the newest close shows
    // as cmd.close in the display currency, with an alert just above it, and tells how far each of
    // the two tags' texts reaches in the page's own tag font, and where the chart lies in the window.
    chartTags: function (cmd) {
      var k = st.candles[st.candles.length - 1];
      var f = cmd.close / fx(k.c);
      st.candles.forEach(function (c) { c.o *= f; c.h *= f; c.l *= f; c.c *= f; });
      st.alerts = [{ id: 1, s: st.sym, p: k.c * 1.01, dir: 1, hit: false }];
      var t = st.tick[st.sym];
      if (t) setTick(st.sym, t.o * f, t.h * f, t.l * f, k.c, t.q);
      renderAlerts();
      calc();
      draw();
      cx.font = F_TAG;
      var cw = W - AX;
      var tags = [k.c, st.alerts[0].p].map(function (p) {
        var text = fmt(fx(p));
        return { text: text, right: cw + 8 + cx.measureText(text).width, y: st._map.Y(p) };
      });
      cx.font = F_REG;
      var r = document.getElementById('chart').getBoundingClientRect();
      return { W: W, H: H, cw: cw, tags: tags, scrolled: scrollY, chart: { left: r.left, top: r.top, width: r.width, height: r.height } };
    },
    // The zoom indicator as shown, the page's zoom as the window sees it, and the chart's view.
    zoom: function (cmd) {
      var hud = document.getElementById('qv-zoomhud');
      return {
        hud: hud && {
          text: hud.querySelector('span').textContent,
          word: hud.querySelector('small').textContent,
          on: hud.classList.contains('on')
        },
        ratio: outerWidth / innerWidth,
        bars: typeof view === 'undefined' ? null : view.bars,
        scrollY: scrollY,
        rects: (cmd.rects || []).reduce(function (o, sel) { o[sel] = center(sel); return o; }, {})
      };
    },
    // The page takes Ctrl key presses for itself (on), or leaves them again (off).
    ctrlKeys: function (cmd) {
      window.removeEventListener('keydown', preventCtrl);
      if (cmd.take) window.addEventListener('keydown', preventCtrl);
      return {};
    },
    scroll: function (cmd) {
      window.scrollTo(0, cmd.y);
      return { y: scrollY };
    },
    // A fetch with options, as the page's own script makes it (the desktop add-on's, if
    // installed), answered with the response's text.
    fetchText: function (cmd) {
      return fetch(cmd.url, cmd.init).then(function (r) {
        return r.text().then(function (text) {
          return { resolved: true, status: r.status, type: r.headers.get('content-type'), text: text };
        });
      }, function (e) {
        return { resolved: false, type: typeof e, value: String(e) };
      });
    },
    // A fetch answered as bytes: how many, the first and last, and how long it took in the page;
    // with cmd.digest also their FNV-1a hash.
    fetchBytes: function (cmd) {
      var t0 = performance.now();
      return fetch(cmd.url, cmd.init).then(function (r) {
        return r.arrayBuffer().then(function (b) {
          var ms = performance.now() - t0;
          var u = new Uint8Array(b);
          var out = { resolved: true, status: r.status, size: b.byteLength, ends: [u[0], u[u.length - 1]], ms: ms };
          if (cmd.digest) out.digest = digest(u);
          return out;
        });
      }, function (e) {
        return { resolved: false, type: typeof e, value: String(e), ms: performance.now() - t0 };
      });
    },
    // A fetch that the page gives up, with cmd.how: 'before' it starts, 'abort' after cmd.ms,
    // 'timeout' (a timeout signal of cmd.ms), or 'read' once it has answered, before its body is
    // read; 'none' never. The signal goes in the options, or with cmd.request in a request. Tells
    // how the fetch ended, how long after the abort, and how the built-in fetch of cmd.local ends
    // with the same signal.
    abortFetch: function (cmd) {
      var ctl = new AbortController();
      var sig = cmd.how === 'timeout' ? AbortSignal.timeout(cmd.ms) : ctl.signal;
      var t0 = performance.now(), abortedAt = null;
      sig.addEventListener('abort', function () { abortedAt = performance.now(); });
      if (cmd.how === 'before') ctl.abort();
      if (cmd.how === 'abort') setTimeout(function () { ctl.abort(); }, cmd.ms);
      var ended = function (out) {
        var now = performance.now();
        out.ms = now - t0;
        out.afterAbort = abortedAt === null ? null : now - abortedAt;
        return out;
      };
      var failed = function (e) {
        return ended({ resolved: false, name: e && e.name, domException: e instanceof DOMException });
      };
      var input = cmd.request ? new Request(cmd.url, { signal: sig }) : cmd.url;
      return fetch(input, cmd.request ? undefined : { signal: sig }).then(function (r) {
        if (cmd.how === 'read') ctl.abort();
        return received(r).then(function (out) {
          out.resolved = true;
          return ended(out);
        }, failed);
      }, failed).then(function (out) {
        if (!sig.aborted) return out;
        return fetch(cmd.local, { signal: sig }).then(function () { out.builtin = 'resolved'; return out; },
          function (e) { out.builtin = e && e.name; return out; });
      });
    },
    // A fetch of cmd.url whose signal is NOT_SIGNALS[cmd.value], given by cmd.where: 'init' (the
    // options), 'initOverRequest' (the options, beside a request without a signal) or 'request'
    // (the request's own options: constructed tells whether the engine made that request). Tells
    // whether fetch threw, and whether it settled before a timer of 0 ms ran (early).
    nonSignalFetch: function (cmd) {
      var input = cmd.url, init = { signal: NOT_SIGNALS[cmd.value]() };
      if (cmd.where !== 'init') {
        try {
          input = new Request(cmd.url, cmd.where === 'request' ? init : undefined);
        } catch (e) {
          return { constructed: false, name: e && e.name, typeError: e instanceof TypeError };
        }
        if (cmd.where === 'request') init = undefined;
      }
      var timer = false;
      setTimeout(function () { timer = true; }, 0);
      var call;
      try {
        call = fetch(input, init);
      } catch (e) {
        return { constructed: true, threw: true, name: e && e.name };
      }
      return settled(call.then(received), function () { return null; }).then(function (out) {
        out.constructed = true;
        out.threw = false;
        out.early = !timer;
        return out;
      });
    },
    // A fetch of cmd.url with the signal of an AbortController of a frame of the page's own
    // (cmd.frame, as ownFrame makes it), given up cmd.how: 'before' it starts, 'abort' after cmd.ms,
    // or 'none'. The signal goes in the options (cmd.input 'url'), in a request of the page
    // ('request') or in one of the frame ('frameRequest'). Tells how the fetch ended and how long
    // after the abort, and how the built-in fetch of cmd.local ends with the same signal.
    frameSignalFetch: function (cmd) {
      return ownFrame(cmd.frame).then(function (f) {
        var w = f.contentWindow, ctl = new w.AbortController(), sig = ctl.signal;
        var reason = function () { return sig.reason; };
        var t0 = performance.now(), abortedAt = null;
        sig.addEventListener('abort', function () { abortedAt = performance.now(); });
        if (cmd.how === 'before') ctl.abort();
        if (cmd.how === 'abort') setTimeout(function () { ctl.abort(); }, cmd.ms);
        var call = cmd.input === 'request' ? fetch(new Request(cmd.url, { signal: sig }))
          : cmd.input === 'frameRequest' ? fetch(new w.Request(cmd.url, { signal: sig }))
          : fetch(cmd.url, { signal: sig });
        return settled(call.then(received), reason).then(function (out) {
          var now = performance.now();
          out.ms = now - t0;
          out.afterAbort = abortedAt === null ? null : now - abortedAt;
          if (!sig.aborted) return out;
          return settled(fetch(cmd.local, { signal: sig }).then(received), reason).then(function (b) {
            out.builtin = b;
            return out;
          });
        }).then(function (out) {
          f.remove();
          return out;
        });
      });
    },
    // A response to a fetch with a signal, and its clones, read once the signal has aborted (with
    // cmd.reason, if given): a clone and a clone of it taken before the abort, one taken after,
    // and the response itself. With cmd.readBefore, the clone is read whole before the abort
    // instead, and then the response. The signal is the page's own, or with cmd.frame that of a
    // frame of the page (see ownFrame). The same for cmd.url and for the built-in fetch of
    // cmd.local, each with a signal of its own.
    cloneAfterAbort: function (cmd) {
      var made = cmd.frame ? ownFrame(cmd.frame) : Promise.resolve(null);
      return made.then(function (f) {
        var reads = function (url) {
          var ctl = f ? new f.contentWindow.AbortController() : new AbortController(), sig = ctl.signal;
          var read = function (r) { return settled(received(r), function () { return sig.reason; }); };
          var abort = function () {
            if (cmd.reason === undefined) ctl.abort(); else ctl.abort(cmd.reason);
          };
          return fetch(url, { signal: sig }).then(function (r) {
            var clone = r.clone();
            if (cmd.readBefore) {
              return read(clone).then(function (before) {
                abort();
                return read(r).then(function (original) { return { cloneReadBefore: before, original: original }; });
              });
            }
            var cloneOfClone = clone.clone();
            abort();
            var late = r.clone();
            return Promise.all([read(clone), read(cloneOfClone), read(late), read(r)]).then(function (o) {
              return { clone: o[0], cloneOfClone: o[1], cloneAfter: o[2], original: o[3] };
            });
          });
        };
        return reads(cmd.url).then(function (hub) {
          return reads(cmd.local).then(function (builtin) {
            if (f) f.remove();
            return { hub: hub, builtin: builtin };
          });
        });
      });
    },
    // Writes into the document after it has loaded, by cmd.how: 'open' (document.open, write,
    // close), 'write' or 'writeln' (which open it again themselves); 'none' leaves it as it is.
    // A slow fetch of cmd.slow is under way meanwhile; afterwards a fetch of cmd.url and the host
    // call cmd.name. Tells what each came to and what the document holds.
    rewrite: function (cmd) {
      var settle = function (p) {
        return p.then(function (v) { return { resolved: true, value: v }; }, function (e) { return { resolved: false, value: String(e) }; });
      };
      var bytes = function (url) {
        return fetch(url).then(received);
      };
      var before = settle(bytes(cmd.slow));
      var html = '<!DOCTYPE html><title>rewritten</title><p id="re">' + cmd.how + '</p>';
      if (cmd.how === 'open') {
        document.open();
        document.write(html);
        document.close();
      } else if (cmd.how !== 'none') {
        document[cmd.how](html);
        document.close();
      }
      return Promise.all([before, settle(bytes(cmd.url)), settle(invoke(cmd.name, {}))]).then(function (r) {
        return { during: r[0], fetched: r[1], called: r[2], text: document.getElementById('re') && document.getElementById('re').textContent };
      });
    },
    // Starts a fetch of cmd.url and, cmd.leave ms later, sends the window to cmd.away, a page
    // that comes back by history.back(). Once this document is back, tells what the fetch came to
    // and whether the document came back from the cache (the same token) or anew.
    leaveDuring: function (cmd) {
      var token = window.__probeToken = window.__probeToken || String(Math.random());
      var shown = new Promise(function (resolve) {
        window.addEventListener('pageshow', function (e) { if (e.persisted) resolve(true); });
      });
      var t0 = performance.now();
      var fetched = fetch(cmd.url).then(received).then(function (out) {
        out.resolved = true;
        return out;
      }, function (e) { return { resolved: false, value: String(e), type: typeof e }; });
      setTimeout(function () { location.href = cmd.away; }, cmd.leave);
      return Promise.all([shown, fetched]).then(function (r) {
        var out = r[1];
        out.ms = performance.now() - t0;
        out.restored = r[0] && window.__probeToken === token;
        return out;
      });
    },
    // Starts cmd.n fetches of cmd.url ("{i}" in it replaced by each one's number), each with a
    // signal of its own, and aborts them all cmd.ms later. Tells how many ended by each error
    // name (or 'resolved'), when the abort came (ms since the epoch) and how long after it the
    // last one settled.
    abortMany: function (cmd) {
      var controllers = [], ends = {}, abortedAt = null, last = 0;
      var settled = Array.from({ length: cmd.n }, function (_, i) {
        var ctl = new AbortController();
        controllers.push(ctl);
        var end = function (name) {
          ends[name] = (ends[name] || 0) + 1;
          if (abortedAt !== null) last = Math.max(last, performance.now() - abortedAt.at);
        };
        return fetch(cmd.url.split('{i}').join(String(i)), { signal: ctl.signal })
          .then(function () { end('resolved'); }, function (e) { end(String(e && e.name || e)); });
      });
      setTimeout(function () {
        abortedAt = { at: performance.now(), epoch: Date.now() };
        controllers.forEach(function (c) { c.abort(); });
      }, cmd.ms);
      return Promise.all(settled).then(function () {
        return { ends: ends, abortedAt: abortedAt && abortedAt.epoch, lastAfterAbort: last };
      });
    },
    // Starts cmd.n fetches of cmd.url and leaves them under way.
    startFetches: function (cmd) {
      for (var i = 0; i < cmd.n; i++) fetch(cmd.url).catch(function () {});
      return { started: cmd.n };
    },
    // Reloads the page shortly after answering; the new document fetches cmd.early (an address of
    // the hub) through the bridge first thing, and reports it as 'early'.
    reloadWith: function (cmd) {
      sessionStorage.setItem('probe-early', cmd.early);
      setTimeout(function () { location.reload(); }, 200);
      return {};
    },
    // What a name of the window's global object is, as the page's own scripts see it.
    typeOf: function (cmd) {
      return { type: typeof window[cmd.name] };
    },
    popup: function (cmd) {
      return { result: window.open(cmd.url) };
    },
    // An ordinary link on top of the page, to be clicked through the X server.
    anchor: function (cmd) {
      var old = document.getElementById('probe-link');
      if (old) old.remove();
      var a = document.createElement('a');
      a.id = 'probe-link';
      a.href = cmd.href;
      a.textContent = 'link';
      a.style.cssText = 'position:fixed;left:300px;top:300px;padding:20px;background:#fff;z-index:2147483647';
      document.body.appendChild(a);
      return { rect: center('#probe-link') };
    },
    // Host calls made at once; the results in call order, and the order in which they settled.
    // A long body is reported by its length and ends.
    call: function (cmd) {
      var order = [];
      var brief = function (v) {
        if (!v || typeof v.body !== 'string' || v.body.length <= 65536) return v;
        return { status: v.status, headers: v.headers, bodyLength: v.body.length,
                 bodyEnds: [v.body.slice(0, 16), v.body.slice(-16)] };
      };
      var t0 = performance.now();
      return Promise.all(cmd.calls.map(function (c, i) {
        return invoke(c.name, c.args).then(function (v) {
          order.push(i);
          return { resolved: true, value: brief(v), ms: performance.now() - t0 };
        }, function (e) {
          order.push(i);
          return { resolved: false, type: typeof e, value: e, ms: performance.now() - t0 };
        });
      })).then(function (results) { return { results: results, order: order }; });
    },
    // A call written as text, with a value nested nest.depth levels deep in place of NESTED, sent
    // as the bridge sends calls but past its checks; the host's answer as it comes back.
    // bridge: the same value as an object, through the page's own invoke instead.
    raw: function (cmd) {
      var depth = cmd.nest ? cmd.nest.depth : 0;
      if (cmd.bridge) {
        var value = 1;
        for (var i = 0; i < depth; i++) value = cmd.nest.objects ? { a: value } : [value];
        var args = JSON.parse(cmd.text.replace('NESTED', '0'));
        Object.keys(args).forEach(function (k) { if (args[k] === 0) args[k] = value; });
        return invoke(cmd.name, args).then(function (v) {
          return { ok: true, value: v === undefined ? null : v };
        }, function (e) { return { ok: false, value: String(e) }; });
      }
      var open = cmd.nest && cmd.nest.objects ? '{"a":' : '[', close = cmd.nest && cmd.nest.objects ? '}' : ']';
      var text = '{"cmd":' + JSON.stringify(cmd.name) + ',"args":' +
        cmd.text.split('NESTED').join(open.repeat(depth) + '1' + close.repeat(depth)) + '}';
      var id = 'raw-' + cmd.id;
      return openPort(document).then(function (port) {
        return new Promise(function (resolve) {
          var head = null;
          port.addEventListener('__shell_answer_head', function (e) { head = e.detail; });
          port.addEventListener('__shell_answer', function (e) {
            if (typeof head !== 'string' || head.slice(0, head.indexOf(' ')) !== id) return;
            resolve({ ok: head.slice(head.indexOf(' ') + 1) === '1', value: JSON.parse(e.detail), length: text.length });
          });
          port.dispatchEvent(new CustomEvent('__shell_invoke', { detail: id + ' ' + text }));
        });
      });
    },
    invoke: function (cmd) {
      return invoke(cmd.name, cmd.args).then(function (v) {
        return { resolved: true, value: v === undefined ? null : v };
      }, function (e) { return { resolved: false, value: e }; });
    },
    // Listens to an event, emits it twice around stopping to listen; tells what arrived.
    events: function () {
      var got = [];
      var bridge = window.__SHELL_INTERNALS__;
      var handler = bridge.callback(function (e) { got.push(e); });
      var wait = function (ms) { return new Promise(function (r) { setTimeout(r, ms); }); };
      var id;
      return invoke('plugin:event|listen', { event: 'probe-event', handler: handler }).then(function (eventId) {
        id = eventId;
        return invoke('plugin:event|emit', { event: 'probe-event', payload: { n: 1 } });
      }).then(function () {
        return invoke('plugin:event|emit_to', { target: 'main', event: 'probe-event', payload: 'two' });
      }).then(function () { return wait(500); }).then(function () {
        return invoke('plugin:event|unlisten', { event: 'probe-event', eventId: id });
      }).then(function () {
        return invoke('plugin:event|emit', { event: 'probe-event', payload: 3 });
      }).then(function () { return wait(500); }).then(function () {
        bridge.dropCallback(handler);
        return { eventId: id, got: got };
      });
    },
    // n batches of `batch` calls one after the other; the mean time of a call in each batch, in ms
    // (the page's clock is too coarse to time one call).
    roundtrip: function (cmd) {
      var times = [];
      var batch = function () {
        var t0 = performance.now();
        var left = cmd.batch;
        var one = function () {
          return invoke(cmd.name, cmd.args).then(function () {
            if (--left > 0) return one();
            times.push((performance.now() - t0) / cmd.batch);
            return times.length < cmd.n ? batch() : { times: times };
          });
        };
        return one();
      };
      return batch();
    },
    // Frames of every kind try to reach the host directly; each tells what it found.
    bridgeFrames: function (cmd) {
      var attempt = function (from) {
        var call = JSON.stringify({ cmd: 'plugin:probe|mark', args: { from: from } });
        var mh = window.webkit && window.webkit.messageHandlers;
        var seen = { from: from, internals: typeof window.__SHELL_INTERNALS__, handler: !!(mh && mh.shellInvoke) };
        try { mh.shellInvoke.postMessage({ url: 'app://localhost/velmor-zirir/index.html', call: call }); } catch (e) { /* absent */ }
        try { mh.shellInvoke.postMessage(call); } catch (e) { /* absent */ }
        try { window.__SHELL_INTERNALS__.invoke('plugin:probe|mark', { from: from }); } catch (e) { /* absent */ }
        // A port offered on a document: the bridge's world listens on the main frame's only.
        var offer = function (doc, text) {
          var port = doc.createElement('span');
          port.addEventListener('__shell_ready', function () {
            port.dispatchEvent(new CustomEvent('__shell_invoke', { detail: '1 ' + text }));
          });
          doc.dispatchEvent(new MouseEvent('__shell_hello', { relatedTarget: port }));
        };
        offer(document, call);
        document.dispatchEvent(new CustomEvent('__shell_invoke', { detail: '1 ' + call }));
        // Reaching into the parent's document works for frames of the page's own origin only,
        // and then the call is the page's own.
        var viaParent = JSON.stringify({ cmd: 'plugin:probe|mark', args: { from: from + ' via parent' } });
        try { offer(parent.document, viaParent); seen.parentDocument = true; } catch (e) { seen.parentDocument = false; }
        // And a granted command through the parent's own bridge.
        var title;
        try { title = parent.__SHELL_INTERNALS__.invoke('plugin:window|title', {}); } catch (e) { title = Promise.resolve(null); }
        title.then(function (t) { seen.title = t; }, function (e) { seen.title = 'refused: ' + e; }).then(function () {
          parent.postMessage({ framed: seen }, '*');
        });
      };
      var script = '<script>(' + attempt + ')(FROM)<\/script>';
      var kinds = [
        { from: 'data', src: 'data:text/html,' + encodeURIComponent(script.replace('FROM', '"data"')) },
        { from: 'srcdoc', srcdoc: script.replace('FROM', '"srcdoc"') },
        { from: 'about:blank', blank: true }
      ];
      if (cmd.other) kinds.push({ from: 'other', src: cmd.other });
      // Documents the page makes itself: a blob, and sandboxes with and without its origin.
      if (cmd.own) {
        var html = '<!DOCTYPE html>' + script.replace('FROM', '"blob"');
        kinds.push({ from: 'blob', src: URL.createObjectURL(new Blob([html], { type: 'text/html' })) });
        kinds.push({ from: 'sandbox same-origin', srcdoc: script.replace('FROM', '"sandbox same-origin"'), sandbox: 'allow-scripts allow-same-origin' });
        kinds.push({ from: 'sandbox', srcdoc: script.replace('FROM', '"sandbox"'), sandbox: 'allow-scripts' });
      }
      return new Promise(function (resolve) {
        var seen = [];
        var onMessage = function (e) {
          if (!e.data || !e.data.framed) return;
          seen.push(e.data.framed);
          if (seen.length === kinds.length) {
            window.removeEventListener('message', onMessage);
            resolve({ frames: seen });
          }
        };
        window.addEventListener('message', onMessage);
        kinds.forEach(function (k) {
          var f = document.createElement('iframe');
          if (k.sandbox) f.setAttribute('sandbox', k.sandbox);
          if (k.src) f.src = k.src;
          if (k.srcdoc) f.srcdoc = k.srcdoc;
          document.body.appendChild(f);
          if (k.blank) f.contentWindow.eval('(' + attempt + ')("about:blank")');
        });
      });
    },
    frame: function (cmd) {
      return new Promise(function (resolve) {
        var f = document.createElement('iframe');
        f.src = cmd.url;
        f.style.cssText = 'position:fixed;left:0;top:0;width:400px;height:300px;z-index:2147483647;border:0';
        f.onload = function () { resolve({ rect: center('iframe[src="' + cmd.url + '"]') }); };
        document.body.appendChild(f);
      });
    },
    // Frames for each address; which loaded, where the readable ones ended up, what was refused.
    frames: function (cmd) {
      var refused = [];
      var note = function (e) { refused.push(e.blockedURI); };
      document.addEventListener('securitypolicyviolation', note);
      return Promise.all(cmd.urls.map(function (url) {
        return new Promise(function (resolve) {
          var f = document.createElement('iframe');
          var done = function (loaded) {
            var href = null;
            try { href = f.contentWindow.location.href; } catch (e) { /* another origin */ }
            resolve({ url: url, loaded: loaded, href: href });
          };
          var timer = setTimeout(function () { done(false); }, 3000);
          f.onload = function () { clearTimeout(timer); done(true); };
          f.src = url;
          document.body.appendChild(f);
        });
      })).then(function (frames) {
        document.removeEventListener('securitypolicyviolation', note);
        return { frames: frames, refused: refused };
      });
    },
    fetch: function (cmd) {
      return fetch(cmd.url).then(function (r) {
        var type = r.headers.get('content-type');
        return r.blob().then(function (b) {
          return { status: r.status, type: type, blobType: b.type, size: b.size };
        });
      }, function (e) { return { error: String(e) }; });
    },
    // Every click on cmd.on (a selector; the whole window, before any other handler, without one)
    // also asks for a program by cmd.route cmd.ms after it; the listener of an earlier clickThen
    // goes. Without a route, clicks do no more than the page makes them do.
    clickThen: function (cmd) {
      if (clickThen) clickThen.on.removeEventListener('click', clickThen.listener, true);
      clickThen = null;
      if (!cmd.route) return {};
      var on = cmd.on ? document.querySelector(cmd.on) : window;
      var listener = function () {
        setTimeout(function () { launchBy(cmd.route, cmd.target); }, cmd.ms);
      };
      on.addEventListener('click', listener, true);
      clickThen = { on: on, listener: listener };
      return {};
    },
    // Asks for programs without a click, one call of cmd.calls ({route, target}) every cmd.everyMs
    // ms; tells how long that took and how each call that answers was answered, with the time
    // it was made.
    launchStorm: function (cmd) {
      var t0 = performance.now();
      var answers = [];
      return new Promise(function (resolve) {
        var i = 0;
        (function next() {
          var c = cmd.calls[i];
          var at = performance.now() - t0;
          var answer = launchBy(c.route, c.target);
          if (answer) {
            answers.push(answer.then(function () {
              return { target: c.target, at: at, resolved: true };
            }, function (e) { return { target: c.target, at: at, resolved: false, value: e }; }));
          }
          if (++i < cmd.calls.length) setTimeout(next, cmd.everyMs);
          else resolve(performance.now() - t0);
        })();
      }).then(function (ms) {
        return Promise.all(answers).then(function (a) { return { ms: ms, answers: a }; });
      });
    },
    // Reveals a path and meanwhile keeps asking the host something it answers at once.
    reveal: function (cmd) {
      var settled = null;
      var pings = 0;
      var revealed = invoke('plugin:opener|reveal_item_in_dir', { path: cmd.path }).then(function (v) {
        return { resolved: true, value: v };
      }, function (e) { return { resolved: false, value: e }; }).then(function (r) { settled = r; });
      function ping() {
        if (settled) return Promise.resolve();
        return rejection('velmor_no_such_command').then(function () {
          if (!settled) pings++;
          return ping();
        });
      }
      return Promise.all([revealed, ping()]).then(function () {
        return { revealed: settled, pingsWhileRevealing: pings };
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
    // A page that is not the shell's own asks for commands the permission set keeps from it.
    if (cfg.drive && location.protocol !== 'app:') {
      Promise.all([rejection('wk_fetch'), rejection('plugin:window|inner_size')]).then(function (r) {
        report('remote', { results: r });
      });
    }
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
