#include "core/write/builder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/document/crypt.h"
#include "core/document/document.h"
#include "core/syntax/deflate_level.h"
#include "core/syntax/lexer.h"
#include "core/syntax/writer.h"
#include "core/organize/organize.h"
#include "pdf_fixture.h"

namespace {

namespace builder = quorsel_core::builder;
namespace crypt = quorsel_core::crypt;
namespace document = quorsel_core::document;
namespace fixture = quorsel_core::testing;
namespace lexer = quorsel_core::lexer;
namespace obj = quorsel_core::obj;
namespace organize = quorsel_core::organize;
namespace writer = quorsel_core::writer;
using builder::PdfBuilder;
using document::Document;
using fixture::bytes_of;
using fixture::text_of;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using obj::Stream;
using quorsel_core::Error;
using Bytes = std::vector<std::uint8_t>;

const std::string kBinaryLine = "%\xE2\xE3\xCF\xD3\n";

// Every file the builder writes must pass qpdf and reopen without the parser repairing it.
// The parser refuses a document without pages: for those qpdf is the only check, and the
// parser must refuse it for that reason alone.
std::optional<Document> expect_sound_doc(const Bytes& bytes, const std::string& password = {},
                                         bool has_pages = true) {
  if (fixture::have_program("qpdf")) {
    EXPECT_EQ(fixture::qpdf_check(bytes, password), 0);
  }
  auto doc = Document::from_bytes(bytes, password.empty() ? std::nullopt : std::optional(password));
  if (!has_pages) {
    EXPECT_FALSE(doc);
    if (!doc) {
      EXPECT_EQ(doc.error().kind(), Error::Kind::Invalid);
    }
    return std::nullopt;
  }
  EXPECT_TRUE(doc) << (doc ? "" : doc.error().message());
  if (!doc) return std::nullopt;
  EXPECT_FALSE(doc->was_repaired());
  return *doc;
}

// The body of "num 0 obj ... endobj" in a classic file; empty when absent.
std::string object_text(const Bytes& file, std::uint32_t num) {
  const std::string all = text_of(file);
  const std::string head = "\n" + std::to_string(num) + " 0 obj\n";
  const auto at = all.find(head);
  if (at == std::string::npos) return {};
  const auto start = at + head.size();
  return all.substr(start, all.find("\nendobj\n", start) - start);
}

std::string pad10(std::uint64_t v) {
  std::string s = std::to_string(v);
  return std::string(10 - s.size(), '0') + s;
}

std::string trailer_text(const Bytes& file) {
  const std::string all = text_of(file);
  const auto at = all.rfind("trailer\n");
  return at == std::string::npos ? std::string()
                                 : all.substr(at + 8, all.find("\nstartxref", at) - at - 8);
}

// The trailer dictionary of a classic file, read with the system's lexer.
Dict trailer_dict(const Bytes& file) {
  const std::string all = text_of(file);
  const auto at = all.rfind("\ntrailer\n");
  if (at == std::string::npos) return {};
  lexer::Lexer lx(all, at + 9);
  auto o = lx.object();
  return o && o->as_dict() ? *o->as_dict() : Dict();
}

Bytes inflate(const Bytes& in) {
  Bytes out(in.size() * 4 + 1024);
  for (;;) {
    uLongf len = out.size();
    const int rc = uncompress(out.data(), &len, in.data(), in.size());
    if (rc == Z_BUF_ERROR) {
      out.resize(out.size() * 2);
      continue;
    }
    if (rc != Z_OK) return {};
    out.resize(len);
    return out;
  }
}

std::uint64_t startxref(const Bytes& file) {
  const std::string all = text_of(file);
  return std::stoull(all.substr(all.rfind("startxref\n") + 10));
}

// The cross-reference stream of a compact file, read with the system's lexer and decoded
// here from its W widths (independently of the builder's encoder).
struct XrefStream {
  std::uint32_t num = 0;
  Dict dict;
  std::vector<builder::XrefEntry> entries;
};

XrefStream read_xref_stream(const Bytes& file) {
  XrefStream x;
  lexer::Lexer lx(std::span<const std::uint8_t>(file), startxref(file));
  const auto num = lx.token();
  lx.token();
  EXPECT_EQ(lx.token(), std::optional<std::string_view>("obj"));
  auto o = lx.object();
  const Stream* s = o ? o->as_stream() : nullptr;
  if (!num || !s) {
    ADD_FAILURE() << "no cross-reference stream at startxref";
    return x;
  }
  x.num = static_cast<std::uint32_t>(std::stoul(std::string(*num)));
  x.dict = s->dict;
  const Array* w = x.dict.get("W") ? x.dict.get("W")->as_array() : nullptr;
  if (!w || w->size() != 3) {
    ADD_FAILURE() << "no W";
    return x;
  }
  int widths[3];
  for (int i = 0; i < 3; ++i)
    widths[i] = static_cast<int>(*(*w)[static_cast<std::size_t>(i)].as_int());
  const std::size_t row = static_cast<std::size_t>(widths[0] + widths[1] + widths[2]);
  // Rows are PNG Up filtered: a tag byte 2, then each byte less the one above it.
  const Object* parms = x.dict.get("DecodeParms");
  EXPECT_TRUE(parms && *parms == Object(Dict().with("Predictor", 12).with("Columns", row)));
  const Bytes filtered = inflate(s->data);
  EXPECT_EQ(filtered.size() % (row + 1), 0u);
  Bytes data;
  for (std::size_t at = 0; at + row + 1 <= filtered.size(); at += row + 1) {
    EXPECT_EQ(filtered[at], 2) << "row at " << at;
    for (std::size_t i = 0; i < row; ++i)
      data.push_back(static_cast<std::uint8_t>(filtered[at + 1 + i] + (data.size() >= row ? data[data.size() - row] : 0)));
  }
  for (std::size_t at = 0; at + row <= data.size(); at += row) {
    std::uint64_t f[3] = {0, 0, 0};
    std::size_t p = at;
    for (int i = 0; i < 3; ++i)
      for (int b = 0; b < widths[i]; ++b) f[i] = (f[i] << 8) | data[p++];
    x.entries.push_back({static_cast<std::uint8_t>(f[0]), f[1], static_cast<std::uint16_t>(f[2])});
  }
  return x;
}

Bytes classic(PdfBuilder b, const Dict& extra = {}, std::optional<Dict> info = std::nullopt) {
  auto out = std::move(b).finish_with(extra, std::move(info), std::nullopt);
  EXPECT_TRUE(out) << (out ? "" : out.error().debug());
  return out ? *out : Bytes{};
}

Bytes compact(PdfBuilder b, const Dict& extra = {}, std::optional<Dict> info = std::nullopt) {
  auto out = std::move(b).finish_compact(extra, std::move(info));
  EXPECT_TRUE(out) << (out ? "" : out.error().debug());
  return out ? *out : Bytes{};
}

Bytes content_for(std::string_view line) {
  return bytes_of("BT /F1 12 Tf 20 50 Td (" + builder::pdf_text(line) + ") Tj ET");
}

// A page without content, so that the parser (which refuses files without pages) opens the file.
Dict bare_page() {
  return Dict().with("MediaBox", Object(Array{Object(0), Object(0), Object(10), Object(10)}));
}

crypt::NewEncryption new_encryption() {
  const Bytes key(32, 0x5A);
  auto made = crypt::SecurityHandler::aes256_with_key(key, crypt::bytes_view("u"),
                                                      crypt::bytes_view("o"), -4);
  EXPECT_TRUE(made);
  return *made;
}

// --- every shape of file passes the independent checks ----------------------------------------

struct Shape {
  const char* name;
  std::function<void(PdfBuilder&)> fill;
  std::size_t pages;
  Dict extra;
  std::optional<Dict> info;
};

void PrintTo(const Shape& s, std::ostream* os) {
  *os << s.name;
}

std::vector<Shape> shapes() {
  std::vector<Shape> out;
  out.push_back({"NoPages", [](PdfBuilder&) {}, 0, {}, std::nullopt});
  out.push_back({"TextPages",
                 [](PdfBuilder& b) {
                   for (const char* line : {"One", "Two (2)", "Caf\xC3\xA9 \xE2\x82\xAC"})
                     b.add_page(content_for(line), builder::helvetica_resources(), 300, 200);
                 },
                 3,
                 {},
                 Dict().with("Title", Object::string("Shapes"))});
  out.push_back({"ReservedSlotLeftEmpty",
                 [](PdfBuilder& b) {
                   b.alloc();
                   b.add_page(content_for("x"), builder::helvetica_resources(), 100, 100);
                 },
                 1,
                 {},
                 std::nullopt});
  out.push_back(
      {"NestedStreamsEverywhere",
       [](PdfBuilder& b) {
         const Stream inner{
             Dict::typed("XObject")
                 .with("Subtype", Object::name("Form"))
                 .with("BBox", Object(Array{Object(0), Object(0), Object(10), Object(10)})),
             bytes_of("0 0 10 10 re f")};
         Stream outer = inner;
         outer.dict.set("Resources",
                        Object(Dict().with("XObject", Object(Dict().with("In", Object(inner))))));
         outer.data = bytes_of("/In Do");
         Dict res = builder::helvetica_resources();
         res.set("XObject", Object(Dict().with("Out", Object(outer))));
         b.add_page(bytes_of("/Out Do"), std::move(res), 50, 50);
       },
       1,
       Dict()
           .with("Lang", Object::string("en"))
           .with("Metadata",
                 Object(Stream{Dict::typed("Metadata").with("Subtype", Object::name("XML")),
                               bytes_of(std::string(100, ' '))})),
       Dict().with("Producer", Object::string("test"))});
  out.push_back({"ManySmallObjects",
                 [](PdfBuilder& b) {
                   Array all;
                   for (int i = 0; i < 250; ++i) all.emplace_back(b.add(Dict().with("I", i)));
                   b.add_page_dict(Dict()
                                       .with("MediaBox", Object(Array{Object(0), Object(0),
                                                                      Object(10), Object(10)}))
                                       .with("Things", Object(std::move(all))));
                 },
                 1,
                 {},
                 std::nullopt});
  out.push_back({"PagesCopiedThroughTheSink",
                 [](PdfBuilder& b) {
                   auto src = Document::from_bytes(fixture::page_document(3).bytes());
                   ASSERT_TRUE(src);
                   organize::Copier copier(*src);
                   for (std::size_t i = 0; i < 3; ++i) {
                     const ObjRef target = b.alloc();
                     auto page = copier.copy_page(b, i, target);
                     ASSERT_TRUE(page);
                     ASSERT_TRUE(b.set_page(target, std::move(*page)));
                   }
                 },
                 3,
                 {},
                 std::nullopt});
  return out;
}

class BuilderFiles : public ::testing::TestWithParam<Shape> {};

TEST_P(BuilderFiles, ClassicFileIsSound) {
  PdfBuilder b;
  GetParam().fill(b);
  const auto doc = expect_sound_doc(classic(std::move(b), GetParam().extra, GetParam().info), {},
                                    GetParam().pages > 0);
  if (GetParam().pages == 0) return;
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->page_count(), GetParam().pages);
}

