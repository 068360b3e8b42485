#include "app/edit/structure/bookmark_edit.h"

#include <algorithm>
#include <utility>

#include "app/comment/tools/tools.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "core/document/security.h"
#include "core/structure/outline.h"
#include "core/syntax/utf8.h"
#include "core/write/edit.h"

namespace tirven::bookmark_edit {

namespace {

using quorsel_core::navedit::Bookmark;
using quorsel_core::navedit::Target;
using Kind = BookmarkOp::Kind;

// The sibling list holding the bookmark at `path` and its index there; none for a path that
// leads nowhere.
std::optional<std::pair<std::vector<Bookmark>*, std::size_t>> locate(std::vector<Bookmark>& tree, const Path& path) {
  if (path.empty()) return std::nullopt;
  std::vector<Bookmark>* list = &tree;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    if (path[i] >= list->size()) return std::nullopt;
    list = &(*list)[path[i]].children;
  }
  if (path.back() >= list->size()) return std::nullopt;
  return std::pair{list, path.back()};
}

std::string add_title(const std::optional<std::string>& text) {
  std::string title = "Untitled";
  if (text && text->size() <= kMaxSelectionTitle && !quorsel_core::utf8::trim_white_space(*text).empty())
    title = *text;
  std::replace(title.begin(), title.end(), '\n', ' ');
  return title;
}

}  // namespace

std::optional<Path> apply_op(std::vector<Bookmark>& tree, const BookmarkOp& op, const std::optional<Path>& selected,
                             const OpInputs& inputs) {
  if (op.kind == Kind::Add) {
    Bookmark b = Bookmark::create(add_title(inputs.selected_text), inputs.view);
    if (selected) {
      if (auto at = locate(tree, *selected)) {
        auto& [list, i] = *at;
        list->insert(list->begin() + static_cast<std::ptrdiff_t>(i + 1), std::move(b));
        Path p = *selected;
        ++p.back();
        return p;
      }
    }
    tree.push_back(std::move(b));
    return Path{tree.size() - 1};
  }
  auto at = locate(tree, op.path);
  if (!at) return std::nullopt;
  auto [list, i] = *at;
  Path path = op.path;
  switch (op.kind) {
    case Kind::Add: break;
    case Kind::Delete:
      list->erase(list->begin() + static_cast<std::ptrdiff_t>(i));
      return std::nullopt;
    case Kind::Rename:
      (*list)[i].title = op.title;
      return path;
    case Kind::MoveUp:
      if (i > 0) {
        std::swap((*list)[i], (*list)[i - 1]);
        --path.back();
      }
      return path;
    case Kind::MoveDown:
      if (i + 1 < list->size()) {
        std::swap((*list)[i], (*list)[i + 1]);
        ++path.back();
      }
      return path;
    case Kind::Indent: {
      if (i == 0) return path;
      Bookmark moved = std::move((*list)[i]);
      list->erase(list->begin() + static_cast<std::ptrdiff_t>(i));
      Bookmark& prev = (*list)[i - 1];
      prev.open = true;
      prev.children.push_back(std::move(moved));
      path.back() = i - 1;
      path.push_back(prev.children.size() - 1);
      return path;
    }
    case Kind::Outdent: {
      if (path.size() < 2) return path;
      Path parent(path.begin(), path.end() - 1);
      Bookmark moved = std::move((*list)[i]);
      list->erase(list->begin() + static_cast<std::ptrdiff_t>(i));
      auto up = locate(tree, parent);
      auto& [grand, p] = *up;  // the parent exists: the path led through it
      grand->insert(grand->begin() + static_cast<std::ptrdiff_t>(p + 1), std::move(moved));
      ++parent.back();
      return parent;
    }
    case Kind::SetDestination:
      (*list)[i].target = inputs.view;
      return path;
  }
  return path;
}

Outcome change_bookmarks(tab::Tab& tab, const BookmarkOp& op, PaneState& state, const OpInputs& inputs) {
  namespace core = quorsel_core;
  if (!core::document::permissions(tab.rights()).modify)
    return Outcome{"This document does not allow changes to its bookmarks.", {}};
  std::vector<Bookmark> tree = core::navedit::bookmarks(core::outline::outline(*tab.doc));
  const std::optional<Path> selection = apply_op(tree, op, state.selected_in(tab.id), inputs);
  auto bytes = core::edit::apply_shared(*tab.doc, [&](core::edit::Edit& e) { return core::navedit::write_bookmarks(e, tree); });
  std::expected<void, core::Error> installed =
      bytes ? tab.apply_edit(std::move(*bytes)) : std::expected<void, core::Error>(std::unexpected(bytes.error()));
  if (!installed) return Outcome{"The bookmarks could not be changed: " + installed.error().message(), {}};
  state.bind(tab.id);
  state.selected = selection;
  state.rename.reset();
  if (op.kind == Kind::Add && selection) {
    if (auto at = locate(tree, *selection)) state.rename = RenameState{*selection, (*at->first)[at->second].title};
  }
  return Outcome{{}, "Bookmarks updated"};
}

OpInputs inputs_of(app::QuorselApp& app, tab::Tab& tab) {
  OpInputs in;
  if (tab.text_sel) in.selected_text = tools::selection_text(tab, *tab.text_sel);
  if (auto v = app.current_view_target())
    in.view.value = Target::Page{v->page, v->left, v->top, static_cast<double>(v->zoom)};
  return in;
}

void run(app::QuorselApp& app, const BookmarkOp& op, PaneState& state) {
  tab::Tab* tab = app.active_tab();
  if (!tab) return;
  const Outcome out = change_bookmarks(*tab, op, state, inputs_of(app, *tab));
  if (out.error) {
    app.dialogs.error = *out.error;
    return;
  }
  app.nav_pane = 1;
  app.prefs.show_nav_pane = true;
  if (out.status) app.set_status(*out.status);
}

}  // namespace tirven::bookmark_edit
