// mutool run bench/redact-pages.js FILE: one page-sized Redact annotation on every page, saved
// incrementally over FILE; the peer of `tirven-bench redact-pages`.
var doc = new PDFDocument(scriptArgs[0]);
var n = doc.countPages();
for (var i = 0; i < n; ++i) {
  var page = doc.loadPage(i);
  var annot = page.createAnnotation("Redact");
  annot.setRect(page.bound());
  annot.update();
}
doc.save(scriptArgs[0], "incremental");