// The bytes before the file identifier, which also hashes the time, and the rest after it.
std::pair<Bytes, Bytes> around_id(const Bytes& file) {
  const std::string text(file.begin(), file.end());
  const std::size_t id = text.rfind("/ID");
  const std::size_t end = text.find(']', id);
  EXPECT_NE(id, std::string::npos);
  EXPECT_NE(end, std::string::npos);
  return {Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(id)),
          Bytes(file.begin() + static_cast<std::ptrdiff_t>(end), file.end())};
}

TEST_P(BuilderFiles, WrittenAsItGoesTheClassicFileIsTheSame) {
  PdfBuilder whole, early;
  GetParam().fill(whole);
  GetParam().fill(early);
  early.write_ready();
  early.write_ready();  // nothing more to write
  EXPECT_EQ(around_id(classic(std::move(early), GetParam().extra, GetParam().info)),
            around_id(classic(std::move(whole), GetParam().extra, GetParam().info)));
}

TEST_P(BuilderFiles, CompactFileIsSound) {
  PdfBuilder b;
  GetParam().fill(b);
  const Bytes out = compact(std::move(b), GetParam().extra, GetParam().info);
  EXPECT_EQ(read_xref_stream(out).dict.get_name("Type"), std::optional<std::string_view>("XRef"));
  const auto doc = expect_sound_doc(out, {}, GetParam().pages > 0);
  if (GetParam().pages == 0) return;
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->page_count(), GetParam().pages);
  EXPECT_TRUE(doc->trailer().xref_stream);
}

