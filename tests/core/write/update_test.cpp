#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/syntax/lexer.h"
#include "core/syntax/textstr.h"
#include "core/write/edit.h"
#include "core/syntax/writer.h"
#include "core/write/incremental.h"
#include "pdf_fixture.h"
#include "platform/pdf/file_bytes.h"

namespace {

namespace document = quorsel_core::document;
namespace edit = quorsel_core::edit;
namespace fixture = quorsel_core::testing;
namespace incremental = quorsel_core::incremental;
namespace lexer = quorsel_core::lexer;
namespace obj = quorsel_core::obj;
namespace textstr = quorsel_core::textstr;
using document::Document;
using fixture::bytes_of;
using fixture::text_of;
using incremental::Update;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using quorsel_core::Error;
using Bytes = std::vector<std::uint8_t>;

bool starts_with(std::span<const std::uint8_t> whole, std::span<const std::uint8_t> prefix) {
  return whole.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), whole.begin());
}

// What every incremental save must keep: the original bytes as a prefix, a file qpdf
// accepts, and one the parser opens without repairing it.
void expect_sound_update(std::span<const std::uint8_t> before, std::span<const std::uint8_t> after,
                         const std::string& password = {}) {
  EXPECT_TRUE(starts_with(after, before));
  if (fixture::have_program("qpdf")) {
    EXPECT_EQ(fixture::qpdf_check(after, password), 0) << text_of(Bytes(after.begin() + before.size(), after.end()));
  }
  auto doc = Document::from_bytes(Bytes(after.begin(), after.end()), password.empty() ? std::nullopt : std::optional(password));
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_FALSE(doc->was_repaired());
}

Bytes sample() { return fixture::page_document(2).bytes(); }

TEST(UpdateLineEnd, OneLineFeedOnlyWhenNeeded) {
  struct Case {
    std::string tail;
    std::string expected_join;
  };
  const Case cases[] = {{"", "\n1 0 obj"}, {"\n", "1 0 obj"}, {"\r", "1 0 obj"}};
  for (const auto& c : cases) {
    Bytes base = sample();
    while (base.back() == '\n' || base.back() == '\r') base.pop_back();  // ends in "%%EOF"
    base.insert(base.end(), c.tail.begin(), c.tail.end());
    auto u = Update::create(base, 0);
    ASSERT_TRUE(u);
    u->set(ObjRef{1, 0}, Object(Dict::typed("Catalog").with("Pages", ObjRef{2, 0})));
    const auto out = *std::move(*u).apply(base);
    EXPECT_EQ(text_of(out).substr(base.size(), c.expected_join.size()), c.expected_join) << "tail " << c.tail.size();
  }
}

TEST(UpdateClassic, EmptyUpdateStillAppendsSectionWithPrev) {
  const Bytes base = sample();
  const auto info = incremental::TrailerInfo::read(base);
  auto u = Update::create(base, 0);
  ASSERT_TRUE(u);
  const auto out = *std::move(*u).apply(base);
  const std::string added = text_of(Bytes(out.begin() + base.size(), out.end()));
  EXPECT_TRUE(added.starts_with("xref\n0 0\ntrailer\n<</Root 1 0 R /Prev " + std::to_string(*info.last_xref_offset)))
      << added;
  EXPECT_TRUE(added.ends_with("startxref\n" + std::to_string(base.size()) + "\n%%EOF\n")) << added;
  expect_sound_update(base, out);
}

