// Certificate security on bytes: the facts read from a file, the key, the Encrypt dictionary,
// protecting, the readable copy and protecting again. Envelopes here are opaque random bytes
// (the signature suite seals and opens real ones); every check of the key and the copy is made
// independently with openssl, qpdf, pdftotext and the parser.

#include "core/document/pubsec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/document/crypt.h"
#include "core/document/document.h"
#include "core/document/security.h"
#include "core/syntax/lexer.h"
#include "core/syntax/writer.h"
#include "core/annot/annot_edit.h"
#include "core/write/edit.h"
#include "core/write/incremental.h"
#include "pdf_fixture.h"
#include "platform/pdf/parser.h"

namespace pubsec_test {

namespace ps = quorsel_core::pubsec;
namespace crypt = quorsel_core::crypt;
namespace qt = quorsel_core::testing;
using quorsel_core::document::Document;
using quorsel_core::obj::Array;
using quorsel_core::obj::Bytes;
using quorsel_core::obj::Dict;
using quorsel_core::obj::Object;
using quorsel_core::obj::ObjRef;
using quorsel_core::obj::Stream;

Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }
std::string S(std::span<const std::uint8_t> b) { return std::string(b.begin(), b.end()); }
bool contains(std::span<const std::uint8_t> hay, std::string_view needle) {
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}
std::string hex(std::span<const std::uint8_t> b) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t c : b) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}
Bytes random_bytes(std::size_t n) { return *crypt::random(n); }

std::filesystem::path scratch() {
  static const std::filesystem::path dir = [] {
    std::string t = "/tmp/tirven-pubsec-test-XXXXXX";
    if (!mkdtemp(t.data())) std::abort();
    return std::filesystem::path(t);
  }();
  return dir;
}
std::filesystem::path put(const std::string& name, std::span<const std::uint8_t> bytes) {
  const auto p = scratch() / name;
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                           static_cast<std::streamsize>(bytes.size()));
  return p;
}

// SHA-256 of the bytes by the openssl tool.
Bytes openssl_sha256(std::span<const std::uint8_t> data) {
  const auto in = put("digest-in.bin", data);
  const auto out = qt::program_output({"sh", "-c", "openssl dgst -sha256 -binary " + in.string() + " | od -An -v -tx1"});
  EXPECT_TRUE(out);
  Bytes digest;
  std::string s = out.value_or("");
  for (std::size_t i = 0; i + 1 < s.size();) {
    if (std::isxdigit(static_cast<unsigned char>(s[i])) && std::isxdigit(static_cast<unsigned char>(s[i + 1]))) {
      digest.push_back(static_cast<std::uint8_t>(std::stoi(s.substr(i, 2), nullptr, 16)));
      i += 2;
    } else {
      ++i;
    }
  }
  return digest;
}

// ---- the building blocks ----

TEST(PubSec, FileKeyIsSha256OfSeedEnvelopesAndThePlainMetadataMark) {
  const Bytes seed = random_bytes(20), env = random_bytes(100), env2 = random_bytes(37);
  Bytes joined = seed;
  joined.insert(joined.end(), env.begin(), env.end());
  ASSERT_EQ(joined.size(), 120u);
  const Bytes e1[] = {env};
  EXPECT_EQ(S(ps::file_key(seed, e1, true).view()), S(openssl_sha256(joined)));
  Bytes plain = joined;
  plain.insert(plain.end(), 4, 0xFF);
  EXPECT_EQ(S(ps::file_key(seed, e1, false).view()), S(openssl_sha256(plain)));
  // Every envelope counts, in order.
  const Bytes ab[] = {env, env2}, ba[] = {env2, env};
  EXPECT_EQ(ps::file_key(seed, ab, true).size(), 32u);
  EXPECT_NE(ps::file_key(seed, ab, true), ps::file_key(seed, ba, true));
}

TEST(PubSec, EnvelopeContent) {
  Bytes c = random_bytes(20);
  for (std::uint8_t b : {0xFF, 0xFF, 0xF2, 0xC4}) c.push_back(b);
  EXPECT_FALSE(ps::parse_envelope_content(std::span(c).first(23)));
  const auto got = ps::parse_envelope_content(c);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->permissions, 0xFFFFF2C4u);
  EXPECT_EQ(static_cast<std::int32_t>(got->permissions), -3388);
  EXPECT_EQ(S(got->seed.view()), S(std::span(c).first(20)));
  Bytes longer = c;
  longer.insert(longer.end(), {1, 2, 3});
  const auto more = ps::parse_envelope_content(longer);
  ASSERT_TRUE(more);
  EXPECT_EQ(more->permissions, 0xFFFFF2C4u);
  EXPECT_EQ(more->seed, got->seed);
}

