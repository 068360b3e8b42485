#pragma once
// The upload state of one open cloud document and how the results of its background work
// change it. One upload runs at a time: a Save while one runs writes the working copy and
// queues a single further upload, started with the tag the running one brings back, so the
// user's own upload never looks like someone else's change. UI thread only.

#include <cstdint>
#include <string>
#include <string_view>

#include "share/cloud/docs.h"
#include "share/cloud/registry.h"

namespace quorsel_share::cloud {

struct Upload {
  enum class Kind : std::uint8_t { Synced, Uploading, NotUploaded, Failed, Conflict };
  Kind kind = Kind::NotUploaded;
  std::string text;  // Synced: when ("at 14:05", or empty); Failed: why

  static Upload synced(std::string when) { return {Kind::Synced, std::move(when)}; }
  static Upload uploading() { return {Kind::Uploading, {}}; }
  static Upload not_uploaded() { return {Kind::NotUploaded, {}}; }
  static Upload failed(std::string why) { return {Kind::Failed, std::move(why)}; }
  static Upload conflict() { return {Kind::Conflict, {}}; }

  // The variant's name, then ("text") for the two with a text: Synced("at 14:05").
  std::string debug() const;
  friend bool operator==(const Upload&, const Upload&) = default;
};

struct DocState {
  Upload upload;
  RemoteRecord record;
  bool queued = false;  // a Save came while uploading
};

// A Save of the document (its working copy just written): true when an upload starts now,
// with the record's tag; false when one runs, and one more is then queued.
bool request_upload(DocState& doc);

// What the UI thread does after applying an outcome.
struct Applied {
  bool start_upload = false;  // the queued upload, now with the new tag
  bool open_conflict = false;
  bool ask_password = false;  // the password was refused: forget it and ask again
  bool moved = false;         // stored under another name (a copy): the tab follows it
  std::string status;
};

// Applies an upload, copy or replace outcome (Reloaded is installed by the caller).
// `label` names the account; `when` is the Synced text.
Applied apply_outcome(DocState& doc, const Outcome& outcome, std::string_view label, std::string when);

}  // namespace quorsel_share::cloud