TEST(UpdateClassic, ObjectsTableAndTrailerOrder) {
  fixture::PdfFixture f = fixture::page_document(1);
  f.info = f.add(Dict().with("Title", Object::string("T")));
  f.id = Object(Array{Object::string("\x01\x02"), Object::string("\x03\x04")});
  f.trailer_extra.set("XRefStm", 12345);
  const Bytes base = f.bytes();
  auto u = Update::create(base, 0);
  ASSERT_TRUE(u);
  const std::uint32_t first_new = u->next_free();
  for (std::uint32_t n : {5u, 6u, 7u, 12u}) u->set(ObjRef{n, 0}, Object(static_cast<int>(n)));
  // A later allocation must not hand out 12 again: it would replace that object.
  EXPECT_EQ(u->alloc(), (ObjRef{13, 0}));
  const auto out = *std::move(*u).apply(base);
  const std::string added = text_of(Bytes(out.begin() + base.size(), out.end()));
  EXPECT_NE(added.find("xref\n5 3\n"), std::string::npos) << added;
  EXPECT_NE(added.find("\n12 1\n"), std::string::npos) << added;
  const auto t = added.find("trailer\n");
  ASSERT_NE(t, std::string::npos);
  lexer::Lexer lx(std::string_view(added).substr(t + 8));
  const auto trailer = lx.object();
  ASSERT_TRUE(trailer && trailer->as_dict());
  std::vector<std::string> keys;
  for (const auto& e : *trailer->as_dict()) keys.push_back(e.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"Root", "Info", "ID", "Prev", "Size"}));
  EXPECT_EQ(*trailer->as_dict()->get("ID"), *f.id);  // both elements unchanged
  // /Size is one above the highest number taken, 13, which is above the first new number.
  ASSERT_LT(first_new, 12u);
  EXPECT_EQ(*trailer->as_dict()->get("Size"), Object(std::int64_t{14}));
  // Each entry is exactly 20 bytes with CR LF.
  EXPECT_NE(added.find(" 00000 n\r\n"), std::string::npos);
}

TEST(UpdateClassic, ObjectCountAboveSizeNumbersNewObjects) {
  const Bytes base = sample();
  const auto size = incremental::TrailerInfo::read(base).size;
  auto u = Update::create(base, size + 40);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->alloc(), (ObjRef{size + 40, 0}));
  auto low = Update::create(base, 3);
  EXPECT_EQ(low->next_free(), size);
}

TEST(UpdateClassic, FallsBackToLastTrailerKeyword) {
  std::string text = text_of(sample());
  const auto at = text.rfind("startxref");
  text.erase(at);  // no startxref at all
  text += "%%EOF\n";
  const Bytes base = bytes_of(text);
  auto u = Update::create(base, 10);
  ASSERT_TRUE(u);
  EXPECT_FALSE(u->trailer().last_xref_offset);
  const auto out = *std::move(*u).apply(base);
  const std::string added = text_of(Bytes(out.begin() + base.size(), out.end()));
  EXPECT_TRUE(added.starts_with("xref\n"));
  EXPECT_EQ(added.find("/Prev"), std::string::npos);
}

