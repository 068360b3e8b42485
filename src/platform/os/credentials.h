#pragma once
// The desktop's credential store (the Secret Service over the session bus, through libsecret):
// secrets kept under a schema name and text attributes, in the default collection. Calls block
// on the bus; a missing bus, a locked collection or a refused request is an error whose text
// says why (never the secret). Returned secrets are the caller's to wipe.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tirven::platform::os::credentials {

using Attributes = std::vector<std::pair<std::string, std::string>>;

// Puts the secret (UTF-8 text) under exactly these attributes, replacing an earlier one.
std::expected<void, std::string> store(std::string_view schema, const Attributes& attributes,
                                       std::string_view label, std::span<const std::uint8_t> secret);
// The secret under these attributes; nothing when there is none.
std::expected<std::optional<std::vector<std::uint8_t>>, std::string> lookup(std::string_view schema,
                                                                            const Attributes& attributes);
// Removes every secret matching the attributes; none matching is no error.
std::expected<void, std::string> remove(std::string_view schema, const Attributes& attributes);
// The attributes of every secret of the schema matching `attributes` (all of the schema's
// when empty).
std::expected<std::vector<Attributes>, std::string> search(std::string_view schema, const Attributes& attributes,
                                                           std::span<const std::string> attribute_names);

}  // namespace tirven::platform::os::credentials
