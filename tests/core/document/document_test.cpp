#include "core/document/document.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/annot/annot_edit.h"
#include "core/write/incremental.h"
#include "core/write/save.h"
#include "platform/pdf/parser.h"
#include "object_shorthand.h"
#include "pdf_fixture.h"

namespace {

namespace document = quorsel_core::document;
namespace fixture = quorsel_core::testing;
namespace obj = quorsel_core::obj;
using document::Document;
using fixture::bytes_of;
using fixture::PdfFixture;
using fixture::text_of;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using quorsel_core::Error;
using Bytes = std::vector<std::uint8_t>;

Error::Kind kind_of(const std::expected<Document, Error>& r) {
  EXPECT_FALSE(r.has_value());
  return r ? Error::Kind::Io : r.error().kind();
}

Object page_with_media(Object media, Dict extra = {}) {
  Dict d = Dict::typed("Page").with("Parent", ObjRef{2, 0});
  if (!media.is_null()) d.set("MediaBox", std::move(media));
  for (const auto& e : extra) d.set(e.key, e.value);
  return Object(std::move(d));
}

// Catalog 1, the root page tree node 2 with the given kids, and further objects.
PdfFixture page_tree(Array kids, Dict root_extra = {}) {
  PdfFixture f;
  f.set(1, Dict::typed("Catalog").with("Pages", ObjRef{2, 0}));
  Dict pages = Dict::typed("Pages").with("Kids", Object(std::move(kids)));
  for (const auto& e : root_extra) pages.set(e.key, e.value);
  f.set(2, Object(std::move(pages)));
  return f;
}

// ---- opening a well-formed file ---------------------------------------------------------

TEST(DocumentOpen, ReadsPagesTrailerAndParserFacts) {
  PdfFixture f = fixture::page_document(3);
  f.info = f.add(Dict().with("Title", Object::string("T")));
  auto doc = Document::from_bytes(f.bytes());
  ASSERT_TRUE(doc) << doc.error().debug();
  EXPECT_EQ(doc->page_count(), 3u);
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(doc->page_ref(i), (ObjRef{3 + 2 * i, 0}));
    EXPECT_EQ(doc->page_index_of(ObjRef{3 + 2 * i, 0}), i);
  }
  EXPECT_EQ(doc->page_index_of(ObjRef{4, 0}), std::nullopt);  // a content stream, not a page
  EXPECT_EQ(doc->parser_version(), "1.7");
  EXPECT_EQ(doc->parser_root(), (ObjRef{1, 0}));
  EXPECT_EQ(doc->parser_info(), f.info);
  EXPECT_EQ(doc->trailer().root, (ObjRef{1, 0}));
  EXPECT_EQ(doc->trailer().info, f.info);
  EXPECT_EQ(doc->trailer().size, f.info->num + 1);
  EXPECT_EQ(doc->object_count(), f.info->num + 1);
  EXPECT_FALSE(doc->was_repaired());
  EXPECT_FALSE(doc->password());
  EXPECT_FALSE(doc->path());
  EXPECT_EQ(doc->file_name(), "Untitled.pdf");
  EXPECT_EQ(text_of(*doc->data()), text_of(f.bytes()));
}

TEST(DocumentOpen, TakesTheBytesOverWithoutCopying) {
  auto bytes = document::share_bytes(fixture::page_document(1).bytes());
  std::weak_ptr<const document::FileBytes> watch = bytes;
  const std::uint8_t* where = bytes->data();
  {
    auto doc = Document::from_bytes(std::move(bytes));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->data()->data(), where);
    // The parser still reads the caller's buffer after every other owner let it go.
    Document copy = *doc;
    doc = std::unexpected(Error::invalid());
    EXPECT_FALSE(watch.expired());
    EXPECT_TRUE(copy.owned(ObjRef{4, 0}));
  }
  EXPECT_TRUE(watch.expired());
}

// ---- objects ------------------------------------------------------------------------------

TEST(DocumentObjects, OwnedGivesEditableCopiesAndAbsenceForMissingObjects) {
  PdfFixture f = fixture::page_document(1);
  const Object rich(Dict()
                        .with("Int", 7)
                        .with("Real", 0.1)
                        .with("Neg", -612.25)
                        .with("Bool", false)
                        .with("Str", Object::string(std::string_view("a\0b(\xFF", 5)))
                        .with("Name", Object::name("A B"))
                        .with("Arr", Array{1, Object::null(), Array{ObjRef{3, 0}, Object::name("x")},
                                          Dict().with("K", true)})
                        .with("Ref", ObjRef{1, 0}));
  const ObjRef r = f.add(rich);
  // A null entry is the same as a missing one; the parser drops it.
  f.objects[r] = Object(Dict(*rich.as_dict()).with("Gone", Object::null()));
  f.set(r.num + 2, 5);  // leaves r.num + 1 free
  auto doc = Document::from_bytes(f.bytes());
  ASSERT_TRUE(doc);
  auto o = doc->owned(r);
  ASSERT_TRUE(o);
  // Dict equality ignores key order, which is the parser's own.
  EXPECT_EQ(*o, rich) << obj::debug(*o);
  EXPECT_EQ(doc->owned(ObjRef{r.num + 1, 0}), std::nullopt);  // free entry
  EXPECT_EQ(doc->owned(ObjRef{r.num + 3, 0}), std::nullopt);  // beyond the table
  EXPECT_EQ(doc->owned(ObjRef{0, 0}), std::nullopt);
  EXPECT_EQ(doc->owned(ObjRef{r.num + 2, 0}), Object(5));
}

bool have_qpdf();

