(function () {
  // The host's side of the bridge: runs in a script world of its own, in the main frame only,
  // where page scripts cannot reach. It names the calling document by its own location.
  var channel = window.webkit.messageHandlers.shellInvoke;
  // An answer goes to the page as its head, then the JSON text. A large answer's plain parts
  // (text that continues a string of the JSON text) go on to the page as they come, each after
  // the id of its call and the first also after the JSON text ahead of it, so that the page may
  // use them while the rest is on its way; the head then holds the mark that stands for them in
  // the JSON text.
  function answer(id, ok, text, mark) {
    document.dispatchEvent(new CustomEvent('__shell_answer_head', {
      detail: id + (ok ? ' 1' : ' 0') + (mark === undefined ? '' : ' ' + mark)
    }));
    document.dispatchEvent(new CustomEvent('__shell_answer', { detail: text }));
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
  window.__shellPart = function (key, text, plain) {
    var c = calls[key];
    if (!c) return;
    c.count++;
    if (plain && c.parts.length) {
      // Only after the JSON text that the run continues.
      document.dispatchEvent(new CustomEvent('__shell_answer_for', { detail: c.id }));
      if (!c.runs++) document.dispatchEvent(new CustomEvent('__shell_answer_lead', { detail: c.parts.join('') }));
      document.dispatchEvent(new CustomEvent('__shell_answer_run', { detail: text }));
    } else if (c.runs) {
      c.disorder = true;  // JSON text after a run: the page has taken the run for the string's end
    } else {
      c.parts.push(text);
    }
    settle(key);
  };
  function settle(key) {
    var c = calls[key], r = c.reply;
    if (!r || (r[0] && c.count < r[2])) return;
    delete calls[key];
    if (r[0] && c.disorder) {
      answer(c.id, false, JSON.stringify('answer parts out of order'));
    } else if (r[0] && c.runs) {
      var mark = newMark();
      answer(c.id, true, c.parts.join('') + mark + r[1], mark);
    } else if (r[0] && c.parts.length) {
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
    calls[key] = { id: id, parts: [], count: 0, runs: 0, disorder: false, reply: null };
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