TEST(PubSec, EncryptDictionaryLayout) {
  const std::vector<Bytes> envs = {B("first"), B("second")};
  const Dict d = ps::encrypt_dict(envs, false);
  std::vector<std::string> keys;
  for (const auto& e : d) keys.push_back(std::string(e.key));
  EXPECT_EQ(keys, (std::vector<std::string>{"Filter", "SubFilter", "V", "Length", "CF", "StmF", "StrF",
                                            "EncryptMetadata"}));
  EXPECT_EQ(d.get_name("Filter"), "Adobe.PubSec");
  EXPECT_EQ(d.get_name("SubFilter"), "adbe.pkcs7.s5");
  EXPECT_EQ(*d.get("V"), Object(std::int64_t{5}));
  EXPECT_EQ(*d.get("EncryptMetadata"), Object(false));
  const Dict& f = *d.get("CF")->as_dict()->get("DefaultCryptFilter")->as_dict();
  std::vector<std::string> fkeys;
  for (const auto& e : f) fkeys.push_back(std::string(e.key));
  EXPECT_EQ(fkeys, (std::vector<std::string>{"CFM", "Length", "AuthEvent", "Recipients", "EncryptMetadata"}));
  EXPECT_EQ(f.get_name("CFM"), "AESV3");
  EXPECT_EQ(*f.get("EncryptMetadata"), Object(false));
  EXPECT_EQ(*f.get("Recipients"), Object(Array{Object::string("first"), Object::string("second")}));
  EXPECT_EQ(*ps::encrypt_dict(envs, true).get("EncryptMetadata"), Object(true));
}

// A one-page file whose trailer names `encrypt` (stored as object 20 unless direct).
Bytes with_encrypt(const Object& encrypt, bool direct = false) {
  qt::PdfFixture f = qt::page_document(1);
  if (direct) {
    f.trailer_extra.set("Encrypt", encrypt);
  } else {
    f.set(20, encrypt);
    f.trailer_extra.set("Encrypt", Object(ObjRef{20, 0}));
  }
  return f.bytes();
}

Dict filter_of(std::string_view cfm, std::optional<Object> recipients, std::optional<bool> em = {}) {
  Dict f = Dict().with("CFM", Object::name(cfm));
  if (recipients) f.set("Recipients", *recipients);
  if (em) f.set("EncryptMetadata", Object(*em));
  return f;
}
Dict pubsec_dict(Object v, std::optional<Dict> filter, std::optional<bool> top_em = {}) {
  Dict d = Dict().with("Filter", Object::name("Adobe.PubSec")).with("V", std::move(v));
  if (filter) {
    d.set("CF", Object(Dict().with("DefaultCryptFilter", Object(*filter))));
    d.set("StmF", Object::name("DefaultCryptFilter"));
  }
  if (top_em) d.set("EncryptMetadata", Object(*top_em));
  return d;
}

