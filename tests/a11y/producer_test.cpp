#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "a11y/tags.h"
#include "a11y/tags_edit.h"
#include "core/document/document.h"
#include "core/syntax/utf8.h"
#include "core/text/text.h"
#include "core/write/edit.h"
#include "pdf_fixture.h"

namespace {

namespace fixture = quorsel_core::testing;
namespace tags = quorsel_a11y::tags;
namespace text = quorsel_core::text;

// A document with what a writer tags: two heading levels, a nested list, a table with a header
// row, an image with a title and description, and a link.
constexpr const char* kOdt = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:xlink="http://www.w3.org/1999/xlink" office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:body><office:text>
<text:h text:outline-level="1">Annual report</text:h>
<text:p>Opening words.</text:p>
<text:h text:outline-level="2">Details</text:h>
<text:list><text:list-item><text:p>First item</text:p><text:list><text:list-item><text:p>Inner item</text:p></text:list-item></text:list></text:list-item>
<text:list-item><text:p>Second item</text:p></text:list-item></text:list>
<table:table table:name="T1"><table:table-column table:number-columns-repeated="2"/>
<table:table-header-rows><table:table-row><table:table-cell><text:p>Name</text:p></table:table-cell><table:table-cell><text:p>Value</text:p></table:table-cell></table:table-row></table:table-header-rows>
<table:table-row><table:table-cell><text:p>Alpha</text:p></table:table-cell><table:table-cell><text:p>One</text:p></table:table-cell></table:table-row>
</table:table>
<text:p><draw:frame draw:name="Logo" text:anchor-type="as-char" svg:width="2cm" svg:height="2cm"><draw:image><office:binary-data>@PNG@</office:binary-data></draw:image><svg:title>Logo title</svg:title><svg:desc>A red square</svg:desc></draw:frame></text:p>
<text:p>See <text:a xlink:type="simple" xlink:href="https://example.org/">the site</text:a> now.</text:p>
</office:text></office:body></office:document>
)";

struct Shown {
  std::size_t depth = 0;
  std::string type;
  std::string text;  // its own marked content, in order
  friend bool operator==(const Shown&, const Shown&) = default;
};

std::ostream& operator<<(std::ostream& os, const Shown& s) {
  return os << std::string(2 * s.depth, ' ') << s.type << " \"" << s.text << "\"";
}

// pdfinfo -struct-text: an element a line, two spaces a level; attributes start with "/", its
// content with a quote, object references with "Object".
std::vector<Shown> peer_elements(const std::string& out) {
  std::vector<Shown> shown;
  std::vector<std::size_t> open;  // index in `shown` by depth
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t indent = line.find_first_not_of(' ');
    if (indent == std::string::npos) continue;
    const std::string rest = line.substr(indent);
    if (rest.starts_with('/') || rest.starts_with("Object ")) continue;
    if (rest.starts_with('"')) {
      const std::size_t depth = indent / 2 - 1;
      if (depth < open.size() && rest.size() >= 2) shown[open[depth]].text += rest.substr(1, rest.size() - 2);
      continue;
    }
    const std::size_t depth = indent / 2;
    open.resize(depth);
    open.push_back(shown.size());
    shown.push_back({depth, rest.substr(0, rest.find_first_of(" :")), {}});
  }
  return shown;
}

std::vector<Shown> our_elements(const quorsel_core::document::Document& doc, const tags::Tree& t) {
  std::map<std::pair<std::size_t, std::int32_t>, std::string> texts;
  for (std::size_t p = 0; p < doc.page_count(); ++p) {
    auto tp = text::extract(doc, p);
    if (!tp) continue;
    for (const auto& c : tp->chars)
      if (c.mcid && !c.inserted) quorsel_core::utf8::append(texts[{p, static_cast<std::int32_t>(*c.mcid)}], c.ch);
  }
  std::vector<Shown> out;
  for (std::size_t i : t.preorder()) {
    Shown s;
    for (auto p = t.nodes[i].parent; p; p = t.nodes[*p].parent) ++s.depth;
    s.type = t.nodes[i].role;
    for (const auto& k : t.nodes[i].kids)
      if (const auto* c = std::get_if<tags::Kid::Content>(&k.value)) s.text += texts[{c->page, c->mcid}];
    out.push_back(std::move(s));
  }
  return out;
}

// The writer's file, converted once for the tests of this file; empty when a tool is missing.
struct Converted {
  std::unique_ptr<fixture::TempFile> scratch;
  std::filesystem::path pdf;
};
const Converted& converted();

std::string render(const std::vector<Shown>& shown) {
  std::string out;
  for (const auto& s : shown) out += std::string(2 * s.depth, ' ') + s.type + "\n";
  return out;
}

