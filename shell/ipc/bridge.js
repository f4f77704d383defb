(function () {
  // The page's side of the bridge, in the main frame only. Calls travel as events to the bridge's
  // own script world, which alone can reach the host; documents of other frames have neither this
  // function nor that world. The engine runs it again when a page opens its document anew: the
  // bridge stays as it is.
  if (window.__SHELL_INTERNALS__) return;
  var doc = document;
  var dispatch = EventTarget.prototype.dispatchEvent;
  var listen = EventTarget.prototype.addEventListener;
  var unlisten = EventTarget.prototype.removeEventListener;
  var Custom = CustomEvent, Mouse = MouseEvent;
  var Prom = Promise;
  var stringify = JSON.stringify, parse = JSON.parse;
  var pending = Object.create(null);
  var queued = [];
  var ready = false;
  var next = 1;

  // The events pass on a port of this bridge's own: an element in no document, which the greeting
  // shows the bridge's world. What a page does to its document (document.open, a document.write
  // after load) erases the document's listeners, never the port's, and no page script can hear
  // or forge what passes on it.
  var port = doc.createElement('span');
  function post(type, text) {
    dispatch.call(port, new Custom(type, { detail: text }));
  }
  function on(type, fn) {
    listen.call(port, type, fn);
  }
  // The two worlds' scripts start in no fixed order: the world asks for the greeting when it
  // comes second, and answers it on the port.
  function hello() {
    dispatch.call(doc, new Mouse('__shell_hello', { relatedTarget: port }));
  }
  listen.call(doc, '__shell_ask', function () {
    if (!ready) hello();
  });
  on('__shell_ready', function () {
    if (ready) return;
    ready = true;
    for (var i = 0; i < queued.length; i++) post('__shell_invoke', queued[i].text);
    queued = null;
  });
  // An answer comes as events: its head ("<id> <1|0>", and a mark for a large one) and then the
  // value's JSON text, which is parsed as it is, never joined to anything. A large answer's
  // runs come ahead of its head, each after its call's id (the first also after the JSON text
  // that leads up to it): texts that, in order, stand for the mark. They continue a string of
  // the JSON text where the mark is and go into that string's value unread and uncopied, so a
  // large answer is neither scanned nor copied again here. A caller that asked to watch them
  // is told of each as it comes (see invoke).
  var head = null, runFor = null;
  on('__shell_answer_for', function (e) {
    runFor = typeof e.detail === 'string' ? e.detail : null;
  });
  on('__shell_answer_lead', function (e) {
    var p = runFor === null ? undefined : pending[runFor];
    if (p && typeof e.detail === 'string') tell(p, 'lead', e.detail);
  });
  on('__shell_answer_run', function (e) {
    var p = runFor === null ? undefined : pending[runFor];
    runFor = null;
    if (!p || typeof e.detail !== 'string') return;
    p.run = p.run === null ? e.detail : p.run + e.detail;
    tell(p, 'run', e.detail);
  });
  // A watcher that fails is told nothing more; the answer itself goes on.
  function tell(p, what, value) {
    if (!p.watch || typeof p.watch[what] !== 'function') return;
    try { p.watch[what](value); } catch (err) { p.watch = null; }
  }
  on('__shell_answer_head', function (e) {
    head = typeof e.detail === 'string' ? e.detail : null;
  });
  on('__shell_answer', function (e) {
    var h = head, text = e.detail;
    head = null;
    if (h === null || typeof text !== 'string') return;
    var fields = h.split(' ');
    var p = pending[fields[0]];
    if (!p) return;
    delete pending[fields[0]];
    if (p.signal) unlisten.call(p.signal, 'abort', p.abort);
    var mark = fields[2], r = p.run, value;
    try {
      value = mark === undefined ? parse(text) : parse(text, function (k, v) {
        var at = typeof v === 'string' && r !== null ? v.indexOf(mark) : -1;
        if (at < 0) return v;
        var before = v.slice(0, at), after = v.slice(at + mark.length);
        tell(p, 'end', { holder: this, key: k, before: before, after: after });
        var whole = before + r + after;
        r = null;
        return whole;
      });
    } catch (err) { p.reject(String(err)); return; }
    if (fields[1] === '1') p.resolve(value); else p.reject(value);
  });

  // Functions the host may call back, such as event listeners, by the id the page passes it.
  var callbacks = Object.create(null);
  var nextCallback = 1;
  on('__shell_callback', function (e) {
    var text = e.detail;
    if (typeof text !== 'string') return;
    var space = text.indexOf(' ');
    var fn = callbacks[text.slice(0, space)];
    if (!fn) return;
    var value;
    try { value = parse(text.slice(space + 1)); } catch (err) { return; }
    fn(value);
  });
  function callback(fn) {
    var id = nextCallback++;
    callbacks[id] = fn;
    return id;
  }
  function dropCallback(id) {
    delete callbacks[id];
  }

  // A call given up: its answer, and what of it is still on its way, is dropped wherever it is.
  function forget(id) {
    delete pending[id];
    if (ready) {
      post('__shell_drop', id);
      return;
    }
    for (var i = 0; i < queued.length; i++) {
      if (queued[i].id === id) queued.splice(i, 1);
    }
  }

  // watch, when given, is told of a large answer's runs: watch.lead(the JSON text ahead of the
  // first run), watch.run(text) for each as it comes, and, when the answer is read, where they
  // went: watch.end({holder, key, before, after}), the string holder[key] being before + the
  // runs + after. Each of them may be left out. watch.signal, an AbortSignal, gives the call up
  // when it aborts: the promise rejects with the signal's reason at once, and an aborted signal
  // sends nothing.
  function invoke(cmd, args, watch) {
    return new Prom(function (resolve, reject) {
      var message;
      try {
        message = stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
      } catch (e) {
        reject(String(e && e.message || e));
        return;
      }
      watch = watch && typeof watch === 'object' ? watch : null;
      var signal = watch && watch.signal;
      if (signal && signal.aborted) {
        reject(signal.reason);
        return;
      }
      var id = String(next++);
      var p = pending[id] = { resolve: resolve, reject: reject, run: null, watch: watch, signal: signal || null };
      if (signal) {
        // A signal that outlives the call keeps nothing of it.
        p.abort = function () {
          if (pending[id] !== p) return;
          forget(id);
          reject(signal.reason);
        };
        listen.call(signal, 'abort', p.abort, { once: true });
      }
      var text = id + ' ' + message;
      if (ready) post('__shell_invoke', text); else queued.push({ id: id, text: text });
    });
  }
  Object.defineProperty(window, '__SHELL_INTERNALS__', {
    value: Object.freeze({ invoke: invoke, callback: callback, dropCallback: dropCallback })
  });
  hello();
})();