TEST(PubSec, InfoReadsTheFacts) {
  const Object two(Array{Object::string("env-a"), Object(std::int64_t{7}), Object::string("env-b")});
  Dict top_only = pubsec_dict(Object(std::int64_t{4}), std::nullopt);
  top_only.set("Recipients", two);
  struct Case {
    const char* what;
    Bytes file;
    std::vector<Bytes> recipients;
    bool encrypt_metadata, aes256;
  };
  const std::vector<Case> cases = {
      {"aes-256", with_encrypt(Object(pubsec_dict(Object(std::int64_t{5}), filter_of("AESV3", two)))),
       {B("env-a"), B("env-b")}, true, true},
      {"direct, V as a real", with_encrypt(Object(pubsec_dict(Object(5.7), filter_of("AESV3", Object::string("one")))), true),
       {B("one")}, true, true},
      {"V 4 AESV2", with_encrypt(Object(pubsec_dict(Object(std::int64_t{4}), filter_of("AESV2", two)))),
       {B("env-a"), B("env-b")}, true, false},
      {"top-level recipients only", with_encrypt(Object(top_only)), {B("env-a"), B("env-b")}, true, false},
      {"metadata plain at the top",
       with_encrypt(Object(pubsec_dict(Object(std::int64_t{5}), filter_of("AESV3", two, true), false))),
       {B("env-a"), B("env-b")}, false, true},
      {"metadata plain in the filter", with_encrypt(Object(pubsec_dict(Object(std::int64_t{5}), filter_of("AESV3", two, false)))),
       {B("env-a"), B("env-b")}, false, true},
      {"a stream counts by its dictionary",
       with_encrypt(Object(Stream{pubsec_dict(Object(std::int64_t{5}), filter_of("AESV3", two)), B("x")})),
       {B("env-a"), B("env-b")}, true, true},
  };
  for (const Case& c : cases) {
    const auto got = ps::info(c.file);
    ASSERT_TRUE(got) << c.what;
    EXPECT_EQ(got->recipients, c.recipients) << c.what;
    EXPECT_EQ(got->encrypt_metadata, c.encrypt_metadata) << c.what;
    EXPECT_EQ(got->aes256, c.aes256) << c.what;
    EXPECT_EQ(got->encrypt.get_name("Filter"), "Adobe.PubSec") << c.what;
  }

  const Bytes password_file = qt::qpdf_transform(qt::page_document(1).bytes(), {"--encrypt", "u", "o", "256", "--"});
  ASSERT_FALSE(password_file.empty());
  EXPECT_FALSE(ps::info(password_file));
  EXPECT_FALSE(ps::info(qt::page_document(1).bytes()));
  EXPECT_FALSE(ps::info(with_encrypt(Object::name("Adobe.PubSec"))));
  EXPECT_FALSE(ps::info(Bytes{}));
}

// ---- the readable copy's layout ----

struct Unlocked {
  Bytes before, after;
  ps::PubSecInfo info;
};

ps::PubSecInfo fake_info() {
  return *ps::info(with_encrypt(Object(pubsec_dict(Object(std::int64_t{5}), filter_of("AESV3", Object::string("e"))))));
}

TEST(PubSec, UnlockAppendsOneUpdate) {
  qt::PdfFixture f = qt::page_document(1);
  f.set(11, Object(std::int64_t{42}));  // Size 12
  f.info = f.add(Object(Dict().with("Title", Object::string("T"))));
  f.set(11, Object(std::int64_t{42}));
  f.id = Object(Array{Object::string("0123456789abcdef"), Object::string("fedcba9876543210")});
  Bytes file = f.bytes();
  const auto t = quorsel_core::incremental::TrailerInfo::read(file);
  ASSERT_EQ(t.size, 13u);  // the Info object took 12
  const Bytes key = random_bytes(32);

  for (bool ends_with_lf : {true, false}) {
    Bytes in = file;
    if (!ends_with_lf) in.insert(in.end(), {'%', 'x'});
    const auto out = ps::unlock(in, fake_info(), key, -4, crypt::bytes_view("pw"));
    ASSERT_TRUE(out) << out.error().message();
    ASSERT_TRUE(std::equal(in.begin(), in.end(), out->begin()));
    const std::size_t at = in.size() + (ends_with_lf ? 0 : 1);
    if (!ends_with_lf) {
      EXPECT_EQ((*out)[in.size()], '\n');
    }
    const std::string tail = S(std::span(*out).subspan(at));
    ASSERT_TRUE(tail.starts_with("13 0 obj\n<<")) << tail.substr(0, 40);
    const std::size_t xref = tail.find("endobj\nxref\n");
    ASSERT_NE(xref, std::string::npos);
    char entry[64];
    std::snprintf(entry, sizeof entry, "xref\n0 1\n0000000000 65535 f\r\n13 1\n%010zu 00000 n\r\ntrailer\n", at);
    EXPECT_EQ(tail.substr(xref + 7, std::strlen(entry)), entry);
    const std::size_t trailer = tail.find("trailer\n");
    quorsel_core::lexer::Lexer lx(std::string_view(tail).substr(trailer + 8));
    const auto dict = lx.object();
    ASSERT_TRUE(dict && dict->as_dict());
    std::vector<std::string> keys;
    for (const auto& e : *dict->as_dict()) keys.push_back(std::string(e.key));
    EXPECT_EQ(keys, (std::vector<std::string>{"Size", "Root", "Prev", "Encrypt", "Info", "ID"}));
    EXPECT_EQ(*dict->as_dict()->get("Size"), Object(std::int64_t{14}));
    EXPECT_EQ(*dict->as_dict()->get("Prev"), Object(static_cast<std::int64_t>(*t.last_xref_offset)));
    EXPECT_EQ(*dict->as_dict()->get("Encrypt"), Object(ObjRef{13, 0}));
    EXPECT_EQ(*dict->as_dict()->get("Info"), Object(*f.info));
    EXPECT_EQ(*dict->as_dict()->get("ID"), *f.id);
    EXPECT_TRUE(tail.ends_with("\nstartxref\n" + std::to_string(at + xref + 7) + "\n%%EOF\n"));
  }
}