// The parser reads integer tokens past 32 bits wrapped to 32; they read as the file writes
// them, whether the object stands in the file or in an object stream, and a rewrite of the
// file writes them back unchanged.
TEST(DocumentObjects, IntegersPastThirtyTwoBitsReadAsWritten) {
  PdfFixture f = fixture::page_document(1);
  const ObjRef wide = f.add(Object::null());
  f.set_raw(wide.num,
            "<< /Big 4294967296 /Neg -3000000000 /Edge 2147483647 /Zeros 0000000012 /Str (12345678901)"
            " /Arr [1 9007199254740993 2.5] /Nested << /N 123456789012 >> >>");
  Dict catalog = *f.objects.at(f.root).as_dict();
  f.set(f.root, Object(std::move(catalog).with("Extra", wide)));
  const Object expected(Dict()
                            .with("Big", std::int64_t{4294967296})
                            .with("Neg", std::int64_t{-3000000000})
                            .with("Edge", 2147483647)
                            .with("Zeros", 12)
                            .with("Str", Object::string(std::string_view("12345678901")))
                            .with("Arr", Array{1, std::int64_t{9007199254740993}, 2.5})
                            .with("Nested", Dict().with("N", std::int64_t{123456789012})));
  auto check = [&](const Document& doc, ObjRef at, const char* form) {
    SCOPED_TRACE(form);
    auto o = doc.owned(at);
    ASSERT_TRUE(o);
    EXPECT_EQ(*o, expected) << obj::debug(*o);
    auto d = doc.resolve_dict(at);
    ASSERT_TRUE(d);
    EXPECT_EQ(Object(*d), expected);
    auto few = doc.dict_entries(at, {"Big", "Neg"});
    ASSERT_TRUE(few);
    ASSERT_TRUE(few->get("Big") && few->get("Big")->as_int());
    EXPECT_EQ(*few->get("Big")->as_int(), 4294967296);
  };
  auto plain = Document::from_bytes(f.bytes());
  ASSERT_TRUE(plain);
  check(*plain, wide, "standing in the file");

  // Past 64 bits the value is kept as the real it is.
  {
    PdfFixture g = fixture::page_document(1);
    const ObjRef huge = g.add(Object::null());
    g.set_raw(huge.num, "<< /Huge 100000000000000000000 >>");
    auto doc = Document::from_bytes(g.bytes());
    ASSERT_TRUE(doc);
    auto o = doc->owned(huge);
    ASSERT_TRUE(o && o->as_dict() && o->as_dict()->get("Huge"));
    const double* v = o->as_dict()->get("Huge")->as_real();
    ASSERT_NE(v, nullptr) << obj::debug(*o);
    EXPECT_EQ(*v, 1e20);
  }

  // Rewritten, the tokens are the file's own.
  auto rewritten = quorsel_core::save::rewrite(*plain);
  ASSERT_TRUE(rewritten) << rewritten.error().debug();
  const std::string text = text_of(*rewritten);
  for (const char* token : {"4294967296", "-3000000000", "9007199254740993", "123456789012"})
    EXPECT_NE(text.find(token), std::string::npos) << token;
  auto again = Document::from_bytes(*rewritten);
  ASSERT_TRUE(again);
  auto root = again->resolve_dict(*again->parser_root());
  ASSERT_TRUE(root && root->get("Extra") && root->get("Extra")->as_ref());
  check(*again, *root->get("Extra")->as_ref(), "after a rewrite");

  if (!have_qpdf()) {
    if (std::getenv("CI")) ADD_FAILURE() << "qpdf is not installed";
    return;
  }
  const Bytes packed = fixture::qpdf_transform(f.bytes(), {"--object-streams=generate"});
  ASSERT_FALSE(packed.empty());
  ASSERT_EQ(text_of(packed).find("4294967296"), std::string::npos) << "qpdf left the object out of its streams";
  auto in_stream = Document::from_bytes(packed);
  ASSERT_TRUE(in_stream);
  auto proot = in_stream->resolve_dict(*in_stream->parser_root());
  ASSERT_TRUE(proot && proot->get("Extra") && proot->get("Extra")->as_ref());
  check(*in_stream, *proot->get("Extra")->as_ref(), "in an object stream");
}

TEST(DocumentObjects, StreamsComeRawAndDecodedOnRequest) {
  PdfFixture f = fixture::page_document(1);
  std::string text(5000, 'x');
  for (std::size_t i = 0; i < text.size(); i += 7) text[i] = static_cast<char>('a' + i % 26);
  const obj::Bytes plain(text.begin(), text.end());
  const obj::Stream deflated = obj::Stream::deflated(Dict().with("Type", Object::name("Test")), plain);
  const ObjRef s = f.add(deflated);
  auto doc = Document::from_bytes(f.bytes());
  ASSERT_TRUE(doc);

  auto o = doc->owned(s);
  ASSERT_TRUE(o && o->as_stream());
  EXPECT_EQ(o->as_stream()->data, deflated.data);  // as stored: still compressed
  EXPECT_EQ(o->as_stream()->dict.get_name("Filter"), "FlateDecode");
  EXPECT_EQ(doc->raw_stream_data(s), deflated.data);
  EXPECT_EQ(doc->stream_data(s), plain);

  auto limited = doc->stream_data(s, plain.size() - 1);
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error().kind(), Error::Kind::Malformed);
  EXPECT_EQ(doc->stream_data(s, plain.size()), plain);

  auto not_stream = doc->stream_data(ObjRef{1, 0});
  ASSERT_FALSE(not_stream);
  EXPECT_EQ(not_stream.error().kind(), Error::Kind::Malformed);
  EXPECT_FALSE(doc->raw_stream_data(ObjRef{999, 0}));
}

TEST(DocumentObjects, ResolveDictTakesDictionariesAndStreamDictionariesOnly) {
  PdfFixture f = fixture::page_document(1);
  const ObjRef num = f.add(42);
  auto doc = Document::from_bytes(f.bytes());
  ASSERT_TRUE(doc);
  auto page = doc->resolve_dict(ObjRef{3, 0});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->get_name("Type"), "Page");
  auto content = doc->resolve_dict(ObjRef{4, 0});
  ASSERT_TRUE(content);
  EXPECT_TRUE(content->contains("Length"));
  EXPECT_EQ(doc->resolve_dict(num), std::nullopt);
  EXPECT_EQ(doc->resolve_dict(ObjRef{500, 0}), std::nullopt);
}

TEST(DocumentObjects, ResolveFollowsReferenceChains) {
  PdfFixture f = fixture::page_document(1);
  const ObjRef target = f.add(Array{1, 2});
  const ObjRef hop = f.add(target);
  const ObjRef loop = f.add(Object::null());
  f.set(loop, loop);  // a reference to itself never ends
  auto doc = Document::from_bytes(f.bytes());
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->resolve(Object(hop)), Object(Array{1, 2}));
  EXPECT_EQ(doc->resolve(Object(target)), Object(Array{1, 2}));
  EXPECT_EQ(doc->resolve(Object(3.5)), Object(3.5));
  EXPECT_TRUE(doc->resolve(Object(ObjRef{900, 0})).is_null());
  EXPECT_TRUE(doc->resolve(Object(loop)).is_null());
}

TEST(DocumentObjects, PageDictIsTheStoredDictionary) {
  auto doc = Document::from_bytes(fixture::page_document(2).bytes());
  ASSERT_TRUE(doc);
  auto d = doc->page_dict(1);
  ASSERT_TRUE(d);
  ASSERT_TRUE(d->get("Contents"));
  EXPECT_EQ(*d->get("Contents"), Object(ObjRef{6, 0}));
  EXPECT_EQ(doc->page_dict(2), std::nullopt);
}

TEST(DocumentObjects, ConcurrentReadersSeeTheSameObjects) {
  PdfFixture f = fixture::page_document(40);
  auto doc = Document::from_bytes(f.bytes());
  ASSERT_TRUE(doc);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        const std::uint32_t i = static_cast<std::uint32_t>((t * 7 + round) % 40);
        auto content = doc->stream_data(ObjRef{4 + 2 * i, 0});
        const std::string want = "(Page " + std::to_string(i + 1) + ")";
        if (!content || text_of(*content).find(want) == std::string::npos) ++wrong;
        auto d = doc->page_dict(i);
        if (!d || *d->get("Contents") != Object(ObjRef{4 + 2 * i, 0})) ++wrong;
        if (doc->owned(ObjRef{3 + 2 * i, 0}) != Object(*d)) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

// ---- page list -------------------------------------------------------------------------------

TEST(DocumentPages, SharedPageObjectMapsToTheLowerIndex) {
  PdfFixture f = page_tree(Array{ObjRef{3, 0}, ObjRef{4, 0}, ObjRef{3, 0}});
  f.set(3, page_with_media(Object::rect({0, 0, 100, 100})));
  f.set(4, page_with_media(Object::rect({0, 0, 200, 200})));
  auto doc = Document::from_bytes(f.bytes());
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->page_count(), 3u);
  EXPECT_EQ(doc->page_index_of(ObjRef{3, 0}), 0u);
  EXPECT_EQ(doc->page_index_of(ObjRef{4, 0}), 1u);
  EXPECT_EQ(doc->page_ref(2), doc->page_ref(0));
  EXPECT_EQ(doc->page_size(2)->first, 100.0f);
}

