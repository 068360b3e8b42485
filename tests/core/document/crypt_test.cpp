#include "core/document/crypt.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/syntax/lexer.h"
#include "core/syntax/try.h"
#include "core/syntax/writer.h"
#include "pdf_fixture.h"

namespace {

namespace crypt = quorsel_core::crypt;
namespace obj = quorsel_core::obj;
namespace lexer = quorsel_core::lexer;
namespace writer = quorsel_core::writer;
using crypt::Bytes;
using crypt::Method;
using crypt::SecurityHandler;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using quorsel_core::Error;
using quorsel_core::testing::text_of;
using Kind = Error::Kind;

Bytes B(std::string_view s) {
  return Bytes(s.begin(), s.end());
}
crypt::ByteView V(std::string_view s) {
  return crypt::bytes_view(s);
}

Bytes HexBytes(std::string_view hex) {
  Bytes out;
  int nibbles = 0, value = 0;
  for (const char c : hex) {
    if (c == ' ') continue;
    value = value * 16 + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    if (++nibbles == 2) {
      out.push_back(static_cast<std::uint8_t>(value));
      nibbles = value = 0;
    }
  }
  return out;
}

const char* MethodName(Method m) {
  switch (m) {
    case Method::None:
      return "None";
    case Method::Rc4:
      return "Rc4";
    case Method::Aes128:
      return "Aes128";
    case Method::Aes256:
      return "Aes256";
  }
  return "?";
}

std::string Describe(const std::expected<SecurityHandler, Error>& h) {
  return h ? std::string("opened") : h.error().debug();
}

// ---- Files and qpdf.

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::filesystem::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Single quotes for the shell; the test passwords contain none.
std::string Quote(std::string_view s) {
  return "'" + std::string(s) + "'";
}

struct ShellResult {
  int code = -1;
  std::string output;
};

ShellResult Shell(const std::string& command) {
  ShellResult r;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  const int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

bool HaveQpdf() {
  static const bool have = Shell("qpdf --version").code == 0;
  return have;
}

// A complete PDF with a classic cross-reference table; `trailer` gets Size added.
std::string BuildPdf(const std::vector<std::pair<std::uint32_t, Object>>& objects, Dict trailer) {
  const auto serialised = [](auto&& write) {
    writer::Buffer b;
    write(b);
    return std::string(b.begin(), b.end());
  };
  std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::uint32_t size = 1;
  for (const auto& [num, o] : objects) size = std::max(size, num + 1);
  std::vector<std::size_t> offsets(size, 0);
  for (const auto& [num, o] : objects) {
    offsets[num] = out.size();
    out += serialised([&](writer::Buffer& b) { writer::write_indirect(b, num, 0, o); });
  }
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(size) + "\n";
  for (std::uint32_t i = 0; i < size; ++i) {
    const std::string offset = std::to_string(offsets[i]);
    out += std::string(10 - offset.size(), '0') + offset;
    out += offsets[i] == 0 ? " 65535 f \n" : " 00000 n \n";
  }
  trailer.set("Size", Object(size));
  out += "trailer\n" + serialised([&](writer::Buffer& b) { writer::write_dict(b, trailer); });
  out += "\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// ---- The test document: a page with content, Info, XMP metadata and one attachment.

constexpr std::string_view kTitle = "Known title (with parens) \xE9\x01";
constexpr std::string_view kContent =
    "BT /F1 12 Tf 72 700 Td (Hello, encrypted world! 0123456789) Tj ET\n";
constexpr std::string_view kMetadata =
    "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'/>"
    "<?xpacket end='w'?>";
constexpr std::string_view kAttachment = "attached file body, 33 bytes long";
constexpr std::string_view kAttachmentName = "notes.txt";

Object Ref(std::uint32_t n) {
  return Object(ObjRef{n, 0});
}

std::vector<std::pair<std::uint32_t, Object>> PlainObjects() {
  std::vector<std::pair<std::uint32_t, Object>> v;
  Dict names = Dict().with(
      "EmbeddedFiles",
      Object(Dict().with("Names", Object(obj::Array{Object::string(kAttachmentName), Ref(7)}))));
  v.emplace_back(1, Object(Dict::typed("Catalog")
                               .with("Pages", Ref(2))
                               .with("Metadata", Ref(6))
                               .with("Names", Object(std::move(names)))));
  v.emplace_back(2, Object(Dict::typed("Pages")
                               .with("Kids", Object(obj::Array{Ref(3)}))
                               .with("Count", Object(std::int64_t{1}))));
  v.emplace_back(3, Object(Dict::typed("Page")
                               .with("Parent", Ref(2))
                               .with("MediaBox", Object::rect({0, 0, 200, 200}))
                               .with("Contents", Ref(4))));
  v.emplace_back(4, Object(obj::Stream{Dict(), B(kContent)}));
  v.emplace_back(5, Object(Dict().with("Title", Object::string(kTitle))));
  v.emplace_back(6, Object(obj::Stream{Dict::typed("Metadata").with("Subtype", Object::name("XML")),
                                       B(kMetadata)}));
  v.emplace_back(7, Object(Dict::typed("Filespec")
                               .with("F", Object::string(kAttachmentName))
                               .with("EF", Object(Dict().with("F", Ref(8))))));
  v.emplace_back(8, Object(obj::Stream{Dict::typed("EmbeddedFile"), B(kAttachment)}));
  return v;
}

Dict PlainTrailer() {
  return Dict().with("Root", Ref(1)).with("Info", Ref(5));
}

// The parts of the test document as they stand in a file (not decrypted), found from the
// trailer, so that renumbering by qpdf does not matter.
struct Parts {
  std::optional<Dict> encrypt;
  std::string id;
  ObjRef info, content, metadata, attachment;
  std::string title;
  Bytes content_data, metadata_data, attachment_data;
  bool clear_metadata_stream_type = false;
};

std::expected<Parts, std::string> ReadParts(std::string_view file) {
  const auto at = lexer::rfind(file, "trailer");
  if (!at) return std::unexpected("no trailer");
  lexer::Lexer lx(file, *at + 7);
  const auto trailer_obj = lx.object();
  if (!trailer_obj || !trailer_obj->as_dict()) return std::unexpected("unreadable trailer");
  const Dict& trailer = *trailer_obj->as_dict();

  const auto ref_of = [](const Dict& d, std::string_view key) -> std::optional<ObjRef> {
    const Object* o = d.get(key);
    if (!o || !o->as_ref()) return std::nullopt;
    return *o->as_ref();
  };
  const auto get = [&](std::optional<ObjRef> r) {
    return r ? lexer::raw_indirect(file, *r) : std::nullopt;
  };

  Parts p;
  if (const Object* e = trailer.get("Encrypt")) {
    if (e->as_ref()) {
      const auto d = lexer::raw_indirect(file, *e->as_ref());
      if (!d || !d->as_dict()) return std::unexpected("unreadable Encrypt");
      p.encrypt = *d->as_dict();
    } else if (e->as_dict()) {
      p.encrypt = *e->as_dict();
    }
  }
  if (const Object* id = trailer.get("ID");
      id && id->as_array() && !id->as_array()->empty() && (*id->as_array())[0].as_string()) {
    p.id = *(*id->as_array())[0].as_string();
  }

  const auto info_ref = ref_of(trailer, "Info");
  const auto info = get(info_ref);
  if (!info || !info->as_dict() || !info->as_dict()->get("Title"))
    return std::unexpected("no Info");
  p.info = *info_ref;
  p.title = *info->as_dict()->get("Title")->as_string();

  const auto catalog = get(ref_of(trailer, "Root"));
  if (!catalog || !catalog->as_dict()) return std::unexpected("no catalog");
  const auto pages = get(ref_of(*catalog->as_dict(), "Pages"));
  if (!pages || !pages->as_dict() || !pages->as_dict()->get("Kids"))
    return std::unexpected("no pages");
  const obj::Array* kids = pages->as_dict()->get("Kids")->as_array();
  if (!kids || kids->empty() || !(*kids)[0].as_ref()) return std::unexpected("no kids");
  const auto page = lexer::raw_indirect(file, *(*kids)[0].as_ref());
  if (!page || !page->as_dict()) return std::unexpected("no page");
  const auto content_ref = ref_of(*page->as_dict(), "Contents");
  const auto content = get(content_ref);
  if (!content || !content->as_stream()) return std::unexpected("no content");
  p.content = *content_ref;
  p.content_data = content->as_stream()->data;

  const auto metadata_ref = ref_of(*catalog->as_dict(), "Metadata");
  const auto metadata = get(metadata_ref);
  if (!metadata || !metadata->as_stream()) return std::unexpected("no metadata");
  p.metadata = *metadata_ref;
  p.metadata_data = metadata->as_stream()->data;

  const Object* names = catalog->as_dict()->get("Names");
  const Object* ef = names && names->as_dict() ? names->as_dict()->get("EmbeddedFiles") : nullptr;
  const Object* list = ef && ef->as_dict() ? ef->as_dict()->get("Names") : nullptr;
  if (!list || !list->as_array() || list->as_array()->size() < 2 ||
      !(*list->as_array())[1].as_ref()) {
    return std::unexpected("no embedded files");
  }
  const auto spec = lexer::raw_indirect(file, *(*list->as_array())[1].as_ref());
  const Object* efd = spec && spec->as_dict() ? spec->as_dict()->get("EF") : nullptr;
  if (!efd || !efd->as_dict()) return std::unexpected("no EF");
  const auto attachment_ref = ref_of(*efd->as_dict(), "F");
  const auto attachment = get(attachment_ref);
  if (!attachment || !attachment->as_stream()) return std::unexpected("no attachment");
  p.attachment = *attachment_ref;
  p.attachment_data = attachment->as_stream()->data;
  return p;
}

struct Texts {
  std::string title, content, metadata, attachment;
  friend bool operator==(const Texts&, const Texts&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Texts& t) {
    return os << "{title " << testing::PrintToString(t.title) << ", content "
              << testing::PrintToString(t.content) << ", metadata "
              << testing::PrintToString(t.metadata) << ", attachment "
              << testing::PrintToString(t.attachment) << "}";
  }
};

const Texts kPlain{std::string(kTitle), std::string(kContent), std::string(kMetadata),
                   std::string(kAttachment)};

// The texts of a file's parts, decrypted with `h` (none: the file is not encrypted).
std::expected<Texts, Error> Decrypt(const Parts& p, const SecurityHandler* h) {
  if (!h) {
    return Texts{p.title, text_of(p.content_data), text_of(p.metadata_data), text_of(p.attachment_data)};
  }
  Texts t;
  t.title = text_of(TRY(h->decrypt_bytes(p.info.num, p.info.generation, crypt::Target::String, V(p.title))));
  t.content =
      text_of(TRY(h->decrypt_bytes(p.content.num, p.content.generation, crypt::Target::Stream, p.content_data)));
  t.metadata = h->encrypt_metadata ? text_of(TRY(h->decrypt_bytes(p.metadata.num, p.metadata.generation,
                                                                  crypt::Target::Stream, p.metadata_data)))
                                   : text_of(p.metadata_data);
  t.attachment = text_of(TRY(h->decrypt_bytes(p.attachment.num, p.attachment.generation,
                                              crypt::Target::EmbeddedFile, p.attachment_data)));
  return t;
}

// The test document with every object encrypted by `h`, written under `encrypt` and `id`.
std::string EncryptedPdf(const SecurityHandler& h, const Dict& encrypt, std::string_view id) {
  auto objects = PlainObjects();
  for (auto& [num, o] : objects) {
    const auto r = h.encrypt_object(num, 0, o);
    EXPECT_TRUE(r.has_value()) << r.error().debug();
  }
  objects.emplace_back(9, Object(encrypt));
  Dict trailer = PlainTrailer()
                     .with("Encrypt", Ref(9))
                     .with("ID", Object(obj::Array{Object::string(id), Object::string(id)}));
  return BuildPdf(objects, std::move(trailer));
}

class QpdfTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!HaveQpdf()) GTEST_SKIP() << "qpdf is not installed";
    std::string tmpl = testing::TempDir() + "crypt_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  std::string Path(std::string_view name) const { return (dir_ / name).string(); }

  // qpdf's decryption of `file` with `password`: its parts in plain text, or a message.
  std::expected<Texts, std::string> QpdfDecrypt(std::string_view file, std::string_view password) {
    WriteFile(Path("ours.pdf"), file);
    const ShellResult check =
        Shell("qpdf --check --password=" + Quote(password) + " " + Path("ours.pdf"));
    if (check.code != 0) return std::unexpected("qpdf --check: " + check.output);
    const ShellResult dec = Shell("qpdf --password=" + Quote(password) +
                                  " --decrypt --object-streams=disable --compress-streams=n "
                                  "--decode-level=none " +
                                  Path("ours.pdf") + " " + Path("decrypted.pdf"));
    if (dec.code != 0) return std::unexpected("qpdf --decrypt: " + dec.output);
    const std::string out = ReadFile(Path("decrypted.pdf"));
    const auto parts = ReadParts(out);
    if (!parts) return std::unexpected("decrypted file: " + parts.error());
    if (parts->encrypt) return std::unexpected("decrypted file still has Encrypt");
    return *Decrypt(*parts, nullptr);
  }

  std::filesystem::path dir_;
};

// ---- Files encrypted by qpdf: the handler derives qpdf's key from every password, and
// qpdf reads back what the handler encrypts.

struct QpdfCase {
  const char* name;
  int bits;
  const char* options;
  std::string user, owner;
  std::int64_t revision;
  std::size_t key_size;
  Method method;
  bool clear_metadata;
};

void PrintTo(const QpdfCase& c, std::ostream* os) {
  *os << c.name;
}

class QpdfEncrypted : public QpdfTest, public testing::WithParamInterface<QpdfCase> {};

TEST_P(QpdfEncrypted, OpensWithEachPasswordAndEncryptsLikeTheFile) {
  const QpdfCase& c = GetParam();
  WriteFile(Path("plain.pdf"), BuildPdf(PlainObjects(), PlainTrailer()));
  const ShellResult made =
      Shell("qpdf " + Path("plain.pdf") +
            " --object-streams=disable --compress-streams=n --allow-weak-crypto"
            " --encrypt " +
            Quote(c.user) + " " + Quote(c.owner) + " " + std::to_string(c.bits) + " " + c.options +
            " -- " + Path("enc.pdf"));
  ASSERT_EQ(made.code, 0) << made.output;
  const std::string file = ReadFile(Path("enc.pdf"));
  const auto parts = ReadParts(file);
  ASSERT_TRUE(parts) << parts.error();
  ASSERT_TRUE(parts->encrypt);
  const Dict& encrypt = *parts->encrypt;
  const crypt::ByteView id = V(parts->id);

  const auto by_user = SecurityHandler::open(encrypt, id, V(c.user));
  ASSERT_TRUE(by_user) << Describe(by_user);
  EXPECT_EQ(by_user->revision, c.revision);
  EXPECT_EQ(by_user->file_key.size(), c.key_size);
  EXPECT_EQ(by_user->encrypt_metadata, !c.clear_metadata);
  for (crypt::Target t : {crypt::Target::String, crypt::Target::Stream, crypt::Target::EmbeddedFile}) {
    EXPECT_STREQ(MethodName(by_user->method(t)), MethodName(c.method));
  }

  const auto by_owner = SecurityHandler::open(encrypt, id, V(c.owner));
  ASSERT_TRUE(by_owner) << Describe(by_owner);
  EXPECT_EQ(by_owner->file_key, by_user->file_key);

  const auto wrong = SecurityHandler::open(encrypt, id, V("not the password"));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind(), Kind::WrongPassword);
  const auto none = SecurityHandler::open(encrypt, id, {});
  if (c.user.empty()) {
    ASSERT_TRUE(none) << Describe(none);
    EXPECT_EQ(none->file_key, by_user->file_key);
  } else {
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().kind(), Kind::PasswordRequired);
  }

  EXPECT_EQ(crypt::is_owner_password(encrypt, id, V(c.owner)), true);
  EXPECT_EQ(crypt::is_owner_password(encrypt, id, V(c.user)), false);
  EXPECT_EQ(crypt::is_owner_password(encrypt, id, V("not the password")), false);

  // qpdf's cipher text decrypts under the derived key.
  const auto texts = Decrypt(*parts, &*by_user);
  ASSERT_TRUE(texts) << texts.error().debug();
  EXPECT_EQ(*texts, kPlain);
  EXPECT_EQ(text_of(parts->metadata_data) == kMetadata, c.clear_metadata);

  // And qpdf decrypts what the handler opened with the owner password encrypts.
  const auto back = QpdfDecrypt(EncryptedPdf(*by_owner, encrypt, parts->id), c.user);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, kPlain);
}

