#pragma once
// The trust-list store, "trust-lists.json" in the settings folder: the settings of the EU
// trusted-list import and the imported sources with their trust anchors. Every user loads the
// whole store, changes it and saves it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/document/tabs/json.h"
#include "sign/certs/certs.h"

namespace tirven::sign::trustlists {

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

// One national list the EU import reached.
struct ListSummary {
  std::string territory;
  std::optional<std::uint64_t> sequence;
  std::uint64_t anchors = 0;  // taken from this list
  std::optional<std::string> problem;  // why it was skipped, or its first warning
  friend bool operator==(const ListSummary&, const ListSummary&) = default;
};

struct StoredAnchor {
  std::string der;  // base64, standard alphabet, padded, one line
  std::string subject;
  std::string territory;  // empty for a file import
  std::string provider;
  std::string service;  // empty for a file import
  friend bool operator==(const StoredAnchor&, const StoredAnchor&) = default;
};

// "eu" for the EU trusted lists, "file:" + path for a certificate file.
struct Source {
  std::string id;
  std::string name;
  std::string location;  // the list-of-lists address used, or the file path
  std::optional<std::uint64_t> sequence;  // of the List of Trusted Lists; none for a file
  std::string imported;  // local time, "%Y-%m-%d %H:%M"
  std::string verification;
  bool pinned = false;  // checked against given signer certificates
  bool enabled = false;
  std::vector<ListSummary> lists;
  std::vector<StoredAnchor> anchors;  // in import order
  friend bool operator==(const Source&, const Source&) = default;
};

struct Stored {
  Settings settings;
  std::vector<Source> sources;  // in display order
  friend bool operator==(const Stored&, const Stored&) = default;
};

// Incremented by every successful save and every store (and by a store's write that failed);
// readers tell from it whether what they built from the store is current.
extern std::atomic<std::uint64_t> GENERATION;

// The store's file: beside the file QUORSEL_PREFS names when that is set, else in the
// settings folder; none without one.
std::optional<std::filesystem::path> path();

// Strict: a repeated key, a value of the wrong kind or trailing text makes the whole text
// unreadable. Missing keys take their defaults; unknown keys are skipped.
std::expected<Stored, json::Error> deserialize(std::string_view text);
// Two-space indentation, every key in its fixed order, nulls included, no final line break.
// Text that is not UTF-8 is written as U+FFFD; `save` refuses it instead.
std::string serialize(const Stored& stored);
// The first text of the record that is not valid UTF-8, as the message save gives.
std::optional<std::string> not_utf8(const Stored& stored);

// The current store; the defaults stand in for a missing or unusable file. Never fails.
Stored load();
// The same, shared and not copied: what a window reads every frame. It stays as it was when
// taken; a store or save after it makes a new one.
std::shared_ptr<const Stored> current();
// Writes the whole store atomically, after what store() handed over; the error says why it
// could not. Waits for the disk: not for the window's thread.
std::expected<void, std::string> save(const Stored& stored);
// A change of the store as the window makes it: load gives `stored` from now on (without
// reading the file again), and the write goes to the store's writer thread, so the caller
// never waits for the disk. Writes go one at a time, in the order given; one given while
// another is written replaces any still waiting, so the file ends with the last store given.
// The program waits for the writer before it ends (its thread is counted, see
// app::detached). Refused at once, with save's message, without a settings folder or when the
// text is not UTF-8; a write that fails later is logged, kept for take_write_failure, and the
// store reads from the file again.
std::expected<void, std::string> store(Stored stored);
// The message of the last write of a store that failed, once; none when none failed since.
std::optional<std::string> take_write_failure();
// Waits until every store given so far is written (or failed), at most `bound`; false when the
// writer still ran then.
bool wait_written(std::chrono::milliseconds bound);
// How the writer's thread is started; replaceable so that tests can hold it back. The error
// says why none could start (the write is then done on the caller's thread).
using WriterStart = std::expected<void, std::string> (*)(const std::string& name,
                                                        std::move_only_function<void()> body);
extern WriterStart start_writer;

// The certificates of the enabled sources, in file order; an anchor that does not decode is
// skipped.
std::vector<quorsel_sign::Certificate> anchors();

// How many certificates the enabled sources hold.
std::uint64_t anchor_count(const Stored& stored);

// The preferences group: "Update the EU Trusted Lists automatically every" N "days" and the
// number of imported certificates. A change is handed to store() at once; a failed write is
// logged, and shown by the Trust Lists frame. UI thread, inside a window.
void preferences();

}  // namespace tirven::sign::trustlists
