// The peer of `tirven-view-bench objects-drag`: mutool run wraps the content of page 1 in a
// translation by 40 points and saves the change incrementally.
//   mutool run bench/objects-drag-peer.js IN OUT
var doc = new PDFDocument(scriptArgs[0]);
var page = doc.findPage(0);
var old = page.get("Contents");
var list = doc.newArray();
list.push(doc.addStream("q 1 0 0 1 40 0 cm\n", {}));
if (old.isArray()) {
  for (var i = 0; i < old.length; ++i) list.push(old.get(i));
} else {
  list.push(old);
}
list.push(doc.addStream("\nQ\n", {}));
page.put("Contents", list);
doc.save(scriptArgs[1], "incremental");
