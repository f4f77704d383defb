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
        // [ok, JSON text of the value]
        var value;
        try {
          value = JSON.parse(answer[1]);
        } catch (e) {
          reject(String(e && e.message || e));
          return;
        }
        if (answer[0]) resolve(value); else reject(value);
      }, function (e) {
        reject(String(e && e.message || e));
      });
    });
  }
  Object.defineProperty(window, '__SHELL_INTERNALS__', {
    value: Object.freeze({ invoke: invoke })
  });
})();