const std::string kLongUser = "a user password longer than the 32 bytes of padding";
// qpdf 11 does not open its own files with passwords beyond 127 bytes, so files shared
// with it stay at the limit; longer passwords are checked without it.
const std::string kOwner127(127, 'o');

INSTANTIATE_TEST_SUITE_P(
    Variants, QpdfEncrypted,
    testing::Values(
        QpdfCase{"R2_Rc4_40", 40, "", "user", "owner", 2, 5, Method::Rc4, false},
        QpdfCase{"R3_Rc4_128", 128, "--use-aes=n", "user", "owner", 3, 16, Method::Rc4, false},
        QpdfCase{"R3_LongPasswords", 128, "--use-aes=n", kLongUser,
                 "an owner password longer than 32 bytes too", 3, 16, Method::Rc4, false},
        QpdfCase{"R3_EmptyUser", 128, "--use-aes=n", "", "owner", 3, 16, Method::Rc4, false},
        QpdfCase{"R4_Rc4", 128, "--use-aes=n --force-V4", "user", "owner", 4, 16, Method::Rc4,
                 false},
        QpdfCase{"R4_Aes128", 128, "--use-aes=y", "user", "owner", 4, 16, Method::Aes128, false},
        QpdfCase{"R4_Aes128_ClearMetadata", 128, "--use-aes=y --cleartext-metadata", "user",
                 "owner", 4, 16, Method::Aes128, true},
        QpdfCase{"R5_Aes256", 256, "--force-R5", "user", "owner", 5, 32, Method::Aes256, false},
        QpdfCase{"R6_Aes256", 256, "", "user", "owner", 6, 32, Method::Aes256, false},
        QpdfCase{"R6_ClearMetadata", 256, "--cleartext-metadata", "user", "owner", 6, 32,
                 Method::Aes256, true},
        QpdfCase{"R6_EmptyUser", 256, "", "", "owner", 6, 32, Method::Aes256, false},
        QpdfCase{"R6_Utf8AndLongPasswords", 256, "", "p\xC3\xA4sswort", kOwner127, 6, 32,
                 Method::Aes256, false}),
    [](const testing::TestParamInfo<QpdfCase>& i) { return std::string(i.param.name); });