TEST(DocumentPages, AttributesAreInheritedDownTheTree) {
  // 2 (MediaBox, Rotate 90) -> 5 (CropBox) -> [3, 4 (own MediaBox, Rotate 0)]; 6 direct in 2.
  PdfFixture f = page_tree(Array{ObjRef{5, 0}, Dict::typed("Page").with("Parent", ObjRef{2, 0})},
                           Dict().with("MediaBox", Object::rect({0, 0, 400, 300})).with("Rotate", 90));
  f.set(5, Dict::typed("Pages")
               .with("Parent", ObjRef{2, 0})
               .with("Kids", Array{ObjRef{3, 0}, ObjRef{4, 0}})
               .with("CropBox", Object::rect({10, 20, 110, 220})));
  f.set(3, Dict::typed("Page").with("Parent", ObjRef{5, 0}));
  f.set(4, Dict::typed("Page")
               .with("Parent", ObjRef{5, 0})
               .with("MediaBox", Object::rect({0, 0, 50, 60}))
               .with("Rotate", 0));
  auto doc = Document::from_bytes(f.bytes());
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->page_count(), 3u);
  const document::PageInfo* p0 = doc->page(0);
  EXPECT_EQ(p0->rotation, 90);
  EXPECT_EQ(p0->media_box.x1, 400);
  EXPECT_EQ(p0->crop_box.y1, 220);
  EXPECT_EQ(*doc->page_size(0), (std::pair<float, float>{200, 100}));  // rotated
  EXPECT_EQ(*doc->page_size(1), (std::pair<float, float>{40, 40}));    // crop clipped to own box
  EXPECT_EQ(doc->page(1)->rotation, 0);
  EXPECT_FALSE(doc->page_ref(2));  // a direct page dictionary has none until an edit gives it one
  EXPECT_EQ(*doc->page_size(2), (std::pair<float, float>{300, 400}));
  ASSERT_TRUE(doc->page_dict(2));
  EXPECT_EQ(doc->page_dict(2)->get_name("Type"), "Page");
}

struct BoxCase {
  const char* name;
  Object media;
  Object crop;  // Null: none
  Object rotate;
  obj::Rect crop_box;
  std::pair<float, float> size;
};
void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.name; }

class PageBoxes : public ::testing::TestWithParam<BoxCase> {};

TEST_P(PageBoxes, CropBoxAndPageSize) {
  const BoxCase& c = GetParam();
  Dict extra;
  if (!c.crop.is_null()) extra.set("CropBox", c.crop);
  if (!c.rotate.is_null()) extra.set("Rotate", c.rotate);
  PdfFixture f = page_tree(Array{ObjRef{3, 0}});
  f.set(3, page_with_media(c.media, std::move(extra)));
  auto doc = Document::from_bytes(f.bytes());
  ASSERT_TRUE(doc) << doc.error().debug();
  auto box = doc->crop_box(0);
  ASSERT_TRUE(box);
  EXPECT_DOUBLE_EQ(box->x0, c.crop_box.x0);
  EXPECT_DOUBLE_EQ(box->y0, c.crop_box.y0);
  EXPECT_DOUBLE_EQ(box->x1, c.crop_box.x1);
  EXPECT_DOUBLE_EQ(box->y1, c.crop_box.y1);
  EXPECT_EQ(*doc->page_size(0), c.size);
}

const Object kNone;
INSTANTIATE_TEST_SUITE_P(
    Cases, PageBoxes,
    ::testing::Values(
        BoxCase{"Letter", Object::rect({0, 0, 612, 792}), kNone, kNone, {0, 0, 612, 792}, {612, 792}},
        BoxCase{"CropPartlyOutside", Object::rect({0, 0, 612, 792}), Object::rect({-10, -20, 300, 900}),
                kNone, {0, 0, 300, 792}, {300, 792}},
        BoxCase{"CropWhollyOutside", Object::rect({0, 0, 612, 792}), Object::rect({700, 800, 900, 1000}),
                kNone, {700, 800, 700, 800}, {595.2756f, 841.8898f}},
        BoxCase{"CropWhollyOutsideRotated", Object::rect({0, 0, 612, 792}),
                Object::rect({700, 800, 900, 1000}), Object(90), {700, 800, 700, 800},
                {841.8898f, 595.2756f}},
        BoxCase{"HalfPointWide", Object::rect({0, 0, 0.5, 792}), kNone, kNone, {0, 0, 0.5, 792}, {1, 792}},
        BoxCase{"Rotate270Swaps", Object::rect({0, 0, 200, 100}), kNone, Object(270), {0, 0, 200, 100},
                {100, 200}},
        BoxCase{"RotateNegative90", Object::rect({0, 0, 200, 100}), kNone, Object(-90), {0, 0, 200, 100},
                {100, 200}},
        BoxCase{"Rotate450", Object::rect({0, 0, 200, 100}), kNone, Object(450), {0, 0, 200, 100},
                {100, 200}},
        BoxCase{"Rotate180Keeps", Object::rect({0, 0, 200, 100}), kNone, Object(180), {0, 0, 200, 100},
                {200, 100}},
        BoxCase{"CornersReversed", Object::rect({612, 792, 10, 20}), kNone, kNone, {10, 20, 612, 792},
                {602, 772}},
        BoxCase{"NoMediaBox", kNone, kNone, kNone, {0, 0, 0, 0}, {595.2756f, 841.8898f}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DocumentPages, IndexEqualToTheCountIsNoSuchPage) {
  auto doc = Document::from_bytes(fixture::page_document(2).bytes());
  ASSERT_TRUE(doc);
  auto size = doc->page_size(2);
  ASSERT_FALSE(size);
  EXPECT_EQ(size.error(), Error::no_such_page(2));
  auto box = doc->crop_box(2);
  ASSERT_FALSE(box);
  EXPECT_EQ(box.error(), Error::no_such_page(2));
  EXPECT_EQ(doc->page_ref(2), std::nullopt);
  EXPECT_EQ(doc->page(2), nullptr);
  EXPECT_TRUE(doc->page_size(1));
}

TEST(DocumentPages, BrokenTreeFallsBackToPageObjectsFoundByScan) {
  PdfFixture f = fixture::page_document(3);
  f.set(1, Dict::typed("Catalog").with("Pages", ObjRef{77, 0}));  // no such object
  auto doc = Document::from_bytes(f.bytes());
  ASSERT_TRUE(doc) << doc.error().debug();
  ASSERT_EQ(doc->page_count(), 3u);
  for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(doc->page_ref(i), (ObjRef{3 + 2 * i, 0}));
  // Inherited attributes are still found through /Parent.
  f.set(2, Dict::typed("Pages").with("Kids", 5).with("Rotate", 90));
  f.set(3, Dict::typed("Page").with("Parent", ObjRef{2, 0}).with("MediaBox", Object::rect({0, 0, 10, 20})));
  doc = Document::from_bytes(f.bytes());
  ASSERT_TRUE(doc);
  EXPECT_EQ(*doc->page_size(0), (std::pair<float, float>{20, 10}));
}

TEST(DocumentPages, CyclicTreeEndsAndKeepsItsPages) {
  PdfFixture f = page_tree(Array{ObjRef{3, 0}, ObjRef{2, 0}, ObjRef{5, 0}});
  f.set(3, page_with_media(Object::rect({0, 0, 10, 10})));
  f.set(5, Dict::typed("Pages").with("Kids", Array{ObjRef{2, 0}, ObjRef{4, 0}}));
  f.set(4, page_with_media(Object::rect({0, 0, 20, 20})));
  auto doc = Document::from_bytes(f.bytes());
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->page_count(), 2u);
  EXPECT_EQ(doc->page_ref(0), (ObjRef{3, 0}));
  EXPECT_EQ(doc->page_ref(1), (ObjRef{4, 0}));
}

TEST(DocumentPages, AbsurdlyDeepTreeIsCutAndItsPagesFoundByScan) {
  // 2 -> 10 -> 11 -> ... -> 10 + depth - 1 -> page 3, far deeper than any real tree.
  constexpr std::uint32_t depth = 2000;
  PdfFixture f = page_tree(Array{ObjRef{10, 0}});
  for (std::uint32_t i = 0; i < depth; ++i) {
    Object kid = i + 1 < depth ? Object(ObjRef{11 + i, 0}) : Object(ObjRef{3, 0});
    f.set(10 + i, Dict::typed("Pages").with("Kids", Array{kid}));
  }
  f.set(3, Dict::typed("Page").with("MediaBox", Object::rect({0, 0, 30, 40})));
  auto doc = Document::from_bytes(f.bytes());
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->page_count(), 1u);
  EXPECT_EQ(doc->page_ref(0), (ObjRef{3, 0}));
}

