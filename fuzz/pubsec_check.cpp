#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "checks.h"
#include "core/document/pubsec.h"
#include "sign/envelope/envelope.h"
#include "sign/ids/digital_id.h"

namespace tirven::fuzz {
namespace {

// One RSA ID for the run: no envelope found in a random file is addressed to it, but every
// envelope is decoded and its recipients compared against it.
const quorsel_sign::DigitalId* fixture_id() {
  static const std::optional<quorsel_sign::DigitalId> id = [] {
    auto made = quorsel_sign::DigitalId::self_signed_with("Fuzz Recipient", std::nullopt, std::nullopt, 1, {});
    return made ? std::optional<quorsel_sign::DigitalId>(std::move(*made)) : std::nullopt;
  }();
  return id ? &*id : nullptr;
}

std::string check_open(Input envelope, const quorsel_sign::DigitalId& id) {
  const auto opened = quorsel_sign::envelope::open(envelope, id);
  if (opened && opened->has_value()) return "a random envelope opened with the fixture's key";
  if (!opened && opened.error().text.empty()) return "an envelope failure without a text";
  return {};
}

}  // namespace

std::string check_pubsec(Input bytes) {
  namespace pubsec = quorsel_core::pubsec;
  const quorsel_sign::DigitalId* id = fixture_id();
  if (!id) return "the fixture ID could not be made";
  if (auto bad = check_open(bytes, *id); !bad.empty()) return bad;

  const std::optional<pubsec::PubSecInfo> info = pubsec::info(bytes);
  if (!info) return {};
  if (info->encrypt.get_name("Filter") != "Adobe.PubSec") return "facts of a file whose Filter is not Adobe.PubSec";
  for (const auto& envelope : info->recipients)
    if (auto bad = check_open(envelope, *id); !bad.empty()) return bad;

  // The readable copy only appends: the file's bytes stay in front, untouched.
  const std::vector<std::uint8_t> key(32, 0x5A);
  const auto copy = pubsec::unlock(bytes, *info, key, -4, quorsel_core::crypt::bytes_view("u"));
  if (!info->aes256) {
    if (copy) return "a readable copy of a form other than AES-256";
    return {};
  }
  if (copy && (copy->size() <= bytes.size() || !std::equal(bytes.begin(), bytes.end(), copy->begin())))
    return "the readable copy changed the file's own bytes";
  return {};
}

}  // namespace tirven::fuzz