TEST_P(BuilderFiles, EncryptedFileIsSoundAndDecrypts) {
  PdfBuilder b;
  GetParam().fill(b);
  auto out = std::move(b).finish_with(GetParam().extra, GetParam().info, new_encryption());
  ASSERT_TRUE(out) << out.error().debug();
  const auto doc = expect_sound_doc(*out, "u", GetParam().pages > 0);
  if (GetParam().pages > 0) {
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->page_count(), GetParam().pages);
    EXPECT_EQ(Document::from_bytes(*out).error().kind(), Error::Kind::PasswordRequired);
  }
  if (fixture::have_program("qpdf")) {
    fixture::TempFile in("enc.pdf"), plain("plain.pdf");
    in.write(*out);
    EXPECT_EQ(fixture::run_program(
                  {"qpdf", "--password=u", "--decrypt", in.path().string(), plain.path().string()}),
              0);
    EXPECT_EQ(fixture::qpdf_check(plain.read()), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, BuilderFiles, ::testing::ValuesIn(shapes()),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the classic layout, byte for byte ---------------------------------------------------------

TEST(BuilderClassic, EmptyBuilderWritesPageTreeAndCatalogOnly) {
  const Bytes out = classic(PdfBuilder());
  const std::string header = "%PDF-1.7\n" + kBinaryLine;
  const std::string o1 = "1 0 obj\n<</Type /Pages /Kids [] /Count 0 >>\nendobj\n";
  const std::string o2 = "2 0 obj\n<</Type /Catalog /Pages 1 0 R >>\nendobj\n";
  const std::size_t xref_at = header.size() + o1.size() + o2.size();
  const std::string table = "xref\n0 3\n0000000000 65535 f\r\n" + pad10(header.size()) +
                            " 00000 n\r\n" + pad10(header.size() + o1.size()) +
                            " 00000 n\r\ntrailer\n";
  const std::string text = text_of(out);
  EXPECT_EQ(text.substr(0, xref_at + table.size()), header + o1 + o2 + table);
  EXPECT_TRUE(text.ends_with(">\nstartxref\n" + std::to_string(xref_at) + "\n%%EOF\n"));
  const Dict trailer = trailer_dict(out);
  std::vector<std::string> keys;
  for (const auto& e : trailer) keys.push_back(e.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"Size", "Root", "ID"}));
  EXPECT_EQ(*trailer.get("Size"), Object(3));
  EXPECT_EQ(*trailer.get("Root"), Object(ObjRef{2, 0}));
  expect_sound_doc(out, {}, false);
}

TEST(BuilderClassic, NumbersFollowTheOrderOfCalls) {
  PdfBuilder b;
  const ObjRef page = b.add_page(bytes_of("0 0 m"), builder::helvetica_resources(), 200, 100.5);
  EXPECT_EQ(page, (ObjRef{3, 0}));
  const ObjRef reserved = b.alloc();
  EXPECT_EQ(reserved, (ObjRef{7, 0}));
  const Bytes out =
      std::move(b)
          .finish_with(Dict(), Dict().with("Title", Object::string("T")), new_encryption())
          .value();

  struct Expect {
    std::uint32_t num;
    std::string body_prefix;
  };
  const Expect expect[] = {
      {1, "<</Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {2, "<</Filter /FlateDecode /Length "},
      {3,
       "<</MediaBox [0 0 200 100.5] /Resources <</Font <</F1 4 0 R /F2 5 0 R /F3 6 0 R >> >> "
       "/Contents 2 0 R /Type /Page /Parent 1 0 R >>"},
      {4, "<</Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"},
      {5, "<</Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>"},
      {6, "<</Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>"},
      {7, "null"},
      {8, "<</Type /Catalog /Pages 1 0 R >>"},
      {9, "<</Title "},  // encrypted: only the key is readable
      {10, "<</Filter /Standard /V 5 /R 6 "},
  };
  for (const auto& e : expect) {
    EXPECT_TRUE(object_text(out, e.num).starts_with(e.body_prefix))
        << e.num << ": " << object_text(out, e.num);
  }
  EXPECT_TRUE(trailer_text(out).starts_with("<</Size 11 /Root 8 0 R /ID [")) << trailer_text(out);
  EXPECT_TRUE(trailer_text(out).ends_with("/Info 9 0 R /Encrypt 10 0 R >>")) << trailer_text(out);
  EXPECT_TRUE(text_of(out).find("\n0 11\n0000000000 65535 f\r\n") != std::string::npos);
}

TEST(BuilderClassic, AddedObjectComesBeforeThePiecesMovedOutOfIt) {
  PdfBuilder b;
  const Stream inner{Dict().with("K", 1), bytes_of("inner")};
  const Stream outer{Dict().with("Resources", Object(Dict().with("In", Object(inner)))),
                     bytes_of("outer")};
  const ObjRef r =
      b.add(Dict().with("Form", Object(outer)).with("Font", Object(Dict::typed("Font"))));
  EXPECT_EQ(r, (ObjRef{2, 0}));
  ASSERT_EQ(b.object_count(), 5u);
  // Depth first: the inner stream (3) before the stream holding it (4), then the font (5).
  EXPECT_EQ(*b.get(ObjRef{3, 0})->as_stream(), inner);
  const Stream* moved = b.get(ObjRef{4, 0})->as_stream();
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->data, bytes_of("outer"));
  EXPECT_EQ(*moved->dict.get("Resources")->as_dict()->get("In"), Object(ObjRef{3, 0}));
  EXPECT_EQ(*b.get(ObjRef{5, 0}), Object(Dict::typed("Font")));
  EXPECT_EQ(*b.get(r), Object(Dict().with("Form", ObjRef{4, 0}).with("Font", ObjRef{5, 0})));
}

TEST(BuilderClassic, ExtraCatalogEntriesReplaceInPlaceOrFollow) {
  struct Case {
    const char* name;
    Dict extra;
    std::string catalog;
  };
  const Case cases[] = {
      {"Lang follows Pages", Dict().with("Lang", Object::string("en")),
       "<</Type /Catalog /Pages 1 0 R /Lang (en) >>"},
      {"Pages replaces the page tree", Dict().with("Pages", ObjRef{9, 0}),
       "<</Type /Catalog /Pages 9 0 R >>"},
      {"Type keeps its place",
       Dict().with("PageMode", Object::name("UseNone")).with("Type", Object::name("X")),
       "<</Type /X /Pages 1 0 R /PageMode /UseNone >>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(object_text(classic(PdfBuilder(), c.extra), 2), c.catalog) << c.name;
  }
}

// --- storing under reserved numbers only -------------------------------------------------------

TEST(BuilderSet, OnlyReservedNumbersAccepted) {
  struct Case {
    ObjRef ref;
    bool accepted;
  };
  const Case cases[] = {
      {{1, 0}, true},   // the page tree (replaced again when finishing)
      {{2, 0}, true},   // from alloc
      {{3, 9}, true},   // from add; the generation is not looked at
      {{0, 0}, false},  // object 0 is never an object
      {{4, 0}, false},  // one past the last reservation
      {{40000, 0}, false},
  };
  for (const auto& c : cases) {
    PdfBuilder b;
    b.alloc();
    b.add(Dict());
    const Object value(Dict().with("Stream", Object(Stream{Dict(), bytes_of("s")})));
    const auto r = b.set(c.ref, value);
    EXPECT_EQ(r.has_value(), c.accepted) << c.ref.num;
    if (c.accepted) {
      EXPECT_EQ(*b.get(c.ref), Object(Dict().with("Stream", ObjRef{4, 0}))) << c.ref.num;
    } else {
      EXPECT_EQ(r.error().kind(), Error::Kind::Unsupported);
      EXPECT_EQ(b.object_count(), 3u) << "nothing hoisted on refusal";
    }
  }
}

TEST(BuilderWriteReady, PagesWrittenOneByOneAroundAHoleMakeTheSameFile) {
  auto fill = [](PdfBuilder& b, bool early) {
    const obj::ObjRef font = b.add(builder::helvetica_resources());
    const obj::ObjRef later = b.alloc();  // set only after the pages: nothing after it is written
    for (const char* line : {"one", "two", "three"}) {
      b.add_page(content_for(line), Dict().with("Font", Object(font)), 100, 100);
      if (early) b.write_ready();
    }
    EXPECT_NE(b.get(ObjRef{b.object_count(), 0}), nullptr);
    EXPECT_TRUE(b.set(later, Object(Dict().with("Late", 1))));
    if (early) b.write_ready();
  };
  PdfBuilder whole, early;
  fill(whole, false);
  fill(early, true);
  EXPECT_EQ(early.get(ObjRef{early.object_count(), 0}), nullptr);  // written now
  const Bytes file = classic(std::move(early));
  EXPECT_EQ(around_id(file), around_id(classic(std::move(whole))));
  const auto doc = expect_sound_doc(file, {}, true);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->page_count(), 3u);
}