// Objects 1-4 and `top` in one classic table ("0 5" and "top 1"), /Size top + 1.
Bytes numbered_up_to(std::uint32_t top) {
  std::string text = "%PDF-1.7\n";
  std::vector<std::size_t> at;
  const std::string objects[] = {
      "<</Type /Catalog /Pages 2 0 R /Top " + std::to_string(top) + " 0 R>>",
      "<</Type /Pages /Kids [3 0 R] /Count 1>>",
      "<</Type /Page /Parent 2 0 R /MediaBox [0 0 200 200]>>",
      "(four)",
      "(top)",
  };
  for (std::size_t i = 0; i < 5; ++i) {
    at.push_back(text.size());
    text += std::to_string(i < 4 ? i + 1 : top) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = text.size();
  auto entry = [](std::size_t off) {
    std::string e = std::to_string(off);
    return std::string(10 - e.size(), '0') + e + " 00000 n\r\n";
  };
  text += "xref\n0 5\n0000000000 65535 f\r\n";
  for (std::size_t i = 0; i < 4; ++i) text += entry(at[i]);
  text += std::to_string(top) + " 1\n" + entry(at[4]);
  text += "trailer\n<</Size " + std::to_string(top + 1) + " /Root 1 0 R>>\nstartxref\n" + std::to_string(xref) +
          "\n%%EOF\n";
  return bytes_of(text);
}

// An update that writes only low numbers into a file using a far one: MuPDF regrew its newest
// table one entry at a time up to the far number while opening, so the result took hours to
// open. The section then also lists the first unused number as free; near numbers get the
// plain table.
TEST(UpdateClassic, FarNumberedFileGetsATableSizedToItsNumbers) {
  const struct {
    std::uint32_t top;
    bool marked;
  } cases[] = {{2'000'006, true}, {5'000, true}, {600, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.top);
    const Bytes base = numbered_up_to(c.top);
    for (const bool twice : {false, true}) {
      SCOPED_TRACE(twice ? "second update" : "first update");
      Bytes before = base;
      if (twice) {
        auto first = Update::create(before, 0);
        ASSERT_TRUE(first);
        first->set(ObjRef{3, 0}, Object(Dict::typed("Page").with("Parent", ObjRef{2, 0}).with(
                                     "MediaBox", Array{Object(0), Object(0), Object(300), Object(300)})));
        before = *std::move(*first).apply(before);
      }
      auto u = Update::create(before, 0);
      ASSERT_TRUE(u);
      const std::uint32_t size = u->next_free();
      u->set(ObjRef{4, 0}, Object::string("changed"));
      const auto out = *std::move(*u).apply(before);
      const std::string added = text_of(Bytes(out.begin() + before.size(), out.end()));
      const std::string marker = "\n" + std::to_string(size) + " 1\n0000000000 00000 f\r\n";
      EXPECT_EQ(added.find(marker) != std::string::npos, c.marked) << added;
      EXPECT_NE(added.find("/Size " + std::to_string(c.marked ? size + 1 : size)), std::string::npos) << added;

      // A generous bound on a hang, not a speed check.
      const auto start = std::chrono::steady_clock::now();
      expect_sound_update(before, out);
      auto doc = Document::from_bytes(out);
      ASSERT_TRUE(doc);
      EXPECT_EQ(doc->resolve(Object(ObjRef{4, 0})), Object::string("changed"));
      EXPECT_EQ(doc->resolve(Object(ObjRef{c.top, 0})), Object::string("top"));
      EXPECT_EQ(doc->page_count(), 1u);
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    }
  }
}

TEST(UpdateErrors, NoCatalogAndEncryptedWithoutHandler) {
  auto none = Update::create(bytes_of("%PDF-1.7\njunk\n%%EOF\n"), 5);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), Error::malformed("no document catalog found in trailer"));

  fixture::PdfFixture f = fixture::page_document(1);
  f.trailer_extra.set("Encrypt", ObjRef{99, 0});
  auto enc = Update::create(f.bytes(), 5);
  ASSERT_FALSE(enc);
  EXPECT_EQ(enc.error().kind(), Error::Kind::PasswordRequired);
}

TEST(UpdateSubsections, RunsOfConsecutiveNumbers) {
  std::map<std::uint32_t, std::pair<std::uint64_t, std::uint16_t>> written{
      {5, {100, 0}}, {6, {200, 0}}, {7, {300, 1}}, {12, {400, 0}}};
  const auto subs = incremental::subsections(written);
  ASSERT_EQ(subs.size(), 2u);
  EXPECT_EQ(subs[0].first, 5u);
  EXPECT_EQ(subs[0].entries.size(), 3u);
  EXPECT_EQ(subs[0].entries[2], (std::pair<std::uint64_t, std::uint16_t>{300, 1}));
  EXPECT_EQ(subs[1].first, 12u);
  EXPECT_EQ(subs[1].entries.size(), 1u);
}

TEST(UpdateSet, NestedStreamsAndFontsGetTheirOwnObjects) {
  const Bytes base = sample();
  auto u = Update::create(base, 0);
  ASSERT_TRUE(u);
  const std::uint32_t n = u->next_free();
  Dict font = Dict::typed("Font").with("Subtype", Object::name("Type1")).with("BaseFont", Object::name("Courier"));
  Dict form = Dict::typed("XObject").with("Subtype", Object::name("Form"));
  Dict annot = Dict::typed("Annot")
                   .with("AP", Dict().with("N", obj::Stream{form, {'q', ' ', 'Q'}}))
                   .with("DR", Dict().with("Font", Dict().with("F1", font)));
  const ObjRef target = u->alloc();
  u->set(target, Object(annot));
  EXPECT_EQ(u->pending_count(), 3u);
  const Object* stored = u->get(target);
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored->as_dict()->get("AP")->as_dict()->get("N"), Object(ObjRef{n + 1, 0}));
  EXPECT_EQ(*stored->as_dict()->get("DR")->as_dict()->get("Font")->as_dict()->get("F1"), Object(ObjRef{n + 2, 0}));
  ASSERT_TRUE(u->get(ObjRef{n + 1, 0})->as_stream());
  EXPECT_EQ(*u->get(ObjRef{n + 2, 0}), Object(font));
  const auto out = *std::move(*u).apply(base);
  expect_sound_update(base, out);
}

