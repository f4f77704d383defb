(function () {
  if (window.__velmorWin) return;
  window.__velmorWin = 1;
  var WK = '@WK@';
})();
