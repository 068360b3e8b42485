// mutool run bench/note.js FILE: one note on page 1, saved incrementally over FILE; the
// peer of `tirven-bench save FILE`.
var doc = new PDFDocument(scriptArgs[0]);
var page = doc.loadPage(0);
var annot = page.createAnnotation("Text");
annot.setRect([72, 72, 96, 96]);
annot.setContents("timed note");
annot.update();
doc.save(scriptArgs[0], "incremental");
