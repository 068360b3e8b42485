#include <string>

#include "checks.h"
#include "core/contentcred/contentcred.h"
#include "core/document/document.h"
#include "sign/c2pa/cose.h"
#include "sign/c2pa/datahash.h"
#include "sign/c2pa/locate.h"
#include "sign/c2pa/store.h"
#include "sign/c2pa/verify.h"
#include "sign/jumbf/jumbf.h"

namespace tirven::fuzz {

namespace {

std::string c2pa_check_manifests(std::span<const std::uint8_t> bytes) {
  namespace c2pa = quorsel_sign::c2pa;
  namespace cbor = quorsel_sign::cbor;
  const auto store = c2pa::parse_store(bytes);
  if (!store) return store.error().empty() ? "a store refused without a message" : "";
  if (store->empty()) return "a store read without manifests";
  {
    // The whole check against fixed content, an empty trust store and a fixed clock.
    static const std::vector<std::uint8_t> kContent(4096, 0x5A);
    c2pa::Content content;
    content.bytes = kContent;
    content.excludable = {{1024, 1024}};
    content.revision_ends = {2048};
    const auto report = c2pa::verify(bytes, content, quorsel_sign::TrustStore{}, 1'700'000'000);
    if (report.manifest_count != store->size()) return "a report counting other manifests than the store";
    if (report.label != store->back().label) return "a report naming another manifest than the active one";
    if (report.trusted) return "a signer trusted by an empty trust store";
    if (std::holds_alternative<c2pa::Valid>(report.verdict.v)) return "a valid verdict without trust";
    for (const auto& line : report.checks) {
      if (line.second.empty()) return "an empty check line";
    }
  }
  for (const auto& m : *store) {
    const auto claim = cbor::decode(m.claim_bytes);
    if (!claim) return "a claim whose bytes do not decode";
    if (cbor::encode(*claim) != cbor::encode(m.claim)) return "a claim that is not its bytes";
    if (m.claim_bytes.size() > m.claim_data.size() || m.claim_data.size() > m.data.size()) {
      return "a claim larger than what holds it";
    }
    for (const auto& a : m.assertions) {
      if (a.label.substr(0, a.kind().size()) != a.kind()) return "an assertion kind that is not its label's start";
      if (a.data.size() > m.data.size()) return "an assertion larger than its manifest";
      if (const auto* v = std::get_if<cbor::Value>(&a.content); v && a.kind() == "c2pa.hash.data") {
        // The store's own bytes as content, half of them excludable, one earlier revision.
        c2pa::Content content;
        content.bytes = bytes;
        content.excludable = {{0, bytes.size() / 2}};
        content.revision_ends = {bytes.size() / 3};
        const auto h = c2pa::check_data_hash(*v, content, std::nullopt);
        if (!h && h.error().empty()) return "a content hash refused without a message";
        if (h && h->kind == c2pa::HashOutcome::Kind::EarlierRevision && h->revision_end != bytes.size() / 3) {
          return "an earlier revision that is not one of the revision ends";
        }
      }
    }
    const auto sig = c2pa::check_signature(m);
    if (!sig && sig.error().empty()) return "a claim signature refused without a message";
    if (sig) {
      if (sig->cose.certificates.empty()) return "a claim signature checked without a certificate";
      if (sig->cose.to_be_signed.size() < m.claim_bytes.size() + sig->cose.protected_header.size()) {
        return "a Sig_structure shorter than what it covers";
      }
    }
  }
  return {};
}

// The PDF locators over a file that opens: store ranges hold the stream's stored bytes as they
// stand in the file, every range lies in the file, revisions end in order before its end, and
// a candidate image holds "jumb".
std::string c2pa_check_pdf(Input input) {
  namespace cc = quorsel_core::contentcred;
  auto doc = quorsel_core::document::Document::from_bytes(std::vector<std::uint8_t>(input.begin(), input.end()));
  if (!doc) return {};
  const auto file = doc->data()->span();
  for (const auto& s : cc::document_stores(*doc)) {
    if (!s.range) continue;
    const auto [off, len] = *s.range;
    if (off > file.size() || len > file.size() - off) return "a store range outside the file";
    const auto raw = doc->raw_stream_data(s.obj);
    if (!raw || !std::equal(raw->begin(), raw->end(), file.begin() + static_cast<std::ptrdiff_t>(off),
                            file.begin() + static_cast<std::ptrdiff_t>(off + len))) {
      return "a store range that does not hold the stream's stored bytes";
    }
  }
  for (const auto& [off, len] : cc::excludable(*doc)) {
    if (len == 0 || off + len < off) return "an empty or wrapping excluded range";
  }
  std::size_t last = 0;
  for (const auto end : cc::revision_ends(file)) {
    if (end <= last || end >= file.size()) return "revision ends out of order or at the file's end";
    last = end;
  }
  static constexpr std::string_view kJumb = "jumb";
  for (const auto& c : cc::candidates(*doc)) {
    if (c.label.starts_with("Image ")) {
      if (std::search(c.data.begin(), c.data.end(), kJumb.begin(), kJumb.end()) == c.data.end()) {
        return "an image candidate without \"jumb\"";
      }
    } else if (!c.label.starts_with("Attachment ")) {
      return "a candidate of no known kind";
    }
  }
  return {};
}

}  // namespace

// The image locators and the store reader over the input: a found store lies in ranges of the
// input that are whole segments or chunks, reads as a superbox of the store type (JPEG), and
// whatever reads as a store has manifests whose claims are their own bytes; a PDF goes
// through the document locators.
std::string check_c2pa(Input input) {
  namespace c2pa = quorsel_sign::c2pa;
  if (auto e = c2pa_check_manifests(input); !e.empty()) return e;
  if (const auto jpeg = c2pa::find_in_jpeg(input)) {
    if (jpeg->ranges.empty()) return "a JPEG store without segments";
    std::size_t carried = 0;
    for (const auto& [off, len] : jpeg->ranges) {
      if (off > input.size() || len > input.size() - off || len < 12) return "a segment range outside the file";
      if (input[off] != 0xFF || input[off + 1] != 0xEB) return "a range that is no APP11 segment";
      carried += len - 12;
    }
    if (jpeg->store.size() > carried) return "a JPEG store larger than its segments";
    const auto top = quorsel_sign::jumbf::parse_superbox(jpeg->store);
    if (!top || !c2pa::is_type(*top, "c2pa")) return "a JPEG store that is no manifest store";
    if (auto e = c2pa_check_manifests(jpeg->store); !e.empty()) return e;
  }
  if (const auto png = c2pa::find_in_png(input)) {
    if (png->ranges.size() != 1) return "a PNG store without its one chunk";
    const auto [off, len] = png->ranges.front();
    if (off > input.size() || len > input.size() - off || len != png->store.size() + 12) {
      return "a chunk range that does not fit";
    }
    if (!std::equal(png->store.begin(), png->store.end(), input.begin() + static_cast<std::ptrdiff_t>(off + 8))) {
      return "PNG store bytes that are not the chunk's";
    }
    if (auto e = c2pa_check_manifests(png->store); !e.empty()) return e;
  }
  if (input.size() >= 5 && std::equal(input.begin(), input.begin() + 5, "%PDF-")) return c2pa_check_pdf(input);
  return {};
}

}  // namespace tirven::fuzz