TEST(DocumentPages, NoPageAnywhereIsInvalid) {
  PdfFixture f = page_tree(Array{});
  f.set(3, Dict::typed("Font"));
  EXPECT_EQ(kind_of(Document::from_bytes(f.bytes())), Error::Kind::Invalid);
}

// ---- damaged files --------------------------------------------------------------------------

// Every offset in the table moved 3 bytes off its object.
Bytes shift_xref_offsets(Bytes b) {
  std::string s = text_of(b);
  std::size_t at = s.rfind("\nxref\n");
  std::size_t end = s.find("trailer", at);
  for (std::size_t pos = s.find(" 00000 n", at); pos < end; pos = s.find(" 00000 n", pos + 1)) {
    const std::size_t start = pos - 10;
    const unsigned long off = std::stoul(s.substr(start, 10)) + 3;
    char digits[11];
    std::snprintf(digits, sizeof digits, "%010lu", off);
    s.replace(start, 10, digits);
  }
  return bytes_of(s);
}

struct DamageCase {
  const char* name;
  Bytes (*damage)(Bytes);
};
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class DamagedFiles : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedFiles, OpenThroughRepairAndSayWasRepaired) {
  const Bytes good = fixture::page_document(3).bytes();
  auto doc = Document::from_bytes(GetParam().damage(good));
  ASSERT_TRUE(doc) << doc.error().debug();
  EXPECT_TRUE(doc->was_repaired());
  ASSERT_EQ(doc->page_count(), 3u);
  EXPECT_EQ(doc->page_ref(2), (ObjRef{7, 0}));
  auto content = doc->stream_data(ObjRef{8, 0});
  ASSERT_TRUE(content);
  EXPECT_NE(text_of(*content).find("(Page 3)"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedFiles,
    ::testing::Values(
        DamageCase{"WrongOffsets", shift_xref_offsets},
        DamageCase{"StartxrefPointsNowhere",
                   [](Bytes b) {
                     std::string s = text_of(b);
                     const std::size_t at = s.rfind("startxref\n") + 10;
                     s.replace(at, s.find('\n', at) - at, "99");
                     return bytes_of(s);
                   }},
        DamageCase{"NoXrefAtAll",
                   [](Bytes b) {
                     std::string s = text_of(b);
                     return bytes_of(s.substr(0, s.rfind("xref\n")));
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

struct InvalidCase {
  const char* name;
  std::string bytes;
};
void PrintTo(const InvalidCase& c, std::ostream* os) { *os << c.name; }

class NotPdf : public ::testing::TestWithParam<InvalidCase> {};

TEST_P(NotPdf, IsInvalid) {
  EXPECT_EQ(kind_of(Document::from_bytes(bytes_of(GetParam().bytes))), Error::Kind::Invalid);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NotPdf,
    ::testing::Values(InvalidCase{"Empty", ""},
                      InvalidCase{"PlainText", "Dear reader,\nthis is a letter, not a document.\n"},
                      InvalidCase{"HeaderOnly", "%PDF-1.7\n%%EOF\n"},
                      InvalidCase{"Binary", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- encryption ----------------------------------------------------------------------------

bool have_qpdf() {
  static const bool have = fixture::have_program("qpdf");
  return have;
}

Bytes qpdf_encrypt(const Bytes& plain, const std::string& user, const std::string& owner,
                   const std::vector<std::string>& method) {
  fixture::TempFile in("plain.pdf"), out("secret.pdf");
  in.write(plain);
  std::vector<std::string> argv{"qpdf", "--allow-weak-crypto", "--encrypt", user, owner};
  argv.insert(argv.end(), method.begin(), method.end());
  argv.insert(argv.end(), {"--", in.path().string(), out.path().string()});
  EXPECT_EQ(fixture::run_program(argv), 0);
  return out.read();
}

struct CryptCase {
  const char* name;
  std::vector<std::string> method;
};
void PrintTo(const CryptCase& c, std::ostream* os) { *os << c.name; }

class Encrypted : public ::testing::TestWithParam<CryptCase> {};

TEST_P(Encrypted, OpensWithEitherPasswordAndRejectsOthers) {
  if (!have_qpdf()) GTEST_SKIP() << "qpdf is not installed";
  const Bytes bytes = qpdf_encrypt(fixture::page_document(2).bytes(), "user pw", "owner pw", GetParam().method);
  ASSERT_FALSE(bytes.empty());
  for (const char* password : {"user pw", "owner pw"}) {
    auto doc = Document::from_bytes(bytes, std::string(password));
    ASSERT_TRUE(doc) << password << ": " << doc.error().debug();
    EXPECT_EQ(doc->password(), std::string(password));
    EXPECT_TRUE(doc->trailer().encrypt);
    ASSERT_EQ(doc->page_count(), 2u);
    // Strings and streams come back decrypted.
    auto page = doc->page_dict(1);
    ASSERT_TRUE(page);
    auto content = doc->stream_data(*page->get("Contents")->as_ref());
    ASSERT_TRUE(content) << content.error().debug();
    EXPECT_NE(text_of(*content).find("(Page 2)"), std::string::npos);
  }
  EXPECT_EQ(kind_of(Document::from_bytes(bytes, std::string("guess"))), Error::Kind::WrongPassword);
  EXPECT_EQ(kind_of(Document::from_bytes(bytes)), Error::Kind::PasswordRequired);
  EXPECT_EQ(kind_of(Document::from_bytes(bytes, std::string())), Error::Kind::PasswordRequired);
}

INSTANTIATE_TEST_SUITE_P(
    Methods, Encrypted,
    ::testing::Values(CryptCase{"R2Rc4_40", {"40"}}, CryptCase{"R3Rc4_128", {"128", "--use-aes=n"}},
                      CryptCase{"R4Rc4", {"128", "--force-V4", "--use-aes=n"}},
                      CryptCase{"R4Aes128", {"128", "--use-aes=y"}},
                      CryptCase{"R5Aes256", {"256", "--force-R5"}}, CryptCase{"R6Aes256", {"256"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DocumentEncryption, EmptyUserPasswordOpensWithoutOne) {
  if (!have_qpdf()) GTEST_SKIP() << "qpdf is not installed";
  const Bytes bytes = qpdf_encrypt(fixture::page_document(1).bytes(), "", "owner pw", {"256"});
  auto doc = Document::from_bytes(bytes);
  ASSERT_TRUE(doc) << doc.error().debug();
  EXPECT_FALSE(doc->password());
  auto empty = Document::from_bytes(bytes, std::string());
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->password(), std::string());
  EXPECT_TRUE(Document::from_bytes(bytes, std::string("owner pw")));
  // A given password must itself open the file, even where none would.
  EXPECT_EQ(kind_of(Document::from_bytes(bytes, std::string("guess"))), Error::Kind::WrongPassword);
}

// A file whose trailer names the given Encrypt dictionary (object 20).
Bytes with_encrypt(const std::string& encrypt_body) {
  PdfFixture f = fixture::page_document(1);
  f.set_raw(20, encrypt_body);
  f.trailer_extra.set("Encrypt", ObjRef{20, 0});
  f.id = Object(Array{Object::string("0123456789abcdef"), Object::string("0123456789abcdef")});
  return f.bytes();
}

struct MethodCase {
  const char* name;
  std::string encrypt;
  Error::Kind expected;
};
void PrintTo(const MethodCase& c, std::ostream* os) { *os << c.name; }

class EncryptionMethods : public ::testing::TestWithParam<MethodCase> {};

TEST_P(EncryptionMethods, FailureIsClassified) {
  EXPECT_EQ(kind_of(Document::from_bytes(with_encrypt(GetParam().encrypt))), GetParam().expected);
}

const std::string kO = "<" + std::string(64, 'A') + ">";
INSTANTIATE_TEST_SUITE_P(
    Cases, EncryptionMethods,
    ::testing::Values(
        MethodCase{"PublicKeyHandler",
                   "<< /Filter /Adobe.PubSec /SubFilter /adbe.pkcs7.s4 /V 2 /R 3 /Length 128 "
                   "/Recipients [<3082>] >>",
                   Error::Kind::UnsupportedEncryption},
        MethodCase{"UnknownVersion", "<< /Filter /Standard /V 3 /R 3 /O " + kO + " /U " + kO + " /P -4 >>",
                   Error::Kind::UnsupportedEncryption},
        MethodCase{"UnknownRevision", "<< /Filter /Standard /V 2 /R 9 /Length 128 /O " + kO + " /U " + kO +
                                          " /P -4 >>",
                   Error::Kind::UnsupportedEncryption},
        MethodCase{"UnknownCryptFilter",
                   "<< /Filter /Standard /V 4 /R 4 /O " + kO + " /U " + kO +
                       " /P -4 /CF << /X << /CFM /Rot13 /Length 16 >> >> /StmF /X /StrF /X >>",
                   Error::Kind::UnsupportedEncryption},
        MethodCase{"StandardWithoutO", "<< /Filter /Standard /V 2 /R 3 /Length 128 /U " + kO + " /P -4 >>",
                   Error::Kind::Invalid},
        MethodCase{"EncryptNotADictionary", "42", Error::Kind::Invalid}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- paths, names and reload ----------------------------------------------------------------

TEST(DocumentPath, OpenWithPasswordRecordsThePath) {
  fixture::TempFile file("Quarterly report.pdf");
  file.write(fixture::page_document(1).bytes());
  auto doc = Document::open_with_password(file.path());
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->path(), file.path());
  EXPECT_EQ(doc->file_name(), "Quarterly report.pdf");
  EXPECT_EQ(doc->page_count(), 1u);
  // The three spellings of a path behave alike.
  auto by_text = Document::open_with_password(file.path().string());
  ASSERT_TRUE(by_text);
  EXPECT_EQ(by_text->file_name(), "Quarterly report.pdf");
}

TEST(DocumentPath, UnreadableFileIsIoWithTheSystemError) {
  fixture::TempFile file("missing.pdf");
  auto doc = Document::open_with_password(file.path());
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error().kind(), Error::Kind::Io);
  EXPECT_EQ(doc.error().source(), std::make_error_code(std::errc::no_such_file_or_directory));
  auto dir = Document::open_with_password(file.folder());
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().kind(), Error::Kind::Io);
}

TEST(DocumentPath, FileNameCases) {
  struct Case {
    std::optional<std::filesystem::path> path;
    std::string expected;
  };
  const Case cases[] = {
      {std::nullopt, "Untitled.pdf"},
      {"/home/ann/report.final.pdf", "report.final.pdf"},
      {"relative/notes", "notes"},
      {"/home/ann/..", "Untitled.pdf"},
      {"/home/ann/.", "Untitled.pdf"},
      {"/", "Untitled.pdf"},
      {"/home/ann/docs/", "docs"},
      {std::filesystem::path("/tmp/caf\xE9.pdf"), "caf\xEF\xBF\xBD.pdf"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(document::display_file_name(c.path), c.expected) << (c.path ? c.path->string() : "none");
}

TEST(DocumentReload, KeepsPasswordAndPathAndLeavesTheOldDocument) {
  if (!have_qpdf()) GTEST_SKIP() << "qpdf is not installed";
  fixture::TempFile file("secret.pdf");
  file.write(qpdf_encrypt(fixture::page_document(1).bytes(), "pw", "owner", {"256"}));
  auto doc = Document::open_with_password(file.path(), std::string("pw"));
  ASSERT_TRUE(doc) << doc.error().debug();

  // New bytes that need the same password: two pages now.
  const Bytes next = qpdf_encrypt(fixture::page_document(2).bytes(), "pw", "owner", {"256"});
  auto reloaded = doc->reload(next);
  ASSERT_TRUE(reloaded) << reloaded.error().debug();
  EXPECT_EQ(reloaded->password(), std::string("pw"));
  EXPECT_EQ(reloaded->path(), file.path());
  EXPECT_EQ(reloaded->page_count(), 2u);
  EXPECT_EQ(doc->page_count(), 1u);

  auto failed = doc->reload(bytes_of("not a pdf"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), Error::Kind::Invalid);
  EXPECT_EQ(doc->page_count(), 1u);
  EXPECT_TRUE(doc->page_dict(0));
}

// ---- reading on from an earlier version -------------------------------------------------

// 1 -> 2 (MediaBox, Rotate 90) -> [5 (CropBox) -> [3, 4 (own MediaBox, Rotate 0)], 6 (MediaBox
// by reference to 8)]: every way a page gets its facts, to be changed one at a time.
PdfFixture inheriting_tree() {
  PdfFixture f = page_tree(Array{ObjRef{5, 0}, ObjRef{6, 0}},
                           Dict().with("MediaBox", Object::rect({0, 0, 400, 300})).with("Rotate", 90).with("Count", 3));
  f.set(5, Dict::typed("Pages")
               .with("Parent", ObjRef{2, 0})
               .with("Kids", Array{ObjRef{3, 0}, ObjRef{4, 0}})
               .with("Count", 2)
               .with("CropBox", Object::rect({10, 20, 110, 220})));
  f.set(3, Dict::typed("Page").with("Parent", ObjRef{5, 0}));
  f.set(4, Dict::typed("Page")
               .with("Parent", ObjRef{5, 0})
               .with("MediaBox", Object::rect({0, 0, 50, 60}))
               .with("Rotate", 0));
  f.set(6, Dict::typed("Page").with("Parent", ObjRef{2, 0}).with("MediaBox", ObjRef{8, 0}));
  f.set(8, Object::rect({0, 0, 200, 100}));
  return f;
}

// `doc`'s bytes followed by one update that `change` fills, and the numbers it stores.
std::pair<Bytes, std::vector<std::uint32_t>> appended_update(
    const Document& doc, const std::function<void(quorsel_core::edit::Edit&)>& change) {
  std::vector<std::uint32_t> stored;
  auto bytes = quorsel_core::edit::apply(doc, [&](quorsel_core::edit::Edit& e) -> std::expected<void, Error> {
    change(e);
    for (const auto& [ref, value] : e.update().pending()) stored.push_back(ref.num);
    return {};
  });
  EXPECT_TRUE(bytes) << bytes.error().debug();
  return {bytes ? std::move(*bytes) : Bytes{}, stored};
}

void expect_same_box(const obj::Rect& a, const obj::Rect& b) {
  EXPECT_EQ(a.x0, b.x0);
  EXPECT_EQ(a.y0, b.y0);
  EXPECT_EQ(a.x1, b.x1);
  EXPECT_EQ(a.y1, b.y1);
}

// Everything a reader sees of the pages, the same in a document read on and one opened afresh.
void expect_pages_as_opened(const Document& on, const Document& fresh) {
  ASSERT_EQ(on.page_count(), fresh.page_count());
  for (std::size_t i = 0; i < on.page_count(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i));
    EXPECT_EQ(on.page_ref(i), fresh.page_ref(i));
    const document::PageInfo* a = on.page(i);
    const document::PageInfo* b = fresh.page(i);
    expect_same_box(a->media_box, b->media_box);
    expect_same_box(a->crop_box, b->crop_box);
    EXPECT_EQ(a->rotation, b->rotation);
    EXPECT_EQ(on.page_dict(i), fresh.page_dict(i));
    if (auto ref = on.page_ref(i)) {
      EXPECT_EQ(on.page_index_of(*ref), fresh.page_index_of(*ref));
    }
  }
}

struct ReadOnCase {
  const char* name;
  std::function<void(quorsel_core::edit::Edit&)> change;
  bool pages_kept;  // nothing the page tree walk read changed but page dictionaries
};
void PrintTo(const ReadOnCase& c, std::ostream* os) { *os << c.name; }

class ReadOn : public ::testing::TestWithParam<ReadOnCase> {};

TEST_P(ReadOn, KeepsThePageListOnlyWhileTheTreeIsUntouchedAndReadsAsOpenedAfresh) {
  auto doc = Document::from_bytes(inheriting_tree().bytes());
  ASSERT_TRUE(doc) << doc.error().debug();
  ASSERT_EQ(doc->page_count(), 3u);
  auto [bytes, stored] = appended_update(*doc, GetParam().change);
  ASSERT_FALSE(bytes.empty());

  auto on = doc->reload(bytes);
  ASSERT_TRUE(on) << on.error().debug();
  const document::Lineage* line = on->lineage();
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->base, doc->id());
  EXPECT_NE(on->id(), doc->id());
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(line->changed, stored);
  EXPECT_EQ(line->pages_kept, GetParam().pages_kept);

  auto fresh = Document::from_bytes(bytes);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->lineage(), nullptr);
  expect_pages_as_opened(*on, *fresh);
  // The earlier version reads as it did.
  expect_same_box(doc->page(1)->media_box, obj::Rect{0, 0, 50, 60});

  // Read back from the later version to the earlier one, a view into the same buffer as undo
  // gives: the same sections are what the earlier bytes lack, and it reads as opened afresh.
  EXPECT_FALSE(line->backward);
  auto earlier = std::make_shared<const document::FileBytes>(on->data()->prefix(doc->data()->size()));
  auto back = on->reload(earlier);
  ASSERT_TRUE(back) << back.error().debug();
  const document::Lineage* back_line = back->lineage();
  ASSERT_NE(back_line, nullptr);
  EXPECT_TRUE(back_line->backward);
  EXPECT_EQ(back_line->base, on->id());
  EXPECT_EQ(back_line->changed, stored);
  EXPECT_EQ(back_line->pages_kept, GetParam().pages_kept);
  expect_pages_as_opened(*back, *doc);
}

void title_only(quorsel_core::edit::Edit& e) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> title{{"Title", std::string("t")}};
  e.set_info(title);
}

Dict page_under(std::uint32_t parent) { return Dict::typed("Page").with("Parent", ObjRef{parent, 0}); }

INSTANTIATE_TEST_SUITE_P(
    DocumentReload, ReadOn,
    ::testing::Values(
        ReadOnCase{"NoteOnAPage",
                   [](quorsel_core::edit::Edit& e) {
                     (void)quorsel_core::edit::add_annotation(
                         e, 0, Dict().with("Subtype", Object::name("Text")).with("Rect", Object::rect({1, 1, 20, 20})));
                   },
                   true},
        ReadOnCase{"OwnBoxesAndRotation",
                   [](quorsel_core::edit::Edit& e) {
                     e.update().set(ObjRef{3, 0}, Object(page_under(5)
                                                             .with("MediaBox", Object::rect({0, 0, 70, 80}))
                                                             .with("CropBox", Object::rect({5, 5, 60, 60}))
                                                             .with("Rotate", -90)));
                   },
                   true},
        ReadOnCase{"OwnBoxDroppedSoTheInheritedOneHolds",
                   [](quorsel_core::edit::Edit& e) { e.update().set(ObjRef{4, 0}, Object(page_under(5))); },
                   true},
        ReadOnCase{"BrokenOwnBox",
                   [](quorsel_core::edit::Edit& e) {
                     e.update().set(ObjRef{4, 0}, Object(page_under(5).with("MediaBox", Array{Object(1), Object(2)})));
                   },
                   true},
        ReadOnCase{"CatalogChangesBesideItsPages",
                   [](quorsel_core::edit::Edit& e) {
                     e.update().set(ObjRef{1, 0}, Object(Dict::typed("Catalog")
                                                             .with("Pages", ObjRef{2, 0})
                                                             .with("PageMode", Object::name("UseOutlines"))));
                   },
                   true},
        ReadOnCase{"InformationOnly",
                   [](quorsel_core::edit::Edit& e) { title_only(e); }, true},
        ReadOnCase{"InheritedBoxChanges",
                   [](quorsel_core::edit::Edit& e) {
                     e.update().set(ObjRef{5, 0}, Object(Dict::typed("Pages")
                                                             .with("Parent", ObjRef{2, 0})
                                                             .with("Kids", Array{ObjRef{3, 0}, ObjRef{4, 0}})
                                                             .with("Count", 2)));
                   },
                   false},
        ReadOnCase{"BoxHeldByReferenceChanges",
                   [](quorsel_core::edit::Edit& e) { e.update().set(ObjRef{8, 0}, Object::rect({0, 0, 300, 30})); },
                   false},
        ReadOnCase{"PageDeleted",
                   [](quorsel_core::edit::Edit& e) {
                     e.update().set(ObjRef{5, 0}, Object(Dict::typed("Pages")
                                                             .with("Parent", ObjRef{2, 0})
                                                             .with("Kids", Array{ObjRef{4, 0}})
                                                             .with("Count", 1)));
                   },
                   false},
        ReadOnCase{"PageBecomesANode",
                   [](quorsel_core::edit::Edit& e) {
                     e.update().set(ObjRef{9, 0}, Object(page_under(4)));
                     e.update().set(ObjRef{4, 0}, Object(Dict::typed("Pages")
                                                             .with("Parent", ObjRef{5, 0})
                                                             .with("Kids", Array{ObjRef{9, 0}})
                                                             .with("Count", 1)));
                   },
                   false},
        ReadOnCase{"CatalogNamesAnotherTree",
                   [](quorsel_core::edit::Edit& e) {
                     e.update().set(ObjRef{10, 0}, Object(Dict::typed("Pages")
                                                              .with("Kids", Array{ObjRef{3, 0}})
                                                              .with("Count", 1)
                                                              .with("MediaBox", Object::rect({0, 0, 10, 10}))));
                     e.update().set(ObjRef{1, 0}, Object(Dict::typed("Catalog").with("Pages", ObjRef{10, 0})));
                   },
                   false}),
    [](const ::testing::TestParamInfo<ReadOnCase>& info) { return std::string(info.param.name); });

TEST(DocumentReload, EncryptedFileReadsOnWithItsPassword) {
  if (!have_qpdf()) GTEST_SKIP() << "qpdf is not installed";
  const Bytes secret = qpdf_encrypt(fixture::page_document(3).bytes(), "pw", "owner", {"256"});
  auto doc = Document::from_bytes(secret, std::string("pw"));
  ASSERT_TRUE(doc) << doc.error().debug();
  auto [bytes, stored] = appended_update(*doc, [](quorsel_core::edit::Edit& e) {
    auto added = quorsel_core::edit::add_annotation(
        e, 1, Dict().with("Subtype", Object::name("Text")).with("Contents", Object::string("secret note")));
    EXPECT_TRUE(added) << added.error().debug();
  });
  auto on = doc->reload(bytes);
  ASSERT_TRUE(on) << on.error().debug();
  ASSERT_NE(on->lineage(), nullptr);
  EXPECT_TRUE(on->lineage()->pages_kept);
  auto fresh = Document::from_bytes(bytes, std::string("pw"));
  ASSERT_TRUE(fresh);
  expect_pages_as_opened(*on, *fresh);
  // The new note reads decrypted through the page kept from the earlier version.
  const auto page = on->page_dict(1);
  ASSERT_TRUE(page);
  const Object* annots = page->get("Annots");
  ASSERT_TRUE(annots && annots->as_array() && !annots->as_array()->empty());
  auto note = on->resolve_dict(*annots->as_array()->back().as_ref());
  ASSERT_TRUE(note);
  EXPECT_EQ(*note->get("Contents")->as_string(), "secret note");
}

// Bytes that do not simply append sections to the earlier ones are read afresh: no lineage,
// the page list walked as at opening.
TEST(DocumentReload, BytesThatDoNotAppendAreReadAfresh) {
  auto doc = Document::from_bytes(inheriting_tree().bytes());
  ASSERT_TRUE(doc);
  struct Row {
    const char* name;
    Bytes bytes;
  };
  std::vector<Row> rows;
  rows.push_back({"another file", fixture::page_document(2).bytes()});
  {
    // A section that names no earlier one starts the file's history afresh: its /Prev is
    // blanked out, every offset kept.
    auto [alone, stored] = appended_update(
        *doc, [](quorsel_core::edit::Edit& e) { e.update().set(ObjRef{8, 0}, Object::rect({0, 0, 300, 30})); });
    const std::string prev = "/Prev ";
    auto at = std::find_end(alone.begin(), alone.end(), prev.begin(), prev.end());
    ASSERT_NE(at, alone.end());
    const auto end = std::find_if(at + 1, alone.end(), [](std::uint8_t c) { return c == '/' || c == '>'; });
    std::fill(at, end, ' ');
    rows.push_back({"a section without /Prev", std::move(alone)});
  }
  {
    Bytes changed = doc->data()->to_vector();
    const std::string mark = "/Rotate 90";
    auto at = std::search(changed.begin(), changed.end(), mark.begin(), mark.end());
    ASSERT_NE(at, changed.end());
    at[8] = '0';  // /Rotate 00, same length
    auto [grown, stored] = appended_update(*doc, [](quorsel_core::edit::Edit& e) { title_only(e); });
    changed.insert(changed.end(), grown.begin() + static_cast<std::ptrdiff_t>(changed.size()), grown.end());
    rows.push_back({"an earlier byte changed", std::move(changed)});
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto on = doc->reload(row.bytes);
    auto fresh = Document::from_bytes(row.bytes);
    ASSERT_EQ(on.has_value(), fresh.has_value());
    if (!on) continue;
    EXPECT_EQ(on->lineage(), nullptr);
    expect_pages_as_opened(*on, *fresh);
  }
}

// Updates that change every other page, then every fourth, write sections of many one-entry
// pieces: every object still reads as the last section to define it has it, read on from the
// earlier document or opened afresh, and the file passes qpdf's check.
TEST(DocumentReload, ScatteredUpdatesReadEveryObjectAsWritten) {
  constexpr std::size_t kPages = 80;
  const Bytes base = fixture::page_document(kPages).bytes();
  auto v1 = Document::from_bytes(base);
  ASSERT_TRUE(v1);
  const auto rotated = [](const Document& doc, const Bytes& bytes, auto pick, int rotate) {
    auto u = quorsel_core::incremental::Update::create(bytes, doc.object_count());
    EXPECT_TRUE(u);
    for (std::size_t i = 0; i < kPages; ++i) {
      if (!pick(i)) continue;
      auto page = doc.owned(fixture::page_obj(i));
      EXPECT_TRUE(page && page->as_dict());
      if (!page || !page->as_dict()) return Bytes();
      page->as_dict()->set("Rotate", Object(rotate));
      u->set(fixture::page_obj(i), std::move(*page));
    }
    auto out = std::move(*u).apply(bytes);
    EXPECT_TRUE(out);
    return out ? std::move(*out) : Bytes();
  };
  const Bytes once = rotated(*v1, base, [](std::size_t i) { return i % 2 == 0; }, 90);
  auto v2 = v1->reload(once);
  ASSERT_TRUE(v2);
  const Bytes twice = rotated(*v2, once, [](std::size_t i) { return i % 4 == 1; }, 270);
  const auto expected_rotation = [](std::size_t i) { return i % 2 == 0 ? 90 : (i % 4 == 1 ? 270 : 0); };

  auto on = v2->reload(twice);
  auto fresh = Document::from_bytes(twice);
  ASSERT_TRUE(on);
  ASSERT_TRUE(fresh);
  for (const Document* doc : {&*on, &*fresh}) {
    ASSERT_EQ(doc->page_count(), kPages);
    for (std::size_t i = 0; i < kPages; ++i) {
      EXPECT_EQ(doc->page(i)->rotation, expected_rotation(i)) << "page " << i;
      const auto page = doc->owned(fixture::page_obj(i));
      ASSERT_TRUE(page && page->as_dict());
      const Object* rotate = page->as_dict()->get("Rotate");
      if (expected_rotation(i) == 0) {
        EXPECT_EQ(rotate, nullptr) << "page " << i;
      } else {
        EXPECT_EQ(rotate ? *rotate : Object(), Object(expected_rotation(i))) << "page " << i;
      }
      // The objects no update touched come from the first section.
      const ObjRef content{fixture::page_obj(i).num + 1, 0};
      EXPECT_EQ(doc->owned(content), v1->owned(content)) << "content of page " << i;
    }
    EXPECT_FALSE(doc->pdf()->was_repaired());
  }
  if (fixture::have_program("qpdf")) {
    fixture::TempFile file("scattered.pdf");
    file.write(twice);
    EXPECT_EQ(fixture::run_program({"qpdf", "--check", file.path().string()}), 0);
  }
}

// Replacing an object stream changes every object in it without listing them: no lineage.
TEST(DocumentReload, ReplacedObjectStreamGivesNoLineage) {
  if (!have_qpdf()) GTEST_SKIP() << "qpdf is not installed";
  const Bytes packed = fixture::qpdf_transform(fixture::page_document(2).bytes(), {"--object-streams=generate"});
  ASSERT_FALSE(packed.empty());
  auto doc = Document::from_bytes(packed);
  ASSERT_TRUE(doc);
  std::optional<ObjRef> stream;
  for (std::uint32_t n = 1; n < doc->object_count() && !stream; ++n) {
    auto d = doc->resolve_dict(ObjRef{n, 0});
    if (d && d->get_name("Type") == "ObjStm") stream = ObjRef{n, 0};
  }
  ASSERT_TRUE(stream) << "qpdf wrote no object stream";
  // The same stream written again: its members read as before, but nothing lists them.
  auto copy = doc->owned(*stream);
  ASSERT_TRUE(copy);
  auto [bytes, stored] = appended_update(*doc, [&](quorsel_core::edit::Edit& e) { e.update().set(*stream, *copy); });
  auto on = doc->reload(bytes);
  ASSERT_TRUE(on) << on.error().debug();
  EXPECT_EQ(on->lineage(), nullptr);
  auto fresh = Document::from_bytes(bytes);
  ASSERT_TRUE(fresh);
  expect_pages_as_opened(*on, *fresh);
}

}  // namespace

namespace {

// A whole-file read takes one buffer of the file's size plus the room kept for edits to
// append in place: never a buffer grown to twice the file, at any size around the read sizes.
TEST(DocumentReadFile, ReadsEveryByteIntoOneBufferOfTheFilesSize) {
  fixture::TempFile file("sized.bin");
  for (const std::size_t size : {std::size_t{1}, std::size_t{4095}, std::size_t{4096}, std::size_t{65535},
                                 std::size_t{65536}, std::size_t{65537}, std::size_t{131072}, std::size_t{3 << 20}}) {
    Bytes content(size);
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<std::uint8_t>(i * 131 + size);
    file.write(content);
    auto read = document::read_file(file.path());
    ASSERT_TRUE(read) << size;
    EXPECT_EQ(*read, content) << size;
    const std::size_t room = tirven::platform::pdf::file_buffer_room(size);
    EXPECT_GE(read->capacity(), size + room) << size;
    EXPECT_LE(read->capacity(), size + room + 1) << size;
  }
  file.write(Bytes{});
  auto empty = document::read_file(file.path());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_FALSE(document::read_file(file.folder()));
  EXPECT_FALSE(document::read_file(file.folder() / "missing.pdf"));
}

// A large file is parsed while it is still being read, and opens as its bytes read first do,
// every byte of it held: when its pages stand far apart in the file, and when a damaged table
// sends the parser through the whole file again from the start (a repair).
TEST(DocumentReadFile, ALargeFileOpensAsItsBytesReadFirstDo) {
  PdfFixture f = fixture::page_document(3);
  std::string drawing;
  while (drawing.size() < (std::size_t{10} << 20)) drawing += "0 0 m 612 792 l S\n";
  f.set(6, fixture::stream(drawing));  // page 2's content, before page 3 in the file
  struct Case {
    const char* why;
    Bytes bytes;
  };
  const Case cases[] = {
      {"pages apart", f.bytes()},
      {"repaired", fixture::repaired_on_reading(f, fixture::page_obj(2), fixture::kPage0, "")},
  };
  fixture::TempFile file("large.pdf");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ASSERT_GT(c.bytes.size(), std::size_t{9} << 20);
    file.write(c.bytes);
    const auto read_first = Document::from_bytes(c.bytes);
    ASSERT_TRUE(read_first) << read_first.error().debug();
    const auto doc = Document::open_with_password(file.path());
    ASSERT_TRUE(doc) << doc.error().debug();
    EXPECT_EQ(doc->path(), file.path());
    EXPECT_TRUE(*doc->data() == c.bytes);
    EXPECT_EQ(doc->was_repaired(), read_first->was_repaired());
    ASSERT_EQ(doc->page_count(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(doc->page_ref(i), read_first->page_ref(i)) << i;
    const auto content = doc->stream_data(ObjRef{6, 0});
    ASSERT_TRUE(content);
    EXPECT_EQ(content->size(), drawing.size());
  }
  EXPECT_TRUE(Document::from_bytes(cases[1].bytes)->was_repaired());
}

// The shared read lands every byte in one buffer of the file's size and the room for appends,
// at sizes around the page and read sizes; a pipe is read to its end all the same.
TEST(DocumentReadFile, SharedReadHoldsTheFileWithRoomToAppend) {
  fixture::TempFile file("shared.bin");
  for (const std::size_t size : {std::size_t{1}, std::size_t{4095}, std::size_t{4096}, std::size_t{65537},
                                 std::size_t{3 << 20}}) {
    Bytes content(size);
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<std::uint8_t>(i * 131 + size);
    file.write(content);
    auto read = document::read_shared_file(file.path());
    ASSERT_TRUE(read) << size;
    EXPECT_TRUE(**read == content) << size;
    const std::size_t room = tirven::platform::pdf::file_buffer_room(size);
    EXPECT_TRUE((*read)->room_for(room)) << size;
    EXPECT_FALSE((*read)->room_for(room + 1)) << size;
    // An append lands in that room, after the file's bytes.
    const Bytes tail{'%', 'E', 'O', 'F'};
    const auto longer = (*read)->appended(tail);
    EXPECT_TRUE((*read)->extended_by(longer)) << size;
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), longer.end() - 4)) << size;
  }
  file.write(Bytes{});
  auto empty = document::read_shared_file(file.path());
  ASSERT_TRUE(empty);
  EXPECT_TRUE((*empty)->empty());
  EXPECT_FALSE(document::read_shared_file(file.folder()));
  EXPECT_FALSE(document::read_shared_file(file.folder() / "missing.pdf"));

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const Bytes piped(1000, 'x');
  ASSERT_EQ(::write(fds[1], piped.data(), piped.size()), static_cast<ssize_t>(piped.size()));
  ::close(fds[1]);
  auto from_pipe = document::read_shared_fd(fds[0]);
  ::close(fds[0]);
  ASSERT_TRUE(from_pipe);
  EXPECT_TRUE(**from_pipe == piped);
}

}  // namespace
