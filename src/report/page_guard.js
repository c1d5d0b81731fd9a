/* Runs first on every report page, inlined into its head by the build
   (src/report/embed.cmake leaves this comment out): notes every script
   error and every blocked request in the page itself, so a test (or a
   user) can see them without a console. */
window.pelkErrors = [];
function pelkNote(text) {
  window.pelkErrors.push(text);
  document.documentElement.setAttribute('data-errors', window.pelkErrors.join(' | '));
  // Shown on the page too, so a reader knows a chart may be missing.
  var b = document.body;
  if (!b) return;
  var d = document.getElementById('script-errors');
  if (!d) { d = document.createElement('div'); d.id = 'script-errors'; d.className = 'notes problems'; b.insertBefore(d, b.firstChild); }
  d.textContent = 'The page could not draw everything: ' + window.pelkErrors.join('; ');
}
window.addEventListener('error', function (e) { pelkNote(String(e.message || e)); });
document.addEventListener('securitypolicyviolation', function (e) { pelkNote('blocked ' + e.blockedURI); });
