#pragma once
// The link dialog: creates, edits or deletes one Link annotation of the tab it was opened on.
// UI thread only.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/structure/navedit.h"
#include "core/syntax/obj.h"

namespace quorsel_core::document {
class Document;
}  // namespace quorsel_core::document

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::navigation_edit {

// Target kinds, in the order the dialog lists them.
enum class LinkKind : std::uint8_t { PageView = 0, Web = 1, File = 2, MenuItem = 3, Keep = 4 };

struct LinkDialog {
  std::uint64_t tab = 0;  // the tab whose document holds the link
  std::string url = "https://";
  std::string file;
  std::string named = "NextPage";
  quorsel_core::navedit::LinkStyle style{0, {0, 0, 1}, 'I', false};
  std::size_t page_index = 0;  // the page holding the link
  quorsel_core::obj::Rect rect;
  LinkKind kind = LinkKind::PageView;
  std::size_t page = 1;  // target page, from 1
  std::optional<quorsel_core::obj::ObjRef> existing;
  bool use_view = false;
  // The link leads somewhere the dialog cannot show (a script, another file's page...); the
  // "Keep the current action" choice is offered.
  bool keep_offered = false;

  // A new, invisible link on the page leading to that page.
  static LinkDialog for_new(std::uint64_t tab, std::size_t page_index, const quorsel_core::obj::Rect& rect);
  // An existing link, with its own border, colour, highlight and target.
  static LinkDialog for_link(const quorsel_core::document::Document& doc, std::uint64_t tab, std::size_t page_index,
                             const quorsel_core::obj::Rect& rect, quorsel_core::obj::ObjRef ref);
};

// What a file chosen with Browse… is stored as: relative to the document's folder, absolute
// for an untitled document.
std::string browsed_path(const std::filesystem::path& chosen, const std::optional<std::filesystem::path>& document);

// The target OK writes, or none while the address or the file is blank.
std::optional<quorsel_core::navedit::Target> dialog_target(const app::QuorselApp& app, const LinkDialog& d);

// Draws the open link dialog and carries out its buttons; closes it when its tab is not the
// current one.
void link_dialog(app::QuorselApp& app);

}  // namespace tirven::navigation_edit