const Converted& converted() {
  static const Converted made = [] {
    Converted c;
    for (const char* tool : {"soffice", "pdfinfo", "qpdf", "python3"})
      if (!fixture::have_program(tool)) return c;
    c.scratch = std::make_unique<fixture::TempFile>("doc.fodt");
    const auto& scratch = *c.scratch;
    std::string odt = kOdt;
    odt.replace(odt.find("@PNG@"), 5, "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC");
    fixture::write_text(scratch.path(), odt);
    // The short form of the option gives an untagged file on LibreOffice 7.4.
    const int rc = fixture::run_program(
        {"soffice", "-env:UserInstallation=file://" + (scratch.folder() / "profile").string(), "--headless", "--norestore",
         "--convert-to", R"(pdf:writer_pdf_Export:{"UseTaggedPDF":{"type":"boolean","value":"true"}})", "--outdir",
         (scratch.folder() / "out").string(), scratch.path().string()});
    EXPECT_EQ(rc, 0);
    c.pdf = scratch.folder() / "out" / "doc.pdf";
    return c;
  }();
  return made;
}

TEST(ProducerTags, WriterTagsReadAsPopplerReadsThem) {
  const Converted& c = converted();
  if (!c.scratch) GTEST_SKIP() << "LibreOffice or pdfinfo is not installed";
  const auto& scratch = *c.scratch;
  const auto pdf = c.pdf;
  const auto peer = fixture::program_output({"pdfinfo", "-struct-text", pdf.string()});
  ASSERT_TRUE(peer);
  auto doc = fixture::open_document(fixture::read_file(pdf));
  ASSERT_TRUE(doc);
  auto t = tags::read(*doc);
  ASSERT_TRUE(t);
  const auto theirs = peer_elements(*peer);
  const auto ours = our_elements(*doc, *t);
  ASSERT_GT(theirs.size(), 20U);
  EXPECT_EQ(ours, theirs);
  // What pdfinfo does not print: the figure's alternate text, the header cells' scope, the link's object.
  const auto figures = t->figures();
  ASSERT_EQ(figures.size(), 1U);
  EXPECT_TRUE(t->nodes[figures[0]].alt.has_value());
  std::size_t headers = 0, links = 0;
  for (std::size_t i = 0; i < t->nodes.size(); ++i) {
    if (t->nodes[i].role == "TH") headers += t->nodes[i].scope == "Column";
    if (t->nodes[i].role == "Link") links += t->objects(i).size();
  }
  EXPECT_EQ(headers, 2U);
  EXPECT_EQ(links, 1U);

  // The ParentTree agrees with the tree and the content; pointing one element's entries at
  // another element, or at nothing, is caught.
  const std::string script = std::string(TIRVEN_A11Y_TESTS) + "/parent_tree_check.py";
  EXPECT_EQ(fixture::run_program({"python3", script, pdf.string()}), 0);
  std::optional<std::size_t> h1, p;
  for (std::size_t i : t->preorder()) {
    if (!h1 && t->nodes[i].role == "H1") h1 = i;
    if (!p && t->nodes[i].role == "P" && !t->content(i).empty()) p = i;
  }
  ASSERT_TRUE(h1 && p && t->nodes[*h1].obj && t->nodes[*p].obj);
  for (const std::optional<quorsel_core::obj::ObjRef> target : {t->nodes[*p].obj, std::optional<quorsel_core::obj::ObjRef>()}) {
    auto bytes = quorsel_core::edit::apply(*doc, [&](quorsel_core::edit::Edit& e) {
      return tags::retarget_parent_tree(e, *t->nodes[*h1].obj, target);
    });
    ASSERT_TRUE(bytes);
    const auto wrong = scratch.folder() / "retargeted.pdf";
    std::ofstream(wrong, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    EXPECT_EQ(fixture::run_program({"python3", script, wrong.string()}), 1);
  }
}

// Each edit written, reopened and judged by others: qpdf --check, the ParentTree script, and
// pdfinfo's tree equal to ours.
TEST(ProducerTags, EditsKeepTheFileConsistent) {
  const Converted& c = converted();
  if (!c.scratch) GTEST_SKIP() << "LibreOffice, pdfinfo, qpdf or python3 is not installed";
  const std::string script = std::string(TIRVEN_A11Y_TESTS) + "/parent_tree_check.py";
  auto doc = fixture::open_document(fixture::read_file(c.pdf));
  ASSERT_TRUE(doc);
  auto t = tags::read(*doc);
  ASSERT_TRUE(t);
  auto first = [&](const char* role) {
    for (std::size_t i : t->preorder())
      if (t->nodes[i].role == role) return t->nodes[i].obj.value_or(quorsel_core::obj::ObjRef{});
    ADD_FAILURE() << "no " << role;
    return quorsel_core::obj::ObjRef{};
  };
  const auto document = first("Document"), h1 = first("H1"), h2 = first("H2"), lbody = first("LBody"), link = first("Link"),
             figure = first("Figure"), table = first("Table");
  using Edit = quorsel_core::edit::Edit;
  struct Case {
    const char* name;
    std::function<std::expected<void, quorsel_core::Error>(Edit&)> step;
    // What pdfinfo's tree must begin with, one element a line.
    std::string starts;
  };
  const std::vector<Case> cases{
      {"move the second heading up", [&](Edit& e) { return tags::move_tag(e, h2, -1); }, "Document\n  H1\n  H2\n  P\n"},
      {"delete a list body keeping its kids", [&](Edit& e) { return tags::delete_tag(e, lbody, true); },
       "Document\n  H1\n  P\n  H2\n  L\n    LI\n      P\n      L\n"},
      {"delete a heading keeping its content", [&](Edit& e) { return tags::delete_tag(e, h1, true); },
       "Document\n  P\n  H2\n"},
      {"delete the link and what it holds", [&](Edit& e) { return tags::delete_tag(e, link, false); }, "Document\n"},
      {"reparent the table to the root's end", [&](Edit& e) { return tags::reparent_tag(e, table, document, 0); },
       "Document\n  Table\n    TR\n"},
      {"a new section first",
       [&](Edit& e) -> std::expected<void, quorsel_core::Error> {
         auto r = tags::create_tag(e, document, "Sect", 0);
         if (!r) return std::unexpected(r.error());
         return {};
       },
       "Document\n  Sect\n  H1\n"},
      {"alternate text and a role", [&](Edit& e) -> std::expected<void, quorsel_core::Error> {
         if (auto r = tags::set_alt(e, figure, "  A square logo "); !r) return r;
         return tags::set_role(e, "Standard", "Span");
       }, "Document\n  H1\n  Span\n"},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    auto bytes = quorsel_core::edit::apply(*doc, cs.step);
    ASSERT_TRUE(bytes) << bytes.error().debug();
    EXPECT_EQ(fixture::qpdf_check(*bytes), 0);
    const auto out = c.scratch->folder() / "edited.pdf";
    std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    EXPECT_EQ(fixture::run_program({"python3", script, out.string()}), 0);
    const auto peer = fixture::program_output({"pdfinfo", "-struct-text", out.string()});
    ASSERT_TRUE(peer);
    auto after = fixture::open_document(*bytes);
    ASSERT_TRUE(after);
    auto t2 = tags::read(*after);
    ASSERT_TRUE(t2);
    const auto theirs = peer_elements(*peer);
    EXPECT_EQ(our_elements(*after, *t2), theirs);
    EXPECT_TRUE(render(theirs).starts_with(cs.starts)) << render(theirs);
  }
  // The alternate text is trimmed; a figure's own tree is read back with it.
  auto bytes = quorsel_core::edit::apply(*doc, [&](Edit& e) { return tags::set_alt(e, figure, "  A square logo "); });
  ASSERT_TRUE(bytes);
  auto after = fixture::open_document(*bytes);
  ASSERT_TRUE(after);
  auto t2 = tags::read(*after);
  ASSERT_TRUE(t2 && t2->figures().size() == 1);
  EXPECT_EQ(t2->nodes[t2->figures()[0]].alt, "A square logo");
}

// Figures made artifacts: pages draw and read as before, the figure leaves pdfinfo's tree and
// the ParentTree stays consistent.
TEST(ProducerTags, FiguresBecomeArtifactsInvisibly) {
  const Converted& c = converted();
  if (!c.scratch) GTEST_SKIP() << "LibreOffice, pdfinfo, qpdf or python3 is not installed";
  for (const char* tool : {"mutool", "pdftotext"})
    if (!fixture::have_program(tool)) GTEST_SKIP() << tool << " is not installed";
  auto doc = fixture::open_document(fixture::read_file(c.pdf));
  ASSERT_TRUE(doc);
  auto t = tags::read(*doc);
  ASSERT_TRUE(t);
  ASSERT_FALSE(t->figures().empty());
  auto bytes = quorsel_core::edit::apply(*doc, [&](quorsel_core::edit::Edit& e) { return tags::make_artifacts(e, *t, t->figures()); });
  ASSERT_TRUE(bytes) << bytes.error().debug();
  EXPECT_EQ(fixture::qpdf_check(*bytes), 0);
  const auto out = c.scratch->folder() / "artifacts.pdf";
  std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
  const std::string script = std::string(TIRVEN_A11Y_TESTS) + "/parent_tree_check.py";
  EXPECT_EQ(fixture::run_program({"python3", script, out.string()}), 0);
  auto draw = [&](const std::filesystem::path& pdf) {
    return fixture::program_output({"mutool", "draw", "-q", "-r", "36", "-F", "ppm", "-o", "-", pdf.string(), "1"});
  };
  const auto before = draw(c.pdf), after = draw(out);
  ASSERT_TRUE(before && after);
  EXPECT_FALSE(before->empty());
  EXPECT_TRUE(*before == *after);
  EXPECT_EQ(fixture::program_output({"pdftotext", c.pdf.string(), "-"}), fixture::program_output({"pdftotext", out.string(), "-"}));
  const auto peer = fixture::program_output({"pdfinfo", "-struct", out.string()});
  ASSERT_TRUE(peer);
  EXPECT_EQ(peer->find("Figure"), std::string::npos) << *peer;
  auto reopened = fixture::open_document(*bytes);
  ASSERT_TRUE(reopened);
  auto t2 = tags::read(*reopened);
  ASSERT_TRUE(t2);
  EXPECT_TRUE(t2->figures().empty());
  EXPECT_EQ(t2->preorder().size(), t->preorder().size() - t->figures().size());
}

}  // namespace
