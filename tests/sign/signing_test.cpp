// Signing PDF files end to end (prepare, CMS with a digital ID, finalize) and checking the
// result with independent readers: pdfsig against an NSS database trusting the test CA,
// openssl cms over the signed ranges, qpdf --check and MuPDF.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/document/security.h"
#include "core/signatures/prepare.h"
#include "core/signatures/signatures.h"
#include "core/syntax/textstr.h"
#include "core/write/edit.h"
#include "core/write/save.h"
#include "core/annot/annot_edit.h"
#include "pdf_fixture.h"
#include "sign/ids/digital_id.h"
#include "sign_fixture.h"

namespace signing_test {

namespace st = quorsel_sign::testing;
namespace qt = quorsel_core::testing;
namespace sg = quorsel_core::signatures;
namespace obj = quorsel_core::obj;
using quorsel_core::document::Document;
using quorsel_sign::DigitalId;
using Bytes = std::vector<std::uint8_t>;

Bytes three_pages() { return qt::page_document(3).bytes(); }

// The same three pages behind a cross-reference stream with object streams.
Bytes xref_stream_pages() { return qt::qpdf_transform(three_pages(), {"--object-streams=generate"}); }

// AES-256 (R6) with an empty user password, so every reader opens it without asking.
Bytes aes_pages() {
  const Document doc = qt::must_open(three_pages());
  const std::string owner = st::pki().password;
  auto out = quorsel_core::save::protect(doc, {}, std::span(reinterpret_cast<const std::uint8_t*>(owner.data()), owner.size()), -4);
  return out ? *out : Bytes{};
}

// A document with one empty signature field "Approval", merged with its widget on page 1.
Bytes empty_field_pages() {
  qt::PdfFixture f = qt::page_document(3);
  const obj::ObjRef field = f.add(obj::Object(obj::Dict::typed("Annot")
                                                  .with("Subtype", obj::Object::name("Widget"))
                                                  .with("FT", obj::Object::name("Sig"))
                                                  .with("T", obj::Object::string("Approval"))
                                                  .with("Rect", obj::Object::rect({300, 600, 500, 650}))
                                                  .with("F", obj::Object(std::int64_t{4}))
                                                  .with("P", obj::Object(qt::page_obj(0)))));
  f.objects.at(qt::page_obj(0)).as_dict()->set("Annots", obj::Array{obj::Object(field)});
  qt::catalog_of(f).set("AcroForm", obj::Dict().with("Fields", obj::Array{obj::Object(field)}));
  return f.bytes();
}

std::expected<Bytes, std::string> sign(const Bytes& file, const sg::SignRequest& request, const DigitalId& id) {
  auto doc = Document::from_bytes(file);
  if (!doc) return std::unexpected(doc.error().message());
  auto prepared = sg::prepare(*doc, request);
  if (!prepared) return std::unexpected(prepared.error().message());
  auto cms = id.sign_cms(prepared->signed_data(), quorsel_sign::kIdData, false);
  if (!cms) return std::unexpected(cms.error().message());
  auto done = std::move(*prepared).finalize(*cms);
  if (!done) return std::unexpected(done.error().message());
  return *done;
}

sg::SignRequest visible(std::string name = "Leaf Signer") {
  sg::SignRequest r;
  r.name = std::move(name);
  r.rect = obj::Rect{72, 72, 272, 122};
  r.reason = "Approved";
  r.location = "Here";
  return r;
}

// What the peers say of a signed file.
struct Peers {
  std::string pdfsig;       // pdfsig's report
  int cms_verify = -1;      // openssl cms -verify over the dumped CMS and the signed ranges
  std::string cms_print;    // openssl cms -cmsout -print of it
  Bytes dumped;             // the CMS pdfsig dumped (the whole Contents)
  int qpdf = -1;
  bool opens_unrepaired = false;
};

Peers peers(const Bytes& file, const std::string& tag, const std::filesystem::path& ca) {
  const auto& pki = st::pki();
  Peers p;
  const auto dir = pki.dir / ("pdf-" + tag);
  std::filesystem::create_directories(dir);
  const auto pdf = dir / "signed.pdf";
  st::write_bytes(pdf, file);
  // Without -no-ocsp: poppler 22.12 then reports every chain as "Unknown issue"; the test
  // certificates name no OCSP responder, so nothing is fetched either way.
  p.pdfsig = st::sh("pdfsig -nssdir " + pki.nss + " " + st::quoted(pdf)).output;
  st::sh("cd " + st::quoted(dir) + " && pdfsig -nssdir " + pki.nss + " -nocert -dump signed.pdf");
  // The newest signature's dump (sig0 is the first).
  std::filesystem::path newest;
  for (int i = 0; i < 8; ++i) {
    const auto candidate = dir / ("signed.pdf.sig" + std::to_string(i));
    if (std::filesystem::exists(candidate)) newest = candidate;
  }
  if (!newest.empty()) {
    p.dumped = st::read_bytes(newest);
    auto doc = Document::from_bytes(file);
    if (doc) {
      const auto fields = sg::signature_fields(*doc);
      std::optional<std::vector<std::uint8_t>> ranges;
      for (const auto& f : fields) {
        const std::string& contents = f.info ? f.info->contents : std::string();
        if (!contents.empty() && p.dumped.size() >= contents.size() &&
            std::equal(contents.begin(), contents.end(), p.dumped.begin(),
                       [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; })) {
          ranges = f.info->signed_data(file);
        }
      }
      if (ranges) {
        st::write_bytes(dir / "ranges", *ranges);
        p.cms_verify = st::sh("openssl cms -verify -binary -inform DER -in " + st::quoted(newest) + " -content " +
                              st::quoted(dir / "ranges") + " -CAfile " + st::quoted(ca) + " -out /dev/null")
                           .status;
      }
    }
    p.cms_print = st::sh("openssl cms -cmsout -print -inform DER -in " + st::quoted(newest)).output;
  }
  p.qpdf = qt::qpdf_check(file);
  auto reopened = Document::from_bytes(file);
  p.opens_unrepaired = reopened && !reopened->was_repaired();
  return p;
}

bool has(const std::string& text, std::string_view word) { return text.find(word) != std::string::npos; }

std::vector<std::string> attribute_objects(const std::string& print) {
  std::vector<std::string> out;
  const auto start = print.find("signedAttrs:");
  const auto end = print.find("signatureAlgorithm:", start);
  std::size_t pos = start;
  while (start != std::string::npos && (pos = print.find("object: ", pos)) != std::string::npos && pos < end) {
    pos += 8;
    out.push_back(print.substr(pos, print.find(' ', pos) - pos));
  }
  return out;
}

struct SignCase {
  const char* label;
  Bytes (*file)();
  st::KeyKind key;
  sg::SignRequest (*request)();
  bool self_signed = false;
};

sg::SignRequest req_visible() { return visible(); }
sg::SignRequest req_invisible() {
  sg::SignRequest r;
  r.name = "Invisible Signer";
  return r;
}
sg::SignRequest req_existing() {
  sg::SignRequest r = visible();
  r.rect.reset();
  r.field = "Approval";
  r.graphic.v = sg::SigGraphic::None{};
  return r;
}
sg::SignRequest req_certify() {
  sg::SignRequest r = visible();
  r.certify = 2;
  r.graphic.v = sg::SigGraphic::Drawn{{{{0, 0}, {10, 10}, {20, 0}}}, 20, 10};
  return r;
}

class SignedFile : public ::testing::TestWithParam<SignCase> {};

TEST_P(SignedFile, PassesEveryPeerAndKeepsTheOldBytes) {
  const SignCase& c = GetParam();
  const auto& pki = st::pki();
  if (pki.nss.empty() || !qt::have_program("pdfsig")) GTEST_SKIP() << "pdfsig and certutil are needed";
  const Bytes original = c.file();
  ASSERT_FALSE(original.empty());
  std::filesystem::path ca = pki.ca_pem;
  std::optional<DigitalId> id;
  if (c.self_signed) {
    auto made = DigitalId::self_signed_with("Self Signer", std::string_view("Tirven Tests"), std::nullopt, 5, {});
    ASSERT_TRUE(made) << made.error().message();
    id = std::move(*made);
    ca = pki.dir / (std::string(c.label) + "-self.pem");
    const std::string pem = quorsel_sign::to_pem(id->chain[0]);
    st::write_bytes(ca, std::vector<std::uint8_t>(pem.begin(), pem.end()));
  } else {
    id = st::load_id(c.key);
  }
  auto signed_file = sign(original, c.request(), *id);
  ASSERT_TRUE(signed_file) << signed_file.error();
  ASSERT_GT(signed_file->size(), original.size());
  EXPECT_TRUE(std::equal(original.begin(), original.end(), signed_file->begin())) << "the old bytes are a prefix";

  const Peers p = peers(*signed_file, c.label, ca);
  EXPECT_TRUE(has(p.pdfsig, "Signature is Valid.")) << p.pdfsig;
  if (!c.self_signed) {
    EXPECT_TRUE(has(p.pdfsig, "Certificate is Trusted.")) << p.pdfsig;
  }
  EXPECT_TRUE(has(p.pdfsig, "Signature Type: ETSI.CAdES.detached")) << p.pdfsig;
  EXPECT_TRUE(has(p.pdfsig, "Total document signed")) << p.pdfsig;
  EXPECT_EQ(p.cms_verify, 0);
  EXPECT_EQ(attribute_objects(p.cms_print),
            (std::vector<std::string>{"contentType", "signingTime", "messageDigest", "id-smime-aa-signingCertificateV2"}))
      << p.cms_print;
  EXPECT_EQ(p.qpdf, 0);
  EXPECT_TRUE(p.opens_unrepaired);

  // Our own reader agrees on where the signature lies.
  auto doc = Document::from_bytes(*signed_file);
  ASSERT_TRUE(doc);
  const auto fields = sg::signature_fields(*doc);
  const auto signed_field = std::find_if(fields.begin(), fields.end(), [](const auto& f) { return f.is_signed; });
  ASSERT_NE(signed_field, fields.end());
  EXPECT_TRUE(signed_field->info->covers_whole_file);
  EXPECT_TRUE(signed_field->info->ends_at_eof);
  if (c.request().certify) {
    EXPECT_EQ(signed_field->info->doc_mdp, 2);
    EXPECT_EQ(quorsel_core::document::docmdp_level(*doc), 2);  // Perms names this signature
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, SignedFile,
    ::testing::Values(SignCase{"visible_rsa", three_pages, st::KeyKind::Rsa, req_visible},
                      SignCase{"invisible_p256", three_pages, st::KeyKind::P256, req_invisible},
                      SignCase{"existing_field_p384", empty_field_pages, st::KeyKind::P384, req_existing},
                      SignCase{"certify_rsa", three_pages, st::KeyKind::Rsa, req_certify},
                      SignCase{"xref_stream_p256", xref_stream_pages, st::KeyKind::P256, req_visible},
                      SignCase{"aes256_rsa", aes_pages, st::KeyKind::Rsa, req_visible},
                      SignCase{"self_signed", three_pages, st::KeyKind::Rsa, req_visible, true}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(SignedFileChanges, AChangedByteIsADigestMismatchAndALaterNoteKeepsItValid) {
  const auto& pki = st::pki();
  if (pki.nss.empty() || !qt::have_program("pdfsig")) GTEST_SKIP() << "pdfsig and certutil are needed";
  auto signed_file = sign(three_pages(), visible(), st::load_id(st::KeyKind::Rsa));
  ASSERT_TRUE(signed_file) << signed_file.error();

  // "Page 1" in the first content stream becomes "Page 2".
  Bytes tampered = *signed_file;
  const std::string needle = "(Page 1)";
  auto at = std::search(tampered.begin(), tampered.end(), needle.begin(), needle.end());
  ASSERT_NE(at, tampered.end());
  at[6] = '2';
  const Peers t = peers(tampered, "tampered", pki.ca_pem);
  EXPECT_TRUE(has(t.pdfsig, "Digest Mismatch.")) << t.pdfsig;

  auto doc = Document::from_bytes(*signed_file);
  ASSERT_TRUE(doc);
  auto noted = quorsel_core::edit::apply(*doc, [](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
    obj::Dict note;
    note.set("Subtype", obj::Object::name("Text"));
    note.set("Rect", obj::Object::rect({300, 300, 320, 320}));
    note.set("Contents", obj::Object::string("later"));
    auto r = quorsel_core::edit::add_annotation(e, 1, std::move(note));
    if (!r) return std::unexpected(r.error());
    return {};
  });
  ASSERT_TRUE(noted);
  const Peers n = peers(*noted, "noted", pki.ca_pem);
  EXPECT_TRUE(has(n.pdfsig, "Signature is Valid.")) << n.pdfsig;
  EXPECT_TRUE(has(n.pdfsig, "Not total document signed")) << n.pdfsig;
}

TEST(PrepareLayout, ByteRangeAndContentsAreWhereTheReaderExpects) {
  const auto doc = qt::must_open(three_pages());
  auto prepared = sg::prepare(doc, visible());
  ASSERT_TRUE(prepared) << prepared.error().message();
  const auto& b = prepared->bytes;
  const auto [zero, a, bb, c] = prepared->byte_range;
  EXPECT_EQ(zero, 0u);
  EXPECT_EQ(b[a], '<');
  EXPECT_EQ(b[bb - 1], '>');
  EXPECT_EQ(bb - a, 2 * sg::kDefaultReserve + 2);
  EXPECT_EQ(bb + c, b.size());
  EXPECT_EQ(prepared->contents_offset, a + 1);
  // The ByteRange text keeps the placeholder's 36 characters, padded with spaces.
  const std::string text(b.begin(), b.end());
  const std::string expected = "/ByteRange [0 " + std::to_string(a) + " " + std::to_string(bb) + " " + std::to_string(c) + "]";
  const auto pos = text.find(expected);
  ASSERT_NE(pos, std::string::npos);
  const std::string field = text.substr(pos + 11, 36);
  EXPECT_EQ(field, (expected.substr(11) + std::string(36 - (expected.size() - 11), ' ')));
  EXPECT_EQ(text.find("1111111111"), std::string::npos);
  // The signed data is the file without Contents' hex string.
  const Bytes data = prepared->signed_data();
  EXPECT_EQ(data.size(), b.size() - (bb - a));

  // A 3,000-byte value: 6,000 hex digits, then the reserved zeros.
  Bytes value(3000, 0xAB);
  value[0] = 0x30;
  value[1] = 0x82;
  value[2] = 0x0B;
  value[3] = 0xB4;  // a DER header announcing 2,996 content bytes
  const std::uint64_t off = prepared->contents_offset;
  auto done = std::move(*prepared).finalize(value);
  ASSERT_TRUE(done);
  const std::string hex(done->begin() + static_cast<std::ptrdiff_t>(off), done->begin() + static_cast<std::ptrdiff_t>(off + 2 * sg::kDefaultReserve));
  EXPECT_EQ(hex.substr(0, 8), "30820BB4");
  EXPECT_EQ(hex.substr(8, 5992).find_first_not_of("AB"), std::string::npos);
  EXPECT_EQ(hex.substr(6000), std::string(2 * sg::kDefaultReserve - 6000, '0'));
  auto reread = Document::from_bytes(*done);
  ASSERT_TRUE(reread);
  const auto fields = sg::signature_fields(*reread);
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_EQ(fields[0].name, "Signature1");
  EXPECT_EQ(fields[0].info->contents.size(), 3000u);
  EXPECT_TRUE(fields[0].info->covers_whole_file);
  EXPECT_TRUE(fields[0].info->ends_at_eof);

  auto again = sg::prepare(doc, visible());
  ASSERT_TRUE(again);
  auto too_long = std::move(*again).finalize(Bytes(sg::kDefaultReserve + 1, 0));
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().message(), "signature is 16385 bytes but only 16384 were reserved");

  sg::SignRequest none = visible();
  none.reserve = 0;
  auto no_room = sg::prepare(doc, none);
  ASSERT_FALSE(no_room);
  EXPECT_EQ(no_room.error().message(), "malformed PDF structure: contents placeholder");
}

// Catalog text that looks like the placeholder is written before the signature dictionary:
// only the dictionary's own object is patched.
TEST(PrepareGuards, APlaceholderLookalikeElsewhereStaysAsItIs) {
  qt::PdfFixture f = qt::page_document(3);
  const std::string lookalike = "[0 1111111111 2222222222 3333333333] /Contents <00>";
  qt::catalog_of(f).set("Lookalike", obj::Object::string(lookalike));
  const Bytes original = f.bytes();
  auto signed_file = sign(original, visible(), st::load_id(st::KeyKind::P256));
  ASSERT_TRUE(signed_file) << signed_file.error();
  auto doc = Document::from_bytes(*signed_file);
  ASSERT_TRUE(doc);
  const obj::Dict catalog = qt::catalog_of(*doc);
  ASSERT_NE(catalog.get("Lookalike"), nullptr);
  EXPECT_EQ(*catalog.get("Lookalike")->as_string(), lookalike);
  const auto fields = sg::signature_fields(*doc);
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_TRUE(fields[0].info->covers_whole_file);
  const auto& pki = st::pki();
  if (!pki.nss.empty() && qt::have_program("pdfsig")) {
    const Peers p = peers(*signed_file, "lookalike", pki.ca_pem);
    EXPECT_TRUE(has(p.pdfsig, "Signature is Valid.")) << p.pdfsig;
    EXPECT_EQ(p.cms_verify, 0);
  }
}

TEST(PrepareGuards, RefusalsOfFieldsAndCertifications) {
  const DigitalId id = st::load_id(st::KeyKind::P256);
  auto signed_field = sign(empty_field_pages(), req_existing(), id);
  ASSERT_TRUE(signed_field) << signed_field.error();
  const auto with_signature = qt::must_open(*signed_field);

  auto again = sg::prepare(with_signature, req_existing());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "the field \u201cApproval\u201d is already signed");

  sg::SignRequest certify = visible();
  certify.certify = 2;
  auto late = sg::prepare(with_signature, certify);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message(), "a certification must be the document's first signature");

  sg::SignRequest p1 = visible();
  p1.certify = 1;
  auto certified = sign(three_pages(), p1, id);
  ASSERT_TRUE(certified) << certified.error();
  const auto locked = qt::must_open(*certified);
  auto after = sg::prepare(locked, visible());
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().message(), "the certification of this document allows no further signatures");
  sg::SignRequest stamp;
  stamp.timestamp = true;
  auto timestamp = sg::prepare(locked, stamp);
  ASSERT_TRUE(timestamp) << timestamp.error().message();
}