TEST(BuilderWriteReady, WrittenObjectsAreFinal) {
  struct Case {
    const char* what;
    std::function<std::expected<Bytes, Error>(PdfBuilder&&, ObjRef written)> finish;
  };
  const std::vector<Case> cases{
      {"set again", [](PdfBuilder&& b, ObjRef w) -> std::expected<Bytes, Error> {
         const auto r = b.set(w, Object(Dict()));
         EXPECT_FALSE(r);
         if (r) return Bytes{};
         EXPECT_EQ(r.error().kind(), Error::Kind::Unsupported);
         return std::unexpected(r.error());
       }},
      {"put again", [](PdfBuilder&& b, ObjRef w) {
         b.put(w, Object(Dict()));
         return std::move(b).finish_with(Dict(), std::nullopt, std::nullopt);
       }},
      {"encrypted", [](PdfBuilder&& b, ObjRef) {
         return std::move(b).finish_with(Dict(), std::nullopt, new_encryption());
       }},
      {"compact", [](PdfBuilder&& b, ObjRef) { return std::move(b).finish_compact(Dict(), std::nullopt); }},
  };
  for (const Case& c : cases) {
    PdfBuilder b;
    const ObjRef w = b.add(Dict().with("A", 1));
    b.write_ready();
    const auto out = c.finish(std::move(b), w);
    ASSERT_FALSE(out) << c.what;
    EXPECT_EQ(out.error().kind(), Error::Kind::Unsupported) << c.what;
  }
}

TEST(BuilderSet, PutUnderUnreservedNumberFailsEitherFinish) {
  for (const bool use_compact : {false, true}) {
    PdfBuilder b;
    const ObjRef ok = b.alloc();
    b.put(ok, Object(1));
    b.put(ObjRef{77, 0}, Object(Dict()));
    b.put(ObjRef{78, 0}, Object(Dict()));  // only the first refusal is reported
    const auto out = use_compact ? std::move(b).finish_compact(Dict(), std::nullopt)
                                 : std::move(b).finish_with(Dict(), std::nullopt, std::nullopt);
    ASSERT_FALSE(out) << use_compact;
    EXPECT_EQ(out.error(), Error::unsupported("object 77 was never reserved in the new file"));
  }
}

// --- header versions ---------------------------------------------------------------------------

TEST(BuilderVersion, ClassicKeepsItCompactRaisesTo15) {
  struct Case {
    std::optional<std::string> set;
    std::string classic;
    std::string compact;
  };
  const Case cases[] = {
      {std::nullopt, "1.7", "1.7"}, {"1.4", "1.4", "1.5"}, {"1.0", "1.0", "1.5"},
      {"1.5", "1.5", "1.5"},        {"2.0", "2.0", "2.0"},
  };
  for (const auto& c : cases) {
    auto make = [&] {
      PdfBuilder b;
      if (c.set) {
        b.set_version("0.9");  // replaced by the later call
        b.set_version(*c.set);
      }
      b.add_page(content_for("v"), builder::helvetica_resources(), 100, 100);
      return b;
    };
    const Bytes a = classic(make());
    const Bytes z = compact(make());
    EXPECT_TRUE(text_of(a).starts_with("%PDF-" + c.classic + "\n" + kBinaryLine)) << c.classic;
    EXPECT_TRUE(text_of(z).starts_with("%PDF-" + c.compact + "\n" + kBinaryLine)) << c.compact;
    const auto doc = expect_sound_doc(z);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->parser_version(), c.compact);
  }
}

// --- the compact layout -------------------------------------------------------------------------

TEST(BuilderCompact, OnlyUnfilteredStreamsOver64BytesAreCompressed) {
  struct Case {
    const char* name;
    Dict dict;
    std::size_t size;
    bool deflated;
  };
  const Case cases[] = {
      {"64 bytes stay", Dict(), 64, false},
      {"65 bytes compress", Dict(), 65, true},
      {"DCT data untouched", Dict().with("Filter", Object::name("DCTDecode")), 500, false},
  };
  for (const auto& c : cases) {
    PdfBuilder b;
    Bytes data(c.size);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>('a' + i % 26);
    const ObjRef r = b.add(Stream{c.dict, data});
    b.add_page_dict(bare_page());
    const Bytes out = compact(std::move(b));
    const auto doc = expect_sound_doc(out);
    ASSERT_TRUE(doc);
    const auto raw = doc->raw_stream_data(r);
    ASSERT_TRUE(raw) << c.name;
    const auto dict = doc->resolve_dict(r);
    ASSERT_TRUE(dict);
    if (c.deflated) {
      EXPECT_EQ(dict->get_name("Filter"), std::optional<std::string_view>("FlateDecode")) << c.name;
      EXPECT_EQ(inflate(*raw), data) << c.name;
    } else {
      EXPECT_EQ(*raw, data) << c.name;
      EXPECT_EQ(dict->get("Filter") ? *dict->get("Filter") : Object(),
                c.dict.get("Filter") ? *c.dict.get("Filter") : Object())
          << c.name;
    }
  }
}

