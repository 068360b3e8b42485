#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/annot/annot.h"
#include "core/document/document.h"
#include "object_shorthand.h"
#include "pdf_fixture.h"

namespace quorsel_core::annot {
[[maybe_unused]] static void PrintTo(const FileSpecInfo& f, std::ostream* os) {
  auto opt = [](const auto& o) -> std::string {
    if (!o) return "-";
    if constexpr (std::is_same_v<std::decay_t<decltype(*o)>, std::string>)
      return '"' + *o + '"';
    else if constexpr (std::is_same_v<std::decay_t<decltype(*o)>, obj::ObjRef>)
      return std::to_string(o->num);
    else
      return std::to_string(*o);
  };
  *os << "{name=\"" << f.file_name << "\" desc=" << opt(f.description) << " size=" << opt(f.size)
      << " mime=" << opt(f.mime_type) << " created=" << opt(f.created)
      << " modified=" << opt(f.modified) << " embedded=" << opt(f.embedded) << "}";
}
}  // namespace quorsel_core::annot

namespace {

namespace annot = quorsel_core::annot;
namespace document = quorsel_core::document;
namespace fixture = quorsel_core::testing;
namespace obj = quorsel_core::obj;
using annot::FileSpecInfo;
using document::Document;
using fixture::name;
using fixture::open_document;
using fixture::PdfFixture;
using fixture::str;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

constexpr ObjRef k12{12, 0}, k13{13, 0}, k14{14, 0};

Object ref(ObjRef r) {
  return Object(r);
}

Object embedded_file(Dict dict, std::string_view data = "file data") {
  return Object(obj::Stream::deflated(std::move(dict).with("Type", name("EmbeddedFile")),
                                      std::vector<std::uint8_t>(data.begin(), data.end())));
}

struct SpecCase {
  const char* name;
  Dict spec;
  std::map<ObjRef, Object> objects;
  FileSpecInfo want;
};

FileSpecInfo info(std::string file_name, std::optional<ObjRef> embedded = {}) {
  FileSpecInfo i;
  i.file_name = std::move(file_name);
  i.embedded = embedded;
  return i;
}

std::vector<SpecCase> spec_cases() {
  const Dict params = Dict()
                          .with("Size", Object(1234))
                          .with("CreationDate", str("D:20240102030405Z"))
                          .with("ModDate", str("D:20240607080910Z"));
  FileSpecInfo full = info("report.pdf", k12);
  full.size = 1234;
  full.mime_type = "application/pdf";
  full.created = "D:20240102030405Z";
  full.modified = "D:20240607080910Z";
  full.description = "Quarterly report";

  FileSpecInfo dates_only = info("a.txt", k12);
  dates_only.created = "D:20240102030405Z";
  dates_only.modified = "D:20240607080910Z";

  FileSpecInfo escaped = info("a.txt", k12);
  escaped.mime_type = "text/plain";

  FileSpecInfo utf16 = info("\xC3\xA9t\xC3\xA9.txt");
  utf16.description = "d";

  return {
      {"UF wins over F",
       Dict().with("F", str("plain.txt")).with("UF", str("unicode.txt")),
       {},
       info("unicode.txt")},
      {"order F, Unix, DOS, Mac",
       Dict().with("Mac", str("mac")).with("DOS", str("DOS.TXT")).with("Unix", str("unix")),
       {},
       info("unix")},
      {"only DOS", Dict().with("DOS", str("DOS.TXT")), {}, info("DOS.TXT")},
      {"no name at all", Dict().with("Type", name("Filespec")), {}, info("attachment")},
      {"a name that is not a string is skipped",
       Dict().with("UF", name("x.txt")).with("F", str("f.txt")),
       {},
       info("f.txt")},
      {"an empty string still wins",
       Dict().with("UF", str("")).with("F", str("f.txt")),
       {},
       info("")},
      {"name text is decoded, description read",
       Dict()
           .with("UF", str(std::string("\xFE\xFF\x00\xE9\x00t\x00\xE9\x00.\x00t\x00x\x00t", 16)))
           .with("Desc", str("d")),
       {},
       utf16},
      {"embedded file with its facts",
       Dict()
           .with("F", str("report.pdf"))
           .with("Desc", str("Quarterly report"))
           .with("EF", Object(Dict().with("F", ref(k12)))),
       {{k12, embedded_file(
                  Dict().with("Subtype", name("application/pdf")).with("Params", Object(params)))}},
       full},
      {"EF UF wins over EF F",
       Dict()
           .with("F", str("a.txt"))
           .with("EF", Object(Dict().with("UF", ref(k13)).with("F", ref(k12)))),
       {{k12, embedded_file(Dict())}, {k13, embedded_file(Dict())}},
       info("a.txt", k13)},
      {"a direct EF UF is ignored",
       Dict()
           .with("F", str("a.txt"))
           .with("EF", Object(Dict().with("UF", str("x")).with("F", ref(k12)))),
       {{k12, embedded_file(Dict())}},
       info("a.txt", k12)},
      {"EF F a string gives no embedded data",
       Dict().with("F", str("a.txt")).with("EF", Object(Dict().with("F", str("data")))),
       {},
       info("a.txt")},
      {"EF that is not a dictionary",
       Dict().with("F", str("a.txt")).with("EF", Object(Array{ref(k12)})),
       {{k12, embedded_file(Dict())}},
       info("a.txt")},
      {"EF and Params through references",
       Dict().with("F", str("a.txt")).with("EF", ref(k13)),
       {{k13, Object(Dict().with("F", ref(k12)))},
        {k12, embedded_file(Dict().with("Params", ref(k14)))},
        {k14, Object(Dict(params).with("Size", str("many")))}},
       dates_only},
      {"an escaped slash in the media type",
       Dict().with("F", str("a.txt")).with("EF", Object(Dict().with("F", ref(k12)))),
       {{k12, embedded_file(Dict().with("Subtype", name("text#2Fplain")))}},
       escaped},
      {"Params without Size keeps the dates",
       Dict().with("F", str("a.txt")).with("EF", Object(Dict().with("F", ref(k12)))),
       {{k12, embedded_file(
                  Dict().with("Params", Object(Dict()
                                                   .with("CreationDate", str("D:20240102030405Z"))
                                                   .with("ModDate", str("D:20240607080910Z"))
                                                   .with("CheckSum", str("0123456789abcdef")))))}},
       dates_only},
      {"a reference to a missing object keeps embedded only",
       Dict().with("F", str("a.txt")).with("EF", Object(Dict().with("F", ref(ObjRef{40, 0})))),
       {},
       info("a.txt", ObjRef{40, 0})},
      {"a reference to a dictionary is no embedded stream",
       Dict().with("F", str("a.txt")).with("EF", Object(Dict().with("F", ref(k12)))),
       {{k12, Object(Dict().with("Subtype", name("text/plain")).with("Params", Object(params)))}},
       info("a.txt", k12)},
  };
}

TEST(FileSpecInfo, ReadsNameDescriptionAndEmbeddedFacts) {
  for (const SpecCase& c : spec_cases()) {
    SCOPED_TRACE(c.name);
    PdfFixture f = fixture::page_document(1);
    for (const auto& [r, o] : c.objects) f.set(r, o);
    auto doc = open_document(f);
    ASSERT_TRUE(doc);
    EXPECT_EQ(annot::file_spec_info(*doc, c.spec), c.want);
  }
}

TEST(FileSpecInfo, EmptyEmbeddedStreamIsStillAStream) {
  PdfFixture f = fixture::page_document(1);
  f.set(k12, Object(obj::Stream{Dict().with("Subtype", name("text/plain")), {}}));
  auto doc = open_document(f);
  ASSERT_TRUE(doc);
  auto got = annot::file_spec_info(*doc, Dict().with("EF", Object(Dict().with("F", ref(k12)))));
  EXPECT_EQ(got.mime_type, "text/plain");
  EXPECT_EQ(got.embedded, k12);
}

// The annotation reader fills `file` for file attachments whose FS is a dictionary only.
TEST(FileSpecInfo, FileAttachmentAnnotations) {
  PdfFixture f = fixture::page_document(1);
  f.set(k12, embedded_file(Dict().with("Params", Object(Dict().with("Size", Object(9))))));
  f.set(k13, Object(Dict::typed("Filespec")
                        .with("UF", str("notes.txt"))
                        .with("EF", Object(Dict().with("F", ref(k12))))));
  const Dict base = Dict::typed("Annot")
                        .with("Subtype", name("FileAttachment"))
                        .with("Rect", Object::reals(std::vector<double>{0, 0, 20, 20}));
  f.set(ObjRef{20, 0}, Object(Dict(base).with("FS", ref(k13))));
  f.set(ObjRef{21, 0}, Object(Dict(base).with("FS", str("notes.txt"))));
  f.set(ObjRef{22, 0}, Object(Dict(base).with("FS", Object(Dict().with("F", str("direct.txt"))))));
  f.set(ObjRef{23, 0}, Object(Dict(base).with("Subtype", name("Stamp")).with("FS", ref(k13))));
  f.objects.at(ObjRef{3, 0})
      .as_dict()
      ->set("Annots", Object(Array{ref(ObjRef{20, 0}), ref(ObjRef{21, 0}), ref(ObjRef{22, 0}),
                                   ref(ObjRef{23, 0})}));
  auto doc = open_document(f);
  ASSERT_TRUE(doc);
  auto list = annot::page_annotations(*doc, 0);
  ASSERT_EQ(list.size(), 4u);

  FileSpecInfo want = info("notes.txt", k12);
  want.size = 9;
  EXPECT_EQ(list[0].file, want);
  EXPECT_EQ(list[0].display_type(), "File Attachment");
  EXPECT_FALSE(list[1].file);
  EXPECT_EQ(list[2].file, info("direct.txt"));
  EXPECT_FALSE(list[3].file);
}

}  // namespace
