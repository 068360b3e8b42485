#pragma once
// The trust-list store, "trust-lists.json" in the settings folder: the settings of the EU
// trusted-list import and the imported sources with their trust anchors. Every user loads the
// whole store, changes it and saves it. Sources are kept as read, so that a save from here never
// drops what the import wrote.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/core/json.h"
#include "sign/certs/certs.h"

namespace tirven::sign_extra::trustlists {

inline constexpr const char* kOfficialLotl = "https://ec.europa.eu/tools/lotl/eu-lotl.xml";

struct Settings {
  bool auto_update = false;
  std::uint32_t interval_days = 28;  // 0 counts as 1
  std::optional<std::int64_t> last_check;  // seconds since 1970 UTC
  std::string lotl_url = kOfficialLotl;
  std::optional<std::string> pinned_file;
  std::vector<std::string> learnt_signers;  // base64 DER
  bool include_timestamping = false;
  friend bool operator==(const Settings&, const Settings&) = default;
};

struct Stored {
  Settings settings;
  std::vector<json::Value> sources;  // objects, in display order
};

// Incremented by every successful save; readers tell from it whether what they built from the
// store is current.
extern std::atomic<std::uint64_t> GENERATION;

// The store's file: beside the file QUORSEL_PREFS names when that is set, else in the
// settings folder; none without one.
std::optional<std::filesystem::path> path();

// Strict: a repeated key, a value of the wrong kind or trailing text makes the whole text
// unreadable. Missing keys take their defaults; unknown keys are skipped.
std::expected<Stored, json::Error> deserialize(std::string_view text);
// Two-space indentation, every key in its fixed order, no final line break.
std::string serialize(const Stored& stored);

// The current store; the defaults stand in for a missing or unusable file. Never fails.
Stored load();
// Writes the whole store atomically; the error says why it could not.
std::expected<void, std::string> save(const Stored& stored);

// The certificates of the enabled sources, in file order; an anchor that does not decode is
// skipped.
std::vector<quorsel_sign::Certificate> anchors();

// How many certificates the enabled sources hold.
std::uint64_t anchor_count(const Stored& stored);

// The preferences group: "Update the EU Trusted Lists automatically every" N "days" and the
// number of imported certificates. A change is written to the store at once; a failed write
// is only logged. UI thread, inside a window.
void preferences();

}  // namespace tirven::sign_extra::trustlists