TEST(BuilderCompact, ObjectsPackedInStreamsOfAtMost100) {
  PdfBuilder b;
  // 246 dictionaries, a page, page tree, catalog and Info: 250 non-stream objects; one stream.
  for (int i = 0; i < 246; ++i) b.add(Dict().with("I", i));
  b.add_page_dict(bare_page());
  const ObjRef s = b.add(Stream{Dict(), bytes_of("data")});
  const ObjRef unfilled = b.alloc();
  const Bytes out = compact(std::move(b), Dict(), Dict().with("Title", Object::string("T")));
  expect_sound_doc(out);
  const XrefStream x = read_xref_stream(out);
  // 249 slots + catalog (251) + Info (252), then three object streams 253..255, then the xref.
  ASSERT_EQ(x.num, 256u);
  ASSERT_EQ(x.entries.size(), 257u);
  EXPECT_EQ(x.dict.get_name("Type"), std::optional<std::string_view>("XRef"));
  EXPECT_EQ(*x.dict.get("Size"), Object(257));
  // Offsets under 64 KiB and at most 100 objects a stream: two bytes and one.
  ASSERT_LT(out.size(), 65536u);
  EXPECT_EQ(*x.dict.get("W"), Object(Array{Object(1), Object(2), Object(1)}));
  EXPECT_EQ(*x.dict.get("Root"), Object(ObjRef{251, 0}));
  EXPECT_EQ(*x.dict.get("Info"), Object(ObjRef{252, 0}));
  EXPECT_FALSE(x.dict.contains("Index"));
  EXPECT_FALSE(x.dict.contains("Prev"));
  std::vector<std::string> keys;
  for (const auto& e : x.dict) keys.push_back(e.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"Type", "Size", "W", "Root", "ID", "Info", "DecodeParms",
                                            "Filter", "Length"}));

  std::map<std::uint64_t, std::vector<std::uint16_t>> packed;  // object stream -> indices in order
  for (std::uint32_t num = 0; num < x.entries.size(); ++num) {
    const auto& e = x.entries[num];
    if (num == 0 || num == unfilled.num) {
      EXPECT_EQ(e.type, 0) << num;
      EXPECT_EQ(e.field3, 0) << num;
    } else if (num == s.num || num >= 253) {
      EXPECT_EQ(e.type, 1) << num;
      EXPECT_EQ(text_of(out).substr(e.field2, std::to_string(num).size() + 6),
                std::to_string(num) + " 0 obj")
          << num;
    } else {
      ASSERT_EQ(e.type, 2) << num;
      packed[e.field2].push_back(e.field3);
    }
  }
  ASSERT_EQ(packed.size(), 3u);
  const std::size_t sizes[] = {100, 100, 50};
  std::size_t k = 0;
  for (const auto& [stream, indices] : packed) {
    EXPECT_EQ(stream, 253 + k);
    ASSERT_EQ(indices.size(), sizes[k]);
    for (std::size_t i = 0; i < indices.size(); ++i) EXPECT_EQ(indices[i], i);
    const auto doc = Document::from_bytes(out);
    ASSERT_TRUE(doc);
    const auto dict = doc->resolve_dict(ObjRef{static_cast<std::uint32_t>(stream), 0});
    ASSERT_TRUE(dict);
    EXPECT_EQ(dict->get_name("Type"), std::optional<std::string_view>("ObjStm"));
    EXPECT_EQ(*dict->get("N"), Object(static_cast<std::int64_t>(sizes[k])));
    ++k;
  }
  // Byte order: the plain stream, then the object streams, then the cross-reference stream.
  EXPECT_LT(x.entries[s.num].field2, x.entries[253].field2);
  EXPECT_LT(x.entries[253].field2, x.entries[254].field2);
  EXPECT_LT(x.entries[255].field2, x.entries[256].field2);
  EXPECT_EQ(x.entries[256].field2, startxref(out));
  EXPECT_TRUE(text_of(out).ends_with("startxref\n" + std::to_string(startxref(out)) + "\n%%EOF\n"));
}

TEST(BuilderCompact, ObjectStreamHeaderAndBody) {
  PdfBuilder b;
  b.add(Dict().with("A", 1));
  b.add(Dict().with("B", Object::string("two")));
  b.add_page_dict(bare_page());
  const Bytes out = compact(std::move(b));
  const auto doc = expect_sound_doc(out);
  ASSERT_TRUE(doc);
  // Page tree 1, the two dictionaries, the page 4 and the catalog 5 all sit in stream 6.
  const std::string objects[] = {
      "<</Type /Pages /Kids [4 0 R] /Count 1 >>",
      "<</A 1 >>",
      "<</B (two) >>",
      "<</MediaBox [0 0 10 10] /Type /Page /Parent 1 0 R >>",
      "<</Type /Catalog /Pages 1 0 R >>",
  };
  std::string header, body;
  for (std::size_t i = 0; i < 5; ++i) {
    header += std::to_string(i + 1) + " " + std::to_string(body.size()) + " ";
    body += objects[i] + "\n";
  }
  EXPECT_TRUE(header.starts_with("1 0 2 41 3 51 "));
  const auto data = doc->stream_data(ObjRef{6, 0});
  ASSERT_TRUE(data);
  EXPECT_EQ(text_of(*data), header + body);
  const auto dict = doc->resolve_dict(ObjRef{6, 0});
  ASSERT_TRUE(dict);
  std::vector<std::string> keys;
  for (const auto& e : *dict) keys.push_back(e.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"Type", "N", "First", "Filter", "Length"}));
  EXPECT_EQ(*dict->get("First"), Object(static_cast<std::int64_t>(header.size())));
  EXPECT_EQ(*dict->get("N"), Object(5));
}

// A writer at the best level (the optimizer) has its object streams deflated as text, which
// comes out smaller than zlib's best; every other writer keeps zlib at its own level.
TEST(BuilderCompact, ObjectStreamsAtTheBestLevelAreDeflatedAsText) {
  const auto written = [](int level) {
    const obj::DeflateLevel scope(level);
    PdfBuilder b;
    for (int i = 0; i < 90; ++i)
      b.add(Dict::typed("Annot").with("Subtype", Object::name("Text"))
                .with("Rect", Object(Array{Object(i), Object(2 * i), Object(i + 20), Object(2 * i + 20)}))
                .with("Contents", Object::string("note " + std::to_string(i * 7919 % 1000))));
    b.add_page_dict(bare_page());
    return compact(std::move(b));
  };
  struct Case {
    int level;
    bool text;
  };
  for (const Case c : {Case{9, true}, Case{6, false}, Case{1, false}}) {
    const Bytes out = written(c.level);
    const auto doc = expect_sound_doc(out);
    ASSERT_TRUE(doc) << c.level;
    // The 90 annotations, the page tree, the page and the catalog share stream 94.
    const ObjRef stream{94, 0};
    const auto dict = doc->resolve_dict(stream);
    ASSERT_TRUE(dict) << c.level;
    ASSERT_EQ(dict->get_name("Type"), std::optional<std::string_view>("ObjStm")) << c.level;
    const auto raw = doc->raw_stream_data(stream);
    ASSERT_TRUE(raw) << c.level;
    const Bytes body = inflate(*raw);
    ASSERT_FALSE(body.empty()) << c.level;
    const auto first = doc->resolve_dict(ObjRef{2, 0});
    ASSERT_TRUE(first && first->get("Contents") && first->get("Contents")->as_string()) << c.level;
    EXPECT_EQ(*first->get("Contents")->as_string(), "note 0") << c.level;
    uLongf zlib_size = compressBound(static_cast<uLong>(body.size()));
    Bytes zlib(zlib_size);
    ASSERT_EQ(compress2(zlib.data(), &zlib_size, body.data(), body.size(), c.text ? 9 : c.level), Z_OK);
    zlib.resize(zlib_size);
    if (c.text) {
      EXPECT_EQ(std::optional<Bytes>(*raw), obj::deflate_text(body));
      EXPECT_LT(raw->size(), zlib.size());
    } else {
      EXPECT_EQ(*raw, zlib) << c.level;
    }
  }
}

