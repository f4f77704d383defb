(function () {
  // The host's side of the bridge: runs in a script world of its own, in the main frame only,
  // where page scripts cannot reach. It names the calling document by its own location.
  var channel = window.webkit.messageHandlers.shellInvoke;
  function answer(id, ok, text) {
    document.dispatchEvent(new CustomEvent('__shell_answer_head', { detail: id + (ok ? ' 1' : ' 0') }));
    document.dispatchEvent(new CustomEvent('__shell_answer', { detail: text }));
  }
  // A large answer's text comes ahead in parts, evaluated here under the call's key; the reply
  // says how many there were and ends the text. The seed keeps an earlier document's keys
  // from matching this one's calls.
  var calls = Object.create(null);
  var seed = Math.floor(Math.random() * 1e15).toString(36);
  var count = 0;
  window.__shellPart = function (key, text) {
    var c = calls[key];
    if (!c) return;
    c.parts.push(text);
    settle(key);
  };
  function settle(key) {
    var c = calls[key], r = c.reply;
    if (!r || (r[0] && c.parts.length < r[2])) return;
    delete calls[key];
    if (r[0] && c.parts.length) {
      c.parts.push(r[1]);
      answer(c.id, true, c.parts.join(''));
    } else {
      answer(c.id, r[0], r[1]);  // a failure drops what came ahead
    }
  }
  document.addEventListener('__shell_invoke', function (e) {
    var text = e.detail;
    if (typeof text !== 'string') return;
    var space = text.indexOf(' ');
    if (space < 1) return;
    var id = text.slice(0, space);
    var key = seed + '.' + (++count);
    calls[key] = { id: id, parts: [], reply: null };
    // The host answers [ok, JSON text of the value, number of parts sent ahead].
    channel.postMessage({ url: location.href, call: text.slice(space + 1), key: key }).then(function (reply) {
      if (!calls[key]) return;
      calls[key].reply = [reply[0], String(reply[1]), Number(reply[2]) || 0];
      settle(key);
    }, function (err) {
      delete calls[key];
      answer(id, false, JSON.stringify(String(err && err.message || err)));
    });
  });
  function greet() {
    document.dispatchEvent(new CustomEvent('__shell_ready'));
  }
  document.addEventListener('__shell_hello', greet);
  greet();
})();
