#include "core/contentcred/contentcred.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <zlib.h>

#include "core/attachments/attachments.h"
#include "core/write/edit.h"
#include "pdf_fixture.h"

namespace {

namespace cc = quorsel_core::contentcred;
namespace fixture = quorsel_core::testing;
namespace obj = quorsel_core::obj;
using quorsel_core::Error;
using CcBytes = std::vector<std::uint8_t>;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

// Stand-ins for store bytes: the locators never read them, only carry them.
CcBytes cc_store(std::string_view tag) {
  CcBytes b = {0, 0, 0, 40, 'j', 'u', 'm', 'b'};
  b.insert(b.end(), tag.begin(), tag.end());
  b.resize(40, 0x5A);
  return b;
}

// A small JPEG from cjpeg, with an APP11 segment holding the bytes "jumb" when asked.
CcBytes cc_jpeg(bool with_jumb) {
  static const CcBytes plain = [] {
    fixture::TempFile pgm("g.pgm");
    std::string head = "P5\n8 8\n255\n";
    CcBytes pixels(head.begin(), head.end());
    for (int i = 0; i < 64; ++i) pixels.push_back(static_cast<std::uint8_t>(i * 4));
    pgm.write(pixels);
    const auto out = pgm.folder() / "g.jpg";
    if (fixture::run_program({"cjpeg", "-outfile", out.string(), pgm.path().string()}) != 0) return CcBytes{};
    return fixture::read_file(out);
  }();
  if (!with_jumb || plain.empty()) return plain;
  CcBytes seg = {0xFF, 0xEB, 0x00, 0x16, 'J', 'P', 0, 1, 0, 0, 0, 1, 0, 0, 0, 12, 'j', 'u', 'm', 'b', 1, 2, 3, 4};
  CcBytes out(plain.begin(), plain.begin() + 2);
  out.insert(out.end(), seg.begin(), seg.end());
  out.insert(out.end(), plain.begin() + 2, plain.end());
  return out;
}

ObjRef cc_image(obj::Object filter, const CcBytes& jpeg, quorsel_core::edit::Edit& e) {
  Dict d = Dict::typed("XObject")
               .with("Subtype", Object::name("Image"))
               .with("Width", 8)
               .with("Height", 8)
               .with("ColorSpace", Object::name("DeviceGray"))
               .with("BitsPerComponent", 8)
               .with("Filter", std::move(filter));
  const ObjRef r = e.update().alloc();
  e.update().set(r, Object(obj::Stream{std::move(d), jpeg}));
  return r;
}

ObjRef cc_put(quorsel_core::edit::Edit& e, Object value) {
  const ObjRef r = e.update().alloc();
  e.update().set(r, std::move(value));
  return r;
}

void cc_set_entry(quorsel_core::edit::Edit& e, ObjRef ref, std::string_view key, Object value) {
  auto o = e.object(ref);
  if (auto* d = o->as_dict()) d->set(key, std::move(value));
  if (auto* s = o->as_stream()) s->dict.set(key, std::move(value));
  e.update().set(ref, std::move(*o));
}

ObjRef cc_embedded(quorsel_core::edit::Edit& e, ObjRef spec) {
  return *e.dict(spec)->get("EF")->as_dict()->get("F")->as_ref();
}

struct CredentialFile {
  CcBytes before;  // the file the edit was made on
  CcBytes bytes;
};

// Two pages; the catalog's AF and EmbeddedFiles share one store, EmbeddedFiles has a second
// (Subtype application/c2pa), a text file and PHOTO.JPG; annotations carry store.c2pa and
// STORE.C2PA; page 1 shows an image with "jumb" (page 2 too), a plain one and a Flate+DCT one;
// one signature field has a gap, another an empty one.
const CredentialFile& credential_file() {
  static const CredentialFile made = [] {
    auto f = fixture::page_document(2);
    CredentialFile out;
    out.before = f.bytes();
    const auto doc = fixture::apply_checked(f, [](quorsel_core::edit::Edit& e) -> std::expected<void, Error> {
      namespace att = quorsel_core::attachments;
      const auto a = att::file_spec(e, "manifest.c2pa", cc_store("A"));
      cc_set_entry(e, a, "AFRelationship", Object::name("C2PA_Manifest"));
      const auto b = att::file_spec(e, "other.c2pa", cc_store("B"));
      cc_set_entry(e, cc_embedded(e, b), "Subtype", Object::name("application/c2pa"));
      const auto notes = att::file_spec(e, "notes.txt", cc_store("N"));
      const auto photo = att::file_spec(e, "PHOTO.JPG", cc_store("photo bytes, not a JPEG"));
      Array names = {Object::string("PHOTO.JPG"), Object(photo),   Object::string("manifest.c2pa"), Object(a),
                     Object::string("notes.txt"), Object(notes),   Object::string("other.c2pa"),    Object(b)};
      Dict catalog = *e.dict(e.update().root());
      catalog.set("AF", Array{Object(a)});
      catalog.set("Names", Dict().with("EmbeddedFiles", Dict().with("Names", std::move(names))));
      // Signature fields: ByteRange [0 100 4200 50] leaves the gap (100, 4100); [0 100 100 50] none.
      Array fields;
      for (const auto& [name, c] : {std::pair{"sig1", 4200}, std::pair{"sig2", 100}}) {
        const auto v = cc_put(e, Object(Dict::typed("Sig")
                                            .with("Filter", Object::name("Adobe.PPKLite"))
                                            .with("SubFilter", Object::name("adbe.pkcs7.detached"))
                                            .with("ByteRange", Array{0, 100, c, 50})
                                            .with("Contents", Object::string(std::string("\x30\x03\x02\x01\x01", 5)))));
        fields.push_back(Object(cc_put(e, Object(Dict().with("FT", Object::name("Sig"))
                                                        .with("T", Object::string(name))
                                                        .with("V", Object(v))))));
      }
      catalog.set("AcroForm", Dict().with("Fields", std::move(fields)));
      e.update().set(e.update().root(), Object(std::move(catalog)));
      if (auto r = att::add_attachment_annotation(e, 0, "store.c2pa", cc_store("C"), "T", 10, 700); !r) {
        return std::unexpected(r.error());
      }
      if (auto r = att::add_attachment_annotation(e, 1, "STORE.C2PA", cc_store("D"), "T", 10, 700); !r) {
        return std::unexpected(r.error());
      }
      const auto im1 = cc_image(Object::name("DCTDecode"), cc_jpeg(true), e);
      const auto im2 = cc_image(Array{Object::name("DCTDecode")}, cc_jpeg(false), e);
      // Flate over the JPEG, so that the data decodes as the filters say; stored (level 0), so
      // that the raw data still holds "jumb" and only the filter rule leaves it out.
      const auto jumb_jpeg = cc_jpeg(true);
      CcBytes flated(compressBound(static_cast<uLong>(jumb_jpeg.size())));
      uLongf fn = flated.size();
      compress2(flated.data(), &fn, jumb_jpeg.data(), static_cast<uLong>(jumb_jpeg.size()), 0);
      flated.resize(fn);
      const auto im3 = cc_image(Array{Object::name("FlateDecode"), Object::name("DCTDecode")}, flated, e);
      for (std::size_t p = 0; p < 2; ++p) {
        auto [ref, page] = *e.page_dict(p);
        Dict xo = Dict().with("Im1", Object(im1));
        if (p == 0) {
          xo.set("Im2", Object(im2));
          xo.set("Im3", Object(im3));
        }
        Dict res = page.get("Resources") && page.get("Resources")->as_dict() ? *page.get("Resources")->as_dict() : Dict();
        res.set("XObject", std::move(xo));
        page.set("Resources", std::move(res));
        e.update().set(ref, Object(std::move(page)));
      }
      return {};
    });
    if (doc) out.bytes.assign(doc->data()->span().begin(), doc->data()->span().end());
    return out;
  }();
  return made;
}

TEST(ContentCredLocator, DocumentStoresComeFromAfTreeAndAnnotations) {
  ASSERT_FALSE(cc_jpeg(false).empty()) << "cjpeg (libjpeg-turbo-progs) is needed";
  const auto& file = credential_file();
  ASSERT_FALSE(file.bytes.empty());
  const auto doc = fixture::must_open(file.bytes);
  const auto stores = cc::document_stores(doc);
  ASSERT_EQ(stores.size(), 3u);
  const std::vector<std::tuple<std::string, bool, CcBytes>> expected = {
      {"manifest.c2pa", true, cc_store("A")}, {"other.c2pa", false, cc_store("B")}, {"store.c2pa", false, cc_store("C")}};
  for (std::size_t i = 0; i < stores.size(); ++i) {
    const auto& [name, associated, data] = expected[i];
    EXPECT_EQ(stores[i].name, name);
    EXPECT_EQ(stores[i].associated, associated) << name;
    EXPECT_EQ(stores[i].data, data) << name;
    // The range is where the stream's stored (compressed) data stands in the file.
    ASSERT_TRUE(stores[i].range) << name;
    const auto raw = doc.raw_stream_data(stores[i].obj);
    ASSERT_TRUE(raw);
    const auto [off, len] = *stores[i].range;
    ASSERT_LE(off + len, file.bytes.size());
    EXPECT_EQ(CcBytes(file.bytes.begin() + static_cast<std::ptrdiff_t>(off),
                      file.bytes.begin() + static_cast<std::ptrdiff_t>(off + len)),
              *raw)
        << name;
  }
  // pdfdetach sees every file reported.
  fixture::TempFile pdf("c.pdf");
  pdf.write(file.bytes);
  const auto listed = fixture::program_output({"pdfdetach", "-list", pdf.path().string()});
  ASSERT_TRUE(listed) << "pdfdetach (poppler-utils) is needed";
  for (const auto* name : {"manifest.c2pa", "other.c2pa", "store.c2pa", "PHOTO.JPG"}) {
    EXPECT_NE(listed->find(name), std::string::npos) << name << " in\n" << *listed;
  }
}

TEST(ContentCredLocator, AStoreRewrittenByALaterUpdateIsFoundWhereItNowStands) {
  const auto& file = credential_file();
  ASSERT_FALSE(file.bytes.empty());
  const auto doc = fixture::must_open(file.bytes);
  const auto first = cc::document_stores(doc);
  ASSERT_FALSE(first.empty());
  const ObjRef store = first[0].obj;
  // The same object number written again with new data: the file holds both copies.
  const auto updated = quorsel_core::edit::apply(doc, [&](quorsel_core::edit::Edit& e) -> std::expected<void, Error> {
    auto o = e.object(store);
    if (!o || !o->as_stream()) return std::unexpected(Error::malformed("no store"));
    obj::Stream s = *o->as_stream();
    s.dict.remove("Filter");
    s.dict.remove("DecodeParms");
    s.data = cc_store("A, signed again");
    e.update().set(store, Object(std::move(s)));
    return {};
  });
  ASSERT_TRUE(updated) << updated.error().debug();
  const auto later = fixture::must_open(*updated);
  const auto stores = cc::document_stores(later);
  ASSERT_FALSE(stores.empty());
  ASSERT_EQ(stores[0].obj, store);
  EXPECT_EQ(stores[0].data, cc_store("A, signed again"));
  ASSERT_TRUE(stores[0].range) << "the later copy has a range";
  const auto [off, len] = *stores[0].range;
  EXPECT_GE(off, file.bytes.size()) << "the range is the update's copy, not the first one";
  ASSERT_LE(off + len, updated->size());
  EXPECT_EQ(CcBytes(updated->begin() + static_cast<std::ptrdiff_t>(off),
                    updated->begin() + static_cast<std::ptrdiff_t>(off + len)),
            *later.raw_stream_data(store));
}

TEST(ContentCredLocator, CandidatesAreJumbImagesOnceThenImageAttachments) {
  const auto& file = credential_file();
  ASSERT_FALSE(file.bytes.empty());
  const auto doc = fixture::must_open(file.bytes);
  const auto found = cc::candidates(doc);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].label, "Image Im1 on page 1");
  EXPECT_EQ(found[0].data, cc_jpeg(true));
  EXPECT_EQ(found[1].label, "Attachment PHOTO.JPG");
  EXPECT_EQ(found[1].data, cc_store("photo bytes, not a JPEG"));
}