TEST(BuilderCompact, EntryFieldsAreAsNarrowAsTheirLargestValue) {
  struct Case {
    std::uint64_t largest;
    std::uint16_t largest3;
    int width, width3;
  };
  const Case cases[] = {{0, 0, 1, 1},          {255, 255, 1, 1},         {256, 256, 2, 2},
                        {0xFFFF, 99, 2, 1},    {0x10000, 65535, 3, 2},   {0xFFFFFFFFULL, 0, 4, 1},
                        {0x100000000ULL, 0, 5, 1}, {1ULL << 40, 0, 6, 1}, {~0ULL, 0, 8, 1}};
  for (const auto& c : cases) {
    const builder::XrefEntry entries[] = {{0, 0, 0}, {1, c.largest, 0}, {2, 7, c.largest3}};
    const auto x = builder::encode_xref_entries(entries);
    EXPECT_EQ(x.width, c.width) << c.largest;
    EXPECT_EQ(x.width3, c.width3) << c.largest3;
    Bytes expected;
    auto row = [&](std::uint8_t type, std::uint64_t f2, std::uint16_t f3) {
      expected.push_back(type);
      for (int b = c.width - 1; b >= 0; --b)
        expected.push_back(static_cast<std::uint8_t>(f2 >> (8 * b)));
      if (c.width3 == 2) expected.push_back(static_cast<std::uint8_t>(f3 >> 8));
      expected.push_back(static_cast<std::uint8_t>(f3));
    };
    row(0, 0, 0);
    row(1, c.largest, 0);
    row(2, 7, c.largest3);
    EXPECT_EQ(x.data, expected) << c.largest;
  }
}

// --- content helpers ---------------------------------------------------------------------------

TEST(PdfText, EscapesOctalAndQuestionMarks) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"a(b)c", "a\\(b\\)c"},
      {"back\\slash", "back\\\\slash"},
      {"\xC3\xA9", "\\351"},                       // é
      {"\xC3\xBF\xC2\xA0", "\\377\\240"},          // ÿ, no-break space
      {"\xF0\x9F\x98\x80", "?"},                   // emoji
      {"line\nnext\x01", "line\nnext\x01"},        // control characters stay raw
      {"\xE2\x82\xAC", "\\200"},                   // €
      {"\xE2\x80\x93\xE2\x80\x94", "\\226\\227"},  // en and em dash
      {"\xE2\x80\x98\xE2\x80\x99\xE2\x80\x9C\xE2\x80\x9D", "\\221\\222\\223\\224"},  // curly quotes
      {"\xE2\x80\xA2\xE2\x84\xA2", "\\225\\231"},  // bullet, trade mark
      {"\xC2\x80\xC2\x81\xC2\x9F", "???"},         // C1 controls are not WinAnsi
      {"\xCE\xA9", "?"},                           // Greek omega
      {"\xFF", "?"},                               // invalid UTF-8
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(builder::pdf_text(c.in), c.out) << c.in;
}

TEST(HelveticaResources, ThreeInlineWinAnsiFonts) {
  auto font = [](const char* base) {
    return Object(Dict::typed("Font")
                      .with("Subtype", Object::name("Type1"))
                      .with("BaseFont", Object::name(base))
                      .with("Encoding", Object::name("WinAnsiEncoding")));
  };
  const Dict r = builder::helvetica_resources();
  ASSERT_EQ(r.size(), 1u);
  const Dict* fonts = r.get("Font")->as_dict();
  ASSERT_NE(fonts, nullptr);
  std::vector<std::string> keys;
  for (const auto& e : *fonts) keys.push_back(e.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"F1", "F2", "F3"}));
  EXPECT_EQ(*fonts->get("F1"), font("Helvetica"));
  EXPECT_EQ(*fonts->get("F2"), font("Helvetica-Bold"));
  EXPECT_EQ(*fonts->get("F3"), font("Times-Roman"));
}

// What pdf_text writes in the fonts of helvetica_resources is read back as the same text by an
// independent extractor; characters WinAnsi lacks come back as "?".
TEST(PdfText, ExtractedTextMatchesForEveryFont) {
  if (fixture::run_program({"pdftotext", "-v"}) != 0) GTEST_SKIP() << "pdftotext is not installed";
  struct Case {
    std::string in;
    std::string shown;
  };
  const Case cases[] = {
      {"Plain ASCII: a(b)c \\ 1+1=2", "Plain ASCII: a(b)c \\ 1+1=2"},
      {"Latin-1: caf\xC3\xA9 \xC3\xB1 \xC3\xBC \xC3\x9F \xC3\x85 \xC2\xA9 \xC2\xBD",
       "Latin-1: caf\xC3\xA9 \xC3\xB1 \xC3\xBC \xC3\x9F \xC3\x85 \xC2\xA9 \xC2\xBD"},
      {"Euro \xE2\x82\xAC 5", "Euro \xE2\x82\xAC 5"},
      {"a\xE2\x80\x93z \xE2\x80\x94 dash", "a\xE2\x80\x93z \xE2\x80\x94 dash"},
      {"\xE2\x80\x98single\xE2\x80\x99 \xE2\x80\x9C"
       "double\xE2\x80\x9D",
       "\xE2\x80\x98single\xE2\x80\x99 \xE2\x80\x9C"
       "double\xE2\x80\x9D"},
      {"\xE2\x80\xA2 item Brand\xE2\x84\xA2 \xC5\x93 \xC5\xA0",
       "\xE2\x80\xA2 item Brand\xE2\x84\xA2 \xC5\x93 \xC5\xA0"},
      {"Greek \xCE\xA9 and \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80", "Greek ? and ?? ?"},
  };
  for (const char* font : {"F1", "F2", "F3"}) {
    PdfBuilder b;
    std::string content = "BT /" + std::string(font) + " 10 Tf 14 TL 20 580 Td\n";
    for (const auto& c : cases) content += "(" + builder::pdf_text(c.in) + ") Tj T*\n";
    content += "ET";
    b.add_page(bytes_of(content), builder::helvetica_resources(), 600, 600);
    const Bytes out = classic(std::move(b));
    expect_sound_doc(out);
    fixture::TempFile pdf("text.pdf"), txt("text.txt");
    pdf.write(out);
    ASSERT_EQ(fixture::run_program(
                  {"pdftotext", "-enc", "UTF-8", pdf.path().string(), txt.path().string()}),
              0);
    // Each shown line on a line of its own; pdftotext adds blank lines and a form feed.
    std::vector<std::string> lines;
    std::string all = text_of(txt.read()), line;
    for (std::size_t at = 0, nl; at < all.size(); at = nl + 1) {
      nl = all.find('\n', at);
      if (nl == std::string::npos) nl = all.size();
      line = all.substr(at, nl - at);
      if (!line.empty() && line != "\f") lines.push_back(line);
    }
    std::vector<std::string> expected;
    for (const auto& c : cases) expected.push_back(c.shown);
    EXPECT_EQ(lines, expected) << font;
  }
}

