// Writes the documents the view scripts open, into the folder given on the command line:
//   make_fixtures FOLDER
// long.pdf    2,000 Letter pages showing "Page N" (paging, scrolling and zooming far in)
// stress.pdf  400 such pages (tabs closed under running searches and jobs)
// large.pdf   three such pages and 9 MiB of a stream nothing draws: large enough to be mapped
//             rather than read (another program empties it under its tab)
// actual.pdf  pages of shapes and large text, compared pixel for pixel at actual size
// select.pdf  one wide page filled with lines of large text (drag selection)
// link.pdf    four wide pages; most of page 1 is a link to page 3 by an explicit destination
// contract.pdf  three Letter pages in Helvetica: page 1 the heading "Acme Report" and a
//             three-line paragraph with "Acme" ending its second line, page 2 "Acme" in
//             mid-line, page 3 "Acme" in a table row (Search & Replace); contract-forbidden.pdf
//             the same, encrypted, changes not allowed; acme-40.pdf 40 pages naming "Acme"
// footer.pdf  two Letter pages drawing one footer form XObject, "Acme Confidential"
//             (Search & Replace in a form that other pages draw too)
// chapters.pdf  three pages headed "Chapter One" to "Chapter Three", without bookmarks
// unlinked.pdf  link.pdf's pages without the link
// scripted.pdf  link.pdf's pages; the link is red, outlined, and runs a script
// linkable.pdf  three pages; page 1 holds a web address and "see page 3" without links
// patterns.pdf  two Letter pages: page 1 one line with two phone numbers and two card-like
//             numbers (one passes the Luhn check), page 2 turned 90° holding "INV-00042"
//             (Search & Highlight); highlighted.pdf the same with a Highlight over
//             "555-123-4567" on page 1 and one over "INV-00042" on page 2 (the driver's
//             highlight-covers check)
// layered.pdf one page: "alpha" in the layer Alpha, "beta" in the layer Beta
// dests.pdf   three pages; the named destination "intro" with one bookmark and one link
// article.pdf two wide pages; one article thread whose only bead, 100 points wide, runs
//             down the middle of page 1
// text.pdf    one 480 x 360 page: three lines of text at the top, blank below (the comment
//             tools' scripts)
// forbidden.pdf  text.pdf encrypted with an empty user password, comments not allowed
// outlined.pdf  three Letter pages showing "Page N", opening on its bookmarks: One (page 1)
//             with its child Child (page 2), then Two (page 2); outlined-locked.pdf the same
//             encrypted with an empty user password, changes not allowed
// outlined-devanagari.pdf  three Letter pages showing "Page N" labelled परिशिष्ट-1 to -3,
//             with the bookmarks परिचय (page 1) and सारांश (page 3)
// thumbs.pdf  seven Letter pages showing "Page N", opening on the page thumbnails
// noted.pdf   text.pdf with four sticky notes: by alice, by Bob, without an author, and a
//             locked one by Dana (the Comments pane)
// lists.pdf   three 480 x 360 pages with an attached notes.txt, the layer "Draft marks", the
//             named destination "chapter-two" and the article "Story" (the list panes)
// locked.pdf  three pages under AES-256 (revision 6) with the open password "sesame-6"
// ink.pdf     text.pdf with one Ink annotation across the blank part (the eraser)
// redact-find.pdf  three Letter pages of data to redact: "Project Falcon" on page 1, in lower
//             case on page 2 and across a line break on page 3, phone numbers, an e-mail
//             address, card numbers (one passes the Luhn check), an SSN, dates, IBANs (one
//             valid), an IPv4 address, "EMP-123456", a person's name and a London address
// coded-mark.pdf  text.pdf with one Redact mark over most of the page whose overlay text is
//             the two codes "(b)(6), (b)(7)(C)" (Redaction Properties on a selected mark)
// attached.pdf  three 480 x 360 pages, each nearly covered by one FileAttachment annotation:
//             "run.sh" (a shell script), "notes.txt" (an ELF program under a text name),
//             "plain.txt" (text); opening and saving attachments
// checks-before.pdf, checks-inside.pdf, checks-outside.pdf, checks-broken.pdf
//             the driver's own checks: a page, the page with a Square annotation drawn
//             inside its Rect, the same with ink outside it too, and a damaged file
// portion.pdf  one 612 x 1800 page: "Upperword" near its top, "Lowerword" near its bottom
// portion-wide.pdf  a 200 x 1800 page, then a 5000 x 800 one
// batch-a.pdf, batch-b.pdf, batch-c.pdf  "Alpha one" and "Alpha two", "Bravo", "Charlie"
// versions-old.pdf, versions-new.pdf  three 480 x 360 pages of one line of text, a picture under
//             the line of page 3; in the new one page 2's "cat" is "dog", a page holding only a
//             picture follows page 2, and the last page's picture has other colours (Compare
//             Documents, Compare Files)
// titled.pdf  pages.pdf whose viewer preferences show the document's title (Document
//             Properties: a changed Title shows on the tab)
// pdfa.pdf    pages.pdf whose XMP packet claims PDF/A-2b conformance (the notice bar)
// flat-form.pdf  one 480 x 360 page: "Name:" over underscores at (30, 280), a 12 x 12 box at
//             (30, 230) beside "Agree", no fields (Prepare Form); flat-form-locked.pdf the same,
//             encrypted, changes not allowed
// content.pdf  one 480 x 360 page: two paragraphs at the top, a JPEG picture at (30, 130)-(110, 190)
//             whose stored bytes are photo.jpg, and a Flate picture at (250, 130)-(330, 190)
//             (Edit Text & Images); content-forbidden.pdf the same, encrypted, changes not allowed
// objects.pdf  one 480 x 360 page: a large filled path (30, 150)-(190, 270), a smaller one over
//             its top-right corner (150, 230)-(230, 290), a picture (250, 200)-(330, 260), a linear shading
//             (380, 40)-(460, 120) and the one-line paragraphs "Alpha beta" at (30, 110) and
//             "Gamma delta" at (200, 50), wide enough apart to join on one line (object editing)
// picture.png  a 120 x 80 picture, not a PDF: made into a document by PDF from Files
// logo.png    a dark blue 200 x 100 picture with a white band, for image comments
// wide-alpha.png  a 4000 x 1000 picture, its left half transparent (image watermarks)
// seal-4.pdf  four plain pages; seal-wide.png  a 3000 x 1000 picture (paging seals)
// a11y-tagged.pdf  one tagged page: a Sect of three paragraphs (the tags window)
// a11y-figures.pdf  one tagged page: two figures without alternate text, then a paragraph
// three.pdf   three Letter pages showing "Page N" (the page order of Reverse View);
//             copy-forbidden.pdf the same, encrypted, copying content not allowed
// optimized.pdf  three.pdf as the Standard optimization writes it: a second one is not smaller
// shrinkable.pdf  three pages; page 1 draws a 600 x 600 photo one inch wide (600 ppi) and holds a
//             Text note and a Link to page 3; a script runs on opening; each page has a
//             thumbnail (the optimizer scripts)
// print-photo.pdf  three pages; page 1 draws a grainy 300 x 300 photo one inch wide (Print to PDF)
// two.pdf     two pages reading FIRST and SECOND (a page made into a custom stamp)
// sigfield.pdf  three.pdf with an empty signature field "approval" on page 3, its form an
//             object of its own (pdfsig signs the field: make_signed_fixture.sh)
// actions.pdf  seven 480 x 360 pages, each nearly covered by a link whose action is, in
//             order: the named action NextPage, the address "javascript:alert(1)", a
//             Launch of "tool.sh", a GoToRemote to "data.fdf", the address
//             "mailto:someone@example.org", the address "https://links.example.org/page",
//             and a GoToRemote to page 2 of "b.pdf" (the actions scripts)
// report.pdf  one Letter page to export to office formats: a 24-point heading "Quarterly
//             Report", a paragraph, two bullets, and a ruled 3 x 3 table of regions and
//             amounts ("Amount", "1,234.50", "(250.00)")
// spoken.pdf  three 480 x 360 pages of two or three paragraphs each, the last of page 3
//             starting with a dash (Read Out Loud)
// media.pdf   three 480 x 360 pages, each nearly covered by a media annotation: Screen
//             annotations whose renditions play the embedded files "clip.mp4" (a video for
//             the desktop's player) and "chime.wav" (a sound played in the application),
//             then a Sound annotation with its own Sound stream
// clip.mp4, big.mp4  24 bytes and 9 MiB of media for the Audio & Video scripts
// capture.raw  half a second of 48 kHz stereo floats, a tone: the recording script's microphone
// tone.wav    twenty seconds of 8 kHz sound: playing long enough for its window to be looked at
// slides.pdf  three 480 x 360 pages filled red, blue and green, each shown for one second
//             (/Dur 1); page 2 comes in with a one-second Dissolve (full screen)
// combo-form.pdf  form.pdf with Fruit a drop-down list (a combo box) at (260, 300)-(400, 324)
// js-form.pdf  a form run by its scripts: number formats, a sum, a range check, a document-level
//             function, a button and an open action (the scripts' script)
// thread.pdf  three wide pages; one article thread "Column" with one bead, 100 points wide,
//             down the middle of each page (the article bar)
// summarized.pdf  text.pdf with a note in Greek and a note of sixty lines (a summary of two
//             pages)
// three-comments.xfdf  three named comments for page 1 of text.pdf: a note, a square and a
//             circle (Import Comments)
// Every page keeps a blank margin of at least 16 points so the page edge can be found on the
// screen by its paper colour.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/optimize/optimize.h"
#include "core/annot/annot_edit.h"
#include "core/attachments/attachments.h"
#include "core/attachments/portfolio.h"
#include "core/content/images.h"
#include "core/content/render.h"
#include "core/create/create.h"
#include "core/document/crypt.h"
#include "core/media/media.h"
#include "core/pageobjects/pageobjects.h"
#include "core/redact/marks.h"
#include "core/syntax/textstr.h"
#include "core/write/edit.h"
#include "core/write/save.h"
#include "core/xfa/render.h"
#include "../a11y/a11y_fixture.h"
#include "pdf_fixture.h"
#include "xfa/xfa_fixture.h"