// ---- Crypt filters under V 4 and 5: each kind of data follows its own filter, and qpdf
// reads the result the same way.

// What qpdf 11 can confirm: it reads EFF but decrypts attachments with StmF all the same,
// and it does not know CFM None.
enum class QpdfReads { All, AllButAttachment, Nothing };

struct FilterCase {
  const char* name;
  const char* qpdf_options;
  std::function<void(Dict&)> edit;
  Method strings, streams, embedded_files;
  QpdfReads qpdf = QpdfReads::All;
};

void PrintTo(const FilterCase& c, std::ostream* os) {
  *os << c.name;
}

class CryptFilters : public QpdfTest, public testing::WithParamInterface<FilterCase> {};

TEST_P(CryptFilters, EachKindFollowsItsFilter) {
  const FilterCase& c = GetParam();
  WriteFile(Path("plain.pdf"), BuildPdf(PlainObjects(), PlainTrailer()));
  const ShellResult made =
      Shell("qpdf " + Path("plain.pdf") +
            " --object-streams=disable --compress-streams=n --encrypt user owner " +
            c.qpdf_options + " -- " + Path("enc.pdf"));
  ASSERT_EQ(made.code, 0) << made.output;
  const auto parts = ReadParts(ReadFile(Path("enc.pdf")));
  ASSERT_TRUE(parts) << parts.error();
  ASSERT_TRUE(parts->encrypt);
  Dict encrypt = *parts->encrypt;
  c.edit(encrypt);

  const auto h = SecurityHandler::open(encrypt, V(parts->id), V("user"));
  ASSERT_TRUE(h) << Describe(h);
  EXPECT_STREQ(MethodName(h->strings), MethodName(c.strings));
  EXPECT_STREQ(MethodName(h->streams), MethodName(c.streams));
  EXPECT_STREQ(MethodName(h->embedded_files), MethodName(c.embedded_files));

  const std::string ours = EncryptedPdf(*h, encrypt, parts->id);
  // What the Identity filter covers is written as it is.
  const auto raw = ReadParts(ours);
  ASSERT_TRUE(raw) << raw.error();
  EXPECT_EQ(raw->title == kTitle, c.strings == Method::None);
  EXPECT_EQ(text_of(raw->content_data) == kContent, c.streams == Method::None);
  EXPECT_EQ(text_of(raw->attachment_data) == kAttachment, c.embedded_files == Method::None);

  if (c.qpdf == QpdfReads::Nothing) return;
  auto back = QpdfDecrypt(ours, "user");
  ASSERT_TRUE(back) << back.error();
  Texts expected = kPlain;
  if (c.qpdf == QpdfReads::AllButAttachment) expected.attachment = back->attachment;
  EXPECT_EQ(*back, expected);
}

