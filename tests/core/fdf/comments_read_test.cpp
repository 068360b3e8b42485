#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/fdf/comments.h"
#include "core/syntax/lexer.h"
#include "core/syntax/textstr.h"
#include "object_shorthand.h"
#include "pairs.h"
#include "pdf_fixture.h"

namespace quorsel_core::fdf {
namespace {

namespace fx = quorsel_core::testing;

using Comments = std::vector<ImportedComment>;

std::expected<Comments, Error> read(std::string_view text) { return parse_comments(fx::bytes_of(text)); }

std::string failure(const std::expected<Comments, Error>& r) {
  if (r) return "read";
  const std::string* t = r.error().text();
  return t ? *t : r.error().debug();
}

obj::Object pdf(std::string_view text) {
  lexer::Lexer lex(text);
  auto o = lex.object();
  EXPECT_TRUE(o.has_value()) << text;
  return o ? std::move(*o) : obj::Object();
}

obj::Dict pdf_dict(std::string_view text) {
  obj::Object o = pdf(text);
  return o.as_dict() ? *o.as_dict() : obj::Dict();
}

// No reference anywhere in the value: nothing of the target document can be reached from it.
bool has_ref(const obj::Object& o) {
  if (o.as_ref()) return true;
  if (const obj::Array* a = o.as_array()) {
    for (const obj::Object& e : *a) {
      if (has_ref(e)) return true;
    }
  }
  const obj::Dict* d = o.as_dict() ? o.as_dict() : o.as_stream() ? &o.as_stream()->dict : nullptr;
  if (d) {
    for (const auto& e : *d) {
      if (has_ref(e.value)) return true;
    }
  }
  return false;
}

std::size_t nesting(const obj::Object& o) {
  std::size_t deepest = 0;
  if (const obj::Array* a = o.as_array()) {
    for (const obj::Object& e : *a) deepest = std::max(deepest, nesting(e));
    return deepest + 1;
  }
  if (const obj::Dict* d = o.as_dict()) {
    for (const auto& e : *d) deepest = std::max(deepest, nesting(e.value));
    return deepest + 1;
  }
  return 0;
}

// An FDF file of the numbered object bodies; object 1 the catalog.
std::string fdf_of(const std::vector<std::string>& bodies) {
  std::string s = "%FDF-1.2\n%\xE2\xE3\xCF\xD3\n";
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    s += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  s += "trailer\n<</Root 1 0 R>>\n%%EOF\n";
  return s;
}

std::string xfdf_of(std::string_view annots) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xfdf xmlns=\"http://ns.adobe.com/xfdf/\" "
                     "xml:space=\"preserve\"><annots>") +
         std::string(annots) + "</annots></xfdf>";
}