// --- file identifier ---------------------------------------------------------------------------

std::uint64_t hash13(std::string_view s) {
  builder::SipHasher13 h;
  h.write(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
  return h.finish();
}

TEST(SipHash, ReferenceVectorsOf24) {
  // Key 00..0F, message 00..(n-1): the published vectors of the reference implementation.
  const std::pair<std::size_t, std::uint64_t> cases[] = {
      {0, 0x726fdb47dd0e0e31ULL}, {1, 0x74f839c593dc67fdULL},  {2, 0x0d6c8009d9a94f5aULL},
      {3, 0x85676696d7fb7e2dULL}, {15, 0xa129ca6149be45e5ULL},
  };
  for (const auto& [n, expected] : cases) {
    Bytes msg(n);
    for (std::size_t i = 0; i < n; ++i) msg[i] = static_cast<std::uint8_t>(i);
    builder::SipHasher<2, 4> h(0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL);
    h.write(msg);
    EXPECT_EQ(h.finish(), expected) << n;
  }
}

TEST(SipHash, OneThreeWithZeroKeyMatchesIndependentValues) {
  // Computed with CPython 3.11's bytes hash (SipHash-1-3) under PYTHONHASHSEED=0, the all-zero key.
  std::string s64;
  for (int i = 0; i < 64; ++i) s64.push_back(static_cast<char>(i));
  const std::pair<std::string, std::uint64_t> cases[] = {
      {"a", 0x407448d2b89b1813ULL},
      {"abc", 0xc03bc3a0042630f2ULL},
      {std::string("\0\1\2\3\4\5\6\7", 8), 0xead411e67ebe2eeaULL},
      {s64.substr(0, 15), 0xf30eb725bb91c9eaULL},
      {s64, 0x75e05fd5bbc870c6ULL},
  };
  for (const auto& [msg, expected] : cases) EXPECT_EQ(hash13(msg), expected) << msg.size();
}

TEST(SipHash, PiecesHashLikeTheWhole) {
  std::string all;
  for (int i = 0; i < 100; ++i) all.push_back(static_cast<char>(i * 7));
  const auto* p = reinterpret_cast<const std::uint8_t*>(all.data());
  for (const std::size_t cut : {0, 1, 7, 8, 9, 50, 99}) {
    builder::SipHasher13 h;
    h.write(std::span(p, cut));
    h.write(std::span(p + cut, all.size() - cut));
    EXPECT_EQ(h.finish(), hash13(all)) << cut;
  }
}

std::array<std::uint8_t, 8> be(std::uint64_t v) {
  std::array<std::uint8_t, 8> out{};
  for (int i = 7; i >= 0; --i, v >>= 8)
    out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v);
  return out;
}

std::string le(std::uint64_t v, int n) {
  std::string out;
  for (int i = 0; i < n; ++i, v >>= 8) out.push_back(static_cast<char>(v & 0xFF));
  return out;
}

TEST(FileId, HashOfLengthAndBytesThenOfTime) {
  const std::string data = "%PDF-1.7 some bytes";
  const auto id = builder::file_id(bytes_of(data), -2, 123456789);
  const std::string first = le(data.size(), 8) + data;
  const std::string second =
      first + le(data.size(), 8) + le(static_cast<std::uint64_t>(-2), 8) + le(123456789, 4);
  const auto a = be(hash13(first));
  const auto b = be(hash13(second));
  EXPECT_TRUE(std::equal(a.begin(), a.end(), id.begin()));
  EXPECT_TRUE(std::equal(b.begin(), b.end(), id.begin() + 8));
}

// Both halves of the trailer's ID, which must be equal; read without decrypting anything.
std::string id_in(const Bytes& file) {
  const bool compact_form = text_of(file).rfind("\ntrailer\n") == std::string::npos;
  const Dict trailer = compact_form ? read_xref_stream(file).dict : trailer_dict(file);
  const Array* a = trailer.get("ID") ? trailer.get("ID")->as_array() : nullptr;
  if (!a || a->size() != 2 || !(*a)[0].as_string()) return {};
  EXPECT_EQ((*a)[0], (*a)[1]);
  return *(*a)[0].as_string();
}

TEST(FileId, CoversTheBytesBeforeTheTrailerOrXrefStream) {
  auto make = [] {
    PdfBuilder b;
    b.add_page(content_for("id"), builder::helvetica_resources(), 100, 100);
    return b;
  };
  const Bytes a = classic(make());
  const Bytes z = compact(make());
  const std::string all_a = text_of(a), all_z = text_of(z);
  const std::size_t before_trailer = all_a.rfind("trailer\n");
  const std::size_t before_xref = startxref(z);
  for (const auto& [file, end] : {std::pair{&a, before_trailer}, std::pair{&z, before_xref}}) {
    const std::string id = id_in(*file);
    ASSERT_EQ(id.size(), 16u);
    const auto expected = builder::file_id(std::span(file->data(), end), 0, 0);
    EXPECT_EQ(id.substr(0, 8), std::string(expected.begin(), expected.begin() + 8));
  }
}

TEST(FileId, SameObjectsAtDifferentTimesShareOnlyTheFirstHalf) {
  auto make = [] {
    PdfBuilder b;
    b.add_page(content_for("same"), builder::helvetica_resources(), 100, 100);
    return classic(std::move(b));
  };
  const std::string a = id_in(make());
  const std::string b = id_in(make());
  ASSERT_EQ(a.size(), 16u);
  ASSERT_EQ(b.size(), 16u);
  EXPECT_EQ(a.substr(0, 8), b.substr(0, 8));
  EXPECT_NE(a.substr(8), b.substr(8));
}

// Both forms write the identifier as two equal hex strings: it hashes the time, and in hex its
// bytes never change how much room the trailer takes.
TEST(FileId, WrittenInHexInBothForms) {
  auto make = [] {
    PdfBuilder b;
    b.add_page(content_for("hex"), builder::helvetica_resources(), 100, 100);
    return b;
  };
  for (const Bytes& file : {classic(make()), compact(make())}) {
    const std::string text = text_of(file);
    const std::size_t at = text.rfind("/ID [<");
    ASSERT_NE(at, std::string::npos) << text.substr(text.size() - std::min<std::size_t>(text.size(), 300));
    const std::string half = text.substr(at + 6, 32);
    EXPECT_EQ(half.find_first_not_of("0123456789ABCDEF"), std::string::npos) << half;
    EXPECT_EQ(text.substr(at + 6 + 32, 37), "> <" + half + ">]");
    EXPECT_EQ(id_in(file).size(), 16u);
  }
}