TEST(PubSec, UnlockFailures) {
  const Bytes key = random_bytes(32);
  const Bytes good = qt::page_document(1).bytes();
  ps::PubSecInfo v4 = *ps::info(with_encrypt(Object(pubsec_dict(Object(std::int64_t{4}), filter_of("AESV2", Object::string("e"))))));
  qt::PdfFixture low = qt::page_document(1);
  low.trailer_extra.set("Size", Object(std::int64_t{1}));
  // A Size that does not cover the table: object 5 is listed, Size says 3.
  std::string small = S(good);
  const std::size_t size_at = small.rfind("/Size ");
  small.replace(size_at, small.find_first_of(" />", size_at + 6) - size_at, "/Size 3");
  // The same in a cross-reference stream file.
  const Bytes xref_stream = qt::qpdf_transform(good, {"--object-streams=generate"});
  ASSERT_FALSE(xref_stream.empty());
  std::string stream_small = S(xref_stream);
  const std::size_t s2 = stream_small.rfind("/Size ");
  ASSERT_NE(s2, std::string::npos);
  const std::size_t s2_end = stream_small.find_first_of(" />", s2 + 6);
  // The stream lists its objects by Index, which a smaller Size no longer covers.
  stream_small.replace(s2, s2_end - s2, "/Size 2 /Index [0 " + stream_small.substr(s2 + 6, s2_end - s2 - 6) + "]");
  std::string no_xref = S(good);
  no_xref.replace(no_xref.rfind("startxref"), 9, "startxrex");

  struct Case {
    const char* what;
    Bytes file;
    ps::PubSecInfo info;
    Bytes key;
    std::string message;
  };
  const std::string only = "only AES-256 certificate security can be opened";
  const std::vector<Case> cases = {
      {"not aes-256", good, v4, key, only},
      {"short key", good, fake_info(), random_bytes(16), only},
      {"no catalog", B("%PDF-1.7\ntrailer\n<</Size 3>>\n%%EOF\n"), fake_info(), key,
       "malformed PDF structure: no document catalog found in trailer"},
      {"no cross-reference section", B(no_xref), fake_info(), key, "malformed PDF structure: no cross-reference section"},
      {"size 1", low.bytes(), fake_info(), key, "malformed PDF structure: trailer size"},
      {"size below listed objects", B(small), fake_info(), key, "malformed PDF structure: trailer size"},
      {"size below a stream's objects", B(stream_small), fake_info(), key, "malformed PDF structure: trailer size"},
  };
  for (const Case& c : cases) {
    const auto out = ps::unlock(c.file, c.info, c.key, -4, crypt::bytes_view("pw"));
    ASSERT_FALSE(out) << c.what;
    EXPECT_EQ(out.error().message(), c.message) << c.what;
  }
  // The stream file itself is fine.
  EXPECT_TRUE(ps::unlock(xref_stream, fake_info(), key, -4, crypt::bytes_view("pw")));

  const auto doc = qt::must_open(good);
  EXPECT_EQ(ps::protect(doc, random_bytes(20), {}, true).error().message(), "add at least one recipient");
  EXPECT_FALSE(ps::reprotect(doc, fake_info(), random_bytes(31)));
}

// The readable copy's standard dictionary says in /Perms what EncryptMetadata says.
TEST(PubSec, StandardDictionaryCarriesTheMetadataFlagInPerms) {
  const Bytes key = random_bytes(32);
  for (bool em : {true, false}) {
    const auto made = crypt::SecurityHandler::aes256_with_key(key, crypt::bytes_view("u"), {}, -44, em);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->handler.encrypt_metadata, em);
    EXPECT_EQ(*made->encrypt.get("EncryptMetadata"), Object(em));
    const auto perms = crypt::aes256_cbc_nopad(key, crypt::bytes_view(*made->encrypt.get("Perms")->as_string()), false);
    ASSERT_TRUE(perms);
    EXPECT_EQ((*perms)[8], em ? 'T' : 'F');
    // The same key comes back from the password, with the flag.
    const auto back = crypt::SecurityHandler::open(made->encrypt, {}, crypt::bytes_view("u"));
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(back->file_key, key);
    EXPECT_EQ(back->encrypt_metadata, em);
  }
}

