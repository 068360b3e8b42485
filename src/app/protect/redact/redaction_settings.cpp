#include "app/protect/redact/redaction_files.h"
#include "app/protect/policies/store.h"

namespace tirven::protect::store {

std::vector<Profile> profiles() { return load<std::vector<Profile>>(kProfilesFile).value_or(std::vector<Profile>{}); }

std::vector<CodeSet> code_sets() {
  if (auto sets = load<std::vector<CodeSet>>(kCodesFile)) return std::move(*sets);
  return default_code_sets();
}

quorsel_core::redact::Appearance appearance() {
  return load<quorsel_core::redact::Appearance>(kAppearanceFile).value_or(quorsel_core::redact::Appearance{});
}

}  // namespace tirven::protect::store