// A file whose identifier's first half, which hashes only the file's bytes, is all printable:
// the half that hashes the time then often makes most of the identifier printable, which a
// string of its own choice would write shorter. Written again and again, it takes the same room.
TEST(FileId, TakesTheSameRoomWhateverItsBytes) {
  auto make = [](int n) {
    PdfBuilder b;
    b.add_page(content_for("n " + std::to_string(n)), builder::helvetica_resources(), 100, 100);
    return classic(std::move(b));
  };
  const auto printable = [](std::uint8_t c) { return c >= 32 && c <= 126; };
  std::optional<int> found;
  for (int n = 0; n < 100000 && !found; ++n) {
    const Bytes file = make(n);
    const auto id = builder::file_id(std::span(file.data(), text_of(file).rfind("trailer\n")), 0, 0);
    if (std::all_of(id.begin(), id.begin() + 8, printable)) found = n;
  }
  ASSERT_TRUE(found);
  const std::size_t size = make(*found).size();
  for (int k = 0; k < 40; ++k) EXPECT_EQ(make(*found).size(), size) << k;
}

// --- encryption -------------------------------------------------------------------------------

TEST(BuilderEncryption, StringsEncryptedEncryptDictAndIdNot) {
  const crypt::NewEncryption enc = new_encryption();
  PdfBuilder b;
  b.add_page(content_for("Visible page text"), builder::helvetica_resources(), 200, 200);
  const Bytes out = std::move(b)
                        .finish_with(Dict().with("Lang", Object::string("xx-Secretlang")),
                                     Dict().with("Title", Object::string("SecretTitle")), enc)
                        .value();
  const std::string text = text_of(out);
  EXPECT_EQ(text.find("SecretTitle"), std::string::npos);
  EXPECT_EQ(text.find("Secretlang"), std::string::npos);

  // The Encrypt dictionary is the last object, written exactly as given.
  writer::Buffer expected_encrypt;
  writer::write_dict(expected_encrypt, enc.encrypt);
  EXPECT_EQ(object_text(out, 9), text_of(expected_encrypt));
  EXPECT_EQ(*trailer_dict(out).get("Encrypt"), Object(ObjRef{9, 0}));

  // The ID is plain: its first half is the hash of the bytes before the trailer.
  const std::string id = id_in(out);
  const auto expected = builder::file_id(std::span(out.data(), text.rfind("trailer\n")), 0, 0);
  EXPECT_EQ(id.substr(0, 8), std::string(expected.begin(), expected.begin() + 8));

  // With the password, the strings come back.
  const auto doc = expect_sound_doc(out, "u");
  ASSERT_TRUE(doc);
  ASSERT_TRUE(doc->trailer().info);
  const auto info = doc->owned(*doc->trailer().info);
  ASSERT_TRUE(info && info->as_dict());
  EXPECT_EQ(*info->as_dict()->get("Title"), Object::string("SecretTitle"));
  const auto catalog = doc->resolve_dict(*doc->trailer().root);
  ASSERT_TRUE(catalog);
  EXPECT_EQ(*catalog->get("Lang"), Object::string("xx-Secretlang"));
  const auto page = doc->page_dict(0);
  ASSERT_TRUE(page);
  const auto content = doc->stream_data(*page->get("Contents")->as_ref());
  ASSERT_TRUE(content);
  EXPECT_EQ(text_of(*content), text_of(content_for("Visible page text")));
}

}  // namespace

// --- numbers ---------------------------------------------------------------------------------

namespace {

// Each real lands in the file as a token that qpdf reads as the same number (qpdf prints a
// real as written, and refuses an integer token past 64 bits in the catalog).
TEST(BuilderNumbers, RealsReachPeersIntact) {
  if (!fixture::have_program("qpdf")) GTEST_SKIP() << "qpdf is needed";
  struct Case {
    double value;
    const char* token;
  };
  const std::vector<Case> cases{{1e-7, "0.0000001"},        {3.5e-6, "0.0000035"},
                                {5.1e-7, "0.00000051"},     {0.0000004, "0.0000004"},
                                {1e20, "100000000000000000000.0"}, {-2147483648.0, "-2147483648.0"},
                                {1.0 / 3.0, "0.3333333333333333"}, {72.0, "72"}};
  PdfBuilder b;
  Array values;
  for (const Case& c : cases) values.emplace_back(c.value);
  const Bytes content = bytes_of("q Q");
  b.add_page(content, Dict(), 612, 792);
  // The catalog holds the numbers, where a misread one makes qpdf lose the whole document.
  const auto finished = std::move(b).finish_with(Dict().with("Numbers", Object(values)), std::nullopt, std::nullopt);
  ASSERT_TRUE(finished);
  const Bytes& out = *finished;
  EXPECT_EQ(fixture::qpdf_check(out), 0);
  fixture::TempFile file("numbers.pdf");
  file.write(out);
  const auto shown = fixture::program_output({"qpdf", "--show-object=trailer", file.path().string()});
  ASSERT_TRUE(shown);
  const auto root_at = shown->find("/Root ");
  ASSERT_NE(root_at, std::string::npos) << *shown;
  const std::string root_num = shown->substr(root_at + 6, shown->find(' ', root_at + 6) - root_at - 6);
  const auto catalog = fixture::program_output({"qpdf", "--show-object=" + root_num, file.path().string()});
  ASSERT_TRUE(catalog);
  std::string expected = "/Numbers [";
  for (const Case& c : cases) expected += std::string(" ") + c.token;
  expected += " ]";
  EXPECT_NE(catalog->find(expected), std::string::npos) << *catalog << "\nwanted " << expected;
}

TEST(BuilderNumbers, NonFiniteRealsAreRefusedNamingTheObject) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    Object value;
  };
  const std::vector<Case> cases{
      {"NaN in an array", Object(Dict().with("Matrix", Object(Array{Object(1.0), Object(nan)})))},
      {"infinity in a nested dictionary", Object(Dict().with("BS", Object(Dict().with("W", Object(-inf)))))},
      {"infinity in a stream dictionary", Object(Stream{Dict().with("BBox", Object(Array{Object(inf)})), {}})},
  };
  for (const Case& c : cases) {
    for (const int how : {0, 1, 2}) {  // classic, compact, classic written as it goes
      const bool compact = how == 1;
      PdfBuilder b;
      b.add(Dict().with("Fine", Object(0.5)));
      const ObjRef bad = b.alloc();
      b.put(bad, c.value);
      b.add(Dict().with("Inf", Object(inf)));  // a later refusal is not the one named
      if (how == 2) b.write_ready();
      const auto out = compact ? std::move(b).finish_compact(Dict(), std::nullopt)
                               : std::move(b).finish_with(Dict(), std::nullopt, std::nullopt);
      ASSERT_FALSE(out) << c.name;
      EXPECT_EQ(out.error(), writer::non_finite_error(bad.num)) << c.name;
      ASSERT_NE(out.error().text(), nullptr);
      EXPECT_NE(out.error().text()->find("object " + std::to_string(bad.num) + " "), std::string::npos);
    }
  }
}

}  // namespace
