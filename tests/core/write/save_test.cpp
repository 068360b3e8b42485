#include "core/write/save.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/document/crypt.h"
#include "core/document/document.h"
#include "core/document/security.h"
#include "core/write/incremental.h"
#include "pdf_fixture.h"

namespace {

namespace crypt = quorsel_core::crypt;
namespace document = quorsel_core::document;
namespace fixture = quorsel_core::testing;
namespace incremental = quorsel_core::incremental;
namespace obj = quorsel_core::obj;
namespace save = quorsel_core::save;
using document::Document;
using fixture::bytes_of;
using fixture::page_obj;
using fixture::PdfFixture;
using fixture::text_of;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using obj::Stream;
using quorsel_core::Error;
using Bytes = std::vector<std::uint8_t>;

Document open(const Bytes& bytes, std::optional<std::string> password = {}) {
  auto doc = Document::from_bytes(bytes, std::move(password));
  EXPECT_TRUE(doc) << (doc ? "" : doc.error().debug());
  if (!doc) std::abort();
  return *doc;
}

// Every written file must pass qpdf and reopen without the parser repairing it.
Document expect_sound(const Bytes& bytes, const std::string& password = {}) {
  if (fixture::have_program("qpdf")) {
    EXPECT_EQ(fixture::qpdf_check(bytes, password), 0);
  }
  Document doc = open(bytes, password.empty() ? std::nullopt : std::optional(password));
  EXPECT_FALSE(doc.was_repaired());
  return doc;
}

// Follows keys and array indices through references: "Annots/0/Dest/0".
Object value_at_path(const Document& doc, Object value, std::string_view path) {
  while (!path.empty()) {
    const auto slash = path.find('/');
    const std::string step(path.substr(0, slash));
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    value = doc.resolve(value);
    if (const Stream* s = value.as_stream()) value = Object(s->dict);
    if (const Dict* d = value.as_dict()) {
      const Object* v = d->get(step);
      value = v ? *v : Object();
    } else if (const Array* a = value.as_array()) {
      const std::size_t i = std::stoul(step);
      value = i < a->size() ? (*a)[i] : Object();
    } else {
      return Object();
    }
  }
  return value;
}
Object root_ref(const Document& doc) { return Object(*doc.trailer().root); }
Object page_ref_of(const Document& doc, std::size_t i) { return Object(*doc.page_ref(i)); }

// Pages 3, 5, 7 ... of page_document, and any object by its number.
Dict& page_dict(PdfFixture& f, std::uint32_t i) { return *f.objects.at(page_obj(i)).as_dict(); }
Dict& fixture_dict(PdfFixture& f, std::uint32_t num) { return *f.objects.at(ObjRef{num, 0}).as_dict(); }

// ---- every rewrite produces a sound file -------------------------------------------------------

struct Operation {
  const char* name;
  std::function<std::expected<Bytes, Error>(const Document&)> run;
  std::string password;  // needed to open the result
};

std::vector<Operation> operations() {
  return {
      {"rewrite", [](const Document& d) { return save::rewrite(d); }, ""},
      {"protect",
       [](const Document& d) {
         return save::protect(d, crypt::bytes_view("user"), crypt::bytes_view("owner"), -4);
       },
       "user"},
      {"compress", [](const Document& d) { return save::compress(d, save::CompressOptions{}); }, ""},
  };
}

void PrintTo(const Operation& o, std::ostream* os) { *os << o.name; }

class EveryRewrite : public ::testing::TestWithParam<Operation> {};

TEST_P(EveryRewrite, KeepsPagesTextAndCatalogInASoundFile) {
  PdfFixture f = fixture::page_document(3);
  fixture_dict(f, 1).set("Lang", Object::string("de-CH"));
  const ObjRef info = f.add(Object(Dict().with("Title", Object::string("Report"))));
  f.info = info;
  const Document src = open(f.bytes());

  auto out = GetParam().run(src);
  ASSERT_TRUE(out) << out.error().debug();
  const Document doc = expect_sound(*out, GetParam().password);
  ASSERT_EQ(doc.page_count(), 3u);
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(doc.page_ref(i), (ObjRef{i + 2, 0}));
    auto content = doc.stream_data(*value_at_path(doc, page_ref_of(doc, i), "Contents").as_ref());
    ASSERT_TRUE(content);
    EXPECT_NE(text_of(*content).find("(Page " + std::to_string(i + 1) + ")"), std::string::npos);
  }
  EXPECT_EQ(value_at_path(doc, root_ref(doc), "Lang"), Object::string("de-CH"));
  ASSERT_TRUE(doc.trailer().info);
  EXPECT_EQ(value_at_path(doc, Object(*doc.trailer().info), "Title"), Object::string("Report"));
}

