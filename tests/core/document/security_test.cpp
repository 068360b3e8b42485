#include "core/document/security.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>

#include "core/document/document.h"
#include "object_shorthand.h"
#include "pdf_fixture.h"

namespace quorsel_core::document {
namespace {

using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using testing::name;
using testing::ref;

using Objects = testing::ObjectMap;

constexpr Permissions kAll{};
constexpr Permissions kNone{false, false, false, false, false, false, false, false};

// ---------------------------------------------------------------- P flags

struct PCase {
  std::string what;
  std::optional<std::int64_t> p;
  Permissions expected;
};

class PermissionsFromPTest : public ::testing::TestWithParam<PCase> {};
TEST_P(PermissionsFromPTest, LowSixteenBits) {
  EXPECT_EQ(permissions_from_p(GetParam().p), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(
    Table, PermissionsFromPTest,
    ::testing::Values(
        PCase{"missing", std::nullopt, kAll},
        PCase{"all_but_two_lowest", -4, kAll},
        // Bits 7, 8 and 13..32 set; 3..6 and 9..12 clear.
        PCase{"all_clear", -3904, kNone},
        PCase{"zero", 0, kNone},
        // Bits above 16 are not read.
        PCase{"only_high_bits", 0x7FFF0000, kNone},
        PCase{"print_without_high_quality", 4, Permissions{true, false, false, false, false, false, false, false}},
        PCase{"print_high_quality", 4 | 2048, Permissions{true, false, false, false, false, false, false, true}},
        PCase{"high_quality_alone_is_nothing", 2048, kNone},
        PCase{"modify_implies_assemble", 8, Permissions{false, true, false, false, false, false, true, false}},
        PCase{"copy_implies_accessibility", 16, Permissions{false, false, true, false, false, true, false, false}},
        PCase{"annotate_implies_forms", 32, Permissions{false, false, false, true, true, false, false, false}},
        PCase{"forms_alone", 256, Permissions{false, false, false, false, true, false, false, false}},
        PCase{"accessibility_alone", 512, Permissions{false, false, false, false, false, true, false, false}},
        PCase{"assemble_alone", 1024, Permissions{false, false, false, false, false, false, true, false}}),
    [](const auto& info) { return info.param.what; });

// ---------------------------------------------------------------- Encrypt description

struct EncryptCase {
  std::string what;
  Dict encrypt;
  std::optional<std::int64_t> v, r, key_length;
  std::string method;
};

Dict std_cf(std::string_view cfm) {
  return Dict().with("StdCF", Object(Dict().with("CFM", name(cfm)).with("Length", Object(16))));
}

class DescribeEncryptTest : public ::testing::TestWithParam<EncryptCase> {};
TEST_P(DescribeEncryptTest, MethodAndKeyLength) {
  Objects o;
  o.add(30, Object(128));
  o.add(31, Object(std_cf("AESV2")));
  const SecurityInfo got = describe_encrypt(GetParam().encrypt, o.resolver());
  EXPECT_TRUE(got.encrypted);
  EXPECT_EQ(got.v, GetParam().v);
  EXPECT_EQ(got.r, GetParam().r);
  EXPECT_EQ(got.key_length, GetParam().key_length);
  EXPECT_EQ(got.method, GetParam().method);
}

Dict enc(std::int64_t v, std::int64_t r) {
  return Dict().with("Filter", name("Standard")).with("V", Object(v)).with("R", Object(r));
}

INSTANTIATE_TEST_SUITE_P(
    Table, DescribeEncryptTest,
    ::testing::Values(
        EncryptCase{"rc4_128", enc(2, 3).with("Length", Object(128)), 2, 3, 128, "RC4 128-bit"},
        EncryptCase{"rc4_without_length", enc(2, 3), 2, 3, std::nullopt, "RC4 40-bit"},
        EncryptCase{"rc4_length_by_reference", enc(2, 3).with("Length", ref(30)), 2, 3, 128, "RC4 128-bit"},
        EncryptCase{"rc4_real_length_truncated", enc(2, 3).with("Length", Object(56.9)), 2, 3, 56, "RC4 56-bit"},
        EncryptCase{"aes128", enc(4, 4).with("CF", Object(std_cf("AESV2"))), 4, 4, std::nullopt, "AES-128"},
        EncryptCase{"crypt_filter_by_reference", enc(4, 4).with("CF", ref(31)), 4, 4, std::nullopt, "AES-128"},
        EncryptCase{"v4_rc4", enc(4, 4).with("CF", Object(std_cf("V2"))).with("Length", Object(128)),
                    4, 4, 128, "RC4 128-bit"},
        EncryptCase{"v4_other_filter_name",
                    enc(4, 4).with("CF", Object(Dict().with("MyCF", Object(Dict().with("CFM", name("AESV2"))))))
                        .with("StmF", name("MyCF")),
                    4, 4, std::nullopt, "Crypt filters"},
        EncryptCase{"v4_identity_cfm", enc(4, 4).with("CF", Object(std_cf("None"))), 4, 4, std::nullopt, "Crypt filters"},
        EncryptCase{"v4_without_cf", enc(4, 4), 4, 4, std::nullopt, "Crypt filters"},
        EncryptCase{"v4_cfm_string", enc(4, 4).with("CF", Object(Dict().with("StdCF", Object(Dict().with("CFM", Object::string("AESV2")))))),
                    4, 4, std::nullopt, "Crypt filters"},
        EncryptCase{"aes256", enc(5, 6), 5, 6, 256, "AES-256"},
        EncryptCase{"aes256_revision_5", enc(5, 5), 5, 5, 256, "AES-256"},
        EncryptCase{"revision_6_decides", enc(4, 6).with("CF", Object(std_cf("AESV2"))), 4, 6, std::nullopt, "AES-256"},
        EncryptCase{"v1", enc(1, 2), 1, 2, 40, "RC4 40-bit"},
        EncryptCase{"v3", enc(3, 3), 3, 3, std::nullopt, "RC4 40-bit"},
        EncryptCase{"no_v", Dict().with("Filter", name("Standard")), std::nullopt, std::nullopt, std::nullopt, "RC4 40-bit"},
        EncryptCase{"real_v_truncated", Dict().with("V", Object(2.9)).with("R", Object(3.99)), 2, 3, std::nullopt, "RC4 40-bit"},
        EncryptCase{"v_wrong_kind", Dict().with("V", name("5")).with("Length", Object(128)),
                    std::nullopt, std::nullopt, 128, "RC4 40-bit"}),
    [](const auto& info) { return info.param.what; });

TEST(DescribeEncrypt, FilterMetadataAndPermissions) {
  Objects o;
  struct Case {
    Dict encrypt;
    std::optional<std::string> filter;
    bool encrypt_metadata;
    Permissions permissions;
  };
  const Case cases[] = {
      {enc(4, 4).with("P", Object(-3904)).with("EncryptMetadata", Object(false)), "Standard", false, kNone},
      {Dict().with("Filter", name("Adobe.PubSec")).with("V", Object(5)), "Adobe.PubSec", true, kAll},
      {Dict().with("Filter", Object::string("Standard")).with("EncryptMetadata", Object(1)), std::nullopt, true, kAll},
      // A real P is truncated toward zero: -4.9 reads as -4, every flag set.
      {Dict().with("P", Object(-4.9)).with("EncryptMetadata", Object(true)), std::nullopt, true, kAll},
      {Dict().with("P", Object(4.9)), std::nullopt, true,
       Permissions{true, false, false, false, false, false, false, false}},
      {Dict().with("P", name("All")), std::nullopt, true, kAll},
  };
  for (const Case& c : cases) {
    const SecurityInfo got = describe_encrypt(c.encrypt, o.resolver());
    EXPECT_EQ(got.filter, c.filter) << obj::debug(c.encrypt);
    EXPECT_EQ(got.encrypt_metadata, c.encrypt_metadata) << obj::debug(c.encrypt);
    EXPECT_EQ(got.permissions, c.permissions) << obj::debug(c.encrypt);
  }
  // The method follows V and R whatever the filter.
  EXPECT_EQ(describe_encrypt(Dict().with("Filter", name("Other")).with("V", Object(5)), o.resolver()).method,
            "AES-256");
}

// ---------------------------------------------------------------- DocMDP

Dict sig_ref(Object method, std::optional<Object> params) {
  Dict d = Dict::typed("SigRef").with("TransformMethod", std::move(method));
  if (params) d.set("TransformParams", std::move(*params));
  return d;
}
Object params_p(Object p) { return Object(Dict::typed("TransformParams").with("P", std::move(p))); }
Dict catalog_with_reference(Array reference) {
  return Dict::typed("Catalog").with(
      "Perms", Object(Dict().with("DocMDP", Object(Dict::typed("Sig").with("Reference", Object(std::move(reference)))))));
}

struct MdpCase {
  std::string what;
  Dict catalog;
  std::optional<int> expected;
};

class DocMdpLevelTest : public ::testing::TestWithParam<MdpCase> {};
TEST_P(DocMdpLevelTest, LevelFromFirstDocMdpReference) {
  Objects o;
  o.add(40, Object(sig_ref(name("DocMDP"), params_p(Object(3)))));
  o.add(41, Object(Dict::typed("Sig").with("Reference", Object(Array{ref(40)}))));
  o.add(42, Object(1));
  EXPECT_EQ(docmdp_level_of(GetParam().catalog, o.resolver()), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(
    Table, DocMdpLevelTest,
    ::testing::Values(
        MdpCase{"p1", catalog_with_reference({Object(sig_ref(name("DocMDP"), params_p(Object(1))))}), 1},
        MdpCase{"p2", catalog_with_reference({Object(sig_ref(name("DocMDP"), params_p(Object(2))))}), 2},
        MdpCase{"p7_clamped", catalog_with_reference({Object(sig_ref(name("DocMDP"), params_p(Object(7))))}), 3},
        MdpCase{"p0_clamped", catalog_with_reference({Object(sig_ref(name("DocMDP"), params_p(Object(0))))}), 1},
        MdpCase{"negative_clamped",
                catalog_with_reference({Object(sig_ref(name("DocMDP"), params_p(Object(std::numeric_limits<std::int64_t>::min()))))}), 1},
        MdpCase{"p_by_reference", catalog_with_reference({Object(sig_ref(name("DocMDP"), params_p(ref(42))))}), 1},
        MdpCase{"params_without_p", catalog_with_reference({Object(sig_ref(name("DocMDP"), Object(Dict())))}), 2},
        MdpCase{"no_params", catalog_with_reference({Object(sig_ref(name("DocMDP"), std::nullopt))}), 2},
        MdpCase{"real_p_counts_as_missing",
                catalog_with_reference({Object(sig_ref(name("DocMDP"), params_p(Object(1.0))))}), 2},
        MdpCase{"first_docmdp_decides",
                catalog_with_reference({Object(sig_ref(name("UR3"), params_p(Object(1)))),
                                        Object(sig_ref(name("DocMDP"), params_p(Object(3)))),
                                        Object(sig_ref(name("DocMDP"), params_p(Object(1))))}), 3},
        MdpCase{"method_must_be_a_name",
                catalog_with_reference({Object(sig_ref(Object::string("DocMDP"), params_p(Object(1))))}), std::nullopt},
        MdpCase{"walk_ends_at_non_dictionary",
                catalog_with_reference({Object(5), Object(sig_ref(name("DocMDP"), params_p(Object(1))))}), std::nullopt},
        MdpCase{"references_followed",
                Dict::typed("Catalog").with("Perms", Object(Dict().with("DocMDP", ref(41)))), 3},
        MdpCase{"no_perms", Dict::typed("Catalog"), std::nullopt},
        MdpCase{"no_docmdp", Dict::typed("Catalog").with("Perms", Object(Dict().with("UR3", ref(41)))), std::nullopt},
        MdpCase{"reference_not_array",
                Dict::typed("Catalog").with("Perms", Object(Dict().with(
                    "DocMDP", Object(Dict().with("Reference", Object(sig_ref(name("DocMDP"), std::nullopt))))))),
                std::nullopt},
        MdpCase{"empty_reference", catalog_with_reference({}), std::nullopt}),
    [](const auto& info) { return info.param.what; });

struct RestrictCase {
  std::optional<int> level;
  Permissions expected;
};
class RestrictByDocMdpTest : public ::testing::TestWithParam<RestrictCase> {};
TEST_P(RestrictByDocMdpTest, LevelClearsEditingFlags) {
  EXPECT_EQ(restrict_by_docmdp(kAll, GetParam().level), GetParam().expected);
  // Flags that P already forbids stay forbidden at every level.
  EXPECT_EQ(restrict_by_docmdp(kNone, GetParam().level), kNone);
}
INSTANTIATE_TEST_SUITE_P(
    Table, RestrictByDocMdpTest,
    ::testing::Values(RestrictCase{std::nullopt, kAll},
                      RestrictCase{1, Permissions{true, false, true, false, false, true, false, true}},
                      RestrictCase{2, Permissions{true, false, true, false, true, true, false, true}},
                      RestrictCase{3, Permissions{true, false, true, true, true, true, false, true}}));

// ---------------------------------------------------------------- through a document

using testing::PdfFixture;

std::expected<Document, Error> open(const std::vector<std::uint8_t>& bytes,
                                    std::optional<std::string> password = {}) {
  return Document::from_bytes(bytes, std::move(password));
}

TEST(DocumentSecurity, UnencryptedDocumentAllowsEverything) {
  auto doc = open(testing::page_document(1).bytes());
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(security(*doc), SecurityInfo{});
  EXPECT_FALSE(security(*doc).encrypt_metadata);
  EXPECT_EQ(docmdp_level(*doc), std::nullopt);
  EXPECT_EQ(permissions(*doc), kAll);
}

TEST(DocumentSecurity, CertifiedDocumentRestrictsEditing) {
  struct Case {
    std::optional<Object> p;
    Permissions expected;
  };
  const Case cases[] = {
      {Object(1), Permissions{true, false, true, false, false, true, false, true}},
      {std::nullopt, Permissions{true, false, true, false, true, true, false, true}},  // level 2
      {Object(3), Permissions{true, false, true, true, true, true, false, true}},
  };
  for (const Case& c : cases) {
    PdfFixture f = testing::page_document(1);
    Dict params = Dict::typed("TransformParams").with("V", name("1.2"));
    if (c.p) params.set("P", *c.p);
    const ObjRef sig = f.add(Object(
        Dict::typed("Sig")
            .with("Filter", name("Adobe.PPKLite"))
            .with("Reference", Object(Array{Object(Dict::typed("SigRef")
                                                       .with("TransformMethod", name("DocMDP"))
                                                       .with("TransformParams", Object(std::move(params))))}))));
    f.objects.at(ObjRef{1, 0}).as_dict()->set("Perms", Object(Dict().with("DocMDP", Object(sig))));
    auto doc = open(f.bytes());
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ(permissions(*doc), c.expected);
    EXPECT_EQ(security(*doc).permissions, kAll);  // P alone is not changed
  }
}

// Encrypts a fixture with qpdf; the arguments go between --encrypt and "--".
std::vector<std::uint8_t> qpdf_encrypted(const std::vector<std::string>& args, bool weak = false) {
  testing::TempFile in("in.pdf");
  in.write(testing::page_document(1).bytes());
  const auto out = in.folder() / "out.pdf";
  std::vector<std::string> argv{"qpdf"};
  if (weak) argv.push_back("--allow-weak-crypto");
  argv.push_back("--encrypt");
  argv.insert(argv.end(), args.begin(), args.end());
  argv.insert(argv.end(), {"--", in.path().string(), out.string()});
  if (testing::run_program(argv) != 0) return {};
  return testing::read_file(out);
}

struct QpdfCase {
  std::string what;
  std::vector<std::string> args;
  bool weak;
  std::optional<std::string> password;
  std::optional<std::int64_t> v, key_length;
  std::string method;
  Permissions permissions;
};

class EncryptedFileTest : public ::testing::TestWithParam<QpdfCase> {};
TEST_P(EncryptedFileTest, DescribedFromRawEncryptDictionary) {
  if (!testing::have_program("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  const QpdfCase& c = GetParam();
  const auto bytes = qpdf_encrypted(c.args, c.weak);
  ASSERT_FALSE(bytes.empty());
  auto doc = open(bytes, c.password);
  ASSERT_TRUE(doc.has_value()) << doc.error().debug();
  const SecurityInfo s = security(*doc);
  EXPECT_TRUE(s.encrypted);
  EXPECT_EQ(s.filter, "Standard");
  EXPECT_EQ(s.v, c.v);
  EXPECT_EQ(s.key_length, c.key_length);
  EXPECT_EQ(s.method, c.method);
  EXPECT_TRUE(s.encrypt_metadata);
  EXPECT_EQ(s.permissions, c.permissions);
  EXPECT_EQ(permissions(*doc), c.permissions);
}
INSTANTIATE_TEST_SUITE_P(
    Table, EncryptedFileTest,
    ::testing::Values(
        QpdfCase{"aes256_empty_user_password",
                 {"", "owner", "256", "--print=none", "--modify=none"}, false, std::nullopt, 5, 256,
                 "AES-256", Permissions{false, false, true, false, false, true, false, false}},
        QpdfCase{"aes128_with_user_password",
                 {"user", "owner", "128", "--use-aes=y", "--print=low"}, false, "user", 4, 128,
                 "AES-128", Permissions{true, true, true, true, true, true, true, false}},
        QpdfCase{"rc4_128", {"user", "owner", "128", "--use-aes=n", "--extract=n"}, true, "user", 2, 128,
                 "RC4 128-bit", Permissions{true, true, false, true, true, true, true, true}},
        QpdfCase{"rc4_40", {"", "owner", "40", "--print=n", "--annotate=n"}, true, std::nullopt, 1, 40,
                 "RC4 40-bit", Permissions{false, true, true, false, true, true, true, false}}),
    [](const auto& info) { return info.param.what; });

TEST(DocumentSecurity, DirectEncryptDictionaryInTrailer) {
  if (!testing::have_program("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  std::vector<std::uint8_t> bytes = qpdf_encrypted({"", "owner", "256", "--print=none"});
  ASSERT_FALSE(bytes.empty());
  std::string text(bytes.begin(), bytes.end());
  // Put the Encrypt object's dictionary in place of its reference in the trailer; the
  // trailer follows every object, so no offset moves.
  const std::size_t trailer = text.rfind("trailer");
  ASSERT_NE(trailer, std::string::npos);
  const std::size_t key = text.find("/Encrypt ", trailer);
  ASSERT_NE(key, std::string::npos);
  const std::size_t r = text.find(" R", key);
  std::string num = text.substr(key + 9, text.find(' ', key + 9) - key - 9);
  const std::size_t header = text.find("\n" + num + " 0 obj");
  ASSERT_NE(header, std::string::npos);
  const std::size_t body = text.find("<<", header);
  const std::size_t end = text.find("endobj", body);
  std::string dict = text.substr(body, end - body);
  text.replace(key + 9, r + 2 - (key + 9), dict);
  auto doc = open(std::vector<std::uint8_t>(text.begin(), text.end()));
  ASSERT_TRUE(doc.has_value()) << doc.error().debug();
  ASSERT_TRUE(doc->trailer().encrypt.has_value());
  ASSERT_TRUE(doc->trailer().encrypt->as_dict());
  const SecurityInfo s = security(*doc);
  EXPECT_EQ(s.method, "AES-256");
  EXPECT_EQ(s.key_length, 256);
  EXPECT_FALSE(s.permissions.print);
}

TEST(DocumentSecurity, EncryptThatCannotBeReadRawIsEncryptedWithFullPermissions) {
  if (!testing::have_program("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  std::vector<std::uint8_t> bytes = qpdf_encrypted({"", "owner", "256", "--print=none"});
  ASSERT_FALSE(bytes.empty());
  std::string text(bytes.begin(), bytes.end());
  // The trailer's reference names generation 5 of the Encrypt object. The parser ignores
  // generations and still decrypts, but the raw file holds no "N 5 obj".
  const std::size_t key = text.find("/Encrypt ", text.rfind("trailer"));
  ASSERT_NE(key, std::string::npos);
  const std::size_t gen = text.find(' ', key + 9) + 1;
  ASSERT_EQ(text.substr(gen, 3), "0 R");
  text[gen] = '5';
  auto doc = open(std::vector<std::uint8_t>(text.begin(), text.end()));
  ASSERT_TRUE(doc.has_value()) << doc.error().debug();
  SecurityInfo expected;
  expected.encrypted = true;
  EXPECT_EQ(security(*doc), expected);
  EXPECT_EQ(permissions(*doc), kAll);
}

// ---------------------------------------------------------------- the quick print check

// A page_document(3) passed through a producer's command; IN and OUT stand for the files.
std::vector<std::uint8_t> produced_by(std::vector<std::string> argv) {
  testing::TempFile in("in.pdf");
  in.write(testing::page_document(3).bytes());
  const auto out = in.folder() / "out.pdf";
  for (auto& a : argv) {
    if (a == "IN") a = in.path().string();
    if (a.starts_with("OUT")) a = out.string();
    if (a.starts_with("-sOutputFile=")) a = "-sOutputFile=" + out.string();
  }
  if (testing::run_program(argv) != 0) return {};
  return testing::read_file(out);
}

// What the full check says: opened without a password, may it print, or the error's kind.
std::expected<bool, Error::Kind> full_check(const SharedBytes& bytes) {
  auto doc = Document::from_bytes(bytes);
  if (!doc) return std::unexpected(doc.error().kind());
  return permissions(*doc).print;
}

std::expected<bool, Error::Kind> kinds(const std::expected<bool, Error>& r) {
  if (!r) return std::unexpected(r.error().kind());
  return *r;
}

TEST(PrintAllowedQuick, DecidesFilesOfSeveralProducersAsOpeningDoes) {
  struct Case {
    std::string what;
    std::vector<std::string> argv;  // empty: our own writer's bytes
    std::expected<bool, Error::Kind> expected;
  };
  const Case cases[] = {
      {"our writer", {}, true},
      {"qpdf, object and cross-reference streams", {"qpdf", "--object-streams=generate", "IN", "OUT"}, true},
      {"mutool clean", {"mutool", "clean", "-gg", "IN", "OUT"}, true},
      {"cairo", {"pdftocairo", "-pdf", "IN", "OUT"}, true},
      {"Ghostscript", {"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", "-sOutputFile=", "IN"}, true},
      {"needs a password", {"qpdf", "--encrypt", "user", "owner", "256", "--", "IN", "OUT"},
       std::unexpected(Error::Kind::PasswordRequired)},
      {"AES-256 forbidding printing", {"qpdf", "--encrypt", "", "owner", "256", "--print=none", "--", "IN", "OUT"},
       false},
      {"AES-128 allowing printing", {"qpdf", "--encrypt", "", "owner", "128", "--use-aes=y", "--", "IN", "OUT"},
       true},
      {"RC4 forbidding printing",
       {"qpdf", "--allow-weak-crypto", "--encrypt", "", "owner", "128", "--print=none", "--", "IN", "OUT"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.argv.empty() && !testing::have_program(c.argv[0])) continue;
    auto bytes = c.argv.empty() ? testing::page_document(3).bytes() : produced_by(c.argv);
    ASSERT_FALSE(bytes.empty());
    const auto shared = share_bytes(std::move(bytes));
    const auto quick = print_allowed_quick(shared);
    ASSERT_TRUE(quick.has_value()) << "left to the full check";
    EXPECT_EQ(kinds(*quick), c.expected);
    EXPECT_EQ(kinds(*quick), full_check(shared));
  }
}

// What the light reading cannot settle goes to the full check, which still decides as before.
TEST(PrintAllowedQuick, LeavesDamagedAndOddFilesToTheFullCheck) {
  const auto text_of = [](const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); };
  const auto bytes_of = [](const std::string& t) { return std::vector<std::uint8_t>(t.begin(), t.end()); };
  const std::string good = text_of(testing::page_document(2).bytes());

  std::string bad_offset = good;  // the table points past the file: the parser repairs it
  bad_offset.replace(bad_offset.rfind("startxref") + 10, std::string::npos, "99999999\n%%EOF\n");

  testing::PdfFixture empty_tree = testing::page_document(2);  // no kids; the pages are still objects
  empty_tree.set(2, obj::Object(Dict::typed("Pages").with("Kids", Object(Array{})).with("Count", Object(0))));

  testing::PdfFixture lying_count = testing::page_document(2);  // a count, and kids that are no pages
  lying_count.set(2, obj::Object(Dict::typed("Pages")
                                     .with("Kids", Object(Array{ref(1)}))
                                     .with("Count", Object(2))));

  struct Case {
    std::string what;
    std::vector<std::uint8_t> bytes;
    std::expected<bool, Error::Kind> full;
  };
  const Case cases[] = {
      {"not a PDF", bytes_of("hello, printer\n"), std::unexpected(Error::Kind::Invalid)},
      {"cross-reference offset past the end", bytes_of(bad_offset), true},
      {"empty page tree", empty_tree.bytes(), true},
      {"tree whose first kid is the catalog", lying_count.bytes(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto shared = share_bytes(c.bytes);
    EXPECT_FALSE(print_allowed_quick(shared).has_value());
    EXPECT_EQ(full_check(shared), c.full);
  }
}

}  // namespace
}  // namespace quorsel_core::document
