(function () {
  // The host's side of the bridge: runs in a script world of its own, in the main frame only,
  // where page scripts cannot reach. It names the calling document by its own location.
  // The engine runs it again when a page opens its document anew (document.open, a
  // document.write after load): the world and its calls stay as they are.
  if (window.__shellPart) return;
  var channel = window.webkit.messageHandlers.shellInvoke;
  // Calls come, and answers go, as events on ports: elements that the page's side shows here in
  // its greeting (a MouseEvent on the document whose relatedTarget is the port). The page's
  // bridge keeps its port out of every document, so what a page does to its document leaves it
  // alone. The first port is the bridge's own, which runs before any page script; the host's
  // callbacks go there.
  var ports = [];
  function post(port, type, detail) {
    port.dispatchEvent(new CustomEvent(type, { detail: detail }));
  }
  // An answer goes to the page as its head, then the JSON text. A large answer's plain parts
  // (text that continues a string of the JSON text) go on to the page as they come, each after
  // the id of its call and the first also after the JSON text ahead of it, so that the page may
  // use them while the rest is on its way; the head then holds the mark that stands for them in
  // the JSON text.
  function answer(c, ok, text, mark) {
    post(c.port, '__shell_answer_head', c.id + (ok ? ' 1' : ' 0') + (mark === undefined ? '' : ' ' + mark));
    post(c.port, '__shell_answer', text);
  }
  // A large answer's text comes ahead in parts, handed here under the call's key; the reply
  // says how many there were and ends the text. The seed keeps an earlier document's keys
  // from matching this one's calls.
  var calls = Object.create(null);
  var seed = Math.floor(Math.random() * 1e15).toString(36);
  var count = 0;
  // A mark no answer can hold: the hub cannot know it, the page cannot read it.
  function newMark() {
    var m = '';
    for (var i = 0; i < 4; i++) m += Math.floor(Math.random() * 1e15).toString(36);
    return '~' + m + '~';
  }
  // Tells the host whether the part was taken: a call this document does not have (another
  // document's, or one the page gave up) takes none, and the host sends it no more.
  window.__shellPart = function (key, text, plain) {
    var c = calls[key];
    if (!c) return false;
    c.count++;
    if (plain && c.parts.length) {
      // Only after the JSON text that the run continues.
      post(c.port, '__shell_answer_for', c.id);
      if (!c.runs++) post(c.port, '__shell_answer_lead', c.parts.join(''));
      post(c.port, '__shell_answer_run', text);
    } else if (c.runs) {
      c.disorder = true;  // JSON text after a run: the page has taken the run for the string's end
    } else {
      c.parts.push(text);
    }
    settle(key);
    return true;
  };
  window.__shellCallback = function (text) {
    if (ports.length) post(ports[0], '__shell_callback', text);
  };
  function settle(key) {
    var c = calls[key], r = c.reply;
    if (!r || (r[0] && c.count < r[2])) return;
    delete calls[key];
    if (r[0] && c.disorder) {
      answer(c, false, JSON.stringify('answer parts out of order'));
    } else if (r[0] && c.runs) {
      var mark = newMark();
      answer(c, true, c.parts.join('') + mark + r[1], mark);
    } else if (r[0] && c.parts.length) {
      c.parts.push(r[1]);
      answer(c, true, c.parts.join(''));
    } else {
      answer(c, r[0], r[1]);  // a failure drops what came ahead
    }
  }
  function call(port, text) {
    if (typeof text !== 'string') return;
    var space = text.indexOf(' ');
    if (space < 1) return;
    var id = text.slice(0, space);
    var key = seed + '.' + (++count);
    var c = calls[key] = { port: port, id: id, parts: [], count: 0, runs: 0, disorder: false, reply: null };
    // The host answers [ok, JSON text of the value, number of parts sent ahead].
    channel.postMessage({ url: location.href, call: text.slice(space + 1), key: key }).then(function (reply) {
      if (calls[key] !== c) return;
      c.reply = [reply[0], String(reply[1]), Number(reply[2]) || 0];
      settle(key);
    }, function (err) {
      if (calls[key] !== c) return;
      delete calls[key];
      answer(c, false, JSON.stringify(String(err && err.message || err)));
    });
  }
  // The page gave the call up: nothing more of its answer is kept or passed on, and the host
  // ends the work on it.
  function drop(port, id) {
    for (var key in calls) {
      if (calls[key].port !== port || calls[key].id !== id) continue;
      delete calls[key];
      channel.postMessage({ drop: key }).then(null, function () {});
    }
  }
  function open(port) {
    if (!port || typeof port.nodeType !== 'number' || ports.indexOf(port) >= 0) return;
    ports.push(port);
    port.addEventListener('__shell_invoke', function (e) { call(port, e.detail); });
    port.addEventListener('__shell_drop', function (e) { drop(port, e.detail); });
    post(port, '__shell_ready');
  }
  document.addEventListener('__shell_hello', function (e) { open(e.relatedTarget); });
  document.dispatchEvent(new CustomEvent('__shell_ask'));
})();
