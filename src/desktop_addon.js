(function () {
  if (window.__velmorWin) return;
  window.__velmorWin = 1;
})();
