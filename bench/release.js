// mutool run bench/release.js MODE IN OUT: the peer of `tirven-bench release` (MODE "release":
// a Redact annotation over the upper half of every page) and `tirven-bench whiteout` (MODE
// "whiteout": one over the upper half of page 50), each applied and saved with garbage
// collection.
var mode = scriptArgs[0];
var doc = new PDFDocument(scriptArgs[1]);
var n = doc.countPages();
var first = mode == "whiteout" ? Math.min(49, n - 1) : 0;
var last = mode == "whiteout" ? first + 1 : n;
for (var i = first; i < last; ++i) {
  var page = doc.loadPage(i);
  var b = page.bound();
  var annot = page.createAnnotation("Redact");
  annot.setRect([b[0], b[1], b[2], (b[1] + b[3]) / 2]);
  annot.update();
  page.applyRedactions(true, 2);
}
doc.save(scriptArgs[2], "garbage=4,compress");