TEST(UpdateXrefStream, StreamFilesGetStreamSections) {
  const Bytes base = fixture::qpdf_transform(sample(), {"--object-streams=generate"});
  if (base.empty()) GTEST_SKIP() << "qpdf is not installed";
  auto doc = Document::from_bytes(base);
  ASSERT_TRUE(doc);
  ASSERT_TRUE(doc->trailer().xref_stream);
  auto u = Update::create(base, doc->object_count());
  ASSERT_TRUE(u);
  const std::uint32_t x = u->next_free() + 1;  // one object set below takes the first number
  u->set(u->alloc(), Object::string("new object"));
  const auto out = *std::move(*u).apply(base);
  expect_sound_update(base, out);
  const auto after = incremental::TrailerInfo::read(out);
  EXPECT_TRUE(after.xref_stream);
  EXPECT_EQ(after.size, x + 1);
  EXPECT_EQ(*after.last_xref_offset, text_of(out).rfind(std::to_string(x) + " 0 obj"));

  // An empty update: the stream's only entry is itself.
  auto empty = Update::create(base, doc->object_count());
  const auto only = *std::move(*empty).apply(base);
  expect_sound_update(base, only);
  const std::string added = text_of(Bytes(only.begin() + base.size(), only.end()));
  EXPECT_NE(added.find("/Index [" + std::to_string(doc->object_count() > incremental::TrailerInfo::read(base).size
                                                       ? doc->object_count()
                                                       : incremental::TrailerInfo::read(base).size) +
                       " 1]"),
            std::string::npos)
      << added;
}

// ---- the edit transaction -----------------------------------------------------------------

TEST(EditApply, NoChangeStillAppendsAndErrorsLeaveNothing) {
  auto doc = Document::from_bytes(sample());
  ASSERT_TRUE(doc);
  auto out = edit::apply(*doc, [](edit::Edit&) -> std::expected<void, Error> { return {}; });
  ASSERT_TRUE(out);
  EXPECT_GT(out->size(), doc->data()->size());
  expect_sound_update(*doc->data(), *out);

  auto failed = edit::apply(*doc, [](edit::Edit& e) -> std::expected<void, Error> {
    e.update().set(ObjRef{1, 0}, Object::null());
    return std::unexpected(Error::unsupported("stop"));
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), Error::unsupported("stop"));
}

