#include <string>

#include "checks.h"
#include "sign/c2pa/locate.h"
#include "sign/c2pa/store.h"
#include "sign/jumbf/jumbf.h"

namespace tirven::fuzz {

namespace {

std::string c2pa_check_manifests(std::span<const std::uint8_t> bytes) {
  namespace c2pa = quorsel_sign::c2pa;
  namespace cbor = quorsel_sign::cbor;
  const auto store = c2pa::parse_store(bytes);
  if (!store) return store.error().empty() ? "a store refused without a message" : "";
  if (store->empty()) return "a store read without manifests";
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
    }
  }
  return {};
}

}  // namespace

// The image locators and the store reader over the input: a found store lies in ranges of the
// input that are whole segments or chunks, reads as a superbox of the store type (JPEG), and
// whatever reads as a store has manifests whose claims are their own bytes.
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
  return {};
}

}  // namespace tirven::fuzz