INSTANTIATE_TEST_SUITE_P(Operations, EveryRewrite, ::testing::ValuesIn(operations()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- rebuild -----------------------------------------------------------------------------------

TEST(Rebuild, PagesComeFirstUnderAFlatTree) {
  const Document src = open(fixture::page_document(3).bytes());
  auto out = save::rewrite(src);
  ASSERT_TRUE(out);
  const Document doc = expect_sound(*out);
  const Object tree(ObjRef{1, 0});
  EXPECT_EQ(value_at_path(doc, tree, "Type"), Object::name("Pages"));
  EXPECT_EQ(value_at_path(doc, tree, "Count"), Object(3));
  EXPECT_EQ(value_at_path(doc, tree, "Kids"), Object(Array{ObjRef{2, 0}, ObjRef{3, 0}, ObjRef{4, 0}}));
  for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(value_at_path(doc, page_ref_of(doc, i), "Parent"), tree);
}

TEST(Rebuild, ReferencesToPagesLandOnTheirCopies) {
  PdfFixture f = fixture::page_document(3);
  // A link on page 1 to page 3, its P back to page 1, and an outline item for page 2.
  const ObjRef link = f.add(Object(Dict::typed("Annot")
                                       .with("Subtype", Object::name("Link"))
                                       .with("Rect", Object::rect({10, 10, 50, 50}))
                                       .with("P", Object(page_obj(0)))
                                       .with("Dest", Object(Array{Object(page_obj(2)), Object::name("Fit")}))));
  page_dict(f, 0).set("Annots", Object(Array{Object(link)}));
  const ObjRef outlines = f.add(Object(Dict()));
  const ObjRef item = f.add(Object(Dict()
                                       .with("Title", Object::string("Two"))
                                       .with("Parent", Object(outlines))
                                       .with("Dest", Object(Array{Object(page_obj(1)), Object::name("Fit")}))));
  f.set(outlines, Object(Dict::typed("Outlines").with("First", Object(item)).with("Last", Object(item)).with("Count", 1)));
  fixture_dict(f, 1).set("Outlines", Object(outlines));
  const Document src = open(f.bytes());

  auto rebuilt = save::rebuild(src);
  ASSERT_TRUE(rebuilt) << rebuilt.error().debug();
  for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(rebuilt->map.at(page_obj(i)), (ObjRef{i + 2, 0}));
  EXPECT_TRUE(rebuilt->map.contains(link));
  EXPECT_FALSE(rebuilt->catalog.contains("Type"));
  EXPECT_FALSE(rebuilt->catalog.contains("Pages"));

  auto out = save::rewrite(src);
  ASSERT_TRUE(out);
  const Document doc = expect_sound(*out);
  EXPECT_EQ(value_at_path(doc, page_ref_of(doc, 0), "Annots/0/Dest/0"), page_ref_of(doc, 2));
  EXPECT_EQ(value_at_path(doc, page_ref_of(doc, 0), "Annots/0/P"), page_ref_of(doc, 0));
  EXPECT_EQ(value_at_path(doc, root_ref(doc), "Outlines/First/Dest/0"), page_ref_of(doc, 1));
  EXPECT_EQ(value_at_path(doc, root_ref(doc), "Outlines/First/Title"), Object::string("Two"));
}

TEST(Rebuild, StructParentsAndStructureTreeSurvive) {
  PdfFixture f = fixture::page_document(2);
  page_dict(f, 1).set("StructParents", Object(5));
  const ObjRef elem = f.add(Object(Dict::typed("StructElem").with("S", Object::name("P")).with("Pg", Object(page_obj(1)))));
  const ObjRef tree = f.add(Object(Dict::typed("StructTreeRoot")
                                       .with("K", Object(elem))
                                       .with("ParentTree", Object(Dict().with("Nums", Object(Array{Object(5), Object(Array{Object(elem)})}))))));
  fixture_dict(f, 1).set("StructTreeRoot", Object(tree));
  const Document src = open(f.bytes());

  auto out = save::rewrite(src);
  ASSERT_TRUE(out);
  const Document doc = expect_sound(*out);
  EXPECT_EQ(value_at_path(doc, page_ref_of(doc, 1), "StructParents"), Object(5));
  EXPECT_TRUE(value_at_path(doc, page_ref_of(doc, 0), "StructParents").is_null());
  EXPECT_EQ(value_at_path(doc, root_ref(doc), "StructTreeRoot/K/Pg"), page_ref_of(doc, 1));
  EXPECT_EQ(value_at_path(doc, root_ref(doc), "StructTreeRoot/ParentTree/Nums/1/0/S"), Object::name("P"));
}

TEST(Rebuild, KeepsOnlyTheLatestRevisionAndReachableObjects) {
  PdfFixture f = fixture::page_document(2);
  f.add(Object(Dict().with("Marker", Object::string("orphan object"))));
  const Bytes first = f.bytes();
  const Document v1 = open(first);
  auto update = incremental::Update::create(first, v1.object_count());
  ASSERT_TRUE(update);
  const std::string fresh = "BT /F1 12 Tf 72 720 Td (Fresh text) Tj ET";
  update->set(ObjRef{4, 0}, Object(Stream{Dict(), bytes_of(fresh)}));
  auto second = std::move(*update).apply(first);
  ASSERT_TRUE(second);
  const Document src = open(*second);

  auto out = save::rewrite(src);
  ASSERT_TRUE(out);
  expect_sound(*out);
  const std::string text = text_of(*out);
  EXPECT_NE(text.find("(Fresh text)"), std::string::npos);
  EXPECT_EQ(text.find("(Page 1)"), std::string::npos);
  EXPECT_EQ(text.find("orphan object"), std::string::npos);
  EXPECT_EQ(text.find("%%EOF"), text.rfind("%%EOF"));
  EXPECT_NE(text.find("(Page 2)"), std::string::npos);
}

// Replaces `from` by `to` (of the same length, so the table's offsets stay right).
Bytes patched(Bytes bytes, std::string_view from, std::string_view to) {
  std::string s = text_of(bytes);
  const auto at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  EXPECT_EQ(from.size(), to.size());
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return bytes_of(s);
}

struct FailureCase {
  const char* name;
  std::function<Bytes()> file;
  Error expected;
};

std::vector<FailureCase> failure_cases() {
  return {
      {"TrailerWithoutRoot",
       [] { return patched(fixture::page_document(2).bytes(), "/Root 1 0 R", "           "); },
       Error::malformed("no catalog")},
      // The page tree is found through a second catalog while the trailer's Root is a number.
      {"RootIsNoDictionary",
       [] {
         PdfFixture f = fixture::page_document(2);
         f.set(1, Object(42));
         f.root = f.add(Object(Dict::typed("Catalog").with("Pages", Object(ObjRef{2, 0}))));
         return patched(f.bytes(), "/Root " + std::to_string(f.root.num) + " 0 R",
                        "/Root 1 0 R" + std::string(std::to_string(f.root.num).size() - 1, ' '));
       },
       Error::malformed("catalog")},
  };
}

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class RebuildFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(RebuildFailure, ReportsTheError) {
  auto src = Document::from_bytes(GetParam().file());
  if (!src) GTEST_SKIP() << "the parser refuses this file: " << src.error().debug();
  auto rebuilt = save::rebuild(*src);
  ASSERT_FALSE(rebuilt);
  EXPECT_EQ(rebuilt.error(), GetParam().expected) << rebuilt.error().debug();
  auto out = save::rewrite(*src);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, RebuildFailure, ::testing::ValuesIn(failure_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

std::string pdftotext(const Bytes& pdf) {
  fixture::TempFile in("in.pdf"), out("out.txt");
  in.write(pdf);
  EXPECT_EQ(fixture::run_program({"pdftotext", "-layout", in.path().string(), out.path().string()}), 0);
  return text_of(out.read());
}

// A page written directly into /Kids has no number in the file as opened; a rewrite writes
// it as an object like any other page.
TEST(Rebuild, DirectPageIsWrittenAsAnObject) {
  PdfFixture f = fixture::page_document(2);
  Dict direct = page_dict(f, 1);
  direct.remove("Parent");
  fixture_dict(f, 2).set("Kids", Object(Array{Object(page_obj(0)), Object(direct)}));
  f.objects.erase(page_obj(1));
  const Document src = open(f.bytes());
  ASSERT_FALSE(src.page_ref(1));
  ASSERT_TRUE(save::rebuild(src));
  auto out = save::rewrite(src);
  ASSERT_TRUE(out) << out.error().debug();
  expect_sound(*out);
  EXPECT_EQ(open(*out).page_count(), 2u);
  if (fixture::have_program("pdftotext")) {
    EXPECT_NE(pdftotext(*out).find("Page 2"), std::string::npos);
  }
}

TEST(Rebuild, ThousandPagesKeepSizesRotationsAndText) {
  PdfFixture f = fixture::page_document(1000);
  // Inherited attributes on the tree, and pages of other sizes, crops and turns.
  fixture_dict(f, 2).set("Rotate", Object(180)).set("MediaBox", Object::rect({0, 0, 500, 700}));
  for (std::uint32_t i = 0; i < 1000; ++i) {
    Dict& p = page_dict(f, i);
    if (i % 5 == 0) p.remove("MediaBox");
    if (i % 3 == 1) p.set("MediaBox", Object::rect({0, 0, 842, 595}));
    if (i % 4 == 2) p.set("Rotate", Object(90));
    if (i % 7 == 3) p.set("Rotate", Object(270));
    if (i % 11 == 6) p.set("CropBox", Object::rect({20, 30, 400, 500}));
  }
  const Bytes in = f.bytes();
  const Document src = open(in);

  auto out = save::rewrite(src);
  ASSERT_TRUE(out);
  const Document doc = expect_sound(*out);
  ASSERT_EQ(doc.page_count(), 1000u);
  for (std::size_t i = 0; i < 1000; ++i) {
    SCOPED_TRACE(i);
    const auto *a = src.page(i), *b = doc.page(i);
    EXPECT_EQ(a->rotation, b->rotation);
    EXPECT_EQ(std::memcmp(&a->media_box, &b->media_box, sizeof(obj::Rect)), 0);
    EXPECT_EQ(std::memcmp(&a->crop_box, &b->crop_box, sizeof(obj::Rect)), 0);
    EXPECT_EQ(src.page_size(i), doc.page_size(i));
  }
  EXPECT_EQ(src.page(1)->media_box.x1, 842);  // the table exercised both kinds of page
  EXPECT_EQ(src.page(0)->rotation, 180);
  if (fixture::run_program({"pdftotext", "-v"}) != 0) GTEST_SKIP() << "pdftotext is not installed";
  const std::string before = pdftotext(in);
  EXPECT_NE(before.find("Page 1000"), std::string::npos);
  EXPECT_EQ(pdftotext(*out), before);
}

// ---- protect -----------------------------------------------------------------------------------

struct ProtectCase {
  const char* name;
  std::string user, owner;
  std::int32_t p;
};

void PrintTo(const ProtectCase& c, std::ostream* os) { *os << c.name; }

class Protect : public ::testing::TestWithParam<ProtectCase> {};

TEST_P(Protect, OpensWithTheUserPasswordUnderNewAes256) {
  const ProtectCase& c = GetParam();
  const Document src = open(fixture::page_document(2).bytes());
  auto out = save::protect(src, crypt::bytes_view(c.user), crypt::bytes_view(c.owner), c.p);
  ASSERT_TRUE(out) << out.error().debug();
  const Document doc = expect_sound(*out, c.user);
  const auto sec = document::security(doc);
  EXPECT_TRUE(sec.encrypted);
  EXPECT_EQ(sec.method, "AES-256");
  EXPECT_EQ(sec.r, 6);
  EXPECT_EQ(sec.permissions, document::permissions_from_p(c.p));

  // An empty user password opens without asking; any other is required.
  auto without = Document::from_bytes(*out);
  if (c.user.empty()) {
    EXPECT_TRUE(without);
  } else {
    ASSERT_FALSE(without);
    EXPECT_EQ(without.error().kind(), Error::Kind::PasswordRequired);
  }

  const Dict encrypt = *doc.resolve_dict(*doc.trailer().encrypt->as_ref());
  const std::string id = *value_at_path(doc, Object(Array{*doc.trailer().id}), "0/0").as_string();
  auto is_owner = [&](const std::string& pw) {
    auto r = crypt::is_owner_password(encrypt, crypt::bytes_view(id), crypt::bytes_view(pw));
    return r && *r;
  };
  if (c.owner.empty()) {
    // Nobody knows the owner password: neither nothing nor the user password is it.
    EXPECT_FALSE(is_owner(""));
    EXPECT_FALSE(is_owner(c.user));
  } else {
    EXPECT_TRUE(is_owner(c.owner));
    expect_sound(*out, c.owner);
  }

  if (!fixture::have_program("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  const Bytes plain = fixture::qpdf_transform(*out, {"--password=" + c.user, "--decrypt"});
  ASSERT_FALSE(plain.empty());
  EXPECT_EQ(open(plain).page_count(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Cases, Protect,
                         ::testing::Values(ProtectCase{"BothPasswords", "user", "owner", -4},
                                           ProtectCase{"EmptyOwner", "user", "", -3904},
                                           ProtectCase{"PrintOnly", "u", "o", static_cast<std::int32_t>(0xFFFFF0C4)},
                                           ProtectCase{"EmptyUser", "", "owner", -44}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Protect, EncryptedSourceKeepsOnlyTheNewProtection) {
  if (!fixture::have_program("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  const Bytes rc4 = fixture::qpdf_transform(fixture::page_document(2).bytes(), {"--encrypt", "old", "oldowner", "128", "--"});
  ASSERT_FALSE(rc4.empty());
  const Document src = open(rc4, "old");
  ASSERT_NE(document::security(src).method, "AES-256");

  auto out = save::protect(src, crypt::bytes_view("new"), crypt::bytes_view("newowner"), -4);
  ASSERT_TRUE(out);
  const Document doc = expect_sound(*out, "new");
  EXPECT_EQ(document::security(doc).method, "AES-256");
  EXPECT_FALSE(Document::from_bytes(*out, std::string("old")));
  auto content = doc.stream_data(*value_at_path(doc, page_ref_of(doc, 1), "Contents").as_ref());
  ASSERT_TRUE(content);
  EXPECT_NE(text_of(*content).find("(Page 2)"), std::string::npos);

  // Without a security pair a rewrite of it is plain; guarding that is the caller's part.
  auto plain = save::rewrite(src);
  ASSERT_TRUE(plain);
  EXPECT_FALSE(document::security(expect_sound(*plain)).encrypted);
}

// ---- compress ----------------------------------------------------------------------------------

// A gradient, so that the image is neither flat nor random.
Bytes pixels(std::uint32_t w, std::uint32_t h, int components) {
  Bytes out;
  out.reserve(std::size_t{w} * h * components);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      for (int c = 0; c < components; ++c)
        out.push_back(static_cast<std::uint8_t>(c == 0 ? x * 255 / w : c == 1 ? y * 255 / h : 128 + c));
  return out;
}

Stream image(std::uint32_t w, std::uint32_t h, int components, Dict extra = {}) {
  const char* cs = components == 1 ? "DeviceGray" : components == 4 ? "DeviceCMYK" : "DeviceRGB";
  Dict d = Dict::typed("XObject")
               .with("Subtype", Object::name("Image"))
               .with("Width", w)
               .with("Height", h)
               .with("ColorSpace", Object::name(cs))
               .with("BitsPerComponent", 8);
  for (const auto& e : extra) d.set(e.key, e.value);
  return Stream::deflated(std::move(d), pixels(w, h, components));
}

// page_document whose every page draws the image `im` over the whole page.
ObjRef draw_on_every_page(PdfFixture& f, std::uint32_t pages, Stream im) {
  const ObjRef ref = f.add(Object(std::move(im)));
  for (std::uint32_t i = 0; i < pages; ++i) {
    Dict& p = page_dict(f, i);
    p.get_mut("Resources")->as_dict()->set("XObject", Object(Dict().with("Im0", Object(ref))));
    const std::string content = "q 612 0 0 792 0 0 cm /Im0 Do Q BT /F1 12 Tf 72 720 Td (Page " +
                                std::to_string(i + 1) + ") Tj ET";
    f.set(ObjRef{4 + 2 * i, 0}, Object(Stream{Dict(), bytes_of(content)}));
  }
  return ref;
}

TEST(Compress, EncryptedSourceIsRefused) {
  if (!fixture::have_program("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  const Bytes aes = fixture::qpdf_transform(fixture::page_document(1).bytes(), {"--encrypt", "", "owner", "256", "--"});
  ASSERT_FALSE(aes.empty());
  auto out = save::compress(open(aes), save::CompressOptions{});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(),
            Error::unsupported("remove security before compressing; encryption is re-applied with Protect"));
}

TEST(Compress, LargeOpaqueImageBecomesA2000PixelJpegSmallerOneStays) {
  PdfFixture f = fixture::page_document(2);
  draw_on_every_page(f, 1, image(4000, 3000, 3));
  const ObjRef small_ref = f.add(Object(image(1500, 1000, 3)));
  page_dict(f, 1).get_mut("Resources")->as_dict()->set("XObject", Object(Dict().with("Im0", Object(small_ref))));
  f.set(ObjRef{6, 0}, Object(Stream{Dict(), bytes_of("q 612 0 0 792 0 0 cm /Im0 Do Q BT /F1 12 Tf 72 720 Td (Page 2) Tj ET")}));
  const Document src = open(f.bytes());

  auto out = save::compress(src, save::CompressOptions{2000, 70});
  ASSERT_TRUE(out) << out.error().debug();
  EXPECT_LT(out->size(), f.bytes().size());
  const Document doc = expect_sound(*out);
  const Object big_out = value_at_path(doc, page_ref_of(doc, 0), "Resources/XObject/Im0");
  EXPECT_EQ(value_at_path(doc, big_out, "Width"), Object(2000));
  EXPECT_EQ(value_at_path(doc, big_out, "Height"), Object(1500));
  EXPECT_EQ(value_at_path(doc, big_out, "Filter"), Object::name("DCTDecode"));
  EXPECT_EQ(value_at_path(doc, big_out, "ColorSpace"), Object::name("DeviceRGB"));
  auto jpeg = doc.raw_stream_data(*big_out.as_ref());
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(text_of(*jpeg).substr(0, 2), "\xFF\xD8");

  const Object small_out = value_at_path(doc, page_ref_of(doc, 1), "Resources/XObject/Im0");
  EXPECT_EQ(value_at_path(doc, small_out, "Width"), Object(1500));
  EXPECT_EQ(doc.raw_stream_data(*small_out.as_ref()), src.raw_stream_data(small_ref));
  // The page's own content, unfiltered in the source, is compressed all the same.
  EXPECT_EQ(value_at_path(doc, page_ref_of(doc, 1), "Contents/Filter"), Object::name("FlateDecode"));
}

TEST(Compress, ImageDrawnOnTenPagesIsReencodedOnce) {
  PdfFixture f = fixture::page_document(10);
  draw_on_every_page(f, 10, image(300, 200, 3));
  const Document src = open(f.bytes());
  auto out = save::compress(src, save::CompressOptions{100, 70});
  ASSERT_TRUE(out);
  const Document doc = expect_sound(*out);
  const Object first = value_at_path(doc, page_ref_of(doc, 0), "Resources/XObject/Im0");
  EXPECT_EQ(value_at_path(doc, first, "Width"), Object(100));
  for (std::size_t i = 1; i < 10; ++i) EXPECT_EQ(value_at_path(doc, page_ref_of(doc, i), "Resources/XObject/Im0"), first);
  const std::string text = text_of(*out);
  EXPECT_EQ(text.find("/DCTDecode"), text.rfind("/DCTDecode"));
}

// Which images compress re-encodes: one row per image dictionary, on a 160 x 120 image with
// max_dim 100 unless the row says otherwise.
struct ImageCase {
  const char* name;
  std::function<Stream(PdfFixture&)> make;
  enum Outcome { Kept, Jpeg, FlateWithMask } outcome;
};

Stream with_icc(PdfFixture& f, int n, int components) {
  const ObjRef icc = f.add(Object(Stream{Dict().with("N", n), bytes_of("not really a profile")}));
  Stream s = image(160, 120, components);
  s.dict.set("ColorSpace", Object(Array{Object::name("ICCBased"), Object(icc)}));
  return s;
}

Stream with_smask(PdfFixture& f, std::uint32_t w, std::uint32_t h, std::uint8_t alpha) {
  Bytes a(std::size_t{w} * h, alpha);
  const ObjRef mask = f.add(Object(Stream::deflated(Dict::typed("XObject")
                                                        .with("Subtype", Object::name("Image"))
                                                        .with("Width", w)
                                                        .with("Height", h)
                                                        .with("ColorSpace", Object::name("DeviceGray"))
                                                        .with("BitsPerComponent", 8),
                                                    a)));
  return image(160, 120, 3, Dict().with("SMask", Object(mask)));
}

std::vector<ImageCase> image_cases() {
  using O = ImageCase::Outcome;
  return {
      {"Rgb", [](PdfFixture&) { return image(160, 120, 3); }, O::Jpeg},
      {"Gray", [](PdfFixture&) { return image(160, 120, 1); }, O::Jpeg},
      {"IccRgb", [](PdfFixture& f) { return with_icc(f, 3, 3); }, O::Jpeg},
      {"IccGray", [](PdfFixture& f) { return with_icc(f, 1, 1); }, O::Jpeg},
      {"InterpolateIntent",
       [](PdfFixture&) {
         return image(160, 120, 3, Dict().with("Interpolate", true).with("Intent", Object::name("Perceptual")));
       },
       O::Jpeg},
      {"OpaqueSoftMask", [](PdfFixture& f) { return with_smask(f, 160, 120, 255); }, O::Jpeg},
      {"TranslucentSoftMask", [](PdfFixture& f) { return with_smask(f, 160, 120, 128); }, O::FlateWithMask},
      {"SoftMaskOfOtherSize", [](PdfFixture& f) { return with_smask(f, 80, 60, 128); }, O::Kept},
      {"NotOversized", [](PdfFixture&) { return image(100, 60, 3); }, O::Kept},
      {"Cmyk", [](PdfFixture&) { return image(160, 120, 4); }, O::Kept},
      {"IccCmyk", [](PdfFixture& f) { return with_icc(f, 4, 4); }, O::Kept},
      {"DecodeArray",
       [](PdfFixture&) { return image(160, 120, 1, Dict().with("Decode", Object(Array{Object(1), Object(0)}))); },
       O::Kept},
      {"ColourKeyMask",
       [](PdfFixture&) {
         return image(160, 120, 1, Dict().with("Mask", Object(Array{Object(0), Object(10)})));
       },
       O::Kept},
      {"StencilMask",
       [](PdfFixture& f) {
         const ObjRef m = f.add(Object(Stream::deflated(Dict::typed("XObject")
                                                            .with("Subtype", Object::name("Image"))
                                                            .with("Width", 160)
                                                            .with("Height", 120)
                                                            .with("ImageMask", true),
                                                        Bytes(20 * 120, 0x0F))));
         return image(160, 120, 3, Dict().with("Mask", Object(m)));
       },
       O::Kept},
      {"Indexed",
       [](PdfFixture&) {
         Stream s = image(160, 120, 1);
         s.dict.set("ColorSpace", Object(Array{Object::name("Indexed"), Object::name("DeviceRGB"), Object(255),
                                               Object::string(std::string(768, '\x40'))}));
         return s;
       },
       O::Kept},
      {"UnknownEntry",
       [](PdfFixture&) { return image(160, 120, 3, Dict().with("Name", Object::name("X1"))); }, O::Kept},
  };
}

void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.name; }

class CompressImage : public ::testing::TestWithParam<ImageCase> {};

TEST_P(CompressImage, ReencodesOnlyPlainImages) {
  const ImageCase& c = GetParam();
  PdfFixture f = fixture::page_document(1);
  Stream im = c.make(f);
  const Dict source_dict = im.dict;
  const ObjRef src_ref = draw_on_every_page(f, 1, std::move(im));
  const Document src = open(f.bytes());

  auto out = save::compress(src, save::CompressOptions{100, 80});
  ASSERT_TRUE(out) << out.error().debug();
  const Document doc = expect_sound(*out);
  const Object im_out = value_at_path(doc, page_ref_of(doc, 0), "Resources/XObject/Im0");
  ASSERT_TRUE(im_out.as_ref());
  switch (c.outcome) {
    case ImageCase::Kept:
      EXPECT_EQ(doc.raw_stream_data(*im_out.as_ref()), src.raw_stream_data(src_ref));
      for (const char* key : {"Width", "Height", "Decode", "Interpolate"})
        EXPECT_EQ(value_at_path(doc, im_out, key), value_at_path(src, Object(src_ref), key)) << key;
      EXPECT_EQ(value_at_path(doc, im_out, "SMask").is_null(), value_at_path(src, Object(src_ref), "SMask").is_null());
      EXPECT_EQ(value_at_path(doc, im_out, "Mask").kind(), value_at_path(src, Object(src_ref), "Mask").kind());
      EXPECT_EQ(value_at_path(doc, im_out, "ColorSpace").kind(), value_at_path(src, Object(src_ref), "ColorSpace").kind());
      break;
    case ImageCase::Jpeg: {
      EXPECT_EQ(value_at_path(doc, im_out, "Width"), Object(100));
      EXPECT_EQ(value_at_path(doc, im_out, "Height"), Object(75));
      EXPECT_EQ(value_at_path(doc, im_out, "Filter"), Object::name("DCTDecode"));
      EXPECT_TRUE(value_at_path(doc, im_out, "SMask").is_null());
      const bool icc_rgb = std::string(c.name) == "IccRgb";
      EXPECT_EQ(value_at_path(doc, im_out, "ColorSpace/0"), icc_rgb ? Object::name("ICCBased") : Object());
      if (!icc_rgb) {
        EXPECT_EQ(value_at_path(doc, im_out, "ColorSpace"), Object::name("DeviceRGB"));
      }
      for (const char* key : {"Interpolate", "Intent"}) {
        const Object* want = source_dict.get(key);
        EXPECT_EQ(value_at_path(doc, im_out, key), want ? *want : Object()) << key;
      }
      // The pixels survive the trip: the gradient's first channel rises from left to right.
      auto data = doc.stream_data(*im_out.as_ref());
      ASSERT_TRUE(data);
      ASSERT_EQ(data->size(), 100u * 75 * 3);
      EXPECT_LT((*data)[3 * (37 * 100 + 2)], 40);
      EXPECT_GT((*data)[3 * (37 * 100 + 97)], 215);
      break;
    }
    case ImageCase::FlateWithMask:
      EXPECT_EQ(value_at_path(doc, im_out, "Width"), Object(100));
      EXPECT_EQ(value_at_path(doc, im_out, "Filter"), Object::name("FlateDecode"));
      EXPECT_EQ(value_at_path(doc, im_out, "SMask/Width"), Object(100));
      EXPECT_EQ(value_at_path(doc, im_out, "SMask/Height"), Object(75));
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Dictionaries, CompressImage, ::testing::ValuesIn(image_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