TEST(PrepareGuards, NewFieldsTakeTheFirstFreeName) {
  // A text field already called Signature1: the new signature field would merge with it.
  qt::PdfFixture f = qt::page_document(1);
  const obj::ObjRef text = f.add(obj::Object(obj::Dict()
                                                 .with("FT", obj::Object::name("Tx"))
                                                 .with("T", obj::Object::string("Signature1"))
                                                 .with("Rect", obj::Object::rect({0, 0, 10, 10}))));
  qt::catalog_of(f).set("AcroForm", obj::Dict().with("Fields", obj::Array{obj::Object(text)}));
  const auto doc = qt::must_open(f.bytes());
  auto prepared = sg::prepare(doc, visible());
  ASSERT_TRUE(prepared) << prepared.error().message();
  const auto fields = sg::signature_fields(qt::must_open(prepared->bytes));
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_EQ(fields[0].name, "Signature2");

  // Two signatures in a row, and a timestamp after them: Signature1, Signature2, Signature3.
  const DigitalId id = st::load_id(st::KeyKind::P256);
  auto one = sign(three_pages(), visible(), id);
  ASSERT_TRUE(one);
  auto two = sign(*one, req_invisible(), id);
  ASSERT_TRUE(two) << two.error();
  sg::SignRequest stamp;
  stamp.timestamp = true;
  auto three = sg::prepare(qt::must_open(*two), stamp);
  ASSERT_TRUE(three);
  std::vector<std::string> names;
  for (const auto& fld : sg::signature_fields(qt::must_open(three->bytes))) names.push_back(fld.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Signature1", "Signature2", "Signature3"}));
  const std::string t(three->bytes.begin() + static_cast<std::ptrdiff_t>(two->size()), three->bytes.end());
  EXPECT_TRUE(has(t, "/Type /DocTimeStamp /Filter /Adobe.PPKLite /SubFilter /ETSI.RFC3161 /ByteRange"));
  EXPECT_FALSE(has(t, "/Name ("));
}

}  // namespace signing_test