void SetStdCfMethod(Dict& d, std::string_view cfm) {
  Dict* cf = d.get_mut("CF")->as_dict();
  cf->get_mut("StdCF")->as_dict()->set("CFM", Object::name(cfm));
}

INSTANTIATE_TEST_SUITE_P(
    Variants, CryptFilters,
    testing::Values(
        FilterCase{"StmFIdentity", "128 --use-aes=y",
                   [](Dict& d) { d.set("StmF", Object::name("Identity")); }, Method::Aes128,
                   Method::None, Method::None},
        FilterCase{"StrFIdentity", "128 --use-aes=y",
                   [](Dict& d) { d.set("StrF", Object::name("Identity")); }, Method::None,
                   Method::Aes128, Method::Aes128},
        FilterCase{"StmFMissingMeansIdentity", "128 --use-aes=y", [](Dict& d) { d.remove("StmF"); },
                   Method::Aes128, Method::None, Method::None},
        FilterCase{"EffIdentity", "128 --use-aes=y",
                   [](Dict& d) { d.set("EFF", Object::name("Identity")); }, Method::Aes128,
                   Method::Aes128, Method::None, QpdfReads::AllButAttachment},
        FilterCase{"CfmNoneForStrings", "128 --use-aes=y",
                   [](Dict& d) {
                     d.get_mut("CF")->as_dict()->set(
                         "Plain", Object(Dict().with("CFM", Object::name("None"))));
                     d.set("StrF", Object::name("Plain"));
                   },
                   Method::None, Method::Aes128, Method::Aes128, QpdfReads::Nothing},
        FilterCase{"V2FilterIsRc4", "128 --use-aes=y", [](Dict& d) { SetStdCfMethod(d, "V2"); },
                   Method::Rc4, Method::Rc4, Method::Rc4},
        FilterCase{"R6StmFIdentity", "256",
                   [](Dict& d) { d.set("StmF", Object::name("Identity")); }, Method::Aes256,
                   Method::None, Method::None},
        FilterCase{"R6EffIdentity", "256", [](Dict& d) { d.set("EFF", Object::name("Identity")); },
                   Method::Aes256, Method::Aes256, Method::None, QpdfReads::AllButAttachment}),
    [](const testing::TestParamInfo<FilterCase>& i) { return std::string(i.param.name); });

// ---- Key length of revisions 2 to 4 from V and Length. The dictionaries are made here
// (any 32-byte O serves the user password); qpdf checks the standard lengths independently.

struct KeyLengthCase {
  const char* name;
  std::int64_t v, r;
  std::optional<Object> length;
  std::size_t key_size;
  bool qpdf_reads;  // the dictionary is a standard one that qpdf also reads
};

void PrintTo(const KeyLengthCase& c, std::ostream* os) {
  *os << c.name;
}

class KeyLength : public QpdfTest, public testing::WithParamInterface<KeyLengthCase> {};

TEST_P(KeyLength, FollowsVAndLength) {
  const KeyLengthCase& c = GetParam();
  const std::string id = "\x01\x23\x45\x67\x89\xAB\xCD\xEF\xFE\xDC\xBA\x98\x76\x54\x32\x10";
  const Bytes o = HexBytes("5a4f4c3bdff5099e339ba14544c09cbf17d87dcac0e7091be2b2dfc3a08a178c");
  const auto key = crypt::key_r4(V("user"), o, -3904, V(id), c.r, c.key_size, true);
  ASSERT_TRUE(key) << key.error().debug();
  const auto u = crypt::compute_u(*key, V(id), c.r);
  ASSERT_TRUE(u) << u.error().debug();

  Dict encrypt = Dict()
                     .with("Filter", Object::name("Standard"))
                     .with("V", Object(c.v))
                     .with("R", Object(c.r))
                     .with("O", Object::string(o))
                     .with("U", Object::string(*u))
                     .with("P", Object(std::int64_t{-3904}));
  if (c.length) encrypt.set("Length", *c.length);
  if (c.v == 4) {
    encrypt.set(
        "CF",
        Object(Dict().with(
            "StdCF",
            Object(
                Dict().with("CFM", Object::name("V2")).with("Length", Object(std::int64_t{16}))))));
    encrypt.set("StmF", Object::name("StdCF"));
    encrypt.set("StrF", Object::name("StdCF"));
  }

  const auto h = SecurityHandler::open(encrypt, V(id), V("user"));
  ASSERT_TRUE(h) << Describe(h);
  EXPECT_EQ(h->file_key, *key);
  EXPECT_EQ(h->file_key.size(), c.key_size);

  if (c.qpdf_reads) {
    const auto back = QpdfDecrypt(EncryptedPdf(*h, encrypt, id), "user");
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, kPlain);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Variants, KeyLength,
    testing::Values(KeyLengthCase{"V2_Length40", 2, 3, Object(std::int64_t{40}), 5, true},
                    KeyLengthCase{"V2_Length56", 2, 3, Object(std::int64_t{56}), 7, true},
                    KeyLengthCase{"V2_Length96", 2, 3, Object(std::int64_t{96}), 12, true},
                    KeyLengthCase{"V2_Length128", 2, 3, Object(std::int64_t{128}), 16, true},
                    KeyLengthCase{"V2_Length56Real", 2, 3, Object(56.9), 7, false},
                    KeyLengthCase{"V2_LengthMissing", 2, 3, std::nullopt, 5, false},
                    KeyLengthCase{"V2_LengthBelow40", 2, 3, Object(std::int64_t{32}), 5, false},
                    KeyLengthCase{"V2_LengthAbove128", 2, 3, Object(std::int64_t{256}), 16, false},
                    KeyLengthCase{"V1_Length128", 1, 2, Object(std::int64_t{128}), 5, false},
                    KeyLengthCase{"V4_Length40", 4, 4, Object(std::int64_t{40}), 16, false}),
    [](const testing::TestParamInfo<KeyLengthCase>& i) { return std::string(i.param.name); });

