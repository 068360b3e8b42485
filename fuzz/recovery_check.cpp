#include <array>
#include <string>
#include <string_view>

#include "checks.h"
#include "core/recovery/recovery.h"
#include "core/syntax/json.h"

namespace tirven::fuzz {

std::string check_recovery(Input input) {
  namespace recovery = quorsel_core::recovery;
  namespace json = quorsel_core::json;
  const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
  auto first = recovery::read_record(text);
  if (!first) return {};
  // A record that reads is written with its keys in their order, reads back as itself, and is
  // written the same way again.
  const std::string written = recovery::write_record(*first);
  auto value = json::parse(written);
  if (!value || value->kind != json::Value::Kind::Object) return "recovery record: its writing is not a JSON object";
  static constexpr std::array<std::string_view, 9> kKeys = {"id",      "source", "source_sha256", "name",    "created",
                                                            "updated", "len",    "sha256",        "revision"};
  if (value->members.size() != kKeys.size()) return "recovery record: written with another number of keys";
  for (std::size_t k = 0; k < kKeys.size(); ++k)
    if (value->members[k].key != kKeys[k]) return "recovery record: keys written out of order";
  auto second = recovery::read_record(written);
  if (!second) return "recovery record: its own writing does not read back: " + second.error();
  if (!(*second == *first)) return "recovery record: read back, the record differs";
  if (recovery::write_record(*second) != written) return "recovery record: written twice, the texts differ";
  return {};
}

}  // namespace tirven::fuzz
