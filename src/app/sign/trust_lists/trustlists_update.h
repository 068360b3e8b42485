#pragma once
// Turning an EU import or a chosen certificate file into a source of the trust-list store, and
// the signers an import may accept for the List of Trusted Lists. UI thread.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "app/sign/trust_lists/trustlists.h"
#include "sign/trustlist/trustlist.h"

namespace tirven::sign::trustlists {

// The pinned file's certificates, else the learnt signers that decode (possibly none: first use).
std::expected<std::vector<std::vector<std::uint8_t>>, std::string> pinned_signers(const Settings& settings);

// The import options for the current store: its address, signers, the previous sequence of an
// "eu" source of the same address, and the time-stamping switch.
std::expected<quorsel_sign::trustlist::Options, std::string> import_options(const Stored& stored);

// Stores the import as the source "eu", first; the summary for the status line, or why not.
std::expected<std::string, std::string> store_eu(const quorsel_sign::trustlist::Import& import);

// Imports the file's certificates as the source "file:" + path, last; how many were stored.
std::expected<std::size_t, std::string> import_file(const std::string& path);
// import_file in two steps: reading and parsing the file into its source (any thread), and
// storing that source (the thread that owns the store); how many were stored.
std::expected<Source, std::string> file_source(const std::string& path);
std::expected<std::size_t, std::string> store_file_source(Source src);

// After a failed or cancelled update: the next automatic one waits a full interval.
void note_failed_check();

std::string b64(std::span<const std::uint8_t> bytes);
std::string now_text();

}  // namespace tirven::sign::trustlists