// ---- New AES-256 encryption: the dictionary, opening it again, and qpdf reading it.

const Bytes kFileKey = HexBytes("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
const std::string kId = "\x10\x32\x54\x76\x98\xBA\xDC\xFE\xEF\xCD\xAB\x89\x67\x45\x23\x01";

struct NewCase {
  const char* name;
  std::string user, owner;
  std::int32_t p;
};

void PrintTo(const NewCase& c, std::ostream* os) {
  *os << c.name;
}

class NewAes256 : public QpdfTest, public testing::WithParamInterface<NewCase> {};

TEST_P(NewAes256, WritesADictionaryThatOpensAgainAndThatQpdfReads) {
  const NewCase& c = GetParam();
  const auto made = SecurityHandler::aes256_with_key(kFileKey, V(c.user), V(c.owner), c.p);
  ASSERT_TRUE(made) << made.error().debug();
  const Dict& e = made->encrypt;

  std::vector<std::string> keys;
  for (const auto& entry : e.entries()) keys.push_back(entry.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"Filter", "V", "R", "Length", "P", "O", "U", "OE", "UE",
                                            "Perms", "CF", "StmF", "StrF", "EncryptMetadata"}));
  EXPECT_EQ(e.get_name("Filter"), "Standard");
  EXPECT_EQ(*e.get("V"), Object(std::int64_t{5}));
  EXPECT_EQ(*e.get("R"), Object(std::int64_t{6}));
  EXPECT_EQ(*e.get("Length"), Object(std::int64_t{256}));
  EXPECT_EQ(*e.get("P"), Object(c.p));
  EXPECT_EQ(crypt::bytes_of(e, "O").size(), 48u);
  EXPECT_EQ(crypt::bytes_of(e, "U").size(), 48u);
  EXPECT_EQ(crypt::bytes_of(e, "OE").size(), 32u);
  EXPECT_EQ(crypt::bytes_of(e, "UE").size(), 32u);
  EXPECT_EQ(e.get_name("StmF"), "StdCF");
  EXPECT_EQ(e.get_name("StrF"), "StdCF");
  EXPECT_EQ(*e.get("EncryptMetadata"), Object(true));
  const Dict expected_cf =
      Dict().with("StdCF", Object(Dict()
                                      .with("CFM", Object::name("AESV3"))
                                      .with("AuthEvent", Object::name("DocOpen"))
                                      .with("Length", Object(std::int64_t{32}))));
  EXPECT_EQ(*e.get("CF"), Object(expected_cf));

  // Perms (Algorithm 10) is one AES-256-ECB block under the file key.
  const auto perms = crypt::aes256_cbc_nopad(kFileKey, crypt::bytes_of(e, "Perms"), false);
  ASSERT_TRUE(perms) << perms.error().debug();
  ASSERT_EQ(perms->size(), 16u);
  const auto p = static_cast<std::uint32_t>(c.p);
  EXPECT_EQ(Bytes(perms->begin(), perms->begin() + 12),
            (Bytes{static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(p >> 8),
                   static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 24), 0xFF,
                   0xFF, 0xFF, 0xFF, 'T', 'a', 'd', 'b'}));

  const SecurityHandler& h = made->handler;
  EXPECT_EQ(h.file_key, kFileKey);
  EXPECT_EQ(h.revision, 6);
  EXPECT_TRUE(h.encrypt_metadata);
  EXPECT_EQ(h.strings, Method::Aes256);
  EXPECT_EQ(h.streams, Method::Aes256);

  const auto by_user = SecurityHandler::open(e, V(kId), V(c.user));
  ASSERT_TRUE(by_user) << Describe(by_user);
  EXPECT_EQ(by_user->file_key, kFileKey);
  EXPECT_EQ(by_user->revision, 6);
  // Passwords count up to their 127th byte.
  const auto by_user_127 =
      SecurityHandler::open(e, V(kId), V(std::string_view(c.user).substr(0, 127)));
  EXPECT_TRUE(by_user_127) << Describe(by_user_127);
  if (!c.owner.empty()) {
    const auto by_owner = SecurityHandler::open(e, V(kId), V(c.owner));
    ASSERT_TRUE(by_owner) << Describe(by_owner);
    EXPECT_EQ(by_owner->file_key, kFileKey);
  }
  const auto wrong = SecurityHandler::open(e, V(kId), V("not the password"));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind(), Kind::WrongPassword);
  const auto none = SecurityHandler::open(e, V(kId), {});
  if (c.user.empty()) {
    EXPECT_TRUE(none) << Describe(none);
  } else {
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().kind(), Kind::PasswordRequired);
  }

  EXPECT_EQ(crypt::is_owner_password(e, V(kId), V(c.owner)), !c.owner.empty());
  EXPECT_EQ(crypt::is_owner_password(e, V(kId), V(c.user)), false);
  EXPECT_EQ(crypt::is_owner_password(e, V(kId), {}), false);

  // qpdf: the file checks clean (Perms included), each password is recognised for what it
  // is, and the content decrypts.
  const std::string file = EncryptedPdf(h, e, kId);
  const std::string user = c.user.substr(0, 127), owner = c.owner.substr(0, 127);
  const auto back = QpdfDecrypt(file, user);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, kPlain);
  const ShellResult as_user =
      Shell("qpdf --show-encryption --password=" + Quote(user) + " " + Path("ours.pdf"));
  EXPECT_NE(as_user.output.find("Supplied password is user password"), std::string::npos)
      << as_user.output;
  EXPECT_NE(as_user.output.find("P = " + std::to_string(c.p) + "\n"), std::string::npos)
      << as_user.output;
  if (!c.owner.empty()) {
    const ShellResult as_owner =
        Shell("qpdf --show-encryption --password=" + Quote(owner) + " " + Path("ours.pdf"));
    EXPECT_NE(as_owner.output.find("Supplied password is owner password"), std::string::npos)
        << as_owner.output;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Variants, NewAes256,
    testing::Values(NewCase{"UserAndOwner", "user", "owner", -3904},
                    NewCase{"EmptyUser", "", "owner", -4},
                    NewCase{"EmptyOwnerIsUnknown", "user", "", -1},
                    NewCase{"LongPasswords", std::string(130, 'u'), std::string(140, 'o'), -44},
                    NewCase{"Utf8Passwords", "p\xC3\xA4sswort", "\xC3\xB3wner", 0x7FFFFFFF}),
    [](const testing::TestParamInfo<NewCase>& i) { return std::string(i.param.name); });

