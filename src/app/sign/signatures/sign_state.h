#pragma once
// The state of the "Sign with a Digital ID" window; absent while the window is closed.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/syntax/obj.h"

namespace tirven::dialogs {

struct SignDialogDigital {
  std::optional<quorsel_core::obj::Rect> rect;  // a new visible field; none: invisible
  std::size_t page = 0;
  std::optional<std::filesystem::path> id_path;
  std::string password;  // as typed; wiped when the window closes
  std::string reason;    // empty: none
  std::string location;  // empty: none
  std::optional<std::string> field;  // an existing signature field to sign
  std::int64_t certify = 0;          // 0 approval, 1 to 3 the DocMDP level
  std::optional<std::string> error;  // the last failure, shown in the window
  // The tab the window signs (the active one when it opened) and the job signing it, while
  // that runs ("Signing…", buttons disabled).
  std::uint64_t tab_id = 0;
  std::optional<std::uint64_t> job;
};

}  // namespace tirven::dialogs