// A Pages object whose Kids array is never closed reads as nothing, so the pages are the page
// objects found among all; bytes that an update appends could close that array and make the
// tree something else. A save writes the file whole, with the guessed pages down as the tree.
TEST(EditApply, GuessedPagesAreWrittenDownAsTheTree) {
  fixture::PdfFixture f = fixture::page_document(2, {0, 0, 300, 400});
  f.objects.erase(ObjRef{2, 0});
  f.set_raw(2, "<< /Type /Pages /Count 2 /Kids [ 3 0 R 5 0 R >>");
  auto doc = Document::from_bytes(f.bytes());
  ASSERT_TRUE(doc);
  ASSERT_TRUE(doc->pages_guessed());
  ASSERT_EQ(doc->page_count(), 2u);
  // Data with a bracket in it, as any attached text file may hold, closes the array.
  auto out = edit::apply(*doc, [](edit::Edit& e) -> std::expected<void, Error> {
    e.update().set(e.update().alloc(), Object(obj::Stream{Dict(), bytes_of("x ] >> y")}));
    return {};
  });
  ASSERT_TRUE(out);
  EXPECT_FALSE(starts_with(*out, *doc->data()));
  if (fixture::have_program("qpdf")) {
    EXPECT_EQ(fixture::qpdf_check(*out), 0);
  }
  auto saved = Document::from_bytes(*out);
  ASSERT_TRUE(saved);
  EXPECT_FALSE(saved->was_repaired());
  EXPECT_FALSE(saved->pages_guessed());
  ASSERT_EQ(saved->page_count(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(saved->page_ref(i), doc->page_ref(i));
    EXPECT_EQ(saved->page(i)->media_box.x1, 300);
  }

  // A sound tree is left alone: the update holds only what the step stored.
  auto sound = Document::from_bytes(fixture::page_document(2).bytes());
  ASSERT_TRUE(sound);
  EXPECT_FALSE(sound->pages_guessed());
  auto edit = edit::Edit::create(*sound);
  ASSERT_TRUE(edit);
  ASSERT_TRUE(edit->settle_pages());
  EXPECT_EQ(edit->update().pending_count(), 0u);
}

TEST(EditReads, PendingVersionHidesTheDocument) {
  fixture::PdfFixture f = fixture::page_document(1);
  const ObjRef stream_ref = f.add(obj::Stream{Dict().with("K", 1), {'x'}});
  auto doc = Document::from_bytes(f.bytes());
  ASSERT_TRUE(doc);
  auto e = edit::Edit::create(*doc);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->dict(stream_ref)->get("K")->as_int() ? *e->dict(stream_ref)->get("K")->as_int() : -1, 1);
  const ObjRef catalog{1, 0};
  ASSERT_TRUE(e->dict(catalog));
  e->update().set(catalog, Object(7));
  EXPECT_FALSE(e->dict(catalog));
  EXPECT_EQ(*e->object(catalog), Object(7));
  EXPECT_FALSE(e->object(ObjRef{4000, 0}));

  auto page = e->page_dict(0);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->second.get_name("Type"), "Page");
  auto missing = e->page_dict(1);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), Error::no_such_page(1));
}

TEST(EditReads, AnnotsOfArrayOrReference) {
  fixture::PdfFixture f = fixture::page_document(1);
  const ObjRef arr = f.add(Array{Object(ObjRef{50, 0}), Object(ObjRef{51, 0})});
  auto doc = Document::from_bytes(f.bytes());
  ASSERT_TRUE(doc);
  auto e = edit::Edit::create(*doc);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->annots_of(Dict().with("Annots", arr)).size(), 2u);
  EXPECT_EQ(e->annots_of(Dict().with("Annots", Array{Object(ObjRef{9, 0})})).size(), 1u);
  EXPECT_TRUE(e->annots_of(Dict().with("Annots", 3)).empty());
  EXPECT_TRUE(e->annots_of(Dict()).empty());
}

TEST(EditInfo, CreatesOrUpdatesInformationDictionary) {
  // No /Info: a new dictionary is made and the trailer names it.
  auto plain = Document::from_bytes(sample());
  ASSERT_TRUE(plain);
  const std::vector<std::pair<std::string, std::optional<std::string>>> entries{{"Title", "Caf\xC3\xA9"},
                                                                               {"Author", std::nullopt}};
  auto out = edit::apply(*plain, [&](edit::Edit& e) -> std::expected<void, Error> {
    e.set_info(entries);
    return {};
  });
  ASSERT_TRUE(out);
  expect_sound_update(*plain->data(), *out);
  auto doc = Document::from_bytes(*out);
  ASSERT_TRUE(doc->trailer().info);
  auto info = doc->resolve_dict(*doc->trailer().info);
  ASSERT_TRUE(info);
  EXPECT_EQ(textstr::decode(*info->get("Title")->as_string()), "Caf\xC3\xA9");
  EXPECT_TRUE(textstr::parse_date(*info->get("ModDate")->as_string()));

  // An existing /Info: removal keeps the order of the other keys; the same object is rewritten.
  fixture::PdfFixture f = fixture::page_document(1);
  f.info = f.add(Dict().with("A", Object::string("a")).with("B", Object::string("b")).with("C", Object::string("c")));
  auto with_info = Document::from_bytes(f.bytes());
  const std::vector<std::pair<std::string, std::optional<std::string>>> remove_b{{"B", std::nullopt}};
  auto out2 = edit::apply(*with_info, [&](edit::Edit& e) -> std::expected<void, Error> {
    e.set_info(remove_b);
    return {};
  });
  ASSERT_TRUE(out2);
  auto doc2 = Document::from_bytes(*out2);
  EXPECT_EQ(doc2->trailer().info, f.info);
  std::vector<std::string> keys;
  const auto rewritten = doc2->resolve_dict(*f.info);
  ASSERT_TRUE(rewritten);
  for (const auto& e : *rewritten) keys.push_back(e.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"A", "C", "ModDate"}));
}