TEST(NewEncryptionKey, MustBe32Bytes) {
  for (std::size_t n : {0u, 16u, 31u, 33u}) {
    const auto made = SecurityHandler::aes256_with_key(Bytes(n, 7), V("u"), V("o"), -4);
    ASSERT_FALSE(made) << n;
    EXPECT_EQ(made.error().kind(), Kind::Unsupported) << n;
  }
}

TEST(NewEncryptionKey, FreshSaltsEachTime) {
  const auto a = SecurityHandler::aes256_with_key(kFileKey, V("u"), V("o"), -4);
  const auto b = SecurityHandler::aes256_with_key(kFileKey, V("u"), V("o"), -4);
  ASSERT_TRUE(a && b);
  EXPECT_NE(crypt::bytes_of(a->encrypt, "U"), crypt::bytes_of(b->encrypt, "U"));
  EXPECT_NE(crypt::bytes_of(a->encrypt, "O"), crypt::bytes_of(b->encrypt, "O"));
}

// ---- Opening failures.

struct OpenFailureCase {
  const char* name;
  std::function<void(Dict&)> edit;
  const char* password;
  std::optional<Kind> error;  // none: opens with the file key
};

void PrintTo(const OpenFailureCase& c, std::ostream* os) {
  *os << c.name;
}

class OpenFailures : public testing::TestWithParam<OpenFailureCase> {};

TEST_P(OpenFailures, ReportTheRightKind) {
  const OpenFailureCase& c = GetParam();
  const auto made = SecurityHandler::aes256_with_key(kFileKey, V("user"), V("owner"), -4);
  ASSERT_TRUE(made) << made.error().debug();
  Dict encrypt = made->encrypt;
  c.edit(encrypt);
  const auto h = SecurityHandler::open(encrypt, V(kId), V(c.password));
  if (!c.error) {
    ASSERT_TRUE(h) << Describe(h);
    EXPECT_EQ(h->file_key, kFileKey);
  } else {
    ASSERT_FALSE(h);
    EXPECT_EQ(h.error().kind(), *c.error) << h.error().debug();
  }
}

void Shorten(Dict& d, std::string_view key, std::size_t n) {
  Bytes b = crypt::bytes_of(d, key);
  b.resize(n);
  d.set(key, Object::string(b));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFailures,
    testing::Values(OpenFailureCase{"PublicKeyHandler",
                                    [](Dict& d) { d.set("Filter", Object::name("Adobe.PubSec")); },
                                    "user", Kind::UnsupportedEncryption},
                    OpenFailureCase{"FilterMissingIsStandard", [](Dict& d) { d.remove("Filter"); },
                                    "user", std::nullopt},
                    OpenFailureCase{
                        "FilterNotANameIsStandard",
                        [](Dict& d) { d.set("Filter", Object::string("Adobe.PubSec")); }, "owner",
                        std::nullopt},
                    OpenFailureCase{"RevisionAsReal", [](Dict& d) { d.set("R", Object(6.0)); },
                                    "user", std::nullopt},
                    OpenFailureCase{"OShorterThan48", [](Dict& d) { Shorten(d, "O", 47); }, "user",
                                    Kind::Invalid},
                    OpenFailureCase{"UShorterThan48", [](Dict& d) { Shorten(d, "U", 47); }, "owner",
                                    Kind::Invalid},
                    OpenFailureCase{"UNotAString", [](Dict& d) { d.set("U", Object::name("U")); },
                                    "user", Kind::Invalid},
                    OpenFailureCase{"OEMissingForOwner", [](Dict& d) { d.remove("OE"); }, "owner",
                                    Kind::Invalid},
                    OpenFailureCase{"UEShortForUser", [](Dict& d) { Shorten(d, "UE", 31); }, "user",
                                    Kind::Invalid},
                    OpenFailureCase{"OEMissingButUserOpens", [](Dict& d) { d.remove("OE"); },
                                    "user", std::nullopt},
                    OpenFailureCase{"WrongPassword", [](Dict&) {}, "owner ", Kind::WrongPassword},
                    OpenFailureCase{"NoPassword", [](Dict&) {}, "", Kind::PasswordRequired}),
    [](const testing::TestParamInfo<OpenFailureCase>& i) { return std::string(i.param.name); });

TEST(OwnerPassword, FalseForDictionariesItCannotUse) {
  const auto made = SecurityHandler::aes256_with_key(kFileKey, V("user"), V("owner"), -4);
  ASSERT_TRUE(made);
  Dict other = made->encrypt;
  other.set("Filter", Object::name("Adobe.PubSec"));
  EXPECT_EQ(crypt::is_owner_password(other, V(kId), V("owner")), false);
  Dict short_u = made->encrypt;
  Shorten(short_u, "U", 40);
  EXPECT_EQ(crypt::is_owner_password(short_u, V(kId), V("owner")), false);
  EXPECT_EQ(crypt::is_owner_password(made->encrypt, V(kId), V("owner")), true);
}

// ---- Encrypting objects.

// Deterministic RC4 handlers make the cipher text of each part checkable.
SecurityHandler Rc4Handler(bool encrypt_metadata) {
  SecurityHandler h;
  h.file_key = HexBytes("0102030405");
  h.revision = 3;
  h.encrypt_metadata = encrypt_metadata;
  h.strings = h.streams = h.embedded_files = Method::Rc4;
  return h;
}

constexpr std::uint32_t kNum = 12;
constexpr std::uint16_t kGen = 3;

std::string Enc(const SecurityHandler& h, crypt::Target t, std::string_view s) {
  const auto r = h.encrypt_bytes(kNum, kGen, t, V(s));
  EXPECT_TRUE(r) << r.error().debug();
  return r ? text_of(*r) : std::string();
}