namespace {

using quorsel_core::obj::Array;
using quorsel_core::obj::Dict;
using quorsel_core::obj::Object;
using quorsel_core::obj::ObjRef;
using quorsel_core::obj::Rect;
using quorsel_core::obj::Stream;
using quorsel_core::testing::PdfFixture;

Object font(const char* base) {
  return Object(Dict::typed("Font")
                    .with("Subtype", Object::name("Type1"))
                    .with("BaseFont", Object::name(base))
                    .with("Encoding", Object::name("WinAnsiEncoding")));
}

Object content(const std::string& ops) {
  return Object(Stream{Dict(), quorsel_core::obj::Bytes(ops.begin(), ops.end())});
}

// Catalog 1, page tree 2, fonts 3 (Helvetica) and 4 (Helvetica-Bold), then each page and its
// content stream; annotations of page i come from `annots(i, page refs)`.
PdfFixture document(double width, double height, const std::vector<std::string>& pages,
                    const std::function<Array(std::size_t, const std::vector<ObjRef>&)>& annots = {}) {
  PdfFixture f;
  f.set(3, font("Helvetica"));
  f.set(4, font("Helvetica-Bold"));
  const auto n = static_cast<std::uint32_t>(pages.size());
  std::vector<ObjRef> refs;
  for (std::uint32_t i = 0; i < n; ++i) refs.push_back(ObjRef{5 + 2 * i, 0});
  Array kids;
  for (std::uint32_t i = 0; i < n; ++i) {
    const ObjRef content_ref{6 + 2 * i, 0};
    Dict page = Dict::typed("Page")
                    .with("Parent", Object(ObjRef{2, 0}))
                    .with("MediaBox", Object::rect(Rect{0, 0, width, height}))
                    .with("Resources",
                          Object(Dict().with("Font", Object(Dict()
                                                                .with("F1", Object(ObjRef{3, 0}))
                                                                .with("F2", Object(ObjRef{4, 0}))))))
                    .with("Contents", Object(content_ref));
    if (annots) {
      Array list = annots(i, refs);
      if (!list.empty()) page = std::move(page).with("Annots", Object(std::move(list)));
    }
    f.set(refs[i], Object(std::move(page)));
    f.set(content_ref, content(pages[i]));
    kids.emplace_back(refs[i]);
  }
  f.set(1, Object(Dict::typed("Catalog").with("Pages", Object(ObjRef{2, 0}))));
  f.set(2, Object(Dict::typed("Pages").with("Kids", Object(std::move(kids))).with("Count", Object(n))));
  return f;
}

std::string text_line(const char* font, int size, double x, double y, const std::string& text) {
  return "BT /" + std::string(font) + " " + std::to_string(size) + " Tf " + std::to_string(x) + " " +
         std::to_string(y) + " Td (" + text + ") Tj ET\n";
}

// Flat colours, a curve, a thick diagonal and large bold text: edges of every direction, so a
// page drawn blurred, scaled or shifted by a fraction shows up as many differing pixels.
// Page 2 is page 1 moved 5 points right and down: a page the comparison must tell apart.
// Page 3 repeats page 1 so that the pages are taller than the view at actual size: the view
// then starts them at its top instead of centring them, which can fall between two pixels.
PdfFixture actual_document() {
  std::string ops;
  ops += "1 0 0 rg 32 200 150 90 re f\n";                      // red block
  ops += "0 0.4 0.9 rg 350 245 m 350 278.1 323.1 305 290 305 c 256.9 305 230 278.1 230 245 c "
         "230 211.9 256.9 185 290 185 c 323.1 185 350 211.9 350 245 c f\n";  // blue disc
  ops += "0 0.6 0.2 RG 10 w 380 300 m 450 190 l S\n";          // green diagonal
  ops += "0.5 g 32 32 416 8 re f\n";                            // grey rule
  ops += "0 g " + text_line("F2", 64, 32, 70, "Tirven 1:1");
  ops += "0.2 0.2 0.2 rg " + text_line("F1", 20, 32, 150, "Actual size, 72 pixels per inch");
  return document(480, 320, {ops, "q 1 0 0 1 5 -5 cm\n" + ops + "Q\n", ops});
}

PdfFixture select_document() {
  // Lines 36 points apart at 34 points: the characters' boxes leave almost no gap, so a drag
  // that starts anywhere on the text block starts on a character. The middle line sits on
  // the page's centre, which is the view's centre while the page fits the view.
  static const char* kLines[] = {"Drag across these lines to select", "the words they show and copy",
                                 "them as plain text to the desktop", "clipboard with the Copy command",
                                 "then check the selection state"};
  std::string ops;
  double y = 180;
  for (const char* line : kLines) {
    ops += text_line("F1", 34, 20, y, line);
    y -= 36;
  }
  return document(600, 240, {ops});
}

PdfFixture link_document() {
  std::vector<std::string> pages;
  for (int i = 1; i <= 4; ++i) {
    std::string ops = text_line("F2", 28, 24, 170, "Page " + std::to_string(i));
    if (i == 1) ops += "0.85 0.92 1 rg 100 40 400 120 re f 0 g " + text_line("F1", 20, 130, 95, "This box links to page 3");
    pages.push_back(ops);
  }
  return document(600, 200, pages, [](std::size_t i, const std::vector<ObjRef>& refs) {
    Array annots;
    if (i != 0) return annots;
    annots.push_back(Object(Dict::typed("Annot")
                                .with("Subtype", Object::name("Link"))
                                .with("Rect", Object::rect(Rect{100, 40, 500, 160}))
                                .with("Border", Object(Array{Object(0), Object(0), Object(0)}))
                                .with("Dest", Object(Array{Object(refs[2]), Object::name("XYZ"), Object(),
                                                           Object(), Object()}))));
    return annots;
  });
}

// The pages of link.pdf: without links (unlinked.pdf), or with one red, outlined link over
// the same box whose action is a script the link dialog cannot show (scripted.pdf).
PdfFixture box_pages_document(bool scripted) {
  std::vector<std::string> pages;
  for (int i = 1; i <= 4; ++i) {
    std::string ops = text_line("F2", 28, 24, 170, "Page " + std::to_string(i));
    if (i == 1) ops += "0.85 0.92 1 rg 100 40 400 120 re f 0 g " + text_line("F1", 20, 130, 95, "A box for a link");
    pages.push_back(ops);
  }
  PdfFixture f = document(600, 200, pages);
  if (!scripted) return f;
  // An indirect object: only a link with its own object can be edited.
  const ObjRef link = f.add(Object(Dict::typed("Annot")
                                       .with("Subtype", Object::name("Link"))
                                       .with("Rect", Object::rect(Rect{100, 40, 500, 160}))
                                       .with("Border", Object(Array{Object(0), Object(0), Object(0)}))
                                       .with("C", Object(Array{Object(1), Object(0), Object(0)}))
                                       .with("H", Object::name("O"))
                                       .with("A", Object(Dict::typed("Action")
                                                             .with("S", Object::name("JavaScript"))
                                                             .with("JS", Object::string("app.alert(1)"))))));
  Dict page = *f.objects.at(ObjRef{5, 0}).as_dict();
  page.set("Annots", Object(Array{Object(link)}));
  f.set(ObjRef{5, 0}, Object(std::move(page)));
  return f;
}

PdfFixture article_document() {
  std::vector<std::string> pages;
  for (int i = 1; i <= 2; ++i) {
    std::string ops = text_line("F2", 28, 24, 360, "Page " + std::to_string(i));
    if (i == 1) ops += "0.9 0.9 0.8 rg 250 16 100 368 re f 0 g " + text_line("F1", 12, 262, 200, "Read on");
    pages.push_back(ops);
  }
  PdfFixture f = document(600, 400, pages);
  const ObjRef thread = f.add(Object(Dict::typed("Thread")));
  const ObjRef bead{thread.num + 1, 0};
  f.set(bead, Object(Dict::typed("Bead")
                                       .with("T", Object(thread))
                                       .with("N", Object(bead))
                                       .with("V", Object(bead))
                                       .with("P", Object(ObjRef{5, 0}))
                                       .with("R", Object::rect(Rect{250, 16, 350, 384}))));
  f.objects.at(thread).as_dict()->set("F", Object(bead));
  f.objects.at(thread).as_dict()->set("I", Object(Dict().with("Title", Object::string("Column"))));
  f.objects.at(ObjRef{1, 0}).as_dict()->set("Threads", Object(Array{Object(thread)}));
  return f;
}

PdfFixture slides_document() {
  static const char* kFills[] = {"1 0 0 rg", "0 0 1 rg", "0 0.6 0 rg"};
  std::vector<std::string> pages;
  for (const char* fill : kFills) pages.push_back(std::string(fill) + " 16 16 448 328 re f\n");
  PdfFixture f = document(480, 360, pages);
  for (std::uint32_t i = 0; i < 3; ++i) f.objects.at(ObjRef{5 + 2 * i, 0}).as_dict()->set("Dur", Object(1));
  f.objects.at(ObjRef{7, 0}).as_dict()->set(
      "Trans", Object(Dict::typed("Trans").with("S", Object::name("Dissolve")).with("D", Object(1))));
  return f;
}

PdfFixture thread_document() {
  std::vector<std::string> pages;
  for (int i = 1; i <= 3; ++i)
    pages.push_back(text_line("F2", 28, 24, 360, "Page " + std::to_string(i)) + "0.9 0.9 0.8 rg 250 16 100 368 re f 0 g " +
                    text_line("F1", 12, 262, 200, "Part " + std::to_string(i)));
  PdfFixture f = document(600, 400, pages);
  const ObjRef thread = f.add(Object(Dict::typed("Thread")));
  std::vector<ObjRef> beads;
  for (std::uint32_t i = 0; i < 3; ++i) beads.push_back(ObjRef{thread.num + 1 + i, 0});
  for (std::uint32_t i = 0; i < 3; ++i)
    f.set(beads[i], Object(Dict::typed("Bead")
                               .with("T", Object(thread))
                               .with("N", Object(beads[(i + 1) % 3]))
                               .with("V", Object(beads[(i + 2) % 3]))
                               .with("P", Object(ObjRef{5 + 2 * i, 0}))
                               .with("R", Object::rect(Rect{250, 16, 350, 384}))));
  f.objects.at(thread).as_dict()->set("F", Object(beads[0]));
  f.objects.at(thread).as_dict()->set("I", Object(Dict().with("Title", Object::string("Column"))));
  f.objects.at(ObjRef{1, 0}).as_dict()->set("Threads", Object(Array{Object(thread)}));
  return f;
}

// Three 480 x 360 pages for the list panes: notes.txt (1,536 bytes of text) attached to the
// document, a layer "Draft marks" inking a blue box on page 1, the named destination
// "chapter-two" (page 2) and the article "Story" with a bead on each page.
PdfFixture lists_document() {
  std::vector<std::string> pages;
  for (int i = 1; i <= 3; ++i) pages.push_back("0 g " + text_line("F1", 24, 30, 320, "Page " + std::to_string(i)));
  pages[0] += "/OC /oc1 BDC 0.1 0.3 0.9 rg 120 60 240 200 re f EMC\n";
  PdfFixture f = document(480, 360, pages);
  const ObjRef layer = f.add(Object(Dict::typed("OCG").with("Name", Object::string("Draft marks"))));
  Dict& first = *f.objects.at(ObjRef{5, 0}).as_dict();
  Dict resources = *first.get("Resources")->as_dict();
  resources.set("Properties", Object(Dict().with("oc1", Object(layer))));
  first.set("Resources", Object(std::move(resources)));

  std::string notes;
  while (notes.size() < 1536) notes += "Notes for the list panes.\n";
  notes.resize(1536);
  const ObjRef data = f.add(Object(Stream{
      Dict::typed("EmbeddedFile").with("Params", Object(Dict().with("Size", Object(std::int64_t{1536})))),
      quorsel_core::obj::Bytes(notes.begin(), notes.end())}));
  const ObjRef spec = f.add(Object(Dict::typed("Filespec")
                                       .with("F", Object::string("notes.txt"))
                                       .with("UF", Object::string("notes.txt"))
                                       .with("EF", Object(Dict().with("F", Object(data))))));

  const ObjRef thread = f.add(Object(Dict::typed("Thread")));
  std::vector<ObjRef> beads;
  for (std::uint32_t i = 0; i < 3; ++i) beads.push_back(ObjRef{thread.num + 1 + i, 0});
  for (std::uint32_t i = 0; i < 3; ++i)
    f.set(beads[i], Object(Dict::typed("Bead")
                               .with("T", Object(thread))
                               .with("N", Object(beads[(i + 1) % 3]))
                               .with("V", Object(beads[(i + 2) % 3]))
                               .with("P", Object(ObjRef{5 + 2 * i, 0}))
                               .with("R", Object::rect(Rect{20, 20, 460, 340}))));
  f.objects.at(thread).as_dict()->set("F", Object(beads[0]));
  f.objects.at(thread).as_dict()->set("I", Object(Dict().with("Title", Object::string("Story"))));

  Dict& catalog = *f.objects.at(ObjRef{1, 0}).as_dict();
  catalog.set("Threads", Object(Array{Object(thread)}));
  catalog.set("Dests", Object(Dict().with("chapter-two", Object(Array{Object(ObjRef{7, 0}), Object::name("Fit")}))));
  catalog.set("Names", Object(Dict().with("EmbeddedFiles", Object(Dict().with(
                                                               "Names", Object(Array{Object::string("notes.txt"),
                                                                                     Object(spec)}))))));
  catalog.set("OCProperties", Object(Dict()
                                         .with("OCGs", Object(Array{Object(layer)}))
                                         .with("D", Object(Dict().with("Order", Object(Array{Object(layer)}))))));
  return f;
}

// One 480 x 360 page whose words "alpha" and "beta" are drawn in the layers Alpha and Beta.
PdfFixture layered_document() {
  PdfFixture f = document(480, 360, {"0 g /OC /oa BDC " + text_line("F1", 24, 30, 300, "alpha") + "EMC\n" +
                                     "/OC /ob BDC " + text_line("F1", 24, 30, 200, "beta") + "EMC\n"});
  const ObjRef alpha = f.add(Object(Dict::typed("OCG").with("Name", Object::string("Alpha"))));
  const ObjRef beta = f.add(Object(Dict::typed("OCG").with("Name", Object::string("Beta"))));
  Dict& page = *f.objects.at(ObjRef{5, 0}).as_dict();
  Dict resources = *page.get("Resources")->as_dict();
  resources.set("Properties", Object(Dict().with("oa", Object(alpha)).with("ob", Object(beta))));
  page.set("Resources", Object(std::move(resources)));
  Dict& catalog = *f.objects.at(ObjRef{1, 0}).as_dict();
  catalog.set("OCProperties",
              Object(Dict()
                         .with("OCGs", Object(Array{Object(alpha), Object(beta)}))
                         .with("D", Object(Dict().with("Order", Object(Array{Object(alpha), Object(beta)}))))));
  return f;
}

// Three pages of page_document; the named destination "intro" (page 1) is used by the one
// bookmark "Intro" and by a link on page 2 (the Destinations window's rename).
PdfFixture destinations_document() {
  PdfFixture f = quorsel_core::testing::page_document(3);
  const ObjRef outlines = f.add(Object(Dict::typed("Outlines")));
  const ObjRef item = f.add(Object(
      Dict().with("Title", Object::string("Intro")).with("Parent", Object(outlines)).with("Dest", Object::string("intro"))));
  Dict& o = *f.objects.at(outlines).as_dict();
  o.set("First", Object(item));
  o.set("Last", Object(item));
  o.set("Count", Object(std::int64_t{1}));
  const ObjRef link = f.add(Object(Dict::typed("Annot")
                                       .with("Subtype", Object::name("Link"))
                                       .with("Rect", Object::rect(Rect{100, 600, 300, 640}))
                                       .with("Dest", Object::string("intro"))));
  f.objects.at(ObjRef{5, 0}).as_dict()->set("Annots", Object(Array{Object(link)}));
  Dict& catalog = *f.objects.at(ObjRef{1, 0}).as_dict();
  catalog.set("Dests", Object(Dict().with("intro", Object(Array{Object(ObjRef{3, 0}), Object::name("Fit")}))));
  catalog.set("Outlines", Object(outlines));
  return f;
}

// The comment tools' page. The page fits the view at actual size, so its centre, (240, 180)
// in user space, is the view's centre; the text lines end above y 250.
PdfFixture text_document(const std::string& extra_ops = {}) {
  std::string ops;
  ops += "0 g " + text_line("F1", 24, 30, 320, "Comment on these lines of text");
  ops += text_line("F1", 24, 30, 290, "with notes, marks and drawings");
  ops += text_line("F1", 24, 30, 260, "then save and check the file");
  return document(480, 360, {ops + extra_ops});
}

// A one-page scan of a known sentence: a text page drawn at 300 dpi, kept only as its picture.
std::optional<std::vector<std::uint8_t>> scan_document() {
  const std::string ops = "0 g " + text_line("F1", 24, 60, 600, "Quiet harbours welcome tired sailors");
  const auto text = quorsel_core::document::Document::from_bytes(document(612, 792, {ops}).bytes());
  if (!text || !text->pdf()) return std::nullopt;
  quorsel_core::render::RenderOptions options;
  options.scale = 300.0f / 72.0f;
  const auto bitmap = quorsel_core::render::render_page(*text->pdf(), 0, options);
  if (!bitmap) return std::nullopt;
  auto png = quorsel_core::images::encode_png(bitmap->pixels, bitmap->width, bitmap->height);
  if (!png) return std::nullopt;
  const std::vector<std::vector<std::uint8_t>> images{std::move(*png)};
  const auto pdf = quorsel_core::create::from_images_at(images, 300);
  if (!pdf) return std::nullopt;
  return std::vector<std::uint8_t>(pdf->begin(), pdf->end());
}

// text.pdf with a Square annotation on the blank part whose appearance fills its Rect.
PdfFixture checks_document(const std::string& extra_ops) {
  PdfFixture f = text_document(extra_ops);
  const std::string ap_ops = "0 0 1 rg 0 0 60 40 re f\n";
  const ObjRef ap = f.add(Object(Stream{Dict::typed("XObject")
                                           .with("Subtype", Object::name("Form"))
                                           .with("BBox", Object::rect(Rect{0, 0, 60, 40})),
                                       quorsel_core::obj::Bytes(ap_ops.begin(), ap_ops.end())}));
  const ObjRef annot = f.add(Object(Dict::typed("Annot")
                                        .with("Subtype", Object::name("Square"))
                                        .with("Rect", Object::rect(Rect{100, 60, 160, 100}))
                                        .with("Border", Object(Array{Object(0), Object(0), Object(0)}))
                                        .with("AP", Object(Dict().with("N", Object(ap))))));
  f.objects.at(ObjRef{5, 0}).as_dict()->set("Annots", Object(Array{Object(annot)}));
  return f;
}

// Two letter pages; page 2 is one map from 15 N, 32 E (lower left) to 16 N, 33 E.
PdfFixture map_document() {
  PdfFixture f = document(612, 792, {"", "0 0 1 rg 100 100 412 592 re S\n"});
  Dict measure = Dict::typed("Measure")
                     .with("Subtype", Object::name("GEO"))
                     .with("GPTS", Object::reals(std::vector<double>{15, 32, 16, 32, 16, 33, 15, 33}))
                     .with("GCS", Object(Dict().with("EPSG", Object(4326))));
  Dict vp = Dict::typed("Viewport")
                .with("BBox", Object::rect(Rect{0, 0, 612, 792}))
                .with("Name", Object::string("Map"))
                .with("Measure", Object(std::move(measure)));
  f.objects.at(ObjRef{7, 0}).as_dict()->set("VP", Object(Array{Object(std::move(vp))}));
  return f;
}

// The script's line that the save check looks for.
constexpr const char* kScriptLine = "echo attached-script-line";

// One attachment a page, its annotation covering all but a 30-point margin, so that the
// view's centre is on it whenever the page fits the view.
// text.pdf with four sticky notes down the right: by alice, by Bob, one without an author,
// and one by Dana that is locked.
// Three pages for the optimizer: page 1 draws a 600 x 600 photo one inch wide and holds a Text
// note and a Link to page 3; the catalog opens with a script; every page has a thumbnail.
PdfFixture shrinkable_document() {
  PdfFixture f = quorsel_core::testing::text_pages({"Photo page", "Second page", "Third page"});
  // Squares of colour 40 pixels wide: Flate keeps the file small, the pixels stay 600.
  std::vector<std::uint8_t> rgb(600 * 600 * 3);
  for (std::size_t y = 0; y < 600; ++y)
    for (std::size_t x = 0; x < 600; ++x) {
      std::uint8_t* px = &rgb[(y * 600 + x) * 3];
      px[0] = static_cast<std::uint8_t>(x / 40 * 16);
      px[1] = static_cast<std::uint8_t>(y / 40 * 16);
      px[2] = 128;
    }
  const ObjRef photo = f.add(Object(Stream::deflated(Dict::typed("XObject")
                                                         .with("Subtype", Object::name("Image"))
                                                         .with("Width", 600)
                                                         .with("Height", 600)
                                                         .with("ColorSpace", Object::name("DeviceRGB"))
                                                         .with("BitsPerComponent", 8),
                                                     rgb)));
  const ObjRef page1 = quorsel_core::testing::page_obj(0);
  Dict& page = *f.objects.at(page1).as_dict();
  // page_document's font is the object after the last content stream.
  page.set("Resources", Object(Dict().with("Font", Object(Dict().with("F1", Object(ObjRef{9, 0}))))
                                   .with("XObject", Object(Dict().with("Photo", Object(photo))))));
  const std::string content = "q 72 0 0 72 100 500 cm /Photo Do Q BT /F1 12 Tf 72 720 Td (Photo page) Tj ET";
  f.set(4, Object(Stream{Dict(), std::vector<std::uint8_t>(content.begin(), content.end())}));
  const ObjRef note = f.add(Object(Dict::typed("Annot")
                                       .with("Subtype", Object::name("Text"))
                                       .with("Rect", Object::rect(Rect{400, 700, 420, 720}))
                                       .with("Contents", Object::string("Check the photo"))
                                       .with("F", 4)));
  const ObjRef link = f.add(Object(
      Dict::typed("Annot")
          .with("Subtype", Object::name("Link"))
          .with("Rect", Object::rect(Rect{72, 400, 300, 430}))
          .with("Border", Object(Array{Object(0), Object(0), Object(0)}))
          .with("Dest", Object(Array{Object(quorsel_core::testing::page_obj(2)), Object::name("Fit")}))));
  page.set("Annots", Object(Array{Object(note), Object(link)}));
  for (std::size_t i = 0; i < 3; ++i) {
    const std::vector<std::uint8_t> grey(16 * 16, static_cast<std::uint8_t>(60 * i));
    const ObjRef thumb = f.add(Object(Stream{Dict().with("Width", 16).with("Height", 16)
                                                 .with("ColorSpace", Object::name("DeviceGray"))
                                                 .with("BitsPerComponent", 8),
                                             grey}));
    f.objects.at(quorsel_core::testing::page_obj(i)).as_dict()->set("Thumb", Object(thumb));
  }
  quorsel_core::testing::catalog_of(f).set(
      "OpenAction", Object(Dict().with("S", Object::name("JavaScript")).with("JS", Object::string("var opened = true;"))));
  return f;
}

// Three pages for Print to PDF: page 1 draws a 300 x 300 photo one inch wide (300 ppi) whose
// grain keeps Flate from packing it small; no Info title.
PdfFixture print_photo_document() {
  PdfFixture f = quorsel_core::testing::text_pages({"Photo page", "Second page", "Third page"});
  std::vector<std::uint8_t> rgb(300 * 300 * 3);
  std::uint32_t seed = 12345;
  for (std::size_t y = 0; y < 300; ++y)
    for (std::size_t x = 0; x < 300; ++x) {
      seed = seed * 1103515245u + 12345u;
      const auto grain = static_cast<int>((seed >> 16) % 48);
      std::uint8_t* px = &rgb[(y * 300 + x) * 3];
      px[0] = static_cast<std::uint8_t>(std::min(255, static_cast<int>(x * 200 / 300) + grain));
      px[1] = static_cast<std::uint8_t>(std::min(255, static_cast<int>(y * 200 / 300) + grain));
      px[2] = static_cast<std::uint8_t>(std::min(255, 100 + grain));
    }
  const ObjRef photo = f.add(Object(Stream::deflated(Dict::typed("XObject")
                                                         .with("Subtype", Object::name("Image"))
                                                         .with("Width", 300)
                                                         .with("Height", 300)
                                                         .with("ColorSpace", Object::name("DeviceRGB"))
                                                         .with("BitsPerComponent", 8),
                                                     rgb)));
  Dict& page = *f.objects.at(quorsel_core::testing::page_obj(0)).as_dict();
  page.set("Resources", Object(Dict().with("Font", Object(Dict().with("F1", Object(ObjRef{9, 0}))))
                                   .with("XObject", Object(Dict().with("Photo", Object(photo))))));
  const std::string content = "q 72 0 0 72 100 500 cm /Photo Do Q BT /F1 12 Tf 72 720 Td (Photo page) Tj ET";
  f.set(4, Object(Stream{Dict(), std::vector<std::uint8_t>(content.begin(), content.end())}));
  return f;
}

PdfFixture noted_document() {
  PdfFixture f = text_document();
  struct Note {
    const char* author;
    const char* text;
    std::int64_t flags;
  };
  const Note notes[] = {{"alice", "Alice's note", 4}, {"Bob", "Bob's note", 4}, {nullptr, "Nobody's note", 4},
                        {"Dana", "Locked note", 4 | 128}};
  Array annots;
  double top = 340;
  for (const Note& n : notes) {
    Dict d = Dict::typed("Annot")
                 .with("Subtype", Object::name("Text"))
                 .with("Rect", Object::rect(Rect{440, top - 20, 460, top}))
                 .with("Contents", Object::string(n.text))
                 .with("F", Object(n.flags));
    if (n.author) d.set("T", Object::string(n.author));
    annots.push_back(Object(f.add(Object(std::move(d)))));
    top -= 40;
  }
  f.objects.at(ObjRef{5, 0}).as_dict()->set("Annots", Object(std::move(annots)));
  return f;
}

// text.pdf with two notes: one in Greek, one long enough to run onto a second summary page.
PdfFixture summarized_document() {
  PdfFixture f = text_document();
  std::string long_text;
  for (int i = 1; i <= 60; ++i) long_text += "Line " + std::to_string(i) + " of the long note\n";
  long_text += "the end of the long note";
  const std::string greek = "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1";
  Array annots;
  double top = 340;
  for (const std::string& text : std::vector<std::string>{greek, long_text}) {
    Dict d = Dict::typed("Annot")
                 .with("Subtype", Object::name("Text"))
                 .with("Rect", Object::rect(Rect{440, top - 20, 460, top}))
                 .with("T", Object::string("Reviewer"))
                 .with("Contents", Object::string(quorsel_core::textstr::encode(text)))
                 .with("F", Object(4));
    annots.push_back(Object(f.add(Object(std::move(d)))));
    top -= 40;
  }
  f.objects.at(ObjRef{5, 0}).as_dict()->set("Annots", Object(std::move(annots)));
  return f;
}

// Three named comments for the page of text.pdf.
std::string three_comments_xfdf() {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<xfdf xmlns=\"http://ns.adobe.com/xfdf/\" xml:space=\"preserve\">\n<annots>\n"
         "<text page=\"0\" rect=\"40,40,60,60\" name=\"e2e-note\" title=\"Reviewer\"><contents>Check this</contents></text>\n"
         "<square page=\"0\" rect=\"100,40,160,100\" name=\"e2e-square\" color=\"#FF0000\" width=\"2\"/>\n"
         "<circle page=\"0\" rect=\"200,40,260,100\" name=\"e2e-circle\" color=\"#0000FF\"/>\n"
         "</annots>\n</xfdf>\n";
}

// Two pages; page 1 holds the Squares A, L (locked) and B, in that order.
PdfFixture squares_document() {
  PdfFixture f = quorsel_core::testing::page_document(2);
  const Rect rects[] = {{100, 600, 150, 650}, {200, 600, 250, 650}, {300, 500, 350, 550}};
  const std::int64_t flags[] = {4, 4 | 128, 4};
  Array annots;
  for (int i = 0; i < 3; ++i) {
    Dict d = Dict::typed("Annot")
                 .with("Subtype", Object::name("Square"))
                 .with("Rect", Object::rect(rects[i]))
                 .with("C", Object(Array{Object(1.0), Object(0.0), Object(0.0)}))
                 .with("F", Object(flags[i]));
    annots.push_back(Object(f.add(Object(std::move(d)))));
  }
  f.objects.at(ObjRef{3, 0}).as_dict()->set("Annots", Object(std::move(annots)));
  return f;
}

PdfFixture attached_document() {
  struct File {
    const char* name;
    std::string bytes;
  };
  const File files[] = {
      {"run.sh", std::string("#!/bin/sh\n") + kScriptLine + "\n"},
      // An ELF header: refused by its contents whatever its name says.
      {"notes.txt", std::string("\x7f" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x02\0\x3e\0", 20)},
      {"plain.txt", "Plain text that any editor may show.\n"},
  };
  std::vector<std::string> pages;
  for (const File& file : files) pages.push_back("0 g " + text_line("F2", 28, 60, 300, file.name));
  PdfFixture f = document(480, 360, pages);
  const std::string ap_ops = "0.2 0.4 0.9 RG 4 w 2 2 416 296 re S\n";
  for (std::uint32_t i = 0; i < 3; ++i) {
    const auto& bytes = files[i].bytes;
    const ObjRef data = f.add(Object(Stream{
        Dict::typed("EmbeddedFile")
            .with("Params", Object(Dict().with("Size", Object(static_cast<std::int64_t>(bytes.size()))))),
        quorsel_core::obj::Bytes(bytes.begin(), bytes.end())}));
    const ObjRef spec = f.add(Object(Dict::typed("Filespec")
                                         .with("F", Object::string(files[i].name))
                                         .with("UF", Object::string(files[i].name))
                                         .with("EF", Object(Dict().with("F", Object(data))))));
    const ObjRef ap = f.add(Object(Stream{Dict::typed("XObject")
                                              .with("Subtype", Object::name("Form"))
                                              .with("BBox", Object::rect(Rect{0, 0, 420, 300})),
                                          quorsel_core::obj::Bytes(ap_ops.begin(), ap_ops.end())}));
    const ObjRef annot = f.add(Object(Dict::typed("Annot")
                                          .with("Subtype", Object::name("FileAttachment"))
                                          .with("Rect", Object::rect(Rect{30, 30, 450, 330}))
                                          .with("Name", Object::name("Paperclip"))
                                          .with("Contents", Object::string(files[i].name))
                                          .with("FS", Object(spec))
                                          .with("AP", Object(Dict().with("N", Object(ap))))));
    f.objects.at(ObjRef{5 + 2 * i, 0}).as_dict()->set("Annots", Object(Array{Object(annot)}));
  }
  return f;
}

// One link on each page, each carrying out one action.
PdfFixture actions_document() {
  std::vector<Dict> actions;
  actions.push_back(Dict::typed("Action").with("S", Object::name("Named")).with("N", Object::name("NextPage")));
  actions.push_back(Dict::typed("Action").with("S", Object::name("URI")).with("URI", Object::string("javascript:alert(1)")));
  actions.push_back(Dict::typed("Action").with("S", Object::name("Launch")).with("F", Object::string("tool.sh")));
  actions.push_back(Dict::typed("Action").with("S", Object::name("GoToR")).with("F", Object::string("data.fdf"))
                        .with("D", Object(Array{Object(0), Object::name("Fit")})));
  actions.push_back(
      Dict::typed("Action").with("S", Object::name("URI")).with("URI", Object::string("mailto:someone@example.org")));
  actions.push_back(Dict::typed("Action")
                        .with("S", Object::name("URI"))
                        .with("URI", Object::string("https://links.example.org/page")));
  actions.push_back(Dict::typed("Action").with("S", Object::name("GoToR")).with("F", Object::string("b.pdf"))
                        .with("D", Object(Array{Object(1), Object::name("Fit")})));
  std::vector<std::string> pages;
  for (std::size_t i = 1; i <= actions.size(); ++i)
    pages.push_back("0.85 0.92 1 rg 20 20 440 320 re f 0 g " +
                    text_line("F2", 28, 40, 300, "Page " + std::to_string(i)));
  return document(480, 360, pages, [actions](std::size_t i, const std::vector<ObjRef>&) {
    Array annots;
    annots.push_back(Object(Dict::typed("Annot")
                                .with("Subtype", Object::name("Link"))
                                .with("Rect", Object::rect(Rect{20, 20, 460, 340}))
                                .with("Border", Object(Array{Object(0), Object(0), Object(0)}))
                                .with("A", Object(actions[i]))));
    return annots;
  });
}

// A 16-bit mono WAV file of a few samples.
// 8 kHz 16-bit mono, a small saw tooth repeating every eight samples.
std::string wav_of(std::uint32_t samples) {
  std::string w = "RIFF";
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) w.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  auto u16 = [&](std::uint16_t v) {
    w.push_back(static_cast<char>(v & 0xff));
    w.push_back(static_cast<char>(v >> 8));
  };
  u32(36 + samples * 2);
  w += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(1);
  u32(8000);
  u32(16000);
  u16(2);
  u16(16);
  w += "data";
  u32(samples * 2);
  for (std::uint32_t i = 0; i < samples; ++i) u16(static_cast<std::uint16_t>(i % 8 * 1000));
  return w;
}

std::string tiny_wav() { return wav_of(8); }

// One Screen annotation a page, its Rendition action playing an embedded file.
PdfFixture media_document() {
  struct Clip {
    const char* name;
    const char* type;
    std::string bytes;
  };
  const Clip clips[] = {
      {"clip.mp4", "video/mp4", std::string("\0\0\0\x18" "ftypmp42\0\0\0\0mp42isom", 24)},
      {"chime.wav", "audio/wav", tiny_wav()},
  };
  std::vector<std::string> pages;
  for (const Clip& clip : clips) pages.push_back("0 g " + text_line("F2", 28, 60, 300, clip.name));
  pages.push_back("0 g " + text_line("F2", 28, 60, 300, "Sound"));
  PdfFixture f = document(480, 360, pages);
  const std::string ap_ops = "0.9 0.3 0.2 RG 4 w 2 2 416 296 re S\n";
  {
    const std::vector<std::int16_t> samples{0, 1000, 2000, 1000, 0, -1000, -2000, -1000};
    const ObjRef sound = f.add(Object(quorsel_core::media::sound_stream(samples, 8000, 1)));
    const ObjRef annot = f.add(Object(Dict::typed("Annot")
                                          .with("Subtype", Object::name("Sound"))
                                          .with("Rect", Object::rect(Rect{30, 30, 450, 330}))
                                          .with("Sound", Object(sound))));
    f.objects.at(ObjRef{9, 0}).as_dict()->set("Annots", Object(Array{Object(annot)}));
  }
  for (std::uint32_t i = 0; i < 2; ++i) {
    const auto& bytes = clips[i].bytes;
    const ObjRef data = f.add(Object(Stream{
        Dict::typed("EmbeddedFile"),
        quorsel_core::obj::Bytes(bytes.begin(), bytes.end())}));
    const ObjRef spec = f.add(Object(Dict::typed("Filespec")
                                         .with("F", Object::string(clips[i].name))
                                         .with("UF", Object::string(clips[i].name))
                                         .with("EF", Object(Dict().with("F", Object(data))))));
    const ObjRef ap = f.add(Object(Stream{Dict::typed("XObject")
                                              .with("Subtype", Object::name("Form"))
                                              .with("BBox", Object::rect(Rect{0, 0, 420, 300})),
                                          quorsel_core::obj::Bytes(ap_ops.begin(), ap_ops.end())}));
    const ObjRef annot = f.add(Object(Dict()));
    const Dict clip = Dict::typed("MediaClip")
                          .with("S", Object::name("MCD"))
                          .with("CT", Object::string(clips[i].type))
                          .with("D", Object(spec));
    const Dict rendition = Dict::typed("Rendition").with("S", Object::name("MR")).with("C", Object(clip));
    f.set(annot, Object(Dict::typed("Annot")
                            .with("Subtype", Object::name("Screen"))
                            .with("Rect", Object::rect(Rect{30, 30, 450, 330}))
                            .with("P", Object(ObjRef{5 + 2 * i, 0}))
                            .with("AP", Object(Dict().with("N", Object(ap))))
                            .with("A", Object(Dict::typed("Action")
                                                  .with("S", Object::name("Rendition"))
                                                  .with("OP", Object(std::int64_t{0}))
                                                  .with("AN", Object(annot))
                                                  .with("R", Object(rendition))))));
    f.objects.at(ObjRef{5 + 2 * i, 0}).as_dict()->set("Annots", Object(Array{Object(annot)}));
  }
  return f;
}

// The PRC model of threed.pdf, also written beside it as model.prc.
std::string prc_model() { return "PRC model data of threed.pdf: a cube, one face per line\n"; }

// threed.pdf   two 480 x 360 pages, each with a 3D annotation: page 1 a deflated PRC stream
//              with the views Front and Top opening in the second, page 2 one without data.
PdfFixture threed_document() {
  PdfFixture f = document(480, 360, {"0 g " + text_line("F2", 28, 60, 300, "Model"),
                                     "0 g " + text_line("F2", 28, 60, 300, "No data")});
  const std::string model = prc_model();
  auto view = [](const char* n) { return Object(Dict::typed("3DView").with("XN", Object::string(n))); };
  const ObjRef data = f.add(Object(Stream::deflated(
      Dict::typed("3D").with("Subtype", Object::name("PRC")).with("VA", Object(Array{view("Front"), view("Top")}))
          .with("DV", Object(std::int64_t{1})),
      quorsel_core::obj::Bytes(model.begin(), model.end()))));
  for (std::uint32_t i = 0; i < 2; ++i) {
    Dict a = Dict::typed("Annot").with("Subtype", Object::name("3D")).with("Rect", Object::rect(Rect{60, 60, 420, 240}));
    if (i == 0) a.set("3DD", Object(data));
    const ObjRef annot = f.add(Object(std::move(a)));
    f.objects.at(ObjRef{5 + 2 * i, 0}).as_dict()->set("Annots", Object(Array{Object(annot)}));
  }
  return f;
}

bool write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "make_fixtures: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

bool write(const std::filesystem::path& path, const PdfFixture& f) { return write_bytes(path, f.bytes()); }

// A document encrypted so that it opens without a password but allows no changes.
// Printing (bit 3) and bits 7 to 32 stay; modify, copy and annotate (bits 4 to 6) go.
constexpr std::uint32_t kNoChanges = 0xFFFFFFC4u;

bool write_protected(const std::filesystem::path& path, const PdfFixture& f, std::uint32_t permissions = kNoChanges) {
  const auto doc = quorsel_core::document::Document::from_bytes(f.bytes());
  if (!doc) return false;
  const auto flags = static_cast<std::int32_t>(permissions);
  const auto bytes = quorsel_core::save::protect(*doc, quorsel_core::crypt::bytes_view(""),
                                                 quorsel_core::crypt::bytes_view("owner"), flags);
  if (!bytes) {
    std::fprintf(stderr, "make_fixtures: cannot protect %s: %s\n", path.c_str(), bytes.error().message().c_str());
    return false;
  }
  return write_bytes(path, std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
}

// text.pdf encrypted so that it opens without a password but allows no comments.
bool write_forbidden(const std::filesystem::path& path) { return write_protected(path, text_document()); }

// A 64 x 48 picture of bands and a diagonal, so that any turn, crop or move shows.
std::vector<std::uint8_t> banded_rgb(int shade) {
  std::vector<std::uint8_t> rgb;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      const bool line = std::abs(x - y) < 3;
      rgb.push_back(static_cast<std::uint8_t>(line ? 0 : (x < 32 ? 230 : shade)));
      rgb.push_back(static_cast<std::uint8_t>(line ? 0 : (y < 24 ? 40 : 200)));
      rgb.push_back(static_cast<std::uint8_t>(line ? 0 : 90));
    }
  return rgb;
}

// Two paragraphs, a JPEG and a Flate picture; the JPEG's bytes are also written to `jpeg`.
std::optional<PdfFixture> content_document(std::vector<std::uint8_t>& jpeg) {
  std::string ops = "0 g " + text_line("F1", 14, 30, 320, "Alpha words begin here");
  ops += text_line("F1", 14, 30, 272, "Second paragraph goes here");
  ops += "q 80 0 0 60 30 130 cm /Jp Do Q\nq 80 0 0 60 250 130 cm /Fl Do Q\n";
  PdfFixture f = document(480, 360, {ops});
  auto encoded = quorsel_core::images::encode_jpeg(banded_rgb(20), 64, 48, 3, 90);
  if (!encoded) return std::nullopt;
  jpeg = *encoded;
  const ObjRef jp = f.add(Object(Stream{Dict::typed("XObject")
                                           .with("Subtype", Object::name("Image"))
                                           .with("Width", Object(64))
                                           .with("Height", Object(48))
                                           .with("ColorSpace", Object::name("DeviceRGB"))
                                           .with("BitsPerComponent", Object(8))
                                           .with("Filter", Object::name("DCTDecode")),
                                       quorsel_core::obj::Bytes(jpeg.begin(), jpeg.end())}));
  std::vector<std::uint8_t> rgba;
  for (std::size_t i = 0; const auto c : banded_rgb(120)) {
    rgba.push_back(c);
    if (++i % 3 == 0) rgba.push_back(255);
  }
  auto flate = quorsel_core::images::image_xobject(rgba, 64, 48);
  const ObjRef fl = f.add(Object(std::move(flate.image)));
  Dict page = *f.objects.at(ObjRef{5, 0}).as_dict();
  Dict resources = *page.get("Resources")->as_dict();
  resources.set("XObject", Object(Dict().with("Jp", Object(jp)).with("Fl", Object(fl))));
  page.set("Resources", Object(std::move(resources)));
  f.set(ObjRef{5, 0}, Object(std::move(page)));
  return f;
}

// The two versions of versions-*.pdf: a picture on the last page, changed in the new version,
// which also gains a page holding only a picture after its second.
PdfFixture versions_document(bool new_version) {
  const auto line = [](const std::string& text) { return "0 g " + text_line("F1", 18, 40, 300, text); };
  std::vector<std::string> pages = {line("one two three"),
                                    line(new_version ? "the dog sat here" : "the cat sat here")};
  if (new_version) pages.emplace_back("q 300 0 0 225 90 60 cm /Inserted Do Q\n");
  pages.push_back(line("last page") + "q 200 0 0 150 140 40 cm /Picture Do Q\n");
  PdfFixture f = document(480, 360, pages);
  // The new picture is the old one with every colour turned to its opposite.
  const auto picture = [&f](int shade, bool inverted) {
    std::vector<std::uint8_t> rgba;
    for (std::size_t i = 0; const auto c : banded_rgb(shade)) {
      rgba.push_back(static_cast<std::uint8_t>(inverted ? 255 - c : c));
      if (++i % 3 == 0) rgba.push_back(255);
    }
    return f.add(Object(std::move(quorsel_core::images::image_xobject(rgba, 64, 48).image)));
  };
  Dict xobjects = Dict().with("Picture", Object(picture(40, new_version)));
  if (new_version) xobjects.set("Inserted", Object(picture(160, false)));
  for (std::uint32_t i = 0; i < pages.size(); ++i) {
    const ObjRef ref{5 + 2 * i, 0};
    Dict page = *f.objects.at(ref).as_dict();
    Dict resources = *page.get("Resources")->as_dict();
    resources.set("XObject", Object(xobjects));
    page.set("Resources", Object(std::move(resources)));
    f.set(ref, Object(std::move(page)));
  }
  return f;
}

// One picture of 3,000 by 3,000 pixels (a smooth gradient) drawn over most of the page.
PdfFixture big_image_document() {
  PdfFixture f = document(480, 360, {"q 400 0 0 300 40 30 cm /Im Do Q\n"});
  constexpr std::size_t kSide = 3000;
  std::vector<std::uint8_t> rgba;
  rgba.reserve(kSide * kSide * 4);
  for (std::size_t y = 0; y < kSide; ++y)
    for (std::size_t x = 0; x < kSide; ++x) {
      rgba.push_back(static_cast<std::uint8_t>(x * 255 / kSide));
      rgba.push_back(static_cast<std::uint8_t>(y * 255 / kSide));
      rgba.push_back(128);
      rgba.push_back(255);
    }
  auto image = quorsel_core::images::image_xobject(rgba, kSide, kSide);
  const ObjRef im = f.add(Object(std::move(image.image)));
  Dict page = *f.objects.at(ObjRef{5, 0}).as_dict();
  Dict resources = *page.get("Resources")->as_dict();
  resources.set("XObject", Object(Dict().with("Im", Object(im))));
  page.set("Resources", Object(std::move(resources)));
  f.set(ObjRef{5, 0}, Object(std::move(page)));
  return f;
}

// Three text pages; the third draws a form whose few kilobytes inflate to 10 MiB, and a stream
// of the same kind hangs off the catalog, which no page reaches (over the limits with
// QUORSEL_MAX_STREAM_MB=8).
PdfFixture limits_document() {
  PdfFixture f = quorsel_core::testing::text_pages({"First page", "Second page", "Third page"});
  const std::vector<std::uint8_t> zeros(10 * 1024 * 1024, 0);
  const ObjRef form = f.add(Object(Stream::deflated(Dict::typed("XObject")
                                                              .with("Subtype", Object::name("Form"))
                                                              .with("BBox", Object::rect(Rect{0, 0, 10, 10})),
                                                          zeros)));
  const ObjRef hidden = f.add(Object(Stream::deflated(Dict(), zeros)));
  const ObjRef third = quorsel_core::testing::page_obj(2);
  Dict page = *f.objects.at(third).as_dict();
  page.get_mut("Resources")->as_dict()->set("XObject", Object(Dict().with("Fm0", Object(form))));
  f.set(third, Object(std::move(page)));
  quorsel_core::testing::catalog_of(f).set("Hidden", Object(hidden));
  return f;
}

std::vector<std::uint8_t> objects_document() {
  std::string ops = "1 0.3 0.3 rg 30 150 160 120 re f\n0.2 0.4 1 rg 150 230 80 60 re f\n";
  ops += "q 80 0 0 60 250 200 cm /Im Do Q\n";
  ops += "0 g " + text_line("F1", 14, 30, 110, "Alpha beta") + text_line("F1", 14, 200, 50, "Gamma delta");
  PdfFixture f = document(480, 360, {ops});
  std::vector<std::uint8_t> rgba;
  for (std::size_t i = 0; const auto c : banded_rgb(60)) {
    rgba.push_back(c);
    if (++i % 3 == 0) rgba.push_back(255);
  }
  const ObjRef im = f.add(Object(std::move(quorsel_core::images::image_xobject(rgba, 64, 48).image)));
  Dict page = *f.objects.at(ObjRef{5, 0}).as_dict();
  Dict resources = *page.get("Resources")->as_dict();
  resources.set("XObject", Object(Dict().with("Im", Object(im))));
  page.set("Resources", Object(std::move(resources)));
  f.set(ObjRef{5, 0}, Object(std::move(page)));
  const auto doc = quorsel_core::document::Document::from_bytes(f.bytes());
  if (!doc) return {};
  auto out = quorsel_core::edit::apply(*doc, [](quorsel_core::edit::Edit& e) {
    return quorsel_core::pageobjects::add_shading(e, 0, {380, 40}, {460, 120}, false, false, {1, 0.6, 0.1},
                                                  {0.1, 0.2, 0.8}, 0, 1);
  });
  return out ? *out : std::vector<std::uint8_t>{};
}

// Three pages that open only with their password.
bool write_locked(const std::filesystem::path& path) {
  const auto doc = quorsel_core::document::Document::from_bytes(quorsel_core::testing::page_document(3).bytes());
  if (!doc) return false;
  const auto bytes = quorsel_core::save::protect(*doc, quorsel_core::crypt::bytes_view("sesame-6"),
                                                 quorsel_core::crypt::bytes_view("owner-6"), -4);
  if (!bytes) {
    std::fprintf(stderr, "make_fixtures: cannot protect %s: %s\n", path.c_str(), bytes.error().message().c_str());
    return false;
  }
  return write_bytes(path, std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
}

// text.pdf with one freehand stroke, added as the program adds one (appearance included).
bool write_ink(const std::filesystem::path& path) {
  const auto doc = quorsel_core::document::Document::from_bytes(text_document().bytes());
  if (!doc) return false;
  auto bytes = quorsel_core::edit::apply(*doc, [](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
    Dict ink = Dict()
                   .with("Subtype", Object::name("Ink"))
                   .with("C", Object(Array{Object(0.1), Object(0.3), Object(0.9)}))
                   .with("InkList", Object(Array{Object(Array{Object(100), Object(80), Object(240), Object(120),
                                                              Object(380), Object(80)})}))
                   .with("Rect", Object::rect(Rect{95, 75, 385, 125}))
                   .with("BS", Object(Dict().with("W", Object(3))));
    auto added = quorsel_core::edit::add_annotation(e, 0, std::move(ink));
    if (!added) return std::unexpected(added.error());
    return {};
  });
  if (!bytes) {
    std::fprintf(stderr, "make_fixtures: cannot add ink to %s: %s\n", path.c_str(), bytes.error().message().c_str());
    return false;
  }
  return write_bytes(path, *bytes);
}

bool write_coded_mark(const std::filesystem::path& path) {
  const auto doc = quorsel_core::document::Document::from_bytes(text_document().bytes());
  if (!doc) return false;
  auto bytes = quorsel_core::edit::apply(*doc, [](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
    quorsel_core::redact::Appearance look;
    look.overlay_text = "(b)(6), (b)(7)(C)";
    const Rect area{40, 40, 440, 320};
    auto added = quorsel_core::edit::add_annotation(e, 0, quorsel_core::redact::mark_dict(std::span(&area, 1), look, "Ann"));
    if (!added) return std::unexpected(added.error());
    return {};
  });
  if (!bytes) {
    std::fprintf(stderr, "make_fixtures: cannot mark %s: %s\n", path.c_str(), bytes.error().message().c_str());
    return false;
  }
  return write_bytes(path, *bytes);
}


// Elements over the page's MCIDs 0, 1, ... in order, under `parent` (the root when none), with
// a ParentTree naming them.
PdfFixture tagged_page(std::string_view content, const std::vector<std::string>& types, bool in_sect) {
  namespace obj = quorsel_core::obj;
  quorsel_a11y::testing::Built b(1);
  b.content(0, content);
  std::vector<obj::ObjRef> elems;
  obj::Array nums_row;
  for (std::size_t i = 0; i < types.size(); ++i) {
    elems.push_back(b.elem(types[i], obj::Object(static_cast<std::int64_t>(i)), 0));
    nums_row.emplace_back(elems.back());
  }
  std::vector<obj::ObjRef> top = elems;
  std::optional<obj::ObjRef> sect;
  if (in_sect) {
    sect = b.elem("Sect", quorsel_a11y::testing::Built::refs(elems));
    top = {*sect};
  }
  obj::Array nums{obj::Object(std::int64_t{0}), obj::Object(std::move(nums_row))};
  const auto root = b.root(top, true, obj::Dict().with("ParentTree", obj::Object(obj::Dict().with("Nums", obj::Object(std::move(nums))))));
  for (const auto& e : elems) b.f.objects.at(e).as_dict()->set("P", obj::Object(sect ? *sect : root));
  if (sect) b.f.objects.at(*sect).as_dict()->set("P", obj::Object(root));
  b.page_dict(0).set("StructParents", obj::Object(std::int64_t{0}));
  return b.f;
}

PdfFixture a11y_tagged_document() {
  using quorsel_a11y::testing::Built;
  return tagged_page(Built::marked_text(0, "First paragraph", 720) + Built::marked_text(1, "Second paragraph", 690) +
                         Built::marked_text(2, "Third paragraph", 660),
                     {"P", "P", "P"}, true);
}

PdfFixture a11y_figures_document() {
  using quorsel_a11y::testing::Built;
  PdfFixture f = tagged_page(
      "/Figure <</MCID 0>> BDC q 120 0 0 80 72 560 cm /Im1 Do Q EMC\n"
      "/Figure <</MCID 1>> BDC q 120 0 0 80 300 560 cm /Im1 Do Q EMC\n" +
          Built::marked_text(2, "Two charts", 720),
      {"Figure", "Figure", "P"}, false);
  // The image both figures draw: a 1 x 1 red pixel.
  namespace obj = quorsel_core::obj;
  obj::Dict d = obj::Dict::typed("XObject")
                    .with("Subtype", obj::Object::name("Image"))
                    .with("Width", obj::Object(std::int64_t{1}))
                    .with("Height", obj::Object(std::int64_t{1}))
                    .with("ColorSpace", obj::Object::name("DeviceRGB"))
                    .with("BitsPerComponent", obj::Object(std::int64_t{8}));
  const obj::ObjRef im = f.add(obj::Object(obj::Stream{std::move(d), obj::Bytes{200, 30, 30}}));
  obj::Dict& page = *f.objects.at(quorsel_core::testing::page_obj(0)).as_dict();
  page.get_mut("Resources")->as_dict()->set("XObject", obj::Object(obj::Dict().with("Im1", obj::Object(im))));
  return f;
}

}  // namespace

// Five pages, "tiger" once on pages 2 and 5 and twice on page 3; the bookmark "Tiger facts"
// to page 1; a note "Tiger seen"; a text file holding "tiger" three times and a PDF holding
// it once, attached.
PdfFixture find_pages(const std::vector<std::string>& texts) {
  auto f = quorsel_core::testing::page_document(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string content = "BT /F1 24 Tf 72 700 Td (" + texts[i] + ") Tj ET";
    f.set(static_cast<std::uint32_t>(4 + 2 * i), Object(Stream{Dict(), quorsel_core::obj::Bytes(content.begin(), content.end())}));
  }
  return f;
}

std::vector<std::uint8_t> find_document() {
  auto f = find_pages({"Page one", "A tiger walks", "tiger meets tiger", "Page four", "The last tiger"});
  quorsel_core::testing::add_outline(f, {quorsel_core::testing::OutlineMark{"Tiger facts", 0}});
  const ObjRef note = f.add(Object(Dict::typed("Annot")
                                       .with("Subtype", Object::name("Text"))
                                       .with("Rect", Object::rect({72, 600, 92, 620}))
                                       .with("Contents", Object::string("Tiger seen"))));
  f.objects.at(quorsel_core::testing::page_obj(0)).as_dict()->set("Annots", Object(Array{Object(note)}));
  auto doc = quorsel_core::document::Document::from_bytes(f.bytes());
  if (!doc) return {};
  const std::string text = "tiger one\ntiger two\ntiger three\n";
  const auto inner = find_pages({"inner tiger"}).bytes();
  auto out = quorsel_core::edit::apply(*doc, [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
    namespace att = quorsel_core::attachments;
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    if (auto r = att::add_document_attachment(e, "tigers.txt", bytes); !r) return r;
    return att::add_document_attachment(e, "inner.pdf", inner);
  });
  return out ? *out : std::vector<std::uint8_t>{};
}

// A one-page form 480 by 360: text fields Name, City and Reply, the check box Agree (off), the
// list Fruit and the buttons Reset (a ResetForm action) and Submit (XFDF to a loopback address
// whose port a script writes over the zeros).
// "Name:" over a run of underscores and a 12 x 12 box beside "Agree": a flat form, no fields.
PdfFixture flat_form_document() {
  std::string ops = "0 g " + text_line("F1", 12, 30, 300, "Name:");
  ops += text_line("F1", 12, 30, 280, "______________________________");
  ops += "0 G 1 w 30 230 12 12 re S\n";
  ops += text_line("F1", 12, 48, 232, "Agree");
  return document(480, 360, {ops});
}

// view-button.pdf  one 480 x 360 page with a push button "Go" over most of it, (40, 40) to
//             (440, 320), whose action goes to the page at XYZ 72 700 1.5.
PdfFixture view_button_document() {
  PdfFixture f = document(480, 360, {text_line("F1", 12, 30, 340, "Form")});
  const ObjRef page{5, 0};
  const ObjRef button = f.add(Object(
      Dict::typed("Annot")
          .with("Subtype", Object::name("Widget"))
          .with("FT", Object::name("Btn"))
          .with("Ff", Object(0x10000))
          .with("T", Object::string("Go"))
          .with("Rect", Object::rect(Rect{40, 40, 440, 320}))
          .with("F", Object(4))
          .with("P", Object(page))
          .with("A", Object(Dict::typed("Action")
                                .with("S", Object::name("GoTo"))
                                .with("D", Object(Array{Object(page), Object::name("XYZ"), Object(72), Object(700),
                                                        Object(1.5)}))))));
  Dict p = *f.objects.at(page).as_dict();
  p.set("Annots", Object(Array{Object(button)}));
  f.set(page, Object(std::move(p)));
  Dict catalog = *f.objects.at(ObjRef{1, 0}).as_dict();
  catalog.set("AcroForm", Object(Dict().with("Fields", Object(Array{Object(button)})).with("DA", Object::string("/Helv 0 Tf 0 g"))));
  f.set(1, Object(std::move(catalog)));
  return f;
}

PdfFixture form_document() {
  PdfFixture f = document(480, 360, {text_line("F1", 12, 30, 340, "Form")});
  const ObjRef page{5, 0};
  const auto widget = [&](std::string_view name, std::string_view ft, Rect r) {
    return Dict::typed("Annot")
        .with("Subtype", Object::name("Widget"))
        .with("FT", Object::name(ft))
        .with("T", Object::string(name))
        .with("Rect", Object::rect(r))
        .with("F", Object(4))
        .with("P", Object(page));
  };
  const auto empty = [&] { return Object(f.add(Object(Stream{Dict::typed("XObject").with("Subtype", Object::name("Form")).with("BBox", Object::rect(Rect{0, 0, 16, 16})), {}}))); };
  Array fields;
  const auto put = [&](Dict d) { fields.emplace_back(f.add(Object(std::move(d)))); };
  put(widget("Name", "Tx", Rect{30, 300, 230, 324}).with("DA", Object::string("/Helv 12 Tf 0 g")));
  put(widget("City", "Tx", Rect{30, 260, 230, 284}).with("DA", Object::string("/Helv 12 Tf 0 g")));
  put(widget("Reply", "Tx", Rect{30, 220, 230, 244}).with("DA", Object::string("/Helv 12 Tf 0 g")));
  put(widget("Agree", "Btn", Rect{30, 180, 46, 196})
          .with("V", Object::name("Off"))
          .with("AS", Object::name("Off"))
          .with("AP", Object(Dict().with("N", Object(Dict().with("Yes", empty()).with("Off", empty()))))));
  put(widget("Fruit", "Ch", Rect{260, 240, 400, 324})
          .with("DA", Object::string("/Helv 10 Tf 0 g"))
          .with("Opt", Object(Array{Object::string("Apple"), Object::string("Pear"), Object::string("Plum")})));
  put(widget("Reset", "Btn", Rect{260, 150, 330, 174})
          .with("Ff", Object(0x10000))
          .with("A", Object(Dict::typed("Action").with("S", Object::name("ResetForm")))));
  put(widget("Submit", "Btn", Rect{340, 150, 410, 174})
          .with("Ff", Object(0x10000))
          .with("A", Object(Dict::typed("Action")
                                .with("S", Object::name("SubmitForm"))
                                .with("F", Object(Dict::typed("Filespec")
                                                      .with("FS", Object::name("URL"))
                                                      .with("F", Object::string("http://127.0.0.1:00000/submit"))))
                                .with("Flags", Object(32)))));
  Dict p = *f.objects.at(page).as_dict();
  p.set("Annots", Object(fields));
  f.set(page, Object(std::move(p)));
  Dict catalog = *f.objects.at(ObjRef{1, 0}).as_dict();
  const Dict helv = Dict::typed("Font")
                        .with("Subtype", Object::name("Type1"))
                        .with("BaseFont", Object::name("Helvetica"))
                        .with("Encoding", Object::name("WinAnsiEncoding"));
  catalog.set("AcroForm", Object(Dict()
                                     .with("Fields", Object(std::move(fields)))
                                     .with("DA", Object::string("/Helv 0 Tf 0 g"))
                                     .with("DR", Object(Dict().with("Font", Object(Dict().with("Helv", Object(helv))))))));
  f.set(1, Object(std::move(catalog)));
  return f;
}

// The form above with "Recieve" in the field Name and a sticky note "teh cat", for spelling.
// The same form with Fruit a drop-down list (a combo box) of the same three choices.
PdfFixture combo_form_document() {
  PdfFixture f = form_document();
  const ObjRef page{5, 0};
  const Dict p = *f.objects.at(page).as_dict();
  for (const Object& a : *p.get("Annots")->as_array()) {
    const ObjRef ref = *a.as_ref();
    Dict field = *f.objects.at(ref).as_dict();
    const Object* name = field.get("T");
    if (!name || !name->as_string() || *name->as_string() != "Fruit") continue;
    field.set("Ff", Object(0x20000));
    field.set("Rect", Object::rect(Rect{260, 300, 400, 324}));
    f.set(ref, Object(std::move(field)));
  }
  return f;
}

PdfFixture spelling_form_document() {
  PdfFixture f = form_document();
  const ObjRef page{5, 0};
  Dict p = *f.objects.at(page).as_dict();
  Array annots = *p.get("Annots")->as_array();
  const ObjRef name = *annots.front().as_ref();
  Dict field = *f.objects.at(name).as_dict();
  field.set("V", Object::string("Recieve"));
  f.set(name, Object(std::move(field)));
  annots.emplace_back(f.add(Object(Dict::typed("Annot")
                                       .with("Subtype", Object::name("Text"))
                                       .with("Rect", Object::rect(Rect{300, 40, 320, 60}))
                                       .with("Contents", Object::string("teh cat"))
                                       .with("P", Object(page)))));
  p.set("Annots", Object(std::move(annots)));
  f.set(page, Object(std::move(p)));
  return f;
}

// A one-page form 480 by 360 run by its scripts: a and b (number keystroke and format), total
// (their sum, shown in dollars), twice (2 x a through a document-level function), pct (a range
// check 0 to 100), opened (set by the open action, which also alerts "Welcome") and the button
// Set (sets a and b, resets pct). Calculation order: total, twice.
PdfFixture js_form_document() {
  PdfFixture f = document(480, 360, {text_line("F1", 12, 30, 340, "Scripts")});
  const ObjRef page{5, 0};
  const auto js = [](std::string_view script) {
    return Object(Dict::typed("Action").with("S", Object::name("JavaScript")).with("JS", Object::string(script)));
  };
  const auto text = [&](std::string_view name, Rect r, std::vector<std::pair<std::string, std::string>> aa) {
    Dict d = Dict::typed("Annot")
                 .with("Subtype", Object::name("Widget"))
                 .with("FT", Object::name("Tx"))
                 .with("T", Object::string(name))
                 .with("Rect", Object::rect(r))
                 .with("F", Object(4))
                 .with("P", Object(page))
                 .with("DA", Object::string("/Helv 12 Tf 0 g"));
    if (!aa.empty()) {
      Dict a;
      for (const auto& [k, script] : aa) a.set(k, js(script));
      d.set("AA", Object(std::move(a)));
    }
    return d;
  };
  const std::string number = "AFNumber_Keystroke(2, 0, 0, 0, \"\", true);";
  const std::string shown = "AFNumber_Format(2, 0, 0, 0, \"\", true);";
  Array fields;
  std::map<std::string, ObjRef> refs;
  const auto put = [&](std::string name, Dict d) {
    refs[name] = f.add(Object(std::move(d)));
    fields.emplace_back(refs[name]);
  };
  put("a", text("a", Rect{30, 300, 200, 324}, {{"K", number}, {"F", shown}}));
  put("b", text("b", Rect{30, 260, 200, 284}, {{"K", number}, {"F", shown}}));
  put("total", text("total", Rect{30, 220, 200, 244},
                    {{"C", "AFSimple_Calculate(\"SUM\", \"a, b\");"}, {"F", "AFNumber_Format(2, 0, 0, 0, \"$\", true);"}}));
  put("pct", text("pct", Rect{30, 180, 200, 204}, {{"V", "AFRange_Validate(true, 0, true, 100);"}}));
  put("twice", text("twice", Rect{30, 140, 200, 164}, {{"C", "event.value = twice(getField(\"a\").value);"}}));
  put("opened", text("opened", Rect{30, 100, 200, 124}, {}));
  put("Set", Dict::typed("Annot")
                 .with("Subtype", Object::name("Widget"))
                 .with("FT", Object::name("Btn"))
                 .with("Ff", Object(0x10000))
                 .with("T", Object::string("Set"))
                 .with("Rect", Object::rect(Rect{260, 300, 330, 324}))
                 .with("F", Object(4))
                 .with("P", Object(page))
                 .with("A", js("getField(\"a\").value = 5; getField(\"b\").value = 6; resetForm([\"pct\"]);")));
  Dict p = *f.objects.at(page).as_dict();
  p.set("Annots", Object(fields));
  f.set(page, Object(std::move(p)));
  Dict catalog = *f.objects.at(ObjRef{1, 0}).as_dict();
  const Dict helv = Dict::typed("Font")
                        .with("Subtype", Object::name("Type1"))
                        .with("BaseFont", Object::name("Helvetica"))
                        .with("Encoding", Object::name("WinAnsiEncoding"));
  catalog.set("AcroForm", Object(Dict()
                                     .with("Fields", Object(std::move(fields)))
                                     .with("CO", Object(Array{Object(refs["total"]), Object(refs["twice"])}))
                                     .with("DA", Object::string("/Helv 0 Tf 0 g"))
                                     .with("DR", Object(Dict().with("Font", Object(Dict().with("Helv", Object(helv))))))));
  catalog.set("Names", Object(Dict().with(
                           "JavaScript", Object(Dict().with("Names", Object(Array{Object::string("lib"),
                                                                                  js("function twice(x) { return 2 * x; }")}))))));
  catalog.set("OpenAction", js("getField(\"opened\").value = \"yes\"; app.alert(\"Welcome\");"));
  f.set(1, Object(std::move(catalog)));
  return f;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fixtures FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  bool ok = write(folder / "long.pdf", quorsel_core::testing::page_document(2000));
  ok = write(folder / "actual.pdf", actual_document()) && ok;
  ok = write(folder / "select.pdf", select_document()) && ok;
  ok = write(folder / "link.pdf", link_document()) && ok;
  ok = write(folder / "article.pdf", article_document()) && ok;
  ok = write(folder / "slides.pdf", slides_document()) && ok;
  ok = write(folder / "thread.pdf", thread_document()) && ok;
  ok = write(folder / "text.pdf", text_document()) && ok;
  {
    const auto scan = scan_document();
    ok = scan && write_bytes(folder / "scan.pdf", *scan) && ok;
  }
  {
    std::vector<std::uint8_t> jpeg;
    const auto content = content_document(jpeg);
    ok = content && write(folder / "content.pdf", *content) && write_protected(folder / "content-forbidden.pdf", *content) &&
         write_bytes(folder / "photo.jpg", jpeg) && ok;
  }
  {
    const auto objects = objects_document();
    ok = !objects.empty() && write_bytes(folder / "objects.pdf", objects) && ok;
  }
  // Five pages reading "Page 1" to "Page 5", so that a new order shows in the text.
  ok = write(folder / "pages.pdf", quorsel_core::testing::page_document(5)) && ok;
  ok = write(folder / "three.pdf", quorsel_core::testing::page_document(3)) && ok;
  ok = write(folder / "stress.pdf", quorsel_core::testing::page_document(400)) && ok;
  {
    PdfFixture large = quorsel_core::testing::page_document(3);
    std::string data;
    for (std::size_t i = 0; data.size() < (std::size_t{9} << 20); ++i) data += std::to_string(i * 7919) + ' ';
    large.set_raw(90, "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
    ok = write(folder / "large.pdf", large) && ok;
  }
  ok = write(folder / "a11y-tagged.pdf", a11y_tagged_document()) && ok;
  ok = write(folder / "a11y-figures.pdf", a11y_figures_document()) && ok;
  // Copying content (bit 5) is the one permission taken away.
  ok = write_protected(folder / "copy-forbidden.pdf", quorsel_core::testing::page_document(3), 0xFFFFFFFCu & ~16u) && ok;
  {
    const auto three = quorsel_core::document::Document::from_bytes(quorsel_core::testing::page_document(3).bytes());
    const auto optimized = three ? quorsel_core::optimize::optimize(*three, quorsel_core::optimize::standard(), {})
                                 : std::expected<quorsel_core::optimize::Report, quorsel_core::Error>(
                                       std::unexpected(three.error()));
    ok = optimized && write_bytes(folder / "optimized.pdf", optimized->bytes) && ok;
  }
  ok = write(folder / "shrinkable.pdf", shrinkable_document()) && ok;
  ok = write(folder / "print-photo.pdf", print_photo_document()) && ok;
  ok = write(folder / "two.pdf", quorsel_core::testing::text_pages({"FIRST", "SECOND"})) && ok;
  {
    PdfFixture sig = quorsel_core::testing::page_document(3);
    const ObjRef page3 = quorsel_core::testing::page_obj(2);
    const ObjRef field = sig.add(Object(Dict::typed("Annot")
                                            .with("Subtype", Object::name("Widget"))
                                            .with("FT", Object::name("Sig"))
                                            .with("T", Object::string("approval"))
                                            .with("F", Object(4))
                                            .with("Rect", Object(Array{72, 72, 272, 122}))
                                            .with("P", Object(page3))));
    sig.objects.at(page3).as_dict()->set("Annots", Object(Array{Object(field)}));
    const ObjRef form = sig.add(Object(Dict().with("Fields", Object(Array{Object(field)})).with("SigFlags", Object(3))));
    quorsel_core::testing::catalog_of(sig).set("AcroForm", Object(form));
    ok = write(folder / "sigfield.pdf", sig) && ok;
  }
  {
    // Six pages whose viewer preferences ask to print pages 2 and 3; the same, encrypted,
    // printing not allowed.
    auto ranged = quorsel_core::testing::page_document(6);
    quorsel_core::testing::catalog_of(ranged).set(
        "ViewerPreferences",
        quorsel_core::obj::Dict().with("PrintPageRange", quorsel_core::obj::Array{2, 3}));
    ok = write(folder / "print-range.pdf", ranged) && ok;
    constexpr std::uint32_t k_no_print = 0xFFFFFFFCu & ~4u & ~2048u;
    ok = write_protected(folder / "print-forbidden.pdf", ranged, k_no_print) && ok;
  }
  {
    // A page taller than the view at actual size, a word near its top and one near its
    // bottom (printing the visible part); three small files for batch printing.
    auto tall = quorsel_core::testing::page_document(1, {0, 0, 612, 1800});
    const std::string content = "BT /F1 24 Tf 72 1700 Td (Upperword) Tj ET BT /F1 24 Tf 72 300 Td (Lowerword) Tj ET";
    tall.set(4, Object(quorsel_core::obj::Stream{Dict(), quorsel_core::obj::Bytes(content.begin(), content.end())}));
    ok = write(folder / "portion.pdf", tall) && ok;
    // A narrow tall page over a very wide one: panned to the wide page's far end, the first
    // page is current (the view's probe line crosses it) but wholly out of view.
    auto wide = quorsel_core::testing::page_document(2, {0, 0, 200, 1800});
    wide.objects.at(quorsel_core::testing::page_obj(1)).as_dict()->set("MediaBox",
                                                                      Object::rect({0, 0, 5000, 800}));
    ok = write(folder / "portion-wide.pdf", wide) && ok;
    ok = write(folder / "batch-a.pdf", quorsel_core::testing::text_pages({"Alpha one", "Alpha two"})) && ok;
    ok = write(folder / "batch-b.pdf", quorsel_core::testing::text_pages({"Bravo"})) && ok;
    ok = write(folder / "batch-c.pdf", quorsel_core::testing::text_pages({"Charlie"})) && ok;
    ok = write(folder / "versions-old.pdf", versions_document(false)) && ok;
    ok = write(folder / "versions-new.pdf", versions_document(true)) && ok;
  }
  ok = write(folder / "unlinked.pdf", box_pages_document(false)) && ok;
  ok = write(folder / "scripted.pdf", box_pages_document(true)) && ok;
  ok = write(folder / "actions.pdf", actions_document()) && ok;
  ok = write(folder / "js-form.pdf", js_form_document()) && ok;
  ok = write(folder / "spelling-form.pdf", spelling_form_document()) && ok;
  ok = write(folder / "combo-form.pdf", combo_form_document()) && ok;
  ok = write(folder / "view-button.pdf", view_button_document()) && ok;
  ok = write(folder / "flat-form.pdf", flat_form_document()) &&
       write_protected(folder / "flat-form-locked.pdf", flat_form_document()) && ok;
  {
    const PdfFixture form = form_document();
    // Filling needs bit 9 or bit 6: both go, with the other changes.
    ok = write(folder / "form.pdf", form) &&
         write_protected(folder / "form-nofill.pdf", form, 0xFFFFFEC4u) && ok;
    const std::string xfdf =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xfdf xmlns=\"http://ns.adobe.com/xfdf/\" xml:space=\"preserve\">"
        "<fields><field name=\"Name\"><value>Ann</value></field><field name=\"City\"><value>Rome</value></field>"
        "</fields><f href=\"form.pdf\"/></xfdf>\n";
    const std::string fdf =
        "%FDF-1.2\n1 0 obj\n<</FDF <</Fields [<</T (Name) /V (Bea)>> <</T (City) /V (Oslo)>>] /F (form.pdf)>>>>\n"
        "endobj\ntrailer\n<</Root 1 0 R>>\n%%EOF\n";
    ok = write_bytes(folder / "form-data.xfdf", std::vector<std::uint8_t>(xfdf.begin(), xfdf.end())) &&
         write_bytes(folder / "form-data.fdf", std::vector<std::uint8_t>(fdf.begin(), fdf.end())) && ok;
  }
  {
    // Lines 48 points apart at 14 points: each line is a paragraph of its own.
    auto paragraphs = [](const std::vector<std::string>& texts) {
      std::string ops = "0 g ";
      double y = 300;
      for (const auto& t : texts) {
        ops += text_line("F1", 14, 30, y, t);
        y -= 48;
      }
      return ops;
    };
    ok = write(folder / "spoken.pdf",
               document(480, 360,
                        {paragraphs({"First page, opening words.", "First page, closing words."}),
                         paragraphs({"Second page, only words."}),
                         paragraphs({"Third page, first paragraph.", "Third page, second paragraph.",
                                     "- a dash begins the last one"})})) &&
         ok;
  }
  {
    // The same five pages with their top-level bookmarks out of page order.
    auto f = quorsel_core::testing::page_document(5);
    std::vector<quorsel_core::testing::OutlineMark> marks;  // emplace: g++ 12 misreads the braced list
    marks.emplace_back("Later", 3);
    marks.emplace_back("Earlier", 0);
    quorsel_core::testing::add_outline(f, marks);
    ok = write(folder / "bookmarked.pdf", f) && ok;
  }
  {
    auto f = quorsel_core::testing::page_document(5);
    f.info = f.add(Object(Dict().with("Title", Object::string("Five Pages"))));
    auto catalog = *f.objects.at(quorsel_core::obj::ObjRef{1, 0}).as_dict();
    catalog.set("ViewerPreferences", Object(Dict().with("DisplayDocTitle", Object(true))));
    f.set(1, std::move(catalog));
    ok = write(folder / "titled.pdf", f) && ok;
  }
  {
    auto f = quorsel_core::testing::page_document(5);
    const std::string xmp =
        "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" "
        "pdfaid:part=\"2\" pdfaid:conformance=\"B\"/>\n"
        "</rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
    const auto meta = f.add(Object(Stream{Dict().with("Type", Object::name("Metadata")).with("Subtype", Object::name("XML")),
                                          quorsel_core::obj::Bytes(xmp.begin(), xmp.end())}));
    auto catalog = *f.objects.at(quorsel_core::obj::ObjRef{1, 0}).as_dict();
    catalog.set("Metadata", Object(meta));
    f.set(1, std::move(catalog));
    ok = write(folder / "pdfa.pdf", f) && ok;
  }
  {
    // Devanagari bookmarks over pages whose labels carry a Devanagari prefix.
    auto f = quorsel_core::testing::page_document(3);
    std::vector<quorsel_core::testing::OutlineMark> marks;  // emplace: g++ 12 misreads the braced list
    marks.emplace_back("\u092A\u0930\u093F\u091A\u092F", 0);
    marks.emplace_back("\u0938\u093E\u0930\u093E\u0902\u0936", 2);
    quorsel_core::testing::add_outline(f, marks);
    auto catalog = *f.objects.at(quorsel_core::obj::ObjRef{1, 0}).as_dict();
    const std::string prefix = "\u092A\u0930\u093F\u0936\u093F\u0937\u094D\u091F-";
    catalog.set("PageLabels",
                Object(Dict().with("Nums", Object(Array{Object(0), Object(Dict()
                                                                       .with("S", Object::name("D"))
                                                                       .with("P", Object::string(quorsel_core::textstr::encode(prefix))))}))));
    f.set(1, std::move(catalog));
    ok = write(folder / "outlined-devanagari.pdf", f) && ok;
  }
  {
    // One (page 1) with its child Child (page 2), then Two (page 2), opening on the bookmarks;
    // and the same document allowing no changes.
    auto f = quorsel_core::testing::page_document(3);
    std::vector<quorsel_core::testing::OutlineMark> marks;
    marks.emplace_back("One", 0, true, std::vector<quorsel_core::testing::OutlineMark>{{"Child", 1}});
    marks.emplace_back("Two", 1);
    quorsel_core::testing::add_outline(f, marks);
    // Each bookmark leads to the top of its page: [page /XYZ null null null].
    for (auto& [ref, value] : f.objects) {
      const auto* d = value.as_dict();
      if (!d || !d->get("Title")) continue;
      const auto* dest = d->get("Dest");
      if (!dest || !dest->as_array()) continue;
      Dict with = *d;
      with.set("Dest", Object(Array{dest->as_array()->at(0), Object::name("XYZ"), Object(), Object(), Object()}));
      value = Object(std::move(with));
    }
    auto catalog = *f.objects.at(quorsel_core::obj::ObjRef{1, 0}).as_dict();
    catalog.set("PageMode", Object::name("UseOutlines"));
    f.set(1, std::move(catalog));
    ok = write(folder / "outlined.pdf", f) && ok;
    ok = write_protected(folder / "outlined-locked.pdf", f) && ok;
  }
  {
    auto f = quorsel_core::testing::page_document(7);
    auto catalog = *f.objects.at(quorsel_core::obj::ObjRef{1, 0}).as_dict();
    catalog.set("PageMode", Object::name("UseThumbs"));
    f.set(1, std::move(catalog));
    ok = write(folder / "thumbs.pdf", f) && ok;
  }
  ok = write(folder / "noted.pdf", noted_document()) && ok;
  ok = write(folder / "summarized.pdf", summarized_document()) && ok;
  {
    const std::string xfdf = three_comments_xfdf();
    ok = write_bytes(folder / "three-comments.xfdf", std::vector<std::uint8_t>(xfdf.begin(), xfdf.end())) && ok;
  }
  ok = write(folder / "squares.pdf", squares_document()) && ok;
  ok = write_protected(folder / "squares-forbidden.pdf", squares_document()) && ok;
  ok = write(folder / "map.pdf", map_document()) && ok;
  // Comments allowed (bit 6), changes not.
  ok = write_protected(folder / "text-comments-only.pdf", text_document(), kNoChanges | 0x20u) && ok;
  ok = write(folder / "lists.pdf", lists_document()) && ok;
  ok = write(folder / "dests.pdf", destinations_document()) && ok;
  ok = write(folder / "layered.pdf", layered_document()) && ok;
  {
    // Heading, paragraph, bullets (WinAnsi \225) and a ruled table: what the office
    // writers turn into styles, lists and cells.
    auto report = quorsel_core::testing::page_document(1);
    std::string c = "BT /F1 24 Tf 72 700 Td (Quarterly Report) Tj ET"
                    " BT /F1 11 Tf 72 660 Td (Sales rose in every region during the quarter.) Tj ET"
                    " BT /F1 11 Tf 72 646 Td (The figures below are in thousands.) Tj ET"
                    " BT /F1 11 Tf 72 610 Td (\225 Northern office opened) Tj ET"
                    " BT /F1 11 Tf 72 594 Td (\225 Costs held flat) Tj ET"
                    " 0.5 w";
    for (int r = 0; r <= 3; ++r) c += " 72 " + std::to_string(560 - 24 * r) + " m 432 " + std::to_string(560 - 24 * r) + " l S";
    for (int x : {72, 192, 312, 432}) c += " " + std::to_string(x) + " 560 m " + std::to_string(x) + " 488 l S";
    const char* cells[3][3] = {{"Region", "Amount", "Change"}, {"North", "1,234.50", "12%"}, {"South", "(250.00)", "-5%"}};
    for (int r = 0; r < 3; ++r)
      for (int col = 0; col < 3; ++col)
        c += " BT /F1 11 Tf " + std::to_string(78 + 120 * col) + " " + std::to_string(543 - 24 * r) + " Td (" +
             cells[r][col] + ") Tj ET";
    report.set(4, Object(quorsel_core::obj::Stream{Dict(), quorsel_core::obj::Bytes(c.begin(), c.end())}));
    ok = write(folder / "report.pdf", report) && ok;
  }
  {
    // Search & Replace: "Acme" in a heading and near the end of a paragraph's line (page 1),
    // in mid-line (page 2) and in a table row (page 3), all Helvetica.
    auto contract = quorsel_core::testing::page_document(3);
    const std::string p1 = "BT /F1 20 Tf 72 720 Td (Acme Report) Tj ET"
                           " BT /F1 12 Tf 14 TL 72 680 Td (This contract is made between the client) Tj T*"
                           " (and the supplier, named Acme) Tj T* (for the work set out below.) Tj ET";
    const std::string p2 = "BT /F1 12 Tf 72 700 Td (The parties agree that Acme delivers.) Tj ET";
    std::string p3 = "0.5 w";
    for (int r = 0; r <= 2; ++r) p3 += " 72 " + std::to_string(560 - 24 * r) + " m 432 " + std::to_string(560 - 24 * r) + " l S";
    for (int x : {72, 192, 312, 432}) p3 += " " + std::to_string(x) + " 560 m " + std::to_string(x) + " 512 l S";
    const char* cells[2][3] = {{"Party", "Name", "Since"}, {"Supplier", "Acme", "2019"}};
    for (int r = 0; r < 2; ++r)
      for (int col = 0; col < 3; ++col)
        p3 += " BT /F1 11 Tf " + std::to_string(78 + 120 * col) + " " + std::to_string(543 - 24 * r) + " Td (" +
              cells[r][col] + ") Tj ET";
    const std::string* contents[3] = {&p1, &p2, &p3};
    for (std::uint32_t i = 0; i < 3; ++i)
      contract.set(4 + 2 * i, Object(quorsel_core::obj::Stream{Dict(), quorsel_core::obj::Bytes(contents[i]->begin(), contents[i]->end())}));
    ok = write(folder / "contract.pdf", contract) && write_protected(folder / "contract-forbidden.pdf", contract) && ok;
    ok = write(folder / "acme-40.pdf",
               quorsel_core::testing::text_pages(std::vector<std::string>(40, "Acme is named on this page"))) &&
         ok;
  }
  {
    // Search & Replace in a footer: both pages draw one form XObject saying "Acme Confidential".
    PdfFixture footer = document(612, 792, {"BT /F1 12 Tf 72 700 Td (First page body) Tj ET q 1 0 0 1 0 10 cm /Fm Do Q",
                                            "BT /F1 12 Tf 72 700 Td (Second page body) Tj ET /Fm Do"});
    const std::string ops = "BT /F1 10 Tf 72 40 Td (Acme Confidential) Tj ET";
    Dict form = Dict::typed("XObject")
                    .with("Subtype", Object::name("Form"))
                    .with("BBox", Object::rect(Rect{0, 0, 612, 100}))
                    .with("Resources", Object(Dict().with("Font", Object(Dict().with("F1", Object(ObjRef{3, 0}))))));
    footer.set(20, Object(Stream{std::move(form), quorsel_core::obj::Bytes(ops.begin(), ops.end())}));
    for (const ObjRef page : {ObjRef{5, 0}, ObjRef{7, 0}}) {
      Dict d = *footer.objects.at(page).as_dict();
      Dict res = *d.get("Resources")->as_dict();
      res.set("XObject", Object(Dict().with("Fm", Object(ObjRef{20, 0}))));
      d.set("Resources", Object(std::move(res)));
      footer.set(page, Object(std::move(d)));
    }
    ok = write(folder / "footer.pdf", footer) && ok;
  }
  ok = write(folder / "chapters.pdf",
             quorsel_core::testing::text_pages({"Chapter One", "Chapter Two", "Chapter Three"})) &&
       ok;
  {
    PdfFixture patterns = quorsel_core::testing::text_pages(
        {"Call 555-123-4567 or (555) 987-6543, card 4111 1111 1111 1111 or 4111 1111 1111 1112",
         "Invoice INV-00042 is due"});
    patterns.objects.at(quorsel_core::testing::page_obj(1)).as_dict()->set("Rotate", Object(90));
    ok = write(folder / "patterns.pdf", patterns) && ok;
    // Helvetica 12 at (72, 720): "Call " is 24 points wide, "555-123-4567" 74.712; "Invoice "
    // 41.352, "INV-00042" 57.36. The quads run from 2.6 below the baseline to 9.4 above.
    auto mark = [&](std::size_t page, double x0, double x1) {
      const double y0 = 717.4, y1 = 729.4;
      const ObjRef annot = patterns.add(Object(Dict::typed("Annot")
                                                   .with("Subtype", Object::name("Highlight"))
                                                   .with("Rect", Object::rect(Rect{x0 - 1, y0 - 1, x1 + 1, y1 + 1}))
                                                   .with("QuadPoints", Object::reals(std::vector<double>{
                                                                           x0, y1, x1, y1, x0, y0, x1, y0}))));
      patterns.objects.at(quorsel_core::testing::page_obj(page)).as_dict()->set("Annots", Object(Array{Object(annot)}));
    };
    mark(0, 96, 170.712);
    mark(1, 113.352, 170.712);
    ok = write(folder / "highlighted.pdf", patterns) && ok;
  }
  ok = write(folder / "linkable.pdf",
             quorsel_core::testing::text_pages({"Visit https://example.org and see page 3", "Page two", "Page three"})) &&
       ok;
  {
    const auto found = find_document();
    ok = !found.empty() && write_bytes(folder / "find.pdf", found) && ok;
  }
  // The second file of the folder search: "tiger" once, on page 3.
  ok = write(folder / "b.pdf", find_pages({"Page one", "Page two", "A tiger sleeps"})) && ok;
  ok = write_forbidden(folder / "forbidden.pdf") && ok;
  ok = write_ink(folder / "ink.pdf") && ok;
  ok = write_coded_mark(folder / "coded-mark.pdf") && ok;
  {
    const auto lines = [](const std::vector<std::string>& ls) {
      std::string out;
      for (std::size_t i = 0; i < ls.size(); ++i) out += (i ? ") Tj 0 -16 Td (" : "") + ls[i];
      return out;
    };
    ok = write(folder / "redact-find.pdf",
               quorsel_core::testing::text_pages(
                   {lines({"Project Falcon kickoff notes", "Call 212-555-0147 or +44 20 7946 0958",
                           "Write to anna.berger@example.com", "Card 4111 1111 1111 1111 on file",
                           "Card 4111 1111 1111 1112 declined"}),
                    lines({"Review of project falcon", "SSN 078-05-1120", "Signed on 15 March 2024",
                           "IBAN GB82 WEST 1234 5698 7654 32", "IBAN GB82 WEST 1234 5698 7654 33",
                           "Server 192.168.10.20"}),
                    lines({"Budget of the Project", "Falcon team", "Badge EMP-123456", "Dr. Anna Berger",
                           "12 Baker Street, London NW1 6XE"})})) &&
         ok;
  }
  ok = write(folder / "big-image.pdf", big_image_document()) && ok;
  ok = write(folder / "limits.pdf", limits_document()) && ok;
  ok = write(folder / "attached.pdf", attached_document()) && ok;
  {
    // A portfolio holding a shell script and a text file; two text files of one name in two
    // folders for a new portfolio.
    const auto text = [](std::string_view s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
    ok = write_bytes(folder / "portfolio.pdf",
                     quorsel_core::portfolio::create({{"run.sh", text("#!/bin/sh\necho portfolio-script-line\n"), std::nullopt},
                                                      {"notes.txt", text("plain notes\n"), std::nullopt}})) &&
         ok;
    // The full-text index scripts' folder: "tiger" on pages 1 and 3 of a titled a.pdf, in a
    // note and a bookmark of b.pdf, and a c.pdf that needs a password.
    std::filesystem::create_directories(folder / "ix");
    auto a = quorsel_core::testing::text_pages({"The tiger sleeps in the shade", "A quiet page of grass",
                                                "Another tiger walks by"});
    a.info = a.add(Object(Dict().with("Title", Object::string("Big Cats"))));
    ok = write(folder / "ix" / "a.pdf", a) && ok;
    auto b = quorsel_core::testing::text_pages({"Zebra crossing notes", "Field report"});
    const ObjRef note = b.add(Object(Dict::typed("Annot")
                                         .with("Subtype", Object::name("Text"))
                                         .with("Rect", Object::rect(Rect{440, 700, 460, 720}))
                                         .with("Contents", Object::string("tiger seen"))));
    b.objects.at(ObjRef{5, 0}).as_dict()->set("Annots", Object(Array{Object(note)}));
    std::vector<quorsel_core::testing::OutlineMark> marks;
    marks.emplace_back("Tiger notes", 1);
    quorsel_core::testing::add_outline(b, marks);
    ok = write(folder / "ix" / "b.pdf", b) && ok;
    {
      const auto plain = quorsel_core::document::Document::from_bytes(
          quorsel_core::testing::text_pages({"A locked tiger"}).bytes());
      const auto locked = plain ? quorsel_core::save::protect(*plain, quorsel_core::crypt::bytes_view("secret"),
                                                              quorsel_core::crypt::bytes_view("owner"), -4)
                                : std::expected<quorsel_core::obj::Bytes, quorsel_core::Error>(std::unexpect,
                                                                                              plain.error());
      ok = locked && write_bytes(folder / "ix" / "c.pdf", std::vector<std::uint8_t>(locked->begin(), locked->end())) &&
           ok;
    }
    std::filesystem::create_directories(folder / "pa");
    std::filesystem::create_directories(folder / "pb");
    ok = write_bytes(folder / "pa" / "a.txt", text("first a\n")) && ok;
    ok = write_bytes(folder / "pb" / "a.txt", text("second a\n")) && ok;
    ok = write_bytes(folder / "b.txt", text("bee\n")) && ok;
  }
  ok = write(folder / "media.pdf", media_document()) && ok;
  ok = write(folder / "threed.pdf", threed_document()) && ok;
  {
    const std::string model = prc_model();
    ok = write_bytes(folder / "model.prc", std::vector<std::uint8_t>(model.begin(), model.end())) && ok;
    const std::string wav = tiny_wav();
    ok = write_bytes(folder / "chime.wav", std::vector<std::uint8_t>(wav.begin(), wav.end())) && ok;
    const std::string tone = wav_of(20 * 8000);
    ok = write_bytes(folder / "tone.wav", std::vector<std::uint8_t>(tone.begin(), tone.end())) && ok;
    // The Audio & Video scripts' media: the name decides the type. big.mp4 lies past the size
    // read inside a frame, so it is embedded by a background job.
    const std::string clip("\0\0\0\x18" "ftypmp42\0\0\0\0mp42isom", 24);
    ok = write_bytes(folder / "clip.mp4", std::vector<std::uint8_t>(clip.begin(), clip.end())) && ok;
    std::vector<std::uint8_t> big(9u << 20);
    std::uint32_t seed = 12345;
    for (auto& b : big) {
      seed = seed * 1103515245u + 12345u;
      b = static_cast<std::uint8_t>(seed >> 24);
    }
    ok = write_bytes(folder / "big.mp4", big) && ok;
    // What a microphone gives the recording script: half a second of a 440 Hz tone at half
    // scale as 48 kHz stereo 32-bit floats, the format ALSA's file plugin over null settles on.
    std::vector<std::uint8_t> capture;
    for (int i = 0; i < 24000; ++i) {
      const float v = 0.5f * static_cast<float>(std::sin(2 * 3.14159265358979 * 440.0 * i / 48000.0));
      std::uint8_t bytes[sizeof v];
      std::memcpy(bytes, &v, sizeof v);
      for (int channel = 0; channel < 2; ++channel) capture.insert(capture.end(), bytes, bytes + sizeof v);
    }
    ok = write_bytes(folder / "capture.raw", capture) && ok;
  }
  ok = write_locked(folder / "locked.pdf") && ok;
  ok = write(folder / "checks-before.pdf", text_document()) && ok;
  ok = write(folder / "checks-inside.pdf", checks_document("")) && ok;
  ok = write(folder / "checks-outside.pdf", checks_document("1 0 0 rg 300 40 30 30 re f\n")) && ok;
  {
    // Cut short in the middle of its objects: the table and trailer are gone.
    auto damaged = text_document().bytes();
    damaged.resize(damaged.size() / 2);
    ok = write_bytes(folder / "checks-broken.pdf", damaged) && ok;
  }
  {
    // Named as a PDF, holding text: opening it must fail as a document that cannot be opened.
    const std::string text = "These are notes, not a PDF document.\n";
    ok = write_bytes(folder / "x.pdf", std::vector<std::uint8_t>(text.begin(), text.end())) && ok;
  }
  {
    std::vector<std::uint8_t> rgba(std::size_t{120} * 80 * 4, 255);
    for (std::size_t i = 0; i < rgba.size(); i += 4) rgba[i + 1] = static_cast<std::uint8_t>(i % 251);
    const auto picture = quorsel_core::images::encode_png(rgba, 120, 80);
    ok = picture && write_bytes(folder / "picture.png", *picture) && ok;
  }
  {
    std::vector<std::uint8_t> rgba(std::size_t{200} * 100 * 4, 255);
    for (std::size_t y = 0; y < 100; ++y)
      for (std::size_t x = 0; x < 200; ++x) {
        std::uint8_t* p = &rgba[(y * 200 + x) * 4];
        const bool band = y >= 40 && y < 60;
        p[0] = band ? 255 : 20, p[1] = band ? 255 : 40, p[2] = band ? 255 : 140;
      }
    const auto logo = quorsel_core::images::encode_png(rgba, 200, 100);
    ok = logo && write_bytes(folder / "logo.png", *logo) && ok;
  }
  {
    std::vector<std::uint8_t> rgba(std::size_t{4000} * 1000 * 4, 0);
    for (std::size_t y = 0; y < 1000; ++y)
      for (std::size_t x = 2000; x < 4000; ++x) {
        std::uint8_t* p = &rgba[(y * 4000 + x) * 4];
        p[0] = 30, p[1] = 60, p[2] = 160, p[3] = 255;
      }
    const auto wide = quorsel_core::images::encode_png(rgba, 4000, 1000);
    ok = wide && write_bytes(folder / "wide-alpha.png", *wide) && ok;
  }
  {
    ok = write(folder / "seal-4.pdf", quorsel_core::testing::page_document(4)) && ok;
    std::vector<std::uint8_t> rgba(std::size_t{3000} * 1000 * 4, 255);
    for (std::size_t y = 0; y < 1000; ++y)
      for (std::size_t x = 0; x < 3000; ++x) {
        std::uint8_t* p = &rgba[(y * 3000 + x) * 4];
        const bool ring = (x / 100 + y / 100) % 2 == 0;
        p[0] = 200, p[1] = ring ? 30 : 220, p[2] = ring ? 30 : 220;
      }
    const auto seal = quorsel_core::images::encode_png(rgba, 3000, 1000);
    ok = seal && write_bytes(folder / "seal-wide.png", *seal) && ok;
  }
  // The organize scripts: six pages reading "Page 1" to "Page 6"; the same with bookmarks on
  // pages 1 and 5; two forms of 3 and 5 pages that both hold a field "Name"; six pages each
  // drawing 40 KB of incompressible picture, so that a size split has something to weigh.
  ok = write(folder / "six.pdf", quorsel_core::testing::page_document(6)) && ok;
  {
    // A dynamic XFA form of two pages, and its rendering as the generator makes it.
    std::string tmpl =
        "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"order\" layout=\"tb\">"
        "<pageSet><pageArea name=\"P\"><contentArea x=\"20pt\" y=\"20pt\" w=\"360pt\" h=\"440pt\"/>"
        "<medium short=\"400pt\" long=\"480pt\"/></pageArea></pageSet>"
        "<draw w=\"300pt\" h=\"30pt\"><font size=\"20pt\" weight=\"bold\"/><value><text>Order form</text></value></draw>"
        "<field name=\"Customer\" w=\"300pt\" h=\"22pt\"><caption reserve=\"80pt\"><value><text>Customer</text>"
        "</value></caption></field>"
        "<field name=\"Paid\" w=\"100pt\" h=\"16pt\"><ui><checkButton/></ui><items><text>1</text><text>0</text></items>"
        "<caption reserve=\"60pt\"><value><text>Paid</text></value></caption></field>"
        "<subform name=\"Body\" layout=\"tb\"><subform name=\"Row\" layout=\"lr-tb\" w=\"360pt\">"
        "<occur min=\"0\" max=\"-1\"/><field name=\"Item\" w=\"200pt\" h=\"18pt\"/>"
        "<field name=\"Qty\" w=\"80pt\" h=\"18pt\"/></subform></subform></subform></template>";
    std::string data =
        "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data><order><Customer>ACME</Customer>"
        "<Paid>1</Paid><Body>";
    for (int r = 0; r < 30; ++r) data += "<Row><Item>item " + std::to_string(r) + "</Item><Qty>" + std::to_string(r % 9 + 1) + "</Qty></Row>";
    data += "</Body></order></xfa:data></xfa:datasets>";
    const auto form = quorsel_core::xfa::test::xfa_pdf_bytes(
        [&] {
          quorsel_core::xfa::test::XfaPdf spec({{"template", tmpl}, {"datasets", data}});
          spec.page_width = 400;
          spec.page_height = 480;
          return spec;
        }());
    ok = write_bytes(folder / "xfa-form.pdf", form) && ok;
    const auto opened = quorsel_core::document::Document::from_bytes(form);
    const auto rendered = opened ? quorsel_core::xfa::render(*opened)
                                 : std::expected<quorsel_core::xfa::Rendered, quorsel_core::Error>(
                                       std::unexpected(quorsel_core::Error::invalid()));
    ok = rendered && write_bytes(folder / "xfa-rendered.pdf", rendered->bytes) && ok;
  }
  {
    auto marked = quorsel_core::testing::page_document(6);
    quorsel_core::testing::add_outline(marked, {{"Start", 0}, {"Later", 4}});
    ok = write(folder / "six-marked.pdf", marked) && ok;
  }
  for (const auto& [file, pages] : {std::pair{"name-a.pdf", 3}, std::pair{"name-b.pdf", 5}}) {
    auto form = quorsel_core::testing::page_document(static_cast<std::size_t>(pages));
    const ObjRef page = quorsel_core::testing::page_obj(0);
    const ObjRef field = form.add(Object(Dict::typed("Annot")
                                             .with("Subtype", Object::name("Widget"))
                                             .with("FT", Object::name("Tx"))
                                             .with("T", Object::string("Name"))
                                             .with("Rect", Object::rect({10, 10, 100, 30}))
                                             .with("P", Object(page))));
    Array list;
    list.emplace_back(field);
    Dict p = *form.objects.at(page).as_dict();
    p.set("Annots", Object(list));
    form.set(page, Object(std::move(p)));
    quorsel_core::testing::catalog_of(form).set("AcroForm", Object(Dict().with("Fields", Object(list))));
    ok = write(folder / file, form) && ok;
  }
  {
    auto heavy = quorsel_core::testing::page_document(6);
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < 6; ++i) {
      quorsel_core::obj::Bytes noise(std::size_t{40} * 1024 / 3 * 3);
      for (auto& b : noise) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(seed >> 16);
      }
      const std::int64_t side = static_cast<std::int64_t>(noise.size() / 3);
      const ObjRef image = heavy.add(Object(Stream{Dict::typed("XObject")
                                                       .with("Subtype", Object::name("Image"))
                                                       .with("Width", Object(side))
                                                       .with("Height", Object(std::int64_t{1}))
                                                       .with("ColorSpace", Object::name("DeviceRGB"))
                                                       .with("BitsPerComponent", Object(std::int64_t{8})),
                                                   std::move(noise)}));
      const std::string ops = "q 500 0 0 20 50 600 cm /Im0 Do Q";
      const ObjRef draw = heavy.add(Object(Stream{Dict(), quorsel_core::obj::Bytes(ops.begin(), ops.end())}));
      const ObjRef page = quorsel_core::testing::page_obj(i);
      Dict p = *heavy.objects.at(page).as_dict();
      Array contents;
      contents.emplace_back(*p.get("Contents"));
      contents.emplace_back(draw);
      p.set("Contents", Object(contents));
      Dict resources = p.get("Resources") && p.get("Resources")->as_dict() ? *p.get("Resources")->as_dict() : Dict();
      resources.set("XObject", Object(Dict().with("Im0", Object(image))));
      p.set("Resources", Object(std::move(resources)));
      heavy.set(page, Object(std::move(p)));
    }
    ok = write(folder / "heavy-six.pdf", heavy) && ok;
  }
  return ok ? 0 : 1;
}