// ---- the whole way round ----

// Every message the parser logs during a test, for the secrets check.
std::mutex g_log_mutex;
std::vector<std::string> g_log;
void keep_message(tirven::platform::pdf::MessageLevel, const char* text) noexcept {
  try {
    std::lock_guard lock(g_log_mutex);
    g_log.emplace_back(text);
  } catch (...) {
  }
}

// Three pages of text, an uncompressed content stream each, and an XMP packet.
Bytes source_file(bool object_streams) {
  qt::PdfFixture f = qt::text_pages({"Alpha secret page", "Bravo secret page", "Charlie secret page"});
  const std::string xmp = "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
                          "XMPMARKER</x:xmpmeta><?xpacket end='w'?>";
  const ObjRef meta = f.add(Object(Stream{Dict::typed("Metadata").with("Subtype", Object::name("XML")), B(xmp)}));
  qt::catalog_of(f).set("Metadata", Object(meta));
  const Bytes classic = f.bytes();
  if (!object_streams) return classic;
  return qt::qpdf_transform(classic, {"--object-streams=generate", "--compress-streams=n"});
}

std::string text_of_pdf(std::span<const std::uint8_t> pdf) {
  const auto p = put("text.pdf", pdf);
  return qt::program_output({"pdftotext", "-q", p.string(), "-"}).value_or("<pdftotext failed>");
}

struct Group {
  std::int32_t p;
  Bytes envelope;
};

// A protected file whose last section is a cross-reference stream, as other writers make
// them: the readable copy's table points back to the stream.
TEST(PubSec, ReadableCopyOfAFileEndingInACrossReferenceStream) {
  const Document doc = qt::must_open(qt::text_pages({"Stream ended page"}).bytes());
  const Bytes seed = random_bytes(20);
  const std::vector<Bytes> envs = {random_bytes(64)};
  auto prot = ps::protect(doc, seed, envs, true);
  ASSERT_TRUE(prot);
  const auto t = quorsel_core::incremental::TrailerInfo::read(*prot);
  ASSERT_TRUE(t.root && t.encrypt && t.encrypt->as_ref() && t.last_xref_offset && t.id);
  // An update holding only its own cross-reference stream (never encrypted).
  const std::uint32_t n = t.size;
  const std::size_t at = prot->size();
  const Bytes entry = {1, static_cast<std::uint8_t>(at >> 24), static_cast<std::uint8_t>(at >> 16),
                       static_cast<std::uint8_t>(at >> 8), static_cast<std::uint8_t>(at), 0};
  const Dict xref = Dict::typed("XRef")
                        .with("Size", Object(static_cast<std::int64_t>(n) + 1))
                        .with("Index", Object(Array{Object(static_cast<std::int64_t>(n)), Object(std::int64_t{1})}))
                        .with("W", Object(Array{Object(std::int64_t{1}), Object(std::int64_t{4}), Object(std::int64_t{1})}))
                        .with("Root", Object(*t.root))
                        .with("Encrypt", *t.encrypt)
                        .with("ID", *t.id)
                        .with("Prev", Object(static_cast<std::int64_t>(*t.last_xref_offset)))
                        .with("Length", Object(std::int64_t{6}));
  quorsel_core::writer::write_indirect(*prot, n, 0, Object(Stream{xref, entry}));
  const std::string tail = "startxref\n" + std::to_string(at) + "\n%%EOF\n";
  prot->insert(prot->end(), tail.begin(), tail.end());
  ASSERT_TRUE(quorsel_core::incremental::TrailerInfo::read(*prot).xref_stream);

  const auto inf = ps::info(*prot);
  ASSERT_TRUE(inf);
  EXPECT_EQ(inf->recipients, envs);
  const auto copy = ps::unlock(*prot, *inf, ps::file_key(seed, envs, true).view(), -4, crypt::bytes_view("pw"));
  ASSERT_TRUE(copy) << copy.error().message();
  const auto opened = Document::from_bytes(*copy, std::string("pw"));
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_FALSE(opened->was_repaired());
  const auto copy_file = put("stream-ended-copy.pdf", *copy);
  EXPECT_EQ(qt::qpdf_check(*copy, "pw"), 0)
      << qt::program_output({"sh", "-c", "qpdf --check --password=pw " + copy_file.string() + " 2>&1; true"}).value_or("");
  const Bytes decrypted = qt::qpdf_transform(*copy, {"--password=pw", "--decrypt"});
  const auto p = put("stream-ended.pdf", decrypted);
  EXPECT_NE(qt::program_output({"pdftotext", "-q", p.string(), "-"}).value_or("").find("Stream ended page"), std::string::npos);
}