struct StreamCase {
  const char* name;
  const char* type;  // nullptr: no Type
  bool encrypt_metadata;
  bool data_encrypted;
  crypt::Target target;
};

void PrintTo(const StreamCase& c, std::ostream* os) {
  *os << c.name;
}

class StreamData : public testing::TestWithParam<StreamCase> {};

TEST_P(StreamData, IsEncryptedUnlessItMustStayPlain) {
  const StreamCase& c = GetParam();
  SecurityHandler h = Rc4Handler(c.encrypt_metadata);
  h.embedded_files = Method::Aes128;  // tells the embedded-file key apart from the stream key
  h.file_key = HexBytes("000102030405060708090a0b0c0d0e0f");
  Dict d = Dict().with("Note", Object::string("dictionary string"));
  if (c.type) d.set("Type", Object::name(c.type));
  const std::string data = "stream data that is long enough to span blocks";
  Object o(obj::Stream{d, B(data)});
  ASSERT_TRUE(h.encrypt_object(kNum, kGen, o));

  const obj::Stream& s = *o.as_stream();
  if (c.data_encrypted) {
    EXPECT_NE(text_of(s.data), data);
    const auto plain = h.decrypt_bytes(kNum, kGen, c.target, s.data);
    ASSERT_TRUE(plain) << plain.error().debug();
    EXPECT_EQ(text_of(*plain), data);
  } else {
    EXPECT_EQ(text_of(s.data), data);
  }
  // The stream dictionary's strings are encrypted in every case.
  EXPECT_EQ(*s.dict.get("Note")->as_string(), Enc(h, crypt::Target::String, "dictionary string"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StreamData,
    testing::Values(StreamCase{"Plain", nullptr, true, true, crypt::Target::Stream},
                    StreamCase{"XRef", "XRef", true, false, crypt::Target::Stream},
                    StreamCase{"MetadataEncrypted", "Metadata", true, true, crypt::Target::Stream},
                    StreamCase{"MetadataClear", "Metadata", false, false, crypt::Target::Stream},
                    StreamCase{"OtherTypeWithClearMetadata", "ObjStm", false, true, crypt::Target::Stream},
                    StreamCase{"EmbeddedFile", "EmbeddedFile", true, true, crypt::Target::EmbeddedFile}),
    [](const testing::TestParamInfo<StreamCase>& i) { return std::string(i.param.name); });

TEST(EncryptObject, EncryptsEveryStringAndNothingElse) {
  const SecurityHandler h = Rc4Handler(true);
  Object o(Dict()
               .with("Type", Object::name("Annot"))
               .with("Contents", Object::string("annotation text"))
               .with("N", Object(std::int64_t{7}))
               .with("R", Object(ObjRef{4, 0}))
               .with("B", Object(true))
               .with("Z", Object::null())
               .with("A", Object(obj::Array{Object::string("in array"), Object(2.5),
                                            Object(obj::Array{Object::string("nested")})}))
               .with("D", Object(Dict().with("S", Object::string("in dict")))));
  ASSERT_TRUE(h.encrypt_object(kNum, kGen, o));
  const Dict& d = *o.as_dict();
  EXPECT_EQ(d.get_name("Type"), "Annot");
  EXPECT_EQ(*d.get("Contents")->as_string(), Enc(h, crypt::Target::String, "annotation text"));
  EXPECT_EQ(*d.get("N"), Object(std::int64_t{7}));
  EXPECT_EQ(*d.get("R"), Object(ObjRef{4, 0}));
  EXPECT_EQ(*d.get("B"), Object(true));
  EXPECT_TRUE(d.get("Z")->is_null());
  const obj::Array& a = *d.get("A")->as_array();
  EXPECT_EQ(*a[0].as_string(), Enc(h, crypt::Target::String, "in array"));
  EXPECT_EQ(a[1], Object(2.5));
  EXPECT_EQ(*(*a[2].as_array())[0].as_string(), Enc(h, crypt::Target::String, "nested"));
  EXPECT_EQ(*d.get("D")->as_dict()->get("S")->as_string(), Enc(h, crypt::Target::String, "in dict"));
  // Encryption did happen (the comparisons above would also hold for a copying handler).
  EXPECT_NE(Enc(h, crypt::Target::String, "annotation text"), "annotation text");
}

TEST(EncryptObject, SignatureContentsStayPlain) {
  const SecurityHandler h = Rc4Handler(true);
  const std::string digest("\x30\x82\x01\x00\xAB\xCD", 6);
  for (const char* type : {"Sig", "DocTimeStamp"}) {
    SCOPED_TRACE(type);
    // Nested, as a signature field's value is.
    Object o(Dict().with("V", Object(Dict::typed(type)
                                         .with("Contents", Object::string(digest))
                                         .with("Reason", Object::string("approval"))
                                         .with("M", Object::string("D:20240101120000Z")))));
    ASSERT_TRUE(h.encrypt_object(kNum, kGen, o));
    const Dict& sig = *o.as_dict()->get("V")->as_dict();
    EXPECT_EQ(*sig.get("Contents")->as_string(), digest);
    EXPECT_EQ(*sig.get("Reason")->as_string(), Enc(h, crypt::Target::String, "approval"));
    EXPECT_EQ(*sig.get("M")->as_string(), Enc(h, crypt::Target::String, "D:20240101120000Z"));
  }
  // Contents of any other dictionary is encrypted.
  Dict plain = Dict().with("Contents", Object::string(digest));
  ASSERT_TRUE(h.encrypt_dict(kNum, kGen, plain));
  EXPECT_EQ(*plain.get("Contents")->as_string(), Enc(h, crypt::Target::String, digest));
}

// ---- Encrypting bytes.

TEST(EncryptBytes, AesAddsAFreshIvAndPadding) {
  struct Row {
    Method method;
    std::size_t key_size;
  };
  for (const Row r : {Row{Method::Aes128, 16}, Row{Method::Aes256, 32}}) {
    SecurityHandler h;
    h.file_key = Bytes(r.key_size, 0x5A);
    h.strings = h.streams = h.embedded_files = r.method;
    for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 100u}) {
      SCOPED_TRACE(std::string(MethodName(r.method)) + " n=" + std::to_string(n));
      const Bytes data(n, 0x42);
      const auto a = h.encrypt_bytes(kNum, kGen, crypt::Target::String, data);
      const auto b = h.encrypt_bytes(kNum, kGen, crypt::Target::String, data);
      ASSERT_TRUE(a && b);
      EXPECT_EQ(a->size(), 16 + 16 * (n / 16 + 1));
      EXPECT_NE(*a, *b);
      EXPECT_NE(Bytes(a->begin(), a->begin() + 16), Bytes(b->begin(), b->begin() + 16));
      const auto back = h.decrypt_bytes(kNum, kGen, crypt::Target::String, *a);
      ASSERT_TRUE(back) << back.error().debug();
      EXPECT_EQ(*back, data);
    }
  }
}

