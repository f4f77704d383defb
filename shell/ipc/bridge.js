(function () {
  var channel = window.webkit.messageHandlers.shellInvoke;
  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      var message;
      try {
        message = JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
      } catch (e) {
        reject(String(e && e.message || e));
        return;
      }
      channel.postMessage(message).then(function (answer) {
        var r = JSON.parse(answer);
        if (r.ok) resolve(r.value); else reject(r.value);
      }, function (e) {
        reject(String(e && e.message || e));
      });
    });
  }
  Object.defineProperty(window, '__SHELL_INTERNALS__', {
    value: Object.freeze({ invoke: invoke })
  });
})();
