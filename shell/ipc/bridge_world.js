(function () {
  // The host's side of the bridge: runs in a script world of its own, in the main frame only,
  // where page scripts cannot reach. It names the calling document by its own location.
  var channel = window.webkit.messageHandlers.shellInvoke;
  function answer(id, ok, text) {
    document.dispatchEvent(new CustomEvent('__shell_answer_head', { detail: id + (ok ? ' 1' : ' 0') }));
    document.dispatchEvent(new CustomEvent('__shell_answer', { detail: text }));
  }
  document.addEventListener('__shell_invoke', function (e) {
    var text = e.detail;
    if (typeof text !== 'string') return;
    var space = text.indexOf(' ');
    if (space < 1) return;
    var id = text.slice(0, space);
    // The host answers [ok, JSON text of the value].
    channel.postMessage({ url: location.href, call: text.slice(space + 1) }).then(function (reply) {
      answer(id, reply[0], String(reply[1]));
    }, function (err) {
      answer(id, false, JSON.stringify(String(err && err.message || err)));
    });
  });
  function greet() {
    document.dispatchEvent(new CustomEvent('__shell_ready'));
  }
  document.addEventListener('__shell_hello', greet);
  greet();
})();