TEST(PubSec, RoundTrip) {
  tirven::platform::pdf::set_message_sink(keep_message);
  std::vector<std::string> errors;
  std::vector<std::string> secrets;
  for (bool object_streams : {false, true}) {
    for (bool em : {true, false}) {
      SCOPED_TRACE(std::string(object_streams ? "object streams" : "classic") + (em ? ", metadata encrypted" : ", metadata plain"));
      const Bytes src = source_file(object_streams);
      ASSERT_FALSE(src.empty());
      if (object_streams) {
        ASSERT_TRUE(contains(src, "/ObjStm"));
      }
      const Document doc = qt::must_open(src);
      const Bytes seed = random_bytes(20);
      // Print and copy only (-3900 = bits 3 and 5 set besides the reserved ones), and all.
      const std::vector<Group> groups = {{-3900 | 4 | 16, random_bytes(300)}, {-4, random_bytes(180)}};
      const std::vector<Bytes> envs = {groups[0].envelope, groups[1].envelope};
      const auto prot = ps::protect(doc, seed, envs, em);
      ASSERT_TRUE(prot) << prot.error().message();

      const auto inf = ps::info(*prot);
      ASSERT_TRUE(inf);
      EXPECT_EQ(inf->recipients, envs);
      EXPECT_TRUE(inf->aes256);
      EXPECT_EQ(inf->encrypt_metadata, em);
      EXPECT_EQ(inf->encrypt, ps::encrypt_dict(envs, em));
      const ps::SecretBytes key = ps::file_key(seed, inf->recipients, em);
      Bytes joined = seed;
      for (const Bytes& e : envs) joined.insert(joined.end(), e.begin(), e.end());
      if (!em) joined.insert(joined.end(), 4, 0xFF);
      EXPECT_EQ(S(key.view()), S(openssl_sha256(joined)));
      EXPECT_EQ(contains(*prot, "XMPMARKER"), !em);
      EXPECT_FALSE(contains(*prot, "secret page"));
      EXPECT_FALSE(Document::from_bytes(*prot));  // the parser has no such handler

      for (const Group& g : groups) {
        const std::string password = "user-" + hex(random_bytes(6));
        secrets.push_back(password);
        const auto copy = ps::unlock(*prot, *inf, key.view(), g.p, crypt::bytes_view(password));
        ASSERT_TRUE(copy) << copy.error().message();
        const auto opened = Document::from_bytes(*copy, password);
        ASSERT_TRUE(opened) << opened.error().message();
        EXPECT_FALSE(opened->was_repaired());
        EXPECT_EQ(opened->page_count(), 3u);
        EXPECT_EQ(quorsel_core::document::permissions(*opened),
                  quorsel_core::document::permissions_from_p(std::int64_t{g.p}));
        const auto wrong = Document::from_bytes(*copy, std::string("not-it"));
        ASSERT_FALSE(wrong);
        errors.push_back(wrong.error().message());
        EXPECT_EQ(qt::qpdf_check(*copy, password), 0);
        const Bytes decrypted = qt::qpdf_transform(*copy, {"--password=" + password, "--decrypt"});
        ASSERT_FALSE(decrypted.empty());
        EXPECT_EQ(text_of_pdf(decrypted), text_of_pdf(src));

        // The standard dictionary: the same flag in /Perms as in EncryptMetadata.
        const auto t = quorsel_core::incremental::TrailerInfo::read(*copy);
        ASSERT_TRUE(t.encrypt && t.encrypt->as_ref());
        const auto std_dict = quorsel_core::lexer::raw_indirect(*copy, *t.encrypt->as_ref());
        ASSERT_TRUE(std_dict && std_dict->as_dict());
        EXPECT_EQ(*std_dict->as_dict()->get("EncryptMetadata"), Object(em));
        const auto perms = crypt::aes256_cbc_nopad(key.view(), crypt::bytes_view(*std_dict->as_dict()->get("Perms")->as_string()), false);
        ASSERT_TRUE(perms);
        EXPECT_EQ((*perms)[8], em ? 'T' : 'F');
        EXPECT_EQ(S(std::span(*perms).subspan(9, 3)), "adb");
        EXPECT_EQ(static_cast<std::int32_t>((*perms)[0] | (*perms)[1] << 8 | (*perms)[2] << 16 | (*perms)[3] << 24), g.p);

        // A page's content, decrypted by openssl with the key and the leading IV.
        const auto page0 = opened->page_dict(0);
        ASSERT_TRUE(page0);
        const Object* contents = page0->get("Contents");
        ASSERT_TRUE(contents && contents->as_ref());
        const auto raw = quorsel_core::lexer::raw_indirect(*prot, *contents->as_ref());
        ASSERT_TRUE(raw && raw->as_stream());
        const Bytes& data = raw->as_stream()->data;
        ASSERT_GT(data.size(), 32u);
        const auto cipher = put("content.bin", std::span(data).subspan(16));
        const auto plain = qt::program_output({"openssl", "enc", "-d", "-aes-256-cbc", "-K", hex(key.view()), "-iv",
                                               hex(std::span(data).first(16)), "-in", cipher.string()});
        EXPECT_EQ(plain.value_or(""), "BT /F1 12 Tf 72 720 Td (Alpha secret page) Tj ET");
      }

      // Edited, then protected again with the kept facts and key.
      const std::string password = "user-" + hex(random_bytes(6));
      secrets.push_back(password);
      const auto copy = ps::unlock(*prot, *inf, key.view(), -4, crypt::bytes_view(password));
      ASSERT_TRUE(copy);
      const Document readable = *Document::from_bytes(*copy, password);
      const auto edited = quorsel_core::edit::apply(readable, [](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
        auto added = quorsel_core::edit::add_annotation(e, 1, Dict().with("Subtype", Object::name("Text"))
                                               .with("Rect", Object::rect({10, 10, 30, 30}))
                                               .with("Contents", Object::string("EDITMARK")));
        if (!added) return std::unexpected(added.error());
        return {};
      });
      ASSERT_TRUE(edited) << edited.error().message();
      const auto again = ps::reprotect(*Document::from_bytes(*edited, password), *inf, key.view());
      ASSERT_TRUE(again) << again.error().message();
      EXPECT_FALSE(contains(*again, "EDITMARK"));
      const auto inf2 = ps::info(*again);
      ASSERT_TRUE(inf2);
      EXPECT_EQ(inf2->recipients, envs);
      EXPECT_EQ(inf2->encrypt, inf->encrypt);
      EXPECT_EQ(ps::file_key(seed, inf2->recipients, em), key);
      const auto copy2 = ps::unlock(*again, *inf2, key.view(), -4, crypt::bytes_view(password));
      ASSERT_TRUE(copy2);
      const auto reopened = Document::from_bytes(*copy2, password);
      ASSERT_TRUE(reopened);
      EXPECT_EQ(reopened->page_count(), 3u);
      const auto page1 = reopened->page_dict(1);
      ASSERT_TRUE(page1);
      const Object* annots = page1->get("Annots");
      ASSERT_TRUE(annots && annots->as_array());
      ASSERT_EQ(annots->as_array()->size(), 1u);
      const auto annot = reopened->resolve_dict(*annots->as_array()->front().as_ref());
      ASSERT_TRUE(annot);
      EXPECT_EQ(*annot->get("Contents"), Object::string("EDITMARK"));
      EXPECT_EQ(qt::qpdf_check(*copy2, password), 0);

      secrets.push_back(hex(key.view()));
      secrets.push_back(S(key.view()));
      secrets.push_back(hex(seed));
      secrets.push_back(S(seed));
    }
  }
  tirven::platform::pdf::set_message_sink(nullptr);
  std::lock_guard lock(g_log_mutex);
  for (const std::string& s : secrets) {
    for (const std::string& line : g_log) EXPECT_EQ(line.find(s), std::string::npos) << line;
    for (const std::string& e : errors) EXPECT_EQ(e.find(s), std::string::npos) << e;
  }
  EXPECT_FALSE(errors.empty());
}

}  // namespace pubsec_test
