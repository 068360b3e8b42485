#include "app/organize/pages/organize_pages.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <fstream>
#include <iterator>
#include <mutex>
#include <utility>

#include "app/shell/chrome/glyphs.h"
#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/document/jobs/jobs.h"
#include "app/document/tabs/tab.h"
#include "app/organize/pages/organize_extra.h"
#include "app/view/panes/panes.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/view/page_view/render_pool.h"
#include "core/content/render.h"
#include "core/create/create.h"
#include "core/document/security.h"
#include "core/organize/extract.h"
#include "core/organize/page_ops.h"
#include "core/syntax/utf8.h"
#include "core/write/edit.h"

namespace tirven::organize_pages {

namespace a11y = app_a11y;
using quorsel_core::document::Document;

namespace {

constexpr const char* kOuNoAssembly = "Page assembly is not allowed by this document's security settings.";
constexpr const char* kOuNoCopy = "This document's security settings do not allow copying its content.";

std::string ou_lower_ext(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

std::string ou_stem(const std::filesystem::path& path) {
  return quorsel_core::utf8::decode_lossy(path.stem().string());
}

// A PDF file read and opened for its pages, after the open gate; the error says why not.
std::expected<Document, std::string> ou_open_pdf(app::QuorselApp& app, const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("\u201c" + app::shown(path) + "\u201d could not be opened.");
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto shared = quorsel_core::document::share_bytes(std::move(bytes));
  if (app.pre_check) {
    std::optional<std::string> before = std::exchange(app.dialogs.error, std::nullopt);
    const bool ok = app.pre_check(path, shared);
    std::optional<std::string> refusal = std::exchange(app.dialogs.error, std::move(before));
    if (!ok) return std::unexpected(refusal.value_or("\u201c" + app::shown(path) + "\u201d was not opened."));
  }
  auto doc = Document::from_bytes(shared);
  if (!doc) return std::unexpected(doc.error().message());
  return std::move(*doc);
}

bool ou_can_copy(app::QuorselApp& app, const tab::Tab& t) {
  if (quorsel_core::document::permissions(t.rights()).copy) return true;
  app.dialogs.error = kOuNoCopy;
  return false;
}

}  // namespace

// ---- Combine Files

void start_combine(app::QuorselApp& app) { ext::state<CombineState>(app).files = std::vector<std::filesystem::path>{}; }

bool combine_dialog(app::QuorselApp& app, std::vector<std::filesystem::path>& files) {
  a11y::text("Add files and arrange them in the order they should appear.");
  std::optional<std::size_t> remove;
  std::optional<std::pair<std::size_t, std::size_t>> exchange;
  if (a11y::begin_child("combine_files", {460, std::min(300.0f, 28.0f * static_cast<float>(files.size()) + 8)})) {
    for (std::size_t i = 0; i < files.size(); ++i) {
      ImGui::PushID(static_cast<int>(i));
      a11y::text(std::to_string(i + 1) + ".");
      ImGui::SameLine();
      a11y::text(quorsel_core::utf8::decode_lossy(files[i].filename().string()));
      a11y::tooltip(app::shown(files[i]));
      ImGui::SameLine(340);
      if (a11y::small_button("\u25B2") && i > 0) exchange = {i - 1, i};
      a11y::name("Move up");
      ImGui::SameLine();
      if (a11y::small_button("\u25BC")) exchange = {i, i + 1};
      a11y::name("Move down");
      ImGui::SameLine();
      if (a11y::small_button("\u2715")) remove = i;
      a11y::name("Remove");
      ImGui::PopID();
    }
  }
  a11y::end_child();
  if (remove) files.erase(files.begin() + static_cast<std::ptrdiff_t>(*remove));
  else if (exchange && exchange->second < files.size()) std::swap(files[exchange->first], files[exchange->second]);
  if (a11y::button("Add files\u2026")) {
    const std::vector<app::FileFilter> filters{{"PDF and images", {"pdf", "png", "jpg", "jpeg"}}};
    for (auto& f : app.file_dialogs->open_files(filters, true)) files.push_back(std::move(f));
  }
  ImGui::SameLine();
  ImGui::BeginDisabled(files.empty());
  const bool combine = window_keys::default_button("Combine");
  ImGui::EndDisabled();
  return combine && !files.empty();
}

bool combine_files(app::QuorselApp& app, std::span<const std::filesystem::path> files) {
  std::vector<quorsel_core::organize::CombineInput> inputs;
  for (const auto& path : files) {
    const auto failed = [&](std::string_view why) {
      std::string message = "\u201c" + app::shown(path) + "\u201d could not be opened.";
      if (!why.empty()) {
        message += ' ';
        message += why;
      }
      app.dialogs.error = std::move(message);
      return false;
    };
    const std::string ext = ou_lower_ext(path);
    if (!ext.empty() && ext != "pdf") {
      auto bytes = ext::file_to_pdf(path);
      if (!bytes) return failed(bytes.error());
      auto doc = Document::from_bytes(std::move(*bytes));
      if (!doc) return failed(doc.error().message());
      inputs.push_back({ou_stem(path), std::move(*doc)});
      continue;
    }
    auto doc = ou_open_pdf(app, path);
    if (!doc) return failed(doc.error());
    if (!quorsel_core::document::permissions(*doc).copy) return failed(kOuNoCopy);
    inputs.push_back({ou_stem(path), std::move(*doc)});
  }
  auto bytes = quorsel_core::organize::combine(inputs);
  if (!bytes) {
    app.dialogs.error = bytes.error().message();
    return false;
  }
  ext::open_untitled(app, "Binder1.pdf", std::move(*bytes));
  return true;
}

void combine_window(app::QuorselApp& app) {
  auto& s = ext::state<CombineState>(app);
  if (!s.files) return;
  bool open = true, combine = false;
  ImGui::SetNextWindowPos({640, 360}, ImGuiCond_FirstUseEver, {0.5f, 0.5f});
  // The window grows with its list.
  if (a11y::begin_window("Combine Files", &open, ImGuiWindowFlags_AlwaysAutoResize))
    combine = combine_dialog(app, *s.files);
  a11y::end_window();
  if (!open) {
    s.files.reset();
    return;
  }
  if (!combine) return;
  const auto files = std::move(*s.files);
  s.files.reset();
  combine_files(app, files);
}

// ---- page operations

std::string part_name(std::string_view stem, std::size_t k) { return std::string(stem) + "_Part" + std::to_string(k); }

std::string organize_stem(const app::QuorselApp& app) {
  const tab::Tab* t = app.active_tab();
  if (t && t->path) {
    std::string stem = ou_stem(*t->path);
    if (!stem.empty()) return stem;
  }
  return "Document";
}

bool apply(app::QuorselApp& app, std::string_view done,
           const std::function<std::expected<void, quorsel_core::Error>(quorsel_core::edit::Edit&)>& step) {
  tab::Tab* t = app.active_tab();
  if (!t || !t->doc) return false;
  if (!quorsel_core::document::permissions(t->rights()).assemble) {
    app.dialogs.error = kOuNoAssembly;
    return false;
  }
  return ext::apply(app, done, step);
}

bool move_pages(app::QuorselApp& app, std::span<const std::size_t> pages, std::size_t to) {
  std::vector<std::size_t> list(pages.begin(), pages.end());
  return apply(app, "", [&](quorsel_core::edit::Edit& e) { return quorsel_core::organize::move_pages(e, list, to); });
}

bool rotate_pages(app::QuorselApp& app, std::span<const std::size_t> pages, int degrees) {
  std::vector<std::size_t> list(pages.begin(), pages.end());
  return apply(app, "", [&](quorsel_core::edit::Edit& e) { return quorsel_core::organize::rotate_pages(e, list, degrees); });
}

bool delete_pages(app::QuorselApp& app, std::span<const std::size_t> pages) {
  tab::Tab* t = app.active_tab();
  if (!t || !t->doc) return false;
  std::vector<std::size_t> list(pages.begin(), pages.end());
  std::ranges::sort(list);
  list.erase(std::unique(list.begin(), list.end()), list.end());
  std::erase_if(list, [&](std::size_t p) { return p >= t->doc->page_count(); });
  if (list.size() == t->doc->page_count() && quorsel_core::document::permissions(t->rights()).assemble) {
    app.dialogs.error = "The pages could not be changed: the document must keep at least one page";
    return false;
  }
  return apply(app, "", [&](quorsel_core::edit::Edit& e) { return quorsel_core::organize::delete_pages(e, list); });
}

bool insert_blank(app::QuorselApp& app, std::size_t at) {
  tab::Tab* t = app.active_tab();
  if (!t || !t->doc) return false;
  const std::size_t n = t->doc->page_count();
  std::pair<float, float> size{612, 792};
  if (n > 0) size = panes::thumb_page_size(*t->doc, std::min(at, n) == 0 ? 0 : std::min(at, n) - 1);
  std::optional<std::size_t> after;
  if (at > 0) after = std::min(at, n) - 1;
  return apply(app, "", [&](quorsel_core::edit::Edit& e) {
    return quorsel_core::organize::insert_blank(e, after, 1, size.first, size.second);
  });
}

namespace {

// The chosen file opened for the active tab's pages, which must allow assembly; else the
// error is shown and nothing is returned.
std::optional<Document> ou_pages_source(app::QuorselApp& app, const tab::Tab& t, const std::filesystem::path& path) {
  if (!quorsel_core::document::permissions(t.rights()).assemble) {
    app.dialogs.error = kOuNoAssembly;
    return std::nullopt;
  }
  auto source = ou_open_pdf(app, path);
  if (!source) {
    app.dialogs.error = source.error();
    return std::nullopt;
  }
  return std::move(*source);
}

}  // namespace

bool insert_file(app::QuorselApp& app, std::size_t at, const std::filesystem::path& path) {
  tab::Tab* t = app.active_tab();
  if (!t || !t->doc) return false;
  auto source = ou_pages_source(app, *t, path);
  if (!source) return false;
  std::vector<std::size_t> all(source->page_count());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  std::optional<std::size_t> after;
  if (at > 0) after = std::min(at, t->doc->page_count()) - 1;
  return apply(app, "", [&](quorsel_core::edit::Edit& e) {
    return quorsel_core::organize::insert_from(e, *source, all, after);
  });
}

bool replace_from_file(app::QuorselApp& app, std::span<const std::size_t> pages, const std::filesystem::path& path) {
  tab::Tab* t = app.active_tab();
  if (!t || !t->doc || pages.empty()) return false;
  auto source = ou_pages_source(app, *t, path);
  if (!source) return false;
  std::vector<std::size_t> targets(pages.begin(), pages.end());
  std::ranges::sort(targets);
  targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
  const std::size_t m = std::min(targets.size(), source->page_count());
  targets.resize(m);
  std::vector<std::size_t> sources(m);
  for (std::size_t i = 0; i < m; ++i) sources[i] = i;
  return apply(app, "", [&](quorsel_core::edit::Edit& e) {
    return quorsel_core::organize::replace_pages(e, targets, *source, sources);
  });
}

bool extract_pages(app::QuorselApp& app, std::span<const std::size_t> pages) {
  tab::Tab* t = app.active_tab();
  if (!t || !t->doc || pages.empty()) return false;
  // The new tab would carry the zeros where the file lost bytes.
  if (auto why = tab::lost_refusal(*t)) {
    app.dialogs.error = std::move(*why);
    return false;
  }
  if (!ou_can_copy(app, *t)) return false;
  auto bytes = quorsel_core::organize::extract(*t->doc, pages, {.bookmarks = true, .fields = true});
  if (!bytes) {
    app.dialogs.error = bytes.error().message();
    return false;
  }
  ext::open_untitled(app, "Pages from " + organize_stem(app), std::move(*bytes));
  return true;
}

std::optional<std::uint64_t> split_parts(app::QuorselApp& app, const std::filesystem::path& folder, std::size_t every) {
  tab::Tab* t = app.active_tab();
  if (!t || !t->doc) return std::nullopt;
  if (auto why = tab::lost_refusal(*t)) {
    app.dialogs.error = std::move(*why);
    return std::nullopt;
  }
  if (!ou_can_copy(app, *t)) return std::nullopt;
  const std::string stem = organize_stem(app);
  auto doc = t->doc;
  const std::string title = every ? "Split \u201c" + stem + "\u201d every " + std::to_string(every) + " page(s)"
                                  : "Split \u201c" + stem + "\u201d by bookmarks";
  return app.jobs.spawn_then<std::size_t>(nullptr, title, [doc, stem, folder, every](jobs::JobCtx& ctx) -> std::expected<void, std::string> {
    ctx.progress(0, 1, "Splitting");
    std::vector<organize_extra::NamedPart> parts;
    if (every) {
      auto found = quorsel_core::organize::split_every(*doc, every);
      if (!found) return std::unexpected(found.error().message());
      for (std::size_t k = 0; k < found->size(); ++k) parts.push_back({part_name(stem, k + 1), std::move((*found)[k])});
    } else {
      auto found = quorsel_core::organize::split_by_bookmarks(*doc);
      if (!found) return std::unexpected(found.error().message());
      for (auto& [name, bytes] : *found) parts.push_back({std::move(name), std::move(bytes)});
    }
    if (ctx.cancelled()) return {};
    organize_extra::write_parts(folder, std::move(parts), ctx);
    ctx.progress(1, 1, "Splitting");
    std::size_t written = 0;
    {
      std::lock_guard lock(ctx.shared->mutex);
      for (const auto& item : ctx.shared->items) written += item.ok ? 1 : 0;
    }
    ctx.set_result(written);
    return {};
  }, [folder](app::QuorselApp& a, std::size_t written) {
    a.set_status("Split into " + std::to_string(written) + " files in " + app::shown(folder));
  });
}

// ---- the view

namespace {

enum class OuAction : std::uint8_t {
  None, RotateLeft, RotateRight, Delete, Extract, InsertFile, InsertBlank, Replace, SplitN, SplitBookmarks, OpenPage, Close
};

void ou_refresh(OrganizeState& s, const tab::Tab& t) {
  const std::size_t n = t.doc->page_count();
  if (s.tab_id == t.id && s.generation == t.generation && s.sizes.size() == n) return;
  s.tab_id = t.id;
  s.generation = t.generation;
  s.sizes.resize(n);
  s.labels.resize(n);
  for (std::size_t p = 0; p < n; ++p) {
    s.sizes[p] = panes::thumb_page_size(*t.doc, p);
    s.labels[p] = p < t.page_labels.size() ? t.page_labels[p] : std::to_string(p + 1);
  }
}

// The position the pages after `selected` move to when dropped before page `drop`.
std::size_t ou_dest(const std::set<std::size_t>& selected, std::size_t drop) {
  std::size_t dest = 0;
  for (std::size_t p = 0; p < drop; ++p)
    if (!selected.contains(p)) ++dest;
  return dest;
}

std::vector<std::size_t> ou_list(const std::set<std::size_t>& s) { return {s.begin(), s.end()}; }

}  // namespace

std::size_t drop_destination(const std::set<std::size_t>& selected, std::size_t drop) { return ou_dest(selected, drop); }

void view(app::QuorselApp& app) {
  tab::Tab* t = app.active_tab();
  if (!t || !t->doc) return;
  auto& s = ext::state<OrganizeState>(app);
  ou_refresh(s, *t);
  const std::size_t n = t->doc->page_count();
  std::erase_if(s.selected, [n](std::size_t p) { return p >= n; });
  if (s.split_every == 0) s.split_every = 2;
  OuAction action = OuAction::None;
  std::optional<std::size_t> open_page;
  const bool any = !s.selected.empty();

  // The toolbar.
  a11y::text("Organize Pages");
  ImGui::SameLine();
  a11y::text(std::to_string(s.selected.size()) + " selected");
  ImGui::BeginDisabled(!any);
  ImGui::SameLine();
  // The symbols show; the accessible names are the words alone.
  if (a11y::button("\u27F2 Rotate left##rotl")) action = OuAction::RotateLeft;
  a11y::name("Rotate left");
  dialogs::beside_if_fits(dialogs::button_width("\u27F3 Rotate right##rotr"));
  if (a11y::button("\u27F3 Rotate right##rotr")) action = OuAction::RotateRight;
  a11y::name("Rotate right");
  dialogs::beside_if_fits(dialogs::button_width((chrome::utf8(chrome::icon::kDelete) + " Delete##delete").c_str()));
  if (a11y::button((chrome::utf8(chrome::icon::kDelete) + " Delete##delete").c_str())) action = OuAction::Delete;
  a11y::name("Delete");
  dialogs::beside_if_fits(dialogs::button_width("Extract\u2026"));
  if (a11y::button("Extract\u2026")) action = OuAction::Extract;
  ImGui::EndDisabled();
  dialogs::beside_if_fits(dialogs::button_width("Insert \u25BE"));
  if (a11y::button("Insert \u25BE")) ImGui::OpenPopup("organize_insert");
  if (a11y::begin_popup("organize_insert")) {
    if (a11y::menu_item("From file\u2026")) action = OuAction::InsertFile;
    if (a11y::menu_item("Blank page")) action = OuAction::InsertBlank;
    a11y::end_popup();
  }
  dialogs::beside_if_fits(dialogs::button_width("Replace\u2026"));
  ImGui::BeginDisabled(!any);
  if (a11y::button("Replace\u2026")) action = OuAction::Replace;
  ImGui::EndDisabled();
  dialogs::beside_if_fits(dialogs::button_width("Split \u25BE"));
  if (a11y::button("Split \u25BE")) ImGui::OpenPopup("organize_split");
  if (a11y::begin_popup("organize_split")) {
    dialogs::label_for_field("Every");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(80);
    int every = static_cast<int>(s.split_every);
    if (ImGui::DragInt("##every", &every, 0.2f, 1, 10000, "%d", ImGuiSliderFlags_AlwaysClamp))
      s.split_every = static_cast<std::size_t>(std::clamp(every, 1, 10000));
    a11y::item(a11y::Role::Slider, "Pages per file", std::to_string(s.split_every));
    ImGui::SameLine();
    dialogs::label_for_field("pages");
    ImGui::SameLine();
    if (a11y::button("Split\u2026")) {
      action = OuAction::SplitN;
      ImGui::CloseCurrentPopup();
    }
    if (a11y::menu_item("By top-level bookmarks\u2026")) action = OuAction::SplitBookmarks;
    a11y::end_popup();
  }
  dialogs::beside_if_fits(120);
  ImGui::SetNextItemWidth(120);
  a11y::slider_float("##organize-size", &s.thumb, 80, 320, "%.0f");
  a11y::name("Thumbnail size");
  s.thumb = std::clamp(s.thumb, 80.0f, 320.0f);
  dialogs::beside_if_fits(dialogs::button_width("Select all"));
  if (a11y::button("Select all"))
    for (std::size_t p = 0; p < n; ++p) s.selected.insert(p);
  dialogs::beside_if_fits(dialogs::button_width("Close"));
  if (a11y::button("Close")) action = OuAction::Close;
  ImGui::Separator();

  // The grid: only the rows in view are laid out.
  const float cell_w = s.thumb + 24, cell_h = s.thumb * 1.3f + 34;
  std::optional<std::size_t> drop;
  const ImGuiIO& io = ImGui::GetIO();
  const bool released = ImGui::IsMouseReleased(ImGuiMouseButton_Left);
  if (a11y::begin_child("organize_grid", {0, 0})) {
    if (s.scroll_to) ImGui::SetScrollY(*std::exchange(s.scroll_to, std::nullopt));
    const std::size_t columns = std::max<std::size_t>(1, static_cast<std::size_t>(ImGui::GetContentRegionAvail().x / cell_w));
    const std::size_t rows = (n + columns - 1) / columns;
    const ImVec2 origin = ImGui::GetCursorPos();
    const float top = ImGui::GetScrollY() - origin.y;
    const auto [first, last] = panes::visible_rows(top, top + ImGui::GetWindowHeight(), cell_h, rows);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float ppp = ImGui::GetIO().DisplayFramebufferScale.y > 0 ? ImGui::GetIO().DisplayFramebufferScale.y : 1;
    const std::uint64_t variant = render_pool::variant(1, std::nullopt);
    for (std::size_t row = first; row < last; ++row) {
      for (std::size_t col = 0; col < columns; ++col) {
        const std::size_t p = row * columns + col;
        if (p >= n) break;
        ImGui::SetCursorPos({origin.x + static_cast<float>(col) * cell_w, origin.y + static_cast<float>(row) * cell_h});
        const std::string id = "##page" + std::to_string(p);
        const bool clicked = a11y::invisible_button(id.c_str(), {cell_w, cell_h}, 0, a11y::Role::ListItem);
        a11y::name("Page " + s.labels[p]);
        const bool selected = s.selected.contains(p);
        a11y::mark_selected(selected);
        const ImVec2 c0 = ImGui::GetItemRectMin(), c1 = ImGui::GetItemRectMax();
        if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 4) && !s.dragging) {
          s.dragging = p;
          if (!selected) s.selected = {p};
        }
        // A double-click counts at its release, and only when it did not turn into a drag.
        if (ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Left) &&
            io.MouseClickedLastCount[ImGuiMouseButton_Left] == 2 && io.MouseDragMaxDistanceSqr[ImGuiMouseButton_Left] < 16 &&
            !s.dragging) {
          s.selected = {p};
          open_page = p;
          action = OuAction::OpenPage;
        } else if (clicked && !s.dragging) {
          if (io.KeyShift && s.anchor) {
            for (std::size_t q = std::min(*s.anchor, p); q <= std::max(*s.anchor, p); ++q) s.selected.insert(q);
          } else if (io.KeyCtrl) {
            if (!s.selected.erase(p)) s.selected.insert(p);
            s.anchor = p;
          } else {
            s.selected = {p};
            s.anchor = p;
          }
        }
        if (selected) {
          dl->AddRectFilled({c0.x + 2, c0.y + 2}, {c1.x - 2, c1.y - 2}, IM_COL32(0, 120, 215, 40), 6);
        }
        const auto [w, h] = s.sizes[p];
        const float sc = std::min(s.thumb / std::max(w, 1.0f), s.thumb * 1.3f / std::max(h, 1.0f));
        const float pw = w * sc, ph = h * sc;
        const ImVec2 centre{(c0.x + c1.x) / 2, (c0.y + c1.y) / 2 - 12};
        const ImVec2 p0{centre.x - pw / 2, centre.y - ph / 2}, p1{centre.x + pw / 2, centre.y + ph / 2};
        dl->AddRectFilled(p0, p1, IM_COL32(255, 255, 255, 255));
        if (app.render_pool) {
          const auto pic = panes::thumb_picture({w, h}, s.thumb, ppp);
          const float scale = pic.render_scale;
          auto texture = app.render_pool->get(panes::thumb_key(*t, p, pic.scale_milli, variant), t->display, [scale] {
            quorsel_core::render::RenderOptions o;
            o.scale = scale;
            o.with_annotations = true;
            return o;
          });
          if (texture && *texture) dl->AddImage((*texture)->im_texture(), p0, p1);
        }
        if (selected)
          dl->AddRect(p0, p1, IM_COL32(0, 120, 215, 255), 0, 0, 2.5f);
        else
          dl->AddRect(p0, p1, IM_COL32(160, 160, 160, 255), 0, 0, 0.5f);
        constexpr float kLabelSize = 12;
        ImFont* font = ImGui::GetFont();
        const ImVec2 ts = font->CalcTextSizeA(kLabelSize, FLT_MAX, 0, s.labels[p].c_str());
        dl->AddText(font, kLabelSize, {(c0.x + c1.x) / 2 - ts.x / 2, c1.y - 12 - ts.y / 2},
                    ImGui::GetColorU32(ImGuiCol_Text), s.labels[p].c_str());
        // The drop marker and position while dragging.
        if (s.dragging) {
          const ImVec2 m = io.MousePos;
          if (!drop && m.x >= c0.x && m.x <= c1.x && m.y >= c0.y && m.y <= c1.y) {
            const bool left = m.x < (c0.x + c1.x) / 2;
            drop = left ? p : p + 1;
            const float x = left ? c0.x : c1.x;
            dl->AddLine({x, c0.y + 4}, {x, c1.y - 4}, IM_COL32(0, 120, 215, 255), 3);
          }
        }
      }
    }
    ImGui::SetCursorPos({origin.x, origin.y + static_cast<float>(rows) * cell_h});
    ImGui::Dummy({0, 0});
  }
  a11y::end_child();

  if (released && s.dragging) {
    s.dragging.reset();
    if (drop) {
      const auto list = ou_list(s.selected);
      const std::size_t dest = ou_dest(s.selected, *drop);
      if (move_pages(app, list, dest)) {
        s.selected.clear();
        for (std::size_t k = 0; k < list.size(); ++k) s.selected.insert(dest + k);
      }
      return;
    }
  }

  const auto list = ou_list(s.selected);
  const std::size_t reference = list.empty() ? n : list.back() + 1;  // insert after this many pages
  switch (action) {
    case OuAction::None: break;
    case OuAction::RotateLeft: rotate_pages(app, list, -90); break;
    case OuAction::RotateRight: rotate_pages(app, list, 90); break;
    case OuAction::Delete:
      if (delete_pages(app, list)) s.selected.clear();
      break;
    case OuAction::Extract: extract_pages(app, list); break;
    case OuAction::InsertBlank: insert_blank(app, reference); break;
    case OuAction::InsertFile: {
      const std::vector<app::FileFilter> filters{{"PDF", {"pdf"}}};
      const auto chosen = app.file_dialogs->open_files(filters, false);
      if (!chosen.empty()) insert_file(app, reference, chosen.front());
      break;
    }
    case OuAction::Replace: {
      const std::vector<app::FileFilter> filters{{"PDF", {"pdf"}}};
      const auto chosen = app.file_dialogs->open_files_titled("Replace pages with\u2026", filters, false);
      if (!chosen.empty()) replace_from_file(app, list, chosen.front());
      break;
    }
    case OuAction::SplitN:
    case OuAction::SplitBookmarks: {
      const auto folder = app.file_dialogs->choose_folder("Choose a folder for the split files");
      if (folder) split_parts(app, *folder, action == OuAction::SplitN ? s.split_every : 0);
      break;
    }
    case OuAction::OpenPage:
      app.organize_view = false;
      if (open_page) app.go_to(*open_page);
      break;
    case OuAction::Close: app.organize_view = false; break;
  }
}

}  // namespace tirven::organize_pages
