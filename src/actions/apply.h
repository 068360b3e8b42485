#pragma once
// One step of a sequence carried out on an opened document: the new file bytes, or a text
// for the user. The document itself is never changed.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "actions/sequence.h"
#include "core/document/document.h"

namespace quorsel_actions {

// What a run supplies beyond the files.
struct RunInputs {
  std::optional<std::string> password;  // for DocSecurity and for checking an encrypted result;
                                        // never stored in a sequence
};

struct ExtraOutput {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

// `next_bates` is shared by every file of one run (absent at its start); `notes` collects the
// step's remarks, `extra_outputs` files it makes beside the result.
std::expected<std::vector<std::uint8_t>, std::string> apply(const sequence::Command& command,
                                                            const quorsel_core::document::Document& doc,
                                                            const RunInputs& inputs,
                                                            std::optional<std::uint64_t>& next_bates,
                                                            std::vector<ExtraOutput>& extra_outputs,
                                                            std::vector<std::string>& notes);

}  // namespace quorsel_actions