TEST(ContentCredLocator, ExcludableRangesAndRevisionEnds) {
  const auto& file = credential_file();
  ASSERT_FALSE(file.bytes.empty());
  const auto doc = fixture::must_open(file.bytes);
  const auto ranges = cc::excludable(doc);
  const auto stores = cc::document_stores(doc);
  ASSERT_EQ(ranges.size(), stores.size() + 1);
  for (std::size_t i = 0; i < stores.size(); ++i) EXPECT_EQ(ranges[i], *stores[i].range);
  EXPECT_EQ(ranges.back(), (cc::Range{100, 4100}));
  // One incremental update: its revision starts right after the first file's "%%EOF" line.
  EXPECT_EQ(cc::revision_ends(file.bytes), (std::vector<std::size_t>{file.before.size()}));
  EXPECT_TRUE(cc::revision_ends(file.before).empty());
}

TEST(ContentCredLocator, RevisionEndsTable) {
  const std::vector<std::pair<std::string, std::vector<std::size_t>>> cases = {
      {"%PDF-1.7\n%%EOF\r\n", {}},
      {"%PDF-1.7\n%%EOF", {}},
      {"a%%EOF\r\nb%%EOF\n", {8}},
      {"a%%EOF\n\n\r\nxyz%%EOF\nq", {10, 19}},
      {"%%EOF%%EOF", {5}},
      {"no marker at all", {}},
      {"%%EO", {}},
  };
  for (const auto& [text, ends] : cases) {
    EXPECT_EQ(cc::revision_ends(fixture::bytes_of(text)), ends) << text;
  }
}

