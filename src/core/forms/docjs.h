#pragma once
// Scripts that belong to the document as a whole: the named scripts of the catalog's
// JavaScript name tree (run at open) and the document actions of the catalog's AA (close,
// save, print). Only stored and read here, never run. Changing operations write into the
// edit's update; entries they do not touch keep their stored value, so other kinds of
// actions, /Next chains and extra keys survive a change to a neighbouring script.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/document/document.h"
#include "core/syntax/error.h"
#include "core/syntax/obj.h"
#include "core/write/edit.h"

namespace quorsel_core::docjs {

// (name, script text).
using ScriptEntry = std::pair<std::string, std::string>;
// (trigger key, script text).
using ActionEntry = std::pair<std::string, std::string>;

struct Trigger {
  std::string_view key;
  std::string_view label;
};
inline constexpr std::array<Trigger, 5> kTriggers{{{"WC", "Document will close"},
                                                   {"WS", "Document will save"},
                                                   {"DS", "Document did save"},
                                                   {"WP", "Document will print"},
                                                   {"DP", "Document did print"}}};

// Scripts up to this many UTF-8 bytes go into /JS as a text string, longer ones as a stream.
inline constexpr std::size_t kStringScriptMax = 4096;
// Decompressed stream data beyond this is cut off when read as script text.
inline constexpr std::uint64_t kPlainCap = 16u << 20;

// The scripts in tree order (33 levels at most); entries that are not JavaScript actions are
// left out. Empty when no edit can be opened.
std::vector<ScriptEntry> scripts(const document::Document& doc);
std::vector<ScriptEntry> read(const edit::Edit& edit);

// Stores the list as the document's whole set of scripts, one flat node sorted by the stored
// name bytes, then by script. An entry equal to a stored script keeps its stored value; tree
// entries that are not scripts stay as they are. Malformed "catalog" when the trailer's root
// is not a dictionary.
std::expected<void, Error> write(edit::Edit& edit, std::vector<ScriptEntry> list);

// Adds the script under the trimmed name, replacing every script of that name. Malformed
// "a script needs a name" for a blank name.
std::expected<void, Error> set_script(edit::Edit& edit, std::string_view name, std::string_view script);
// Removes every script of exactly that name; none is no error.
std::expected<void, Error> delete_script(edit::Edit& edit, std::string_view name);
// Malformed "a script named "NEW" already exists" when the trimmed new name is taken (its own
// name included), "no script named "OLD"" when there is none to rename.
std::expected<void, Error> rename_script(edit::Edit& edit, std::string_view old_name, std::string_view new_name);

// The triggers of the catalog's AA holding a JavaScript action, in trigger-table order.
std::vector<ActionEntry> document_actions(const document::Document& doc);
std::vector<ActionEntry> read_actions(const edit::Edit& edit);
// Sets the trigger's script, or removes the trigger for a blank script (and AA once empty).
// Malformed "unknown document action K" for another key, "catalog" as in write.
std::expected<void, Error> set_document_action(edit::Edit& edit, std::string_view key, std::string_view script);

// The script of a JavaScript action (dictionary, stream or reference to one); /Next is not
// followed. Nothing for another action type or a missing /JS.
std::optional<std::string> action_js(const edit::Edit& edit, const obj::Object& action);
// Stream data for reading as script text: a lone FlateDecode filter is undone (at most
// kPlainCap bytes; the stored bytes when it does not inflate); any other filter is left.
obj::Bytes plain(const obj::Stream& stream);
// A new JavaScript action; a long script's stream is stored under a new object number.
obj::Dict js_action(edit::Edit& edit, std::string_view script);

}  // namespace quorsel_core::docjs