TEST(CommentsRead, NumbersSplitAtSeparatorsAndLineBreaksAndDropTheRest) {
  struct Case {
    const char* text;
    std::vector<double> nums;
  };
  const Case cases[] = {
      {"1,2;3 4", {1, 2, 3, 4}},
      {"1\n2\r\n3\t4", {1, 2, 3, 4}},  // wrapped vertex lists
      {" +1.5e2 , -.5,abc,,3.", {150, -0.5, 3}},
      {"inf,nan,1e999,-1e999,0x10,2", {2}},  // non-finite and hexadecimal forms dropped
      {"1e,e5,.,-,5", {5}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_nums(c.text), c.nums) << c.text;
}

TEST(CommentsRead, HexColours) {
  const std::array<double, 3> red{1, 0, 0};
  EXPECT_EQ(parse_hex_color("#ff0000"), red);
  EXPECT_EQ(parse_hex_color("FF0000"), red);
  EXPECT_EQ(parse_hex_color("##FF0000"), red);
  EXPECT_EQ(parse_hex_color("#0080Ff"), (std::array<double, 3>{0, 128 / 255.0, 1}));
  for (const char* bad : {"#f00", "#ff00000", "#gg0000", "", "#", "#-10000", "# 10000"}) {
    EXPECT_EQ(parse_hex_color(bad), std::nullopt) << bad;
  }
}

TEST(CommentsRead, XfdfAttributesAndChildrenBecomeEntries) {
  const auto r = read(xfdf_of(
      "<line page=\"+2\" rect=\"1;2 3,4\" flags=\"print, nozoom,foo\" title=\"Jo &amp; Ann\" subject=\"S\" "
      "date=\"D:20240307140509+01'00'\" creationdate=\"D:2024\" name=\"n1\" color=\"#FF0000\" "
      "interior-color=\"00ff00\" opacity=\"0.5\" width=\"2.5\" icon=\"Note\" intent=\"LineArrow\" state=\"Accepted\" "
      "statemodel=\"Review\" replyType=\"group\" inreplyto=\"n0\" coords=\"1,2,3,4,5,6,7,8\" start=\"10,10\" "
      "end=\"20,20\"><popup rect=\"0,0,1,1\"/><contents>a &lt; b\r\nΑλφα</contents><vertices>1;2\n3;4</vertices>"
      "<inklist><gesture>1,2;3,4</gesture><gesture>5,6</gesture></inklist>"
      "<defaultappearance>/Helv 12 Tf</defaultappearance></line>"));
  ASSERT_TRUE(r) << failure(r);
  ASSERT_EQ(r->size(), 1u);
  const ImportedComment& c = r->front();
  EXPECT_EQ(c.page, 2u);
  EXPECT_EQ(c.name, "n1");
  EXPECT_EQ(c.in_reply_to, "n0");
  using fx::name;
  using fx::reals;
  using fx::str;
  obj::Dict bs;
  bs.set("W", obj::Object(2.5));
  const obj::Dict expect =
      obj::Dict()
          .with("Subtype", name("Line"))
          .with("Rect", reals({1, 2, 3, 4}))
          .with("F", obj::Object(std::int64_t{12}))
          .with("T", str("Jo & Ann"))
          .with("Subj", str("S"))
          .with("M", str("D:20240307140509+01'00'"))
          .with("CreationDate", str("D:2024"))
          .with("NM", str("n1"))
          .with("C", reals({1, 0, 0}))
          .with("IC", reals({0, 1, 0}))
          .with("CA", obj::Object(0.5))
          .with("BS", obj::Object(bs))
          .with("Name", name("Note"))
          .with("IT", name("LineArrow"))
          .with("State", str("Accepted"))
          .with("StateModel", str("Review"))
          .with("RT", name("Group"))
          .with("QuadPoints", reals({1, 2, 3, 4, 5, 6, 7, 8}))
          .with("L", reals({10, 10, 20, 20}))
          .with("LE", obj::Object(obj::Array{name("None"), name("None")}))
          .with("Contents", str(textstr::encode("a < b\r\nΑλφα")))
          .with("Vertices", reals({1, 2, 3, 4}))
          .with("InkList", obj::Object(obj::Array{reals({1, 2, 3, 4}), reals({5, 6})}))
          .with("DA", str("/Helv 12 Tf"));
  EXPECT_EQ(c.dict, expect) << obj::debug(c.dict, true);
  EXPECT_EQ(fx::keys(c.dict), fx::keys(expect));
}

TEST(CommentsRead, XfdfEdgeCases) {
  struct Case {
    const char* what;
    std::string annots;
    std::size_t count;
  };
  const Case cases[] = {
      {"a popup after a text is not a comment", "<text rect=\"1,2,3,4\"/><popup rect=\"1,2,3,4\"/>", 1},
      {"fileattachment is not read back", "<fileattachment rect=\"1,2,3,4\"/>", 0},
      {"three rectangle numbers are no rectangle", "<square rect=\"1,2,3\"/>", 0},
      {"no rectangle", "<square/>", 0},
      {"a non-finite rectangle number is dropped", "<square rect=\"1,2,3,inf\"/>", 0},
      {"element names are case-sensitive", "<Text rect=\"1,2,3,4\"/><link rect=\"1,2,3,4\"/>", 0},
      {"fifteen kinds",
       "<text rect=\"1,2,3,4\"/><freetext rect=\"1,2,3,4\"/><line rect=\"1,2,3,4\"/><square rect=\"1,2,3,4\"/>"
       "<circle rect=\"1,2,3,4\"/><polygon rect=\"1,2,3,4\"/><polyline rect=\"1,2,3,4\"/>"
       "<highlight rect=\"1,2,3,4\"/><underline rect=\"1,2,3,4\"/><squiggly rect=\"1,2,3,4\"/>"
       "<strikeout rect=\"1,2,3,4\"/><stamp rect=\"1,2,3,4\"/><caret rect=\"1,2,3,4\"/><ink rect=\"1,2,3,4\"/>"
       "<redact rect=\"1,2,3,4\"/>",
       15},
  };
  for (const Case& c : cases) {
    const auto r = read(xfdf_of(c.annots));
    ASSERT_TRUE(r) << c.what << ": " << failure(r);
    EXPECT_EQ(r->size(), c.count) << c.what;
  }
  const auto flags = [](std::string_view attr) {
    const auto r = read(xfdf_of("<text rect=\"1,2,3,4\" " + std::string(attr) + "/>"));
    const obj::Object* f = r && r->size() == 1 ? r->front().dict.get("F") : nullptr;
    return f && f->as_int() ? std::optional<std::int64_t>(*f->as_int()) : std::nullopt;
  };
  EXPECT_EQ(flags("flags=\"\""), 0);
  EXPECT_EQ(flags("flags=\"hidden,togglenoview\""), 258);
  EXPECT_EQ(flags(""), std::nullopt);
  const auto line = read(xfdf_of("<line rect=\"1,2,3,4\" start=\"10,10\" end=\"20,20\" tail=\"OpenArrow\"/>"));
  ASSERT_TRUE(line && line->size() == 1);
  EXPECT_EQ(*line->front().dict.get("LE"),
            obj::Object(obj::Array{fx::name("None"), fx::name("OpenArrow")}));
  // page: unreadable gives the first page.
  for (const char* page : {"-1", "x", "", "1e3"}) {
    const auto r = read(xfdf_of("<text rect=\"1,2,3,4\" page=\"" + std::string(page) + "\"/>"));
    ASSERT_TRUE(r && r->size() == 1);
    EXPECT_EQ(r->front().page, 0u) << page;
  }
}

TEST(CommentsRead, Failures) {
  EXPECT_EQ(failure(read("<?xml version=\"1.0\"?><xfdf><fields/></xfdf>")), "XFDF has no <annots>");
  EXPECT_EQ(failure(read("not xml at all")), "invalid XFDF");
  EXPECT_EQ(failure(read("%FDF-1.2\nnothing here\n")), "not an FDF file");
  // A dangling /FDF holds no comments.
  const auto dangling = read(fdf_of({"<< /Type /Catalog /FDF 2 0 R >>"}));
  ASSERT_TRUE(dangling) << failure(dangling);
  EXPECT_TRUE(dangling->empty());
  EXPECT_EQ(failure(read("%FDF-1.2\n1 0 obj\n<< /Foo 1 >>\nendobj\ntrailer\n<</Root 1 0 R>>\n")), "missing /FDF");
  const auto no_annots = read(fdf_of({"<< /FDF << /F (a.pdf) >> >>"}));
  ASSERT_TRUE(no_annots);
  EXPECT_TRUE(no_annots->empty());
  // A byte-order mark before either format.
  const auto bom = read("\xEF\xBB\xBF" + xfdf_of("<text rect=\"1,2,3,4\"/>"));
  ASSERT_TRUE(bom) << failure(bom);
  EXPECT_EQ(bom->size(), 1u);
}

TEST(CommentsRead, FdfPagesNamesAndReplies) {
  const auto r = read(fdf_of({
      "<< /FDF << /Annots [2 0 R 3 0 R 4 0 R << /Subtype /Square /Rect [0 0 1 1] /Page -1 >>] >> >>",
      "<< /Type /Annot /Subtype /Text /Rect [1 2 3 4] /Page 2.9 /NM (parent) /P 9 0 R /Popup 9 0 R "
      "/AP << /N 9 0 R >> /Parent 9 0 R >>",
      "<< /Subtype /Text /Rect [1 2 3 4] /Page 1 /IRT 2 0 R /RT /R >>",
      "<< /Subtype /Text /Rect [1 2 3 4] /IRT 5 0 R >>",  // a parent the file does not hold
  }));
  ASSERT_TRUE(r) << failure(r);
  ASSERT_EQ(r->size(), 4u);
  EXPECT_EQ((*r)[0].page, 2u);
  EXPECT_EQ((*r)[0].name, "parent");
  EXPECT_EQ(fx::keys((*r)[0].dict), (std::vector<std::string>{"Type", "Subtype", "Rect", "NM"}));
  EXPECT_EQ((*r)[1].page, 1u);
  EXPECT_EQ((*r)[1].in_reply_to, "parent");
  EXPECT_FALSE((*r)[1].dict.contains("IRT"));
  EXPECT_EQ((*r)[2].in_reply_to, std::nullopt);
  EXPECT_EQ((*r)[3].page, 0u);
}

TEST(CommentsRead, FdfKeepsOnlySafeCommentsWithEverythingCopiedIn) {
  const auto r = read(fdf_of({
      "<< /FDF << /Annots [2 0 R 3 0 R 4 0 R 6 0 R 7 0 R 8 0 R] >> >>",
      // 2: a planted Launch link.
      "<< /Subtype /Link /Rect [0 0 9 9] /A << /S /Launch /F (evil.sh) >> >>",
      // 3: a note with actions, optional content, structure and a rich text pointing at the
      // target document's object 5 (page content there; nothing here).
      "<< /Subtype /Text /Rect [0 0 9 9] /AA << /O << /S /JavaScript /JS (app.alert(1)) >> >> "
      "/A << /S /URI /URI (http://x) >> /OC 12 0 R /StructParent 3 /RC 5 0 R /Contents 13 0 R >>",
      // 4: an attachment whose file is a stream, and a reference cycle.
      "<< /Subtype /FileAttachment /Rect 9 0 R /FS << /Type /Filespec /F (a.txt) /EF << /F 10 0 R >> >> "
      "/Loop 11 0 R >>",
      "null",
      // 6: a widget.
      "<< /Subtype /Widget /Rect [0 0 9 9] /FT /Btn >>",
      // 7: no rectangle.
      "<< /Subtype /Square >>",
      // 8: a square whose subtype is a reference.
      "<< /Subtype 14 0 R /Rect [0 0 1 1] >>",
      "[1 2 3 4]",
      "<< /Length 99 0 R >>\nstream\nhello\nendstream",
      "<< /Next 15 0 R >>",
      "<< /Type /OCG /Name (Layer) >>",
      "(Text via reference)",
      "/Square",
      "<< /Back 11 0 R /Other 11 0 R /Value 7 >>",
  }));
  ASSERT_TRUE(r) << failure(r);
  ASSERT_EQ(r->size(), 3u);
  const obj::Dict& text = (*r)[0].dict;
  EXPECT_EQ(fx::keys(text), (std::vector<std::string>{"Subtype", "Rect", "Contents"}));
  EXPECT_EQ(*text.get("Contents"), fx::str("Text via reference"));
  const obj::Dict& attachment = (*r)[1].dict;
  EXPECT_EQ(*attachment.get("Rect"), pdf("[1 2 3 4]"));
  const obj::Object* file = attachment.get("FS")->as_dict()->get("EF")->as_dict()->get("F");
  ASSERT_TRUE(file && file->as_stream());
  EXPECT_EQ(std::string(file->as_stream()->data.begin(), file->as_stream()->data.end()), "hello");
  EXPECT_FALSE(file->as_stream()->dict.contains("Length"));
  // 11 → 15 → 11: the way back is cut, the rest kept.
  EXPECT_EQ(*attachment.get("Loop"), obj::Object(pdf_dict("<< /Next << /Value 7 >> >>")));
  EXPECT_EQ(*(*r)[2].dict.get("Subtype"), fx::name("Square"));
  for (const ImportedComment& c : *r) EXPECT_FALSE(has_ref(obj::Object(c.dict))) << obj::debug(c.dict);
}

TEST(CommentsRead, FdfReferenceDepthAndCopiesAreBounded) {
  // A chain of 60 arrays, each holding a reference to the next.
  std::vector<std::string> deep = {"<< /FDF << /Annots [2 0 R] >> >>", "<< /Subtype /Text /Rect [0 0 1 1] /X 3 0 R >>"};
  for (std::uint32_t n = 3; n < 63; ++n) deep.push_back("[" + std::to_string(n + 1) + " 0 R]");
  deep.push_back("(end)");
  const auto r = read(fdf_of(deep));
  ASSERT_TRUE(r && r->size() == 1) << failure(r);
  EXPECT_FALSE(has_ref(obj::Object(r->front().dict)));
  // Cut where the references pass the depth bound, kept above it.
  const std::size_t depth = nesting(obj::Object(r->front().dict));
  EXPECT_GT(depth, 8u);
  EXPECT_LE(depth, kMaxFdfDepth + 1);
  // Each object names the next one four times: copied in, 4^20 copies of one string.
  std::vector<std::string> wide = {"<< /FDF << /Annots [2 0 R] >> >>", "<< /Subtype /Text /Rect [0 0 1 1] /X 3 0 R >>"};
  for (std::uint32_t n = 3; n < 23; ++n) {
    const std::string next = std::to_string(n + 1) + " 0 R ";
    wide.push_back("[" + next + next + next + next + "]");
  }
  wide.push_back("(" + std::string(100, 'x') + ")");
  EXPECT_EQ(failure(read(fdf_of(wide))), "form data too large");
}

// Files laid out as the published formats allow and other programs write them.
TEST(CommentsRead, PublishedLayoutsReadToTheirComments) {
  // A byte-order mark, pretty printing, a reply before its parent, rich text, a nested pop-up,
  // a vertex list wrapped over two lines, the f and ids elements.
  const auto xfdf = parse_comments(test::exchange_fixture("review.xfdf"));
  ASSERT_TRUE(xfdf) << failure(xfdf);
  ASSERT_EQ(xfdf->size(), 4u);
  EXPECT_EQ((*xfdf)[0].name, "b2c1");
  EXPECT_EQ((*xfdf)[0].in_reply_to, "a1f0");
  EXPECT_EQ(*(*xfdf)[0].dict.get("Contents"), fx::str("I agree."));
  EXPECT_EQ(*(*xfdf)[0].dict.get("F"), obj::Object(std::int64_t{28}));
  EXPECT_FALSE((*xfdf)[0].dict.contains("RT"));
  EXPECT_EQ((*xfdf)[1].name, "a1f0");
  EXPECT_EQ((*xfdf)[1].in_reply_to, std::nullopt);
  EXPECT_EQ(*(*xfdf)[1].dict.get("Rect"), fx::reals({100.5, 600, 120.5, 620}));
  EXPECT_EQ(*(*xfdf)[1].dict.get("Contents"), fx::str("Please check the figures on this page."));
  EXPECT_EQ((*xfdf)[2].page, 1u);
  EXPECT_EQ(*(*xfdf)[2].dict.get("Vertices"), fx::reals({10, 10, 200, 10, 200, 200, 10, 200}));
  EXPECT_EQ(*(*xfdf)[2].dict.get("IC"), fx::reals({0, 1, 0}));
  EXPECT_EQ(*(*xfdf)[3].dict.get("CA"), obj::Object(0.4));
  EXPECT_EQ(*(*xfdf)[3].dict.get("QuadPoints"), fx::reals({72, 700, 300, 700, 72, 686, 300, 686}));
  // Indirect annotations with CR LF, a pop-up, a reply, an attachment whose file is a stream.
  const auto fdf = parse_comments(test::exchange_fixture("review.fdf"));
  ASSERT_TRUE(fdf) << failure(fdf);
  ASSERT_EQ(fdf->size(), 3u);
  EXPECT_EQ(fx::keys((*fdf)[0].dict), (std::vector<std::string>{"Type", "Subtype", "Rect", "NM", "T", "Contents",
                                                                 "C", "F", "Name", "M"}));
  EXPECT_EQ((*fdf)[1].in_reply_to, "a1f0");
  EXPECT_EQ((*fdf)[2].page, 1u);
  const obj::Object* fs = (*fdf)[2].dict.get("FS");
  ASSERT_TRUE(fs && fs->as_dict());
  EXPECT_EQ(*fs->as_dict()->get("UF"), fx::str("data.csv"));
  const obj::Object* file = fs->as_dict()->get("EF")->as_dict()->get("F");
  ASSERT_TRUE(file && file->as_stream());
  EXPECT_EQ(std::string(file->as_stream()->data.begin(), file->as_stream()->data.end()), "a,b\r\n1,2\r\n3,4");
}

// Look-ups of reply parents by name or object are indexed: many replies read in linear time.
TEST(CommentsRead, ManyRepliesReadInLinearTime) {
  constexpr std::size_t kReplies = 100'000;
  std::string annots = "<< /FDF << /Annots [2 0 R";
  for (std::size_t i = 0; i < kReplies; ++i) annots += " " + std::to_string(i + 3) + " 0 R";
  annots += "] >> >>";
  std::vector<std::string> bodies = {annots, "<< /Subtype /Text /Rect [0 0 1 1] /NM (root) >>"};
  for (std::size_t i = 0; i < kReplies; ++i) bodies.push_back("<< /Subtype /Text /Rect [0 0 1 1] /IRT 2 0 R >>");
  const auto r = read(fdf_of(bodies));
  ASSERT_TRUE(r) << failure(r);
  ASSERT_EQ(r->size(), kReplies + 1);
  EXPECT_EQ(r->back().in_reply_to, "root");
}

}  // namespace
}  // namespace quorsel_core::fdf
