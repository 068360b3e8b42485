// Content Credentials found in a file: `c2pa FILE` lists the stores of a PDF, JPEG or PNG with
// their manifests; `make-c2pa PAGES IMAGES IN.jpg OUT.pdf` writes a document of PAGES pages
// showing IMAGES copies of the JPEG (each its own object), the first of them carrying a store.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "classic_file.h"
#include "core/contentcred/contentcred.h"
#include "core/document/document.h"
#include "core/syntax/obj.h"
#include "core/syntax/writer.h"
#include "sign/c2pa/locate.h"
#include "sign/c2pa/store.h"
#include "sign/c2pa/verify.h"
#include "sign/cbor/cbor.h"
#include "sign/verify/rawsig.h"
#include "rows.h"

namespace tirven::bench_c2pa {

namespace {

namespace cc = quorsel_core::contentcred;
namespace c2pa = quorsel_sign::c2pa;
namespace cbor = quorsel_sign::cbor;
namespace obj = quorsel_core::obj;
namespace writer = quorsel_core::writer;
using C2paBytes = std::vector<std::uint8_t>;

double c2pa_ms_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// The verdict on the store against its content, with the time the check took.
void c2pa_verdict(std::span<const std::uint8_t> store, const c2pa::Content& content) {
  const auto start = std::chrono::steady_clock::now();
  const auto report = c2pa::verify(store, content, quorsel_sign::TrustStore{});
  const double ms = c2pa_ms_since(start);
  for (const auto& [ok, text] : report.checks) std::printf("  %s %s\n", ok ? "ok  " : "FAIL", text.c_str());
  std::printf("  verdict: %s (verify_ms=%.3f)\n", report.verdict.summary().c_str(), ms);
}

void c2pa_report(const std::string& label, std::span<const std::uint8_t> store) {
  const auto manifests = c2pa::parse_store(store);
  if (!manifests) {
    std::printf("store %s: %s\n", label.c_str(), manifests.error().c_str());
    return;
  }
  const auto& active = manifests->back();
  const auto* gen = active.claim.find("claim_generator");
  std::printf("store %s: manifests=%zu active=%s generator=%s assertions=", label.c_str(), manifests->size(),
              active.label.c_str(), gen && gen->get<cbor::Text>() ? gen->get<cbor::Text>()->c_str() : "-");
  for (std::size_t i = 0; i < active.assertions.size(); ++i) {
    std::printf("%s%s", i ? "," : "", active.assertions[i].label.c_str());
  }
  std::printf("\n");
}

// Image bytes: the JPEG locator, then the PNG one.
bool c2pa_image(const std::string& label, std::span<const std::uint8_t> bytes) {
  auto found = c2pa::find_in_jpeg(bytes);
  if (!found) found = c2pa::find_in_png(bytes);
  if (!found) return false;
  c2pa_report(label, found->store);
  c2pa::Content content;
  content.bytes = bytes;
  for (const auto& r : found->ranges) content.excludable.emplace_back(r.first, r.second);
  c2pa_verdict(found->store, content);
  return true;
}

C2paBytes c2pa_box(std::string_view kind, const C2paBytes& content) {
  const auto n = static_cast<std::uint32_t>(8 + content.size());
  C2paBytes out = {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                   static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
  out.insert(out.end(), kind.begin(), kind.end());
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

C2paBytes c2pa_super(std::string_view letters, std::string_view label, const std::vector<C2paBytes>& children) {
  const auto type = c2pa::box_type(letters);
  C2paBytes desc(type.begin(), type.end());
  desc.push_back(0x03);
  desc.insert(desc.end(), label.begin(), label.end());
  desc.push_back(0);
  C2paBytes content = c2pa_box("jumd", desc);
  for (const auto& c : children) content.insert(content.end(), c.begin(), c.end());
  return c2pa_box("jumb", content);
}

// A one-manifest store: an actions assertion and a claim naming it.
C2paBytes c2pa_sample_store() {
  const auto t = [](std::string_view s) { return cbor::Value::text(s); };
  const cbor::Value actions(cbor::Map{
      {t("actions"), cbor::Value(cbor::Array{cbor::Value(cbor::Map{{t("action"), t("c2pa.created")}})})}});
  const cbor::Value claim(cbor::Map{{t("claim_generator"), t("tirven-bench/1")},
                                    {t("assertions"), cbor::Value(cbor::Array{cbor::Value(cbor::Map{
                                                          {t("url"), t("self#jumbf=c2pa.assertions/c2pa.actions")}})})}});
  const auto manifest = c2pa_super(
      "c2ma", "urn:uuid:bench",
      {c2pa_super("c2as", "c2pa.assertions", {c2pa_super("cbor", "c2pa.actions", {c2pa_box("cbor", cbor::encode(actions))})}),
       c2pa_super("c2cl", "c2pa.claim", {c2pa_box("cbor", cbor::encode(claim))})});
  return c2pa_super("c2pa", "c2pa", {manifest});
}

// The store in one APP11 segment right after the start-of-image marker.
C2paBytes c2pa_with_store(const C2paBytes& jpeg, const C2paBytes& store) {
  const std::size_t len = 10 + store.size();
  C2paBytes seg = {0xFF, 0xEB, static_cast<std::uint8_t>(len >> 8), static_cast<std::uint8_t>(len), 'J', 'P', 0, 1, 0, 0, 0, 1};
  seg.insert(seg.end(), store.begin(), store.end());
  C2paBytes out(jpeg.begin(), jpeg.begin() + 2);
  out.insert(out.end(), seg.begin(), seg.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// A store of one manifest with a c2pa.hash.data assertion over the file without [start, start + len).
C2paBytes c2pa_hashed_store(std::uint64_t start, std::uint64_t len, const C2paBytes& hash) {
  const auto t = [](std::string_view s) { return cbor::Value::text(s); };
  const cbor::Value data_hash(cbor::Map{
      {t("exclusions"), cbor::Value(cbor::Array{cbor::Value(cbor::Map{{t("start"), cbor::Value(cbor::Unsigned{start})},
                                                                      {t("length"), cbor::Value(cbor::Unsigned{len})}})})},
      {t("alg"), t("sha256")},
      {t("hash"), cbor::Value(hash)}});
  const auto assertion = c2pa_super("cbor", "c2pa.hash.data", {c2pa_box("cbor", cbor::encode(data_hash))});
  const auto digest = quorsel_sign::rawsig::digest(quorsel_sign::rawsig::Hash::Sha256, C2paBytes(assertion.begin() + 8, assertion.end()));
  const cbor::Value claim(cbor::Map{
      {t("claim_generator"), t("tirven-bench/1")},
      {t("signature"), t("self#jumbf=c2pa.signature")},
      {t("assertions"), cbor::Value(cbor::Array{cbor::Value(cbor::Map{
                            {t("url"), t("self#jumbf=c2pa.assertions/c2pa.hash.data")}, {t("hash"), cbor::Value(digest)}})})}});
  const auto manifest = c2pa_super("c2ma", "urn:uuid:bench-doc",
                                   {c2pa_super("c2as", "c2pa.assertions", {assertion}),
                                    c2pa_super("c2cl", "c2pa.claim", {c2pa_box("cbor", cbor::encode(claim))})});
  return c2pa_super("c2pa", "c2pa", {manifest});
}

}  // namespace

int cmd_make_c2pa_doc(std::span<const std::string> args) {
  const std::size_t mb = std::stoul(args[0]);
  const std::size_t big = mb << 20;
  std::string head = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets(7, 0);
  C2paBytes out(head.begin(), head.end());
  const auto put = [&out](const std::string& s) { out.insert(out.end(), s.begin(), s.end()); };
  offsets[1] = out.size();
  put("1 0 obj\n<< /Type /Catalog /Pages 2 0 R /AF [4 0 R] /Names << /EmbeddedFiles << /Names [(manifest.c2pa) 4 0 R] >> >> >>\nendobj\n");
  offsets[2] = out.size();
  put("2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n");
  offsets[3] = out.size();
  put("3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R >>\nendobj\n");
  offsets[4] = out.size();
  put("4 0 obj\n<< /Type /Filespec /F (manifest.c2pa) /AFRelationship /C2PA_Manifest /EF << /F 5 0 R >> >>\nendobj\n");
  offsets[6] = out.size();
  put("6 0 obj\n<< /Length " + std::to_string(big) + " >>\nstream\n");
  const std::size_t fill = out.size();
  out.resize(fill + big);
  std::uint32_t x = 2463534242u;
  for (std::size_t i = 0; i < big; ++i) {  // xorshift: data that does not compress
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out[fill + i] = static_cast<std::uint8_t>(x);
  }
  put("\nendstream\nendobj\n");
  offsets[5] = out.size();
  // The store's length fixes every later offset; its digest does not change its length.
  std::size_t len = 0;
  C2paBytes store;
  for (int round = 0; round < 8; ++round) {
    const std::string dict = "5 0 obj\n<< /Type /EmbeddedFile /Subtype /application#2Fc2pa /Length " + std::to_string(len) + " >>\nstream\n";
    store = c2pa_hashed_store(offsets[5] + dict.size(), len, C2paBytes(32, 0));
    if (store.size() == len) break;
    len = store.size();
  }
  const std::string dict = "5 0 obj\n<< /Type /EmbeddedFile /Subtype /application#2Fc2pa /Length " + std::to_string(len) + " >>\nstream\n";
  put(dict);
  const std::size_t store_at = out.size();
  out.resize(store_at + len);
  put("\nendstream\nendobj\n");
  const std::size_t xref = out.size();
  put("xref\n0 7\n0000000000 65535 f\r\n");
  for (std::size_t num = 1; num < 7; ++num) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", offsets[num]);
    put(line);
  }
  put("trailer\n<< /Size 7 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
  C2paBytes kept(out.begin(), out.begin() + static_cast<long>(store_at));
  kept.insert(kept.end(), out.begin() + static_cast<long>(store_at + len), out.end());
  store = c2pa_hashed_store(store_at, len, quorsel_sign::rawsig::digest(quorsel_sign::rawsig::Hash::Sha256, kept));
  if (store.size() != len) {
    std::fprintf(stderr, "make-c2pa-doc: the store's length did not settle\n");
    return 1;
  }
  std::copy(store.begin(), store.end(), out.begin() + static_cast<long>(store_at));
  std::ofstream f(args[1], std::ios::binary);
  f.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  if (!f) {
    std::fprintf(stderr, "make-c2pa-doc: %s cannot be written\n", args[1].c_str());
    return 1;
  }
  std::printf("make-c2pa-doc bytes=%zu store=%zu+%zu\n", out.size(), store_at, len);
  return 0;
}

int cmd_c2pa(std::span<const std::string> args) {
  const auto start = std::chrono::steady_clock::now();
  auto bytes = quorsel_core::document::read_file(args[0]);
  if (!bytes) {
    std::fprintf(stderr, "%s: %s\n", args[0].c_str(), bytes.error().message().c_str());
    return 1;
  }
  std::size_t stores = 0;
  std::size_t candidates = 0;
  if (bytes->size() >= 5 && std::equal(bytes->begin(), bytes->begin() + 5, "%PDF-")) {
    const auto shared = quorsel_core::document::share_bytes(std::move(*bytes));
    auto doc = quorsel_core::document::Document::from_bytes(shared);
    if (!doc) {
      std::fprintf(stderr, "%s: %s\n", args[0].c_str(), doc.error().message().c_str());
      return 1;
    }
    c2pa::Content content;
    content.bytes = shared->span();
    for (const auto& r : cc::excludable(*doc)) content.excludable.emplace_back(r.first, r.second);
    for (const auto e : cc::revision_ends(shared->span())) content.revision_ends.push_back(e);
    for (const auto& s : cc::document_stores(*doc)) {
      c2pa_report("document " + s.name, s.data);
      c2pa_verdict(s.data, content);
      ++stores;
    }
    const auto found = cc::candidates(*doc);
    candidates = found.size();
    for (const auto& c : found) stores += c2pa_image(c.label, c.data) ? 1 : 0;
  } else {
    stores += c2pa_image(args[0], *bytes) ? 1 : 0;
  }
  std::printf("c2pa stores=%zu candidates=%zu total_ms=%.3f\n", stores, candidates, c2pa_ms_since(start));
  return 0;
}

int cmd_make_c2pa(std::span<const std::string> args) {
  const long pages_arg = std::strtol(args[0].c_str(), nullptr, 10);
  const long images_arg = std::strtol(args[1].c_str(), nullptr, 10);
  std::ifstream in(args[2], std::ios::binary);
  const C2paBytes jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (pages_arg <= 0 || images_arg <= 0 || jpeg.size() < 4) return 2;
  const auto pages = static_cast<std::uint32_t>(pages_arg);
  const auto images = static_cast<std::uint32_t>(images_arg);
  const auto marked = c2pa_with_store(jpeg, c2pa_sample_store());
  // 1 catalog, 2 pages, then page and content per page, then the images.
  const std::uint32_t first_image = 3 + 2 * pages;
  const std::uint32_t last = first_image + images - 1;
  tirven::bench::ClassicFile file(last + 1);
  file.obj(1, obj::Dict::typed("Catalog").with("Pages", obj::ObjRef{2, 0}));
  obj::Array kids;
  for (std::uint32_t i = 0; i < pages; ++i) kids.push_back(obj::ObjRef{3 + 2 * i, 0});
  file.obj(2, obj::Dict::typed("Pages").with("Kids", std::move(kids)).with("Count", pages));
  for (std::uint32_t p = 0; p < pages; ++p) {
    obj::Dict xo;
    std::string content;
    // Images spread evenly over the pages.
    for (std::uint32_t k = p * images / pages; k < (p + 1) * images / pages; ++k) {
      const std::string name = "Im" + std::to_string(k);
      xo.set(name, obj::ObjRef{first_image + k, 0});
      content += "q 20 0 0 20 " + std::to_string(20 + 25 * (k % 20)) + " " + std::to_string(700 - 25 * ((k / 20) % 25)) +
                 " cm /" + name + " Do Q\n";
    }
    file.obj(3 + 2 * p, obj::Dict::typed("Page")
                            .with("Parent", obj::ObjRef{2, 0})
                            .with("MediaBox", obj::Object::rect({0, 0, 612, 792}))
                            .with("Resources", obj::Dict().with("XObject", std::move(xo)))
                            .with("Contents", obj::ObjRef{4 + 2 * p, 0}));
    file.obj(4 + 2 * p, obj::Stream{obj::Dict(), obj::Bytes(content.begin(), content.end())});
  }
  for (std::uint32_t k = 0; k < images; ++k) {
    file.obj(first_image + k, obj::Stream{obj::Dict::typed("XObject")
                                              .with("Subtype", obj::Object::name("Image"))
                                              .with("Width", 8)
                                              .with("Height", 8)
                                              .with("ColorSpace", obj::Object::name("DeviceGray"))
                                              .with("BitsPerComponent", 8)
                                              .with("Filter", obj::Object::name("DCTDecode")),
                                          k == 0 ? marked : jpeg});
  }
  if (!file.finish(last, args[3])) return 1;
  std::printf("make-c2pa pages=%u images=%u bytes=%zu\n", pages, images, file.out.size());
  return 0;
}

}  // namespace tirven::bench_c2pa

namespace tirven::bench {

std::span<const Row> c2pa_rows() {
  static constexpr Row kRows[] = {
      {"c2pa", "FILE (the Content Credentials stores of a PDF, JPEG or PNG)", 1, tirven::bench_c2pa::cmd_c2pa},
      {"make-c2pa", "PAGES IMAGES IN.jpg OUT.pdf (8 x 8 JPEG images, the first with a store)", 4,
       tirven::bench_c2pa::cmd_make_c2pa},
      {"make-c2pa-doc", "MB OUT.pdf (a document store whose data hash covers MB MiB of content)", 2,
       tirven::bench_c2pa::cmd_make_c2pa_doc},
  };
  return kRows;
}

}  // namespace tirven::bench