struct EncryptedCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> before{};
};

class EditEncrypted : public ::testing::TestWithParam<EncryptedCase> {};

TEST_P(EditEncrypted, NewObjectsAreEncryptedAndReadBack) {
  std::vector<std::string> args = GetParam().before;
  for (const char* a : {"--encrypt", "user", "owner"}) args.push_back(a);
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  args.push_back("--");
  const Bytes base = fixture::qpdf_transform(sample(), args);
  if (base.empty()) GTEST_SKIP() << "qpdf is not installed";
  auto doc = Document::from_bytes(base, std::string("user"));
  ASSERT_TRUE(doc) << doc.error().message();
  ObjRef added{};
  auto out = edit::apply(*doc, [&](edit::Edit& e) -> std::expected<void, Error> {
    added = e.update().alloc();
    e.update().set(added, Object(Dict().with("Secret", Object::string("plain words")).with(
                              "S", obj::Stream{Dict(), {'d', 'a', 't', 'a'}})));
    return {};
  });
  ASSERT_TRUE(out) << out.error().message();
  expect_sound_update(base, *out, "user");
  // Encrypted on disk, readable through the parser.
  const std::string added_text = text_of(Bytes(out->begin() + base.size(), out->end()));
  EXPECT_EQ(added_text.find("plain words"), std::string::npos);
  auto reopened = Document::from_bytes(*out, std::string("user"));
  ASSERT_TRUE(reopened);
  auto obj = reopened->owned(added);
  ASSERT_TRUE(obj && obj->as_dict());
  EXPECT_EQ(*obj->as_dict()->get("Secret"), Object::string("plain words"));
  const ObjRef stream_ref = *obj->as_dict()->get("S")->as_ref();
  EXPECT_EQ(reopened->stream_data(stream_ref).value_or(obj::Bytes{}), (obj::Bytes{'d', 'a', 't', 'a'}));
  // The owner password works for the edit too.
  auto owner = Document::from_bytes(base, std::string("owner"));
  ASSERT_TRUE(owner);
  EXPECT_TRUE(edit::apply(*owner, [](edit::Edit&) -> std::expected<void, Error> { return {}; }));
}

INSTANTIATE_TEST_SUITE_P(Methods, EditEncrypted,
                         ::testing::Values(EncryptedCase{"Rc4_128", {"128", "--use-aes=n"}},
                                           EncryptedCase{"Aes128", {"128", "--use-aes=y"}},
                                           EncryptedCase{"Aes256", {"256"}},
                                           EncryptedCase{"Aes256ObjectStreams", {"256"}, {"--object-streams=generate"}}),
                         [](const auto& info) { return std::string(info.param.name); });


// ---- new bytes sharing the document's buffer ----------------------------------------------

std::vector<std::uint8_t> mutool_clean(std::span<const std::uint8_t> in) {
  if (!fixture::have_program("mutool")) return {};
  fixture::TempFile src("in.pdf"), dst("out.pdf");
  src.write(in);
  if (fixture::run_program({"mutool", "clean", "-gg", src.path().string(), dst.path().string()}) != 0) return {};
  return dst.read();
}

struct ProducerCase {
  const char* name;
  std::vector<std::uint8_t> (*make)();
  std::string password{};
};

class SharedEdit : public ::testing::TestWithParam<ProducerCase> {};

// The page turned and one new object: nothing in it varies from one run to the next (RC4 has
// no random start, unlike AES), so both ways of ending the edit must give the same bytes.
std::expected<void, Error> turn_first_page(edit::Edit& e) {
  auto page = e.page_dict(0);
  if (!page) return std::unexpected(page.error());
  page->second.set("Rotate", Object(90));
  e.update().set(page->first, Object(std::move(page->second)));
  e.update().set(e.update().alloc(), Object::string("added"));
  return {};
}

