(function () {
  if (window.__velmorWin) return;
  window.__velmorWin = 1;
  try {
    /* ---- host bridge, outside addresses ---- */
    var WK = '@WK@';
    // The edition this host is; the page names its own edition "Web", "Browser" or "macOS".
    var ED = '@EDITION@';
    // The maker's web site, the same address as the dashboard's logo link.
    var SITE = 'https://quorvane.com/';

    // Looked up at each call: the bridge may be put in place after this script has run.
    var inv = function (cmd, args, watch) {
      return window.__SHELL_INTERNALS__.invoke(cmd, args, watch);
    };

    // An http(s) address off this machine's own pages, absolute; null for anything else.
    var ext = function (text) {
      try {
        var u = new URL(text, location.href);
        if ((u.protocol === 'http:' || u.protocol === 'https:') && !/(^|\.)localhost$/.test(u.hostname)) return u.href;
      } catch (e) { /* not an address */ }
      return null;
    };

    var openExt = function (url) {
      try {
        inv('plugin:opener|open_url', { url: url }).catch(function () {});
      } catch (e) { /* no bridge */ }
    };

    /* ---- popups and link clicks ---- */
    var wo = window.open;
    window.open = function (url) {
      var x = ext(url);
      if (x) {
        openExt(x);
        return null;
      }
      return wo.apply(window, arguments);
    };

    // Set once the restyling takes the logo's clicks itself, so that one click opens one tab.
    var logoRule = false;
    document.addEventListener('click', function (e) {
      var t = e.target;
      if (!t || typeof t.closest !== 'function') return;
      if (logoRule && t.closest('.qvl')) return;
      var a = t.closest('a[href]');
      if (!a) return;
      var x = ext(a.getAttribute('href'));
      if (x && !a.hasAttribute('download')) {
        e.preventDefault();
        openExt(x);
      }
    }, true);

    /* ---- hub calls ---- */
    var of = window.fetch;
    var Hs = window.Headers, Rs = window.Response, Stream = window.ReadableStream, TypeErr = window.TypeError;
    // The signal's own getters: they answer for a signal of any frame of the page and throw a
    // TypeError for anything that is not a signal, whatever the page has done to its globals.
    var signalGetter = function (name) {
      return Object.getOwnPropertyDescriptor(window.AbortSignal.prototype, name).get;
    };
    var abortedOf = signalGetter('aborted'), reasonOf = signalGetter('reason');
    var aborted = function (sig) { return abortedOf.call(sig); };
    var reason = function (sig) { return reasonOf.call(sig); };
    var isSignal = function (v) {
      try {
        abortedOf.call(v);
        return true;
      } catch (e) {
        return false;
      }
    };

    // On the shell's own scheme an origin reads "null", so scheme and host (with port) decide.
    var sameOrigin = function (u) {
      return u.protocol === location.protocol && u.host === location.host;
    };

    // The engine's own Base64 decoder where there is one; the byte string otherwise, and for
    // anything it refuses, so that a bad body fails as atob fails.
    var decode = function (b64) {
      if (Uint8Array.fromBase64) {
        try { return Uint8Array.fromBase64(b64); } catch (e) { /* atob decides */ }
      }
      var s = atob(b64);
      var bytes = new Uint8Array(s.length);
      for (var i = 0; i < s.length; i++) bytes[i] = s.charCodeAt(i);
      return bytes;
    };
    // A large body's Base64 comes in runs while the rest of the answer is on its way: each run
    // is decoded as it comes, so little is left to do once the answer is whole. The decoded
    // bytes go straight into one array of the announced content length, when there is one that
    // content can have (at most 64 MiB); otherwise, or once they outgrow it, into pieces that
    // are joined at the end. Used only when the runs were the body's start and every one
    // decoded; otherwise the body is decoded whole, and a bad one fails as it always did. As the
    // bridge's watcher it also carries the call's signal, which gives the call up.
    var MAX_BODY = 64 * 1024 * 1024;
    var runDecoder = function (signal) {
      var ok = !!Uint8Array.prototype.setFromBase64, opts = { lastChunkHandling: 'stop-before-partial' };
      var whole = null, chunks = [], size = 0, carry = '', announced = 0, place = null;
      var give = function () {
        ok = false;
        whole = chunks = null;
      };
      // Decodes all whole groups of s; the rest is a group still to be completed.
      var put = function (s) {
        if (!whole && !chunks.length && announced) whole = new Uint8Array(announced);
        if (whole) {
          var r = whole.subarray(size).setFromBase64(s, opts);
          size += r.written;
          s = s.slice(r.read);
          if (s.length < 4) return s;
          chunks.push(whole.subarray(0, size));  // longer than announced
          whole = null;
        }
        var buf = new Uint8Array(Math.ceil(s.length / 4) * 3);
        var w = buf.setFromBase64(s, opts);
        chunks.push(w.written === buf.length ? buf : buf.subarray(0, w.written));
        size += w.written;
        return s.slice(w.read);
      };
      return {
        signal: signal,
        lead: function (text) {
          var m = /"content-length":"(\d{1,9})"/.exec(text);
          if (m && +m[1] > 0 && +m[1] <= MAX_BODY) announced = +m[1];
        },
        run: function (text) {
          if (!ok) return;
          var s = carry ? carry + text : text;
          // padding ends a body: what follows it is for the whole body's decoding to refuse
          if (s.indexOf('=') >= 0) return give();
          try {
            carry = put(s);
          } catch (e) {
            give();
          }
        },
        end: function (where) {
          place = where;
        },
        // The body's bytes, or null when they must come from the body itself.
        bytes: function (result) {
          if (!ok || !place || place.holder !== result || place.key !== 'body' || place.before !== '') return null;
          var last;
          try {
            last = Uint8Array.fromBase64(carry + place.after);
          } catch (e) {
            return null;
          }
          if (whole && size + last.length === whole.length) {
            whole.set(last, size);
            return whole;
          }
          if (whole) chunks.push(whole.subarray(0, size));
          var all = new Uint8Array(size + last.length), at = 0;
          for (var i = 0; i < chunks.length; i++) {
            all.set(chunks[i], at);
            at += chunks[i].length;
          }
          all.set(last, at);
          return all;
        }
      };
    };
    // As the built-in fetch's, a response's body fails to read with the abort's reason once its
    // call's signal aborts before the body is read. The bytes go when a read asks for them (no
    // high-water mark), so until then an abort errors the stream; the response's own readers,
    // which would turn that error into a TypeError, give the reason itself, and so do those of
    // its clones, whose streams the abort errors alike.
    var READS = ['arrayBuffer', 'blob', 'bytes', 'formData', 'json', 'text'];
    var readsGiveReason = function (resp, sig) {
      READS.forEach(function (name) {
        var read = resp[name];
        if (typeof read !== 'function') return;
        Object.defineProperty(resp, name, {
          configurable: true,
          writable: true,
          value: function () {
            return aborted(sig) && !resp.bodyUsed ? Promise.reject(reason(sig)) : read.apply(this, arguments);
          }
        });
      });
      var clone = resp.clone;
      if (typeof clone !== 'function') return resp;
      Object.defineProperty(resp, 'clone', {
        configurable: true,
        writable: true,
        value: function () {
          return readsGiveReason(clone.apply(this, arguments), sig);
        }
      });
      return resp;
    };
    var abortable = function (bytes, init, sig) {
      var stop;
      var resp = new Rs(new Stream({
        start: function (c) {
          stop = function () { c.error(reason(sig)); };
          sig.addEventListener('abort', stop, { once: true });
        },
        pull: function (c) {
          sig.removeEventListener('abort', stop);
          c.enqueue(bytes);
          bytes = null;
          c.close();
        },
        cancel: function () {
          sig.removeEventListener('abort', stop);
          bytes = null;
        }
      }, { highWaterMark: 0 }), init);
      return readsGiveReason(resp, sig);
    };
    // 204, 205 and 304 come without a body. A status outside 200-599 is the hub's own and is never
    // replaced by another: the web platform refuses it, and the page's promise rejects with its error.
    var toResponse = function (r, runs, sig) {
      if (sig && aborted(sig)) throw reason(sig);
      var bytes = runs.bytes(r) || decode(r.body == null ? '' : r.body);
      var status = Number(r.status);
      // a fraction or a number past 16 bits would be cut down to some valid status on its way in
      if (!(status >= 0 && status <= 65535 && status % 1 === 0)) status = 0;
      var init = { status: status, headers: r.headers || {} };
      if (status === 204 || status === 205 || status === 304) return new Rs(null, init);
      return sig ? abortable(bytes, init, sig) : new Rs(bytes, init);
    };

    window.fetch = function (input, init) {
      var call, runs, sig;
      try {
        var text = typeof input === 'string' ? input
          : input && typeof input === 'object' && input.url ? input.url : String(input);
        var u = new URL(text, location.href);
        if (!sameOrigin(u) || !/^\/(api|\.netlify)\//.test(u.pathname)) return of.apply(this, arguments);
        // The signal of init, else that of a request passed in; null or none is no signal. A
        // signal made in another frame of the page counts as one; anything else that is not a
        // signal is refused, as a fetch refuses it, before the hub hears of the call.
        sig = init ? init.signal : undefined;
        if (sig === undefined) sig = input && typeof input === 'object' ? input.signal : null;
        if (sig == null) sig = null;
        else if (!isSignal(sig)) return Promise.reject(new TypeErr('The signal is not an AbortSignal'));
        if (sig && aborted(sig)) return Promise.reject(reason(sig));
        var method = (init && init.method) || (input && typeof input === 'object' && input.method) || 'GET';
        var headers = {};
        try {
          new Hs(init && init.headers || undefined).forEach(function (v, k) { headers[k] = v; });
        } catch (e) {
          headers = {};
        }
        runs = runDecoder(sig);
        call = inv('wk_fetch', {
          url: WK + u.pathname + u.search,
          method: String(method).toUpperCase(),
          body: init && typeof init.body === 'string' ? init.body : null,
          headers: headers
        }, runs);
      } catch (e) {
        return of.apply(this, arguments);
      }
      return Promise.resolve(call).then(function (r) {
        return toResponse(r, runs, sig);
      });
    };

    /* ---- desktop restyling ---- */
    var CSS = [
      '.back,.qv-back,.qv-wa{display:none!important}',
      'body{padding:0!important;background:#1C1C1E!important;background-image:none!important;display:block!important;min-height:100vh}',
      '.win{width:100%!important;max-width:none!important;min-height:100vh;border-radius:0!important;box-shadow:none!important}',
      '.tb .l{display:none!important}',
      '.win{display:flex!important;flex-direction:column}',
      '.win>.body{flex:1}',
      '.qvl{cursor:pointer;display:inline-block;perspective:700px;line-height:0;vertical-align:middle}',
      '.qvl .flip{display:grid;place-items:center start;transform-style:preserve-3d}',
      '.qvl .face{grid-area:1/1;width:auto!important;max-width:none!important}',
      '.qvl .face.mark{justify-self:center;opacity:0}',
      '.qvl.qv-spin .flip{animation:qvspin .85s linear forwards}',
      '.qvl.qv-spin .word{animation:qvhideA .85s linear forwards}',
      '.qvl.qv-spin .mark{animation:qvshowA .85s linear forwards}',
      '.qvl.qv-unspin .flip{animation:qvspinBack .85s linear forwards}',
      '.qvl.qv-unspin .word{animation:qvshowB .85s linear forwards}',
      '.qvl.qv-unspin .mark{animation:qvhideB .85s linear forwards}',
      '@keyframes qvspin{from{transform:rotateY(0)}to{transform:rotateY(360deg)}}',
      '@keyframes qvspinBack{from{transform:rotateY(360deg)}to{transform:rotateY(0)}}',
      '@keyframes qvhideA{0%,24.9%{opacity:1}25%,100%{opacity:0}}',
      '@keyframes qvshowA{0%,24.9%{opacity:0}25%,100%{opacity:1}}',
      '@keyframes qvhideB{0%,74.9%{opacity:1}75%,100%{opacity:0}}',
      '@keyframes qvshowB{0%,74.9%{opacity:0}75%,100%{opacity:1}}'
    ].join('\n');

    // The page's edition wording, rewritten for this one.
    var retext = function (s) {
      return s
        .replace(/Version 1\.0(\.[01])?(?![.\d])/g, 'Version 1.0.0')
        .replace(/(Version [0-9.]+) \u00b7 (Web|Browser)\b/g, '$1 \u00b7 ' + ED)
        .replace(/Webversion[.:]\s*/g, '')
        .replace(/ Die Mac-App [^.]*\./g, '')
        .replace(/in (diesem|deinem) Browser/g, 'auf diesem PC')
        .replace(/ im Browser/g, ' in der App')
        .replace(/ \(Internet oder Browser blockiert die Anfrage\)/g, ' (bitte Internet pr\u00fcfen)')
        .replace(/ und Chrome oder Safari nutzen/g, '')
        .replace(/\u00b7 Windows \u00b7 macOS/g, '\u00b7 ' + ED)
        .replace(/\u00b7 macOS \u00b7 Windows/g, '\u00b7 ' + ED)
        .replace(/^(\s*)(Web|Browser|macOS) \u00b7 (\d+\.\d+(\.\d+)?)(\s*)$/, '$1' + ED + ' \u00b7 1.0.0$5')
        .replace(/Browser-Version/g, ED + '-Version')
        .replace(/\s*[^.!?\n]*Mac-App[^.!?\n]*[.!?]/g, '');
    };

    var fix = function (node) {
      var walk = document.createTreeWalker(node, NodeFilter.SHOW_TEXT), t;
      while ((t = walk.nextNode())) {
        var was = t.nodeValue, now = retext(was);
        if (now !== was) t.nodeValue = now;
      }
    };

    var important = function (el, props) {
      for (var k in props) el.style.setProperty(k, props[k], 'important');
    };

    // A page's painted window: its red title-bar dot, the dots' row, and the rounded, shadowed frame.
    var chrome = function () {
      try {
        var body = document.body, all = body.getElementsByTagName('*'), dots = [], i;
        for (i = 0; i < all.length; i++) {
          if (getComputedStyle(all[i]).backgroundColor === 'rgb(255, 95, 87)' && all[i].offsetWidth <= 16) dots.push(all[i]);
        }
        for (i = 0; i < dots.length; i++) {
          var p = dots[i].parentElement;
          if (p && p.children.length <= 4) important(p, { display: 'none' });
          for (var a = p; a && a !== body; a = a.parentElement) {
            var cs = getComputedStyle(a);
            if (a.offsetWidth > 500 && (parseFloat(cs.borderTopLeftRadius) > 0 || cs.boxShadow !== 'none')) {
              important(a, { 'border-radius': '0', 'box-shadow': 'none', 'max-width': 'none', width: '100%', margin: '0' });
            }
          }
        }
        important(body, { padding: '0', margin: '0' });
      } catch (e) { /* leave the page as it is */ }
    };

    // Gives a page without the maker's logo component a turning logo made from its word mark.
    var logoSpin = function () {
      try {
        var d = document;
        if (d.querySelector('.qvl')) return;
        var word = null, box, src;
        for (var i = 0; i < d.images.length && !word; i++) {
          var im = d.images[i];
          box = im.getBoundingClientRect();
          src = im.getAttribute('src') || '';
          if (box.height > 0 && box.top < 140 && !im.closest('.qvl,.f,footer') &&
              (src.indexOf('logo-word-white') >= 0 || (src.indexOf('data:image') === 0 && box.width > 3.5 * box.height))) word = im;
        }
        if (!word) return;
        var h = box.height;
        var q = d.createElement('span'), flip = d.createElement('span'), mark = d.createElement('img');
        q.className = 'qvl';
        flip.className = 'flip';
        q.appendChild(flip);
        mark.src = src.indexOf('data:image') === 0 ? '/assets/logo-mark-white.png'
          : src.replace('logo-word-white', 'logo-mark-white');
        mark.alt = '';
        mark.className = 'face mark';
        mark.style.height = 0.72 * h + 'px';
        word.parentNode.insertBefore(q, word);
        word.classList.add('face', 'word');
        word.style.height = h + 'px';
        flip.appendChild(word);
        flip.appendChild(mark);
        q.addEventListener('pointerenter', function () {
          q.classList.remove('qv-unspin');
          q.classList.add('qv-spin');
        });
        q.addEventListener('pointerleave', function () {
          if (!q.classList.contains('qv-spin')) return;
          q.classList.remove('qv-spin');
          void q.offsetWidth; // apply the removal now so the turn back starts from its beginning
          q.classList.add('qv-unspin');
        });
      } catch (e) { /* the page keeps its logo as it is */ }
    };

    var desktop = function () {
      var d = document;
      var sheet = d.createElement('style');
      sheet.textContent = CSS;
      (d.head || d.documentElement).appendChild(sheet);

      var chips = d.querySelectorAll('.chip.b');
      for (var i = 0; i < chips.length; i++) {
        if (chips[i].textContent.indexOf('Webversion') >= 0) chips[i].textContent = ED + ' \u00b7 1.0.0';
      }

      if (d.body) {
        fix(d.body);
        // Added nodes only: the rewrites change text in place, which this does not watch.
        new MutationObserver(function (records) {
          for (var r = 0; r < records.length; r++) {
            var added = records[r].addedNodes;
            for (var n = 0; n < added.length; n++) {
              if (added[n].nodeType === 1) fix(added[n]);
              else if (added[n].nodeType === 3 && added[n].parentNode) fix(added[n].parentNode);
            }
          }
        }).observe(d.body, { childList: true, subtree: true });
      }

      chrome();
      setTimeout(chrome, 600);

      logoRule = true;
      d.addEventListener('click', function (e) {
        var t = e.target;
        if (!t || typeof t.closest !== 'function' || !t.closest('.qvl')) return;
        e.preventDefault();
        e.stopPropagation();
        openExt(SITE);
      }, true);

      // One medium plays at a time; media outside the document send no event here.
      d.addEventListener('play', function (e) {
        var m = e.target;
        if (!(m instanceof HTMLMediaElement)) return;
        var media = d.querySelectorAll('audio,video');
        for (var k = 0; k < media.length; k++) {
          if (media[k] !== m && !media[k].paused) media[k].pause();
        }
      }, true);

      logoSpin();
      setTimeout(logoSpin, 800);
      setTimeout(logoSpin, 2500);
      d.addEventListener('click', function () { setTimeout(logoSpin, 300); });
    };

    var start = function () {
      try {
        if (!window.__velmorCanvasApp) desktop();
      } catch (e) { /* the page keeps its own look */ }
    };
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
    else start();
  } catch (e) { /* the page goes on without the desktop additions */ }
})();
