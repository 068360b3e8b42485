#include <string>

#include "checks.h"
#include "sign/cbor/cbor.h"

namespace tirven::fuzz {

// What decodes is written and decoded again to the same value, written to the same bytes.
// Encodings are compared rather than values, so that a NaN counts as itself.
std::string check_cbor(Input input) {
  namespace cbor = quorsel_sign::cbor;
  const auto value = cbor::decode(input);
  if (!value) {
    if (value.error().message.empty()) return "a refusal without a message";
    return {};
  }
  const auto once = cbor::encode(*value);
  const auto again = cbor::decode(once);
  if (!again) return "our own encoding does not decode: " + again.error().display();
  if (cbor::encode(*again) != once) return "the value changes when written and read again";
  // Heads only shrink; a half-width float, three bytes, becomes nine: nothing grows threefold.
  if (once.size() > 3 * input.size()) return "the encoding is larger than the input allows";
  return {};
}

}  // namespace tirven::fuzz