TEST_P(SharedEdit, WritesTheSameBytesAsACopyAndReadsOnFromThem) {
  const Bytes base = GetParam().make();
  if (base.empty()) GTEST_SKIP() << "the producer is not installed";
  const std::optional<std::string> password =
      GetParam().password.empty() ? std::nullopt : std::optional(GetParam().password);
  for (const bool room : {false, true}) {
    SCOPED_TRACE(room ? "read with room after the bytes" : "a buffer exactly the file");
    Bytes held;
    if (room) tirven::platform::pdf::reserve_file_buffer(held, base.size());
    held.insert(held.end(), base.begin(), base.end());
    if (!room) held.shrink_to_fit();
    auto doc = Document::from_bytes(std::move(held), password);
    ASSERT_TRUE(doc) << doc.error().message();

    auto copied = edit::apply(*doc, turn_first_page);
    auto shared = edit::apply_shared(*doc, turn_first_page);
    ASSERT_TRUE(copied && shared);
    EXPECT_EQ(**shared, *copied);
    EXPECT_EQ((*shared)->data() == doc->data()->data(), room);
    expect_sound_update(*doc->data(), **shared, GetParam().password);

    // Read on from the version before, without comparing the bytes, and edited again.
    auto next = doc->reload(*shared);
    ASSERT_TRUE(next) << next.error().message();
    ASSERT_NE(next->lineage(), nullptr);
    EXPECT_EQ(next->page(0)->rotation, 90);
    EXPECT_EQ(next->page_count(), doc->page_count());
    auto again = edit::apply_shared(*next, [](edit::Edit& e) -> std::expected<void, Error> {
      e.update().set(e.update().alloc(), Object::string("again"));
      return {};
    });
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)->data(), (*shared)->data());  // the copy made room for what follows
    expect_sound_update(**shared, **again, GetParam().password);
    auto last = next->reload(*again);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->page(0)->rotation, 90);
    // The versions before stay as they were.
    EXPECT_EQ((*shared)->size(), copied->size());
    EXPECT_EQ(*doc->data(), base);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Producers, SharedEdit,
    ::testing::Values(
        ProducerCase{"OwnWriter", [] { return sample(); }},
        ProducerCase{"NoLineEndAtTheEnd",
                     [] {
                       Bytes b = sample();
                       while (!b.empty() && (b.back() == '\n' || b.back() == '\r')) b.pop_back();
                       return b;
                     }},
        ProducerCase{"QpdfObjectStreams", [] { return fixture::qpdf_transform(sample(), {"--object-streams=generate"}); }},
        ProducerCase{"QpdfLinearized", [] { return fixture::qpdf_transform(sample(), {"--linearize"}); }},
        ProducerCase{"QpdfRc4",
                     [] {
                       return fixture::qpdf_transform(sample(), {"--encrypt", "user", "owner", "128", "--use-aes=n", "--"});
                     },
                     "user"},
        ProducerCase{"MutoolClean", [] { return mutool_clean(sample()); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// An edit that left a NaN or an infinity in an object fails the save, naming the object;
// finite reals of every size are written so that the reopened file holds the same numbers.
TEST(UpdateNumbers, NonFiniteRefusedFiniteKept) {
  const Bytes base = sample();
  for (const double bad : {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity()}) {
    auto u = Update::create(base, 0);
    ASSERT_TRUE(u);
    const ObjRef ref = u->alloc();
    u->set(ref, Object(Dict().with("Scale", Object(bad))));
    const auto out = std::move(*u).apply(base);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), quorsel_core::writer::non_finite_error(ref.num));
  }
  auto u = Update::create(base, 0);
  ASSERT_TRUE(u);
  const ObjRef ref = u->alloc();
  // Within the range the parser reads (it wraps any integer part past 32 bits, as Acrobat does).
  const Array values{Object(1e-7), Object(3.5e-6), Object(-2147483.5), Object(0.0000004)};
  u->set(ref, Object(Dict().with("Values", Object(values))));
  const auto out = std::move(*u).apply(base);
  ASSERT_TRUE(out);
  expect_sound_update(base, *out);
  auto doc = Document::from_bytes(*out);
  ASSERT_TRUE(doc);
  const auto read = doc->resolve_dict(ref);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read->get("Values"), Object(values));
}

}  // namespace
