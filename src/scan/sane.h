#pragma once
// SANE scanners through the scanimage program (QUORSEL_SCANIMAGE when set): the device list,
// what one device offers from its option listing, and one scan whose PNG pages scanimage
// writes into a private folder.

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scan/model.h"

namespace quorsel_scan::sane {

// The scanimage program to use: QUORSEL_SCANIMAGE when set, else "scanimage" on PATH.
std::string program_name();

std::vector<Device> devices();
// One line of `scanimage -L`: device `ID' is a NAME.
std::optional<Device> parse_devices(std::string_view line);
// The choices of one option in a `scanimage -d ID -A` listing.
std::vector<std::string> choices(std::string_view listing, std::string_view option);
// Capabilities from an option listing (the device id becomes the model).
Capabilities capabilities_from(std::string_view id, std::string_view listing);
std::expected<Capabilities, Error> capabilities(const std::string& id);

// The source choice passed for these settings, or nothing (scanimage's own default).
std::optional<std::string> pick_source(const std::vector<std::string>& sources, const Settings& settings);
// scanimage's arguments after the program, for a page pattern inside `folder`.
std::vector<std::string> scan_arguments(const std::string& id, const Settings& settings,
                                        const std::optional<std::string>& source, const std::string& folder);

struct ScanOptions {
  std::chrono::milliseconds watch{200};
};

std::expected<Pages, Error> scan(const std::string& id, const Settings& settings, const CancelTest& cancelled,
                                 const Progress& progress, const ScanOptions& options = {});

}  // namespace quorsel_scan::sane
