#include "c2pa/store_writer.h"

#include <array>

#include "pdf_fixture.h"
#include "sign_fixture.h"

namespace quorsel_sign::testing {

namespace {

const std::array<std::uint8_t, 12> kC2paTail = {0x00, 0x11, 0x00, 0x10, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

cbor::Value writer_text(std::string_view s) { return cbor::Value::text(s); }

cbor::Value hashed_uri(const std::string& url) {
  return cbor::Value(cbor::Map{{writer_text("url"), writer_text(url)},
                               {writer_text("hash"), cbor::Value(cbor::ByteString(32, 0x11))}});
}

std::uint32_t writer_crc32(const StoreBytes& b, std::size_t from) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = from; i < b.size(); ++i) {
    c ^= b[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

void png_chunk(StoreBytes& out, std::string_view type, const StoreBytes& data) {
  const auto len = be32(static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), len.begin(), len.end());
  const std::size_t start = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  const auto crc = be32(writer_crc32(out, start));
  out.insert(out.end(), crc.begin(), crc.end());
}

}  // namespace

StoreBytes be32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v)};
}

StoreBytes join(std::initializer_list<StoreBytes> parts) {
  StoreBytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

StoreBytes box(std::string_view kind, const StoreBytes& content) {
  StoreBytes out = be32(static_cast<std::uint32_t>(8 + content.size()));
  out.insert(out.end(), kind.begin(), kind.end());
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

StoreBytes superbox(std::string_view letters, const std::optional<std::string>& label,
                    const std::vector<StoreBytes>& children) {
  StoreBytes desc(letters.begin(), letters.end());
  desc.insert(desc.end(), kC2paTail.begin(), kC2paTail.end());
  desc.push_back(label ? 0x03 : 0x01);
  if (label) {
    desc.insert(desc.end(), label->begin(), label->end());
    desc.push_back(0);
  }
  StoreBytes content = box("jumd", desc);
  for (const auto& c : children) content.insert(content.end(), c.begin(), c.end());
  return box("jumb", content);
}

StoreBytes cbor_box(const cbor::Value& v) { return box("cbor", cbor::encode(v)); }

cbor::Value claim_of(const ManifestSpec& m) {
  cbor::Array uris;
  for (const auto& [label, v] : m.cbor_assertions) uris.push_back(hashed_uri("self#jumbf=c2pa.assertions/" + label));
  for (const auto& [label, t] : m.json_assertions) uris.push_back(hashed_uri("self#jumbf=c2pa.assertions/" + label));
  return cbor::Value(cbor::Map{{writer_text("claim_generator"), writer_text(m.generator)},
                               {writer_text("signature"), writer_text("self#jumbf=c2pa.signature")},
                               {writer_text("assertions"), cbor::Value(std::move(uris))},
                               {writer_text("alg"), writer_text("sha256")}});
}

StoreBytes manifest(const ManifestSpec& m) {
  std::vector<StoreBytes> assertions;
  for (const auto& [label, v] : m.cbor_assertions) assertions.push_back(superbox("cbor", label, {cbor_box(v)}));
  for (const auto& [label, t] : m.json_assertions) {
    assertions.push_back(superbox("json", label, {box("json", StoreBytes(t.begin(), t.end()))}));
  }
  std::vector<StoreBytes> parts = {superbox("c2as", "c2pa.assertions", assertions),
                                   superbox("c2cl", "c2pa.claim", {cbor_box(claim_of(m))})};
  if (m.signature) parts.push_back(superbox("c2cs", "c2pa.signature", {box("cbor", *m.signature)}));
  return superbox(m.update ? "c2um" : "c2ma", m.label, parts);
}

StoreBytes store(const std::vector<StoreBytes>& manifests) { return superbox("c2pa", "c2pa", manifests); }

StoreBytes sample_store(std::string_view label) {
  ManifestSpec m;
  m.label = std::string(label);
  m.cbor_assertions.emplace_back(
      "c2pa.actions",
      cbor::Value(cbor::Map{{writer_text("actions"),
                             cbor::Value(cbor::Array{cbor::Value(cbor::Map{{writer_text("action"), writer_text("c2pa.created")}})})}}));
  m.json_assertions.emplace_back("stds.schema-org.CreativeWork", R"({"@type":"CreativeWork","author":[{"name":"T"}]})");
  return store({manifest(m)});
}

StoreBytes cjpeg_image(int w, int h) {
  quorsel_core::testing::TempFile pgm("grey.pgm");
  std::string head = "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  StoreBytes pixels(head.begin(), head.end());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) pixels.push_back(static_cast<std::uint8_t>((x * 7 + y * 13) & 0xFF));
  }
  pgm.write(pixels);
  const auto out = pgm.folder() / "grey.jpg";
  if (sh("cjpeg -quality 80 -outfile " + quoted(out) + " " + quoted(pgm.path())).status != 0) return {};
  return quorsel_core::testing::read_file(out);
}

StoreBytes app11(std::uint16_t instance, std::uint32_t sequence, const StoreBytes& payload) {
  const std::size_t len = 2 + 2 + 2 + 4 + payload.size();
  StoreBytes out = {0xFF, 0xEB, static_cast<std::uint8_t>(len >> 8), static_cast<std::uint8_t>(len), 'J', 'P',
                    static_cast<std::uint8_t>(instance >> 8), static_cast<std::uint8_t>(instance)};
  const auto seq = be32(sequence);
  out.insert(out.end(), seq.begin(), seq.end());
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

std::vector<StoreBytes> jpeg_payloads(const StoreBytes& store, std::size_t piece) {
  const bool extended = store.size() >= 4 && store[0] == 0 && store[1] == 0 && store[2] == 0 && store[3] == 1;
  const std::size_t h = extended ? 16 : 8;
  const StoreBytes header(store.begin(), store.begin() + static_cast<std::ptrdiff_t>(h));
  std::vector<StoreBytes> out;
  std::size_t at = 0;
  while (at < store.size()) {
    const std::size_t n = std::min(piece, store.size() - at);
    StoreBytes p = at == 0 ? StoreBytes{} : header;
    p.insert(p.end(), store.begin() + static_cast<std::ptrdiff_t>(at), store.begin() + static_cast<std::ptrdiff_t>(at + n));
    out.push_back(std::move(p));
    at += n;
  }
  return out;
}

StoreBytes with_segments(const StoreBytes& jpeg, const std::vector<StoreBytes>& segments) {
  StoreBytes out(jpeg.begin(), jpeg.begin() + 2);
  for (const auto& s : segments) out.insert(out.end(), s.begin(), s.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

StoreBytes png_with(const std::vector<std::pair<std::string, StoreBytes>>& extra, bool before_idat) {
  const std::uint32_t w = 4, h = 2;
  StoreBytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  StoreBytes ihdr = join({be32(w), be32(h), StoreBytes{8, 0, 0, 0, 0}});
  png_chunk(png, "IHDR", ihdr);
  if (before_idat) {
    for (const auto& [type, data] : extra) png_chunk(png, type, data);
  }
  StoreBytes raw;
  for (std::uint32_t y = 0; y < h; ++y) {
    raw.push_back(0);
    for (std::uint32_t x = 0; x < w; ++x) raw.push_back(static_cast<std::uint8_t>(40 * x + 100 * y));
  }
  // zlib header, one stored block, Adler-32.
  StoreBytes z = {0x78, 0x01, 0x01, static_cast<std::uint8_t>(raw.size()), static_cast<std::uint8_t>(raw.size() >> 8),
                  static_cast<std::uint8_t>(~raw.size()), static_cast<std::uint8_t>(~raw.size() >> 8)};
  z.insert(z.end(), raw.begin(), raw.end());
  std::uint32_t a = 1, b = 0;
  for (const auto x : raw) {
    a = (a + x) % 65521;
    b = (b + a) % 65521;
  }
  const auto adler = be32((b << 16) | a);
  z.insert(z.end(), adler.begin(), adler.end());
  png_chunk(png, "IDAT", z);
  png_chunk(png, "IEND", {});
  if (!before_idat) {
    for (const auto& [type, data] : extra) png_chunk(png, type, data);
  }
  return png;
}

}  // namespace quorsel_sign::testing