namespace signing_test {

// The form as prepare leaves it, for forms of several shapes.
TEST(PrepareForms, FieldsAndFlagsAsWritten) {
  // Fields as an indirect array and SigFlags 1; a text field named "Approval"; a signature
  // field "Thin" whose widget is one unit wide.
  qt::PdfFixture f = qt::page_document(1);
  const obj::ObjRef text = f.add(obj::Object(obj::Dict()
                                                 .with("FT", obj::Object::name("Tx"))
                                                 .with("T", obj::Object::string("Approval"))
                                                 .with("Rect", obj::Object::rect({0, 0, 50, 20}))));
  const obj::ObjRef thin = f.add(obj::Object(obj::Dict::typed("Annot")
                                                 .with("Subtype", obj::Object::name("Widget"))
                                                 .with("FT", obj::Object::name("Sig"))
                                                 .with("T", obj::Object::string("Thin"))
                                                 .with("Rect", obj::Object::rect({10, 10, 11, 60}))
                                                 .with("P", obj::Object(qt::page_obj(0)))));
  f.objects.at(qt::page_obj(0)).as_dict()->set("Annots", obj::Array{obj::Object(thin)});
  const obj::ObjRef fields = f.add(obj::Object(obj::Array{obj::Object(text), obj::Object(thin)}));
  qt::catalog_of(f).set("AcroForm", obj::Dict().with("Fields", obj::Object(fields)).with("SigFlags", obj::Object(std::int64_t{1})));
  const auto doc = qt::must_open(f.bytes());

  // A name that is no signature field makes a new field.
  sg::SignRequest named = visible();
  named.field = "Approval";
  auto prepared = sg::prepare(doc, named);
  ASSERT_TRUE(prepared) << prepared.error().message();
  const auto after = qt::must_open(prepared->bytes);
  const obj::Dict catalog = qt::catalog_of(after);
  const obj::Object form = after.resolve(*catalog.get("AcroForm"));
  ASSERT_TRUE(form.as_dict());
  EXPECT_EQ(*form.as_dict()->get("SigFlags")->as_int(), 3);
  const obj::Array* list = form.as_dict()->get("Fields")->as_array();
  ASSERT_NE(list, nullptr) << "Fields is written as a direct array";
  ASSERT_EQ(list->size(), 3u);
  std::vector<std::string> names;
  for (const auto& fld : sg::signature_fields(after)) names.push_back(fld.name + (fld.is_signed ? "*" : ""));
  EXPECT_EQ(names, (std::vector<std::string>{"Thin", "Signature2*"}));
  const auto widget = after.resolve_dict(*(*list)[2].as_ref());
  ASSERT_TRUE(widget);
  EXPECT_EQ(*widget->get("F")->as_int(), 132);
  EXPECT_NE(widget->get("AP"), nullptr);
  EXPECT_EQ(catalog.get("Perms"), nullptr);

  // The thin widget's field gets its value but no appearance.
  sg::SignRequest thin_request = visible();
  thin_request.field = "Thin";
  auto into_thin = sg::prepare(doc, thin_request);
  ASSERT_TRUE(into_thin) << into_thin.error().message();
  const auto thin_after = qt::must_open(into_thin->bytes);
  const auto thin_dict = thin_after.resolve_dict(thin);
  ASSERT_TRUE(thin_dict);
  EXPECT_NE(thin_dict->get("V"), nullptr);
  EXPECT_EQ(thin_dict->get("AP"), nullptr);

  // Certifying with level 2: the Reference and the catalog's Perms.
  sg::SignRequest certify = visible();
  certify.certify = 2;
  auto certified = sg::prepare(doc, certify);
  ASSERT_TRUE(certified);
  const auto cdoc = qt::must_open(certified->bytes);
  const obj::Dict ccat = qt::catalog_of(cdoc);
  const obj::Object* docmdp = ccat.get("Perms")->as_dict()->get("DocMDP");
  ASSERT_NE(docmdp, nullptr);
  const auto sig = cdoc.resolve_dict(*docmdp->as_ref());
  ASSERT_TRUE(sig);
  const obj::Dict& ref = *(*sig->get("Reference")->as_array())[0].as_dict();
  EXPECT_EQ(ref.get_name("TransformMethod"), "DocMDP");
  EXPECT_EQ(*ref.get("TransformParams")->as_dict()->get("P")->as_int(), 2);
  EXPECT_EQ(ref.get("TransformParams")->as_dict()->get_name("V"), "1.2");
}

// A lock is a FieldMDP entry of the signed dictionary's Reference, after a certification's
// DocMDP entry, and reads back as the same lock.
TEST(PrepareForms, AFieldLockIsWrittenAsAFieldMdpReference) {
  using Names = std::vector<std::string>;
  struct Case {
    sg::FieldLock lock;
    std::optional<std::int64_t> certify;
    Names methods;   // TransformMethod of each Reference entry
    bool has_fields; // TransformParams holds Fields
  };
  const Case cases[] = {
      {{"Include", {"Locked"}}, std::nullopt, {"FieldMDP"}, true},
      {{"Exclude", {"name", "Caf\u00e9.total"}}, std::nullopt, {"FieldMDP"}, true},
      {{"All", {"ignored"}}, 2, {"DocMDP", "FieldMDP"}, false},
      {{"Include", {}}, 3, {"DocMDP", "FieldMDP"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lock.action + " " + std::to_string(c.lock.fields.size()));
    sg::SignRequest r = visible();
    r.lock = c.lock;
    r.certify = c.certify;
    auto prepared = sg::prepare(qt::must_open(three_pages()), r);
    ASSERT_TRUE(prepared) << prepared.error().message();
    const Bytes data = prepared->signed_data();
    EXPECT_NE(std::string(data.begin(), data.end()).find("/FieldMDP"), std::string::npos) << "the lock is signed";

    const auto after = qt::must_open(prepared->bytes);
    const auto fields = sg::signature_fields(after);
    ASSERT_EQ(fields.size(), 1u);
    ASSERT_TRUE(fields[0].info);
    const sg::SignatureInfo& info = *fields[0].info;
    const Names expected_fields = c.lock.action == "All" ? Names{} : c.lock.fields;
    ASSERT_TRUE(info.field_lock);
    EXPECT_EQ(info.field_lock->first, c.lock.action);
    EXPECT_EQ(info.field_lock->second, expected_fields);
    EXPECT_EQ(info.doc_mdp, c.certify);

    ASSERT_TRUE(fields[0].object);
    const auto field = after.resolve_dict(*fields[0].object);
    ASSERT_TRUE(field && field->get("V") && field->get("V")->as_ref());
    const auto sig = after.resolve_dict(*field->get("V")->as_ref());
    ASSERT_TRUE(sig && sig->get("Reference") && sig->get("Reference")->as_array());
    const obj::Array& refs = *sig->get("Reference")->as_array();
    Names methods;
    for (const auto& ref : refs) {
      const obj::Dict* d = ref.as_dict();
      ASSERT_NE(d, nullptr);
      methods.emplace_back(d->get_name("TransformMethod").value_or(""));
    }
    ASSERT_EQ(methods, c.methods);
    const obj::Object* p = refs.back().as_dict()->get("TransformParams");
    ASSERT_TRUE(p && p->as_dict());
    const obj::Dict& params = *p->as_dict();
    EXPECT_EQ(params.get_name("Type"), "TransformParams");
    EXPECT_EQ(params.get_name("Action"), c.lock.action);
    EXPECT_EQ(params.get_name("V"), "1.2");
    EXPECT_EQ(params.get("Fields") != nullptr, c.has_fields);
  }

  sg::SignRequest unknown = visible();
  unknown.lock = sg::FieldLock{"None", {"Locked"}};
  auto refused = sg::prepare(qt::must_open(three_pages()), unknown);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "a field lock's action must be All, Include or Exclude");
  sg::SignRequest stamp;
  stamp.timestamp = true;
  stamp.lock = sg::FieldLock{};
  auto stamped = sg::prepare(qt::must_open(three_pages()), stamp);
  ASSERT_FALSE(stamped);
  EXPECT_EQ(stamped.error().message(), "a document timestamp cannot lock fields");
}

}  // namespace signing_test