TEST(EncryptBytes, ObjectKeyDependsOnNumberAndGeneration) {
  for (Method m : {Method::Rc4, Method::Aes128}) {
    SCOPED_TRACE(MethodName(m));
    SecurityHandler h;
    h.file_key = HexBytes("000102030405060708090a0b0c0d0e0f");
    h.strings = h.streams = h.embedded_files = m;
    const auto enc = h.encrypt_bytes(5, 0, crypt::Target::Stream, B(kContent));
    ASSERT_TRUE(enc);
    EXPECT_EQ(text_of(h.decrypt_bytes(5, 0, crypt::Target::Stream, *enc).value()), kContent);
    const auto other_num = h.decrypt_bytes(6, 0, crypt::Target::Stream, *enc);
    const auto other_gen = h.decrypt_bytes(5, 1, crypt::Target::Stream, *enc);
    EXPECT_TRUE(!other_num || text_of(*other_num) != kContent);
    EXPECT_TRUE(!other_gen || text_of(*other_gen) != kContent);
  }
}

TEST(EncryptBytes, IdentityCopies) {
  SecurityHandler h;
  h.file_key = Bytes(16, 1);
  h.strings = Method::None;
  h.streams = Method::Aes128;
  EXPECT_EQ(text_of(h.encrypt_bytes(1, 0, crypt::Target::String, B("as is")).value()), "as is");
  EXPECT_NE(text_of(h.encrypt_bytes(1, 0, crypt::Target::Stream, B("as is")).value()), "as is");
}

TEST(DecryptBytes, RejectsDamagedAesData) {
  SecurityHandler h;
  h.file_key = Bytes(32, 3);
  h.strings = Method::Aes256;
  for (std::size_t n : {0u, 16u, 20u, 47u}) {
    const auto r = h.decrypt_bytes(1, 0, crypt::Target::String, Bytes(n, 9));
    ASSERT_FALSE(r) << n;
    EXPECT_EQ(r.error().kind(), Kind::Malformed) << n;
  }
  // Whole blocks whose padding is wrong: IV, data block, padding block of 16 × 0x10. In CBC a
  // change to the data block's last cipher byte changes the padding's last byte alike, here
  // to 0x45, which no padding has.
  Bytes bad = h.encrypt_bytes(1, 0, crypt::Target::String, B("sixteen bytes!!!")).value();
  ASSERT_EQ(bad.size(), 48u);
  bad[31] ^= 0x55;
  const auto r = h.decrypt_bytes(1, 0, crypt::Target::String, bad);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), Kind::Malformed);
}

// ---- Primitives against published vectors.

TEST(Primitives, Rc4KnownAnswers) {
  struct Row {
    const char* key;
    std::string plain;
    const char* cipher;
  };
  const Row rows[] = {
      // RFC 6229, keystream at offset 0.
      {"0102030405", std::string(16, '\0'), "b2396305f03dc027ccc3524a0a1118a8"},
      {"0102030405060708090a0b0c0d0e0f10", std::string(16, '\0'),
       "9ac7cc9a609d1ef7b2932899cde41b97"},
      {"4b6579", "Plaintext", "bbf316e8d940af0ad3"},  // "Key"
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.key);
    EXPECT_EQ(crypt::rc4(HexBytes(r.key), B(r.plain)), HexBytes(r.cipher));
    EXPECT_EQ(crypt::rc4(HexBytes(r.key), HexBytes(r.cipher)), B(r.plain));
  }
  EXPECT_TRUE(crypt::rc4({}, B("x")).empty());
}

TEST(Primitives, Aes256CbcNoPad) {
  // NIST SP 800-38A F.1.5: one block, where CBC with a zero IV equals ECB.
  const Bytes plain = HexBytes("6bc1bee22e409f96e93d7e117393172a");
  const Bytes cipher = HexBytes("f3eed1bdb5d2a03c064b5a7e3db181f8");
  EXPECT_EQ(crypt::aes256_cbc_nopad(kFileKey, plain, true).value(), cipher);
  EXPECT_EQ(crypt::aes256_cbc_nopad(kFileKey, cipher, false).value(), plain);
  // Two blocks chain: the second is E(p2 xor c1).
  Bytes two = plain;
  two.insert(two.end(), plain.begin(), plain.end());
  const Bytes out = crypt::aes256_cbc_nopad(kFileKey, two, true).value();
  ASSERT_EQ(out.size(), 32u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 16), cipher);
  EXPECT_NE(Bytes(out.begin() + 16, out.end()), cipher);
  EXPECT_EQ(crypt::aes256_cbc_nopad(kFileKey, out, false).value(), two);

  EXPECT_EQ(crypt::aes256_cbc_nopad(kFileKey, Bytes(15, 0), true).error().kind(), Kind::Invalid);
  EXPECT_EQ(crypt::aes256_cbc_nopad(Bytes(31, 0), plain, true).error().kind(), Kind::Invalid);
  EXPECT_TRUE(crypt::aes256_cbc_nopad(kFileKey, {}, false).value().empty());
}

TEST(Primitives, BytesOf) {
  const Dict d = Dict()
                     .with("S", Object::string(std::string_view("a\0b", 3)))
                     .with("N", Object::name("S"))
                     .with("I", Object(std::int64_t{1}));
  EXPECT_EQ(crypt::bytes_of(d, "S"), (Bytes{'a', 0, 'b'}));
  EXPECT_TRUE(crypt::bytes_of(d, "N").empty());
  EXPECT_TRUE(crypt::bytes_of(d, "I").empty());
  EXPECT_TRUE(crypt::bytes_of(d, "missing").empty());
}

TEST(Random, FillsTheRequestedCount) {
  EXPECT_TRUE(crypt::random(0).value().empty());
  for (std::size_t n : {1u, 255u, 256u, 257u, 1000u}) {
    const auto a = crypt::random(n);
    ASSERT_TRUE(a) << a.error().debug();
    EXPECT_EQ(a->size(), n);
  }
  // Past the 256-byte chunks the bytes are still filled: the tail is not left zero, and two
  // draws differ.
  const Bytes a = crypt::random(1000).value();
  const Bytes b = crypt::random(1000).value();
  EXPECT_NE(a, b);
  EXPECT_FALSE(std::all_of(a.begin() + 744, a.end(), [](std::uint8_t x) { return x == 0; }));
}

}  // namespace