TEST(ContentCredLocator, StoreSpecsNeedTheRelationshipOrTheSubtype) {
  auto f = fixture::page_document(1);
  const auto stream = [&](std::optional<std::string> subtype) {
    Dict d;
    if (subtype) d.set("Subtype", Object::name(*subtype));
    return f.add(Object(obj::Stream{std::move(d), cc_store("S")}));
  };
  const auto plain = stream(std::nullopt);
  const auto typed = stream("application/c2pa");
  const auto other_type = stream("application/C2PA");
  const auto rel_ref = f.add(Object::name("C2PA_Manifest"));
  const auto not_stream = f.add(Object(Dict()));
  const auto ef_ref = f.add(Object(Dict().with("F", Object(plain))));
  auto spec = [](Object ef, std::optional<Object> rel) {
    Dict d = Dict::typed("Filespec").with("F", Object::string("s.c2pa")).with("EF", std::move(ef));
    if (rel) d.set("AFRelationship", std::move(*rel));
    return d;
  };
  const std::vector<std::pair<const char*, std::pair<Dict, bool>>> cases = {
      {"relationship", {spec(Dict().with("F", Object(plain)), Object::name("C2PA_Manifest")), true}},
      {"relationship by reference", {spec(Dict().with("F", Object(plain)), Object(rel_ref)), true}},
      {"EF by reference", {spec(Object(ef_ref), Object::name("C2PA_Manifest")), true}},
      {"subtype", {spec(Dict().with("UF", Object(typed)), std::nullopt), true}},
      {"subtype in other case", {spec(Dict().with("F", Object(other_type)), std::nullopt), false}},
      {"other relationship", {spec(Dict().with("F", Object(plain)), Object::name("Data")), false}},
      {"relationship as text", {spec(Dict().with("F", Object(plain)), Object::string("C2PA_Manifest")), false}},
      {"no EF", {Dict().with("AFRelationship", Object::name("C2PA_Manifest")), false}},
      {"F direct", {spec(Dict().with("F", Object(Dict())), Object::name("C2PA_Manifest")), false}},
      {"not a stream", {spec(Dict().with("F", Object(not_stream)), Object::name("C2PA_Manifest")), false}},
  };
  const auto doc = fixture::must_open(f.bytes());
  for (const auto& [name, c] : cases) {
    const auto got = cc::is_store_spec(doc, c.first);
    EXPECT_EQ(got.has_value(), c.second) << name;
    if (got) {
      EXPECT_EQ(got->second, "s.c2pa") << name;
    }
  }
  EXPECT_EQ(cc::is_store_spec(doc, cases[3].second.first)->first, typed);
}

}  // namespace
