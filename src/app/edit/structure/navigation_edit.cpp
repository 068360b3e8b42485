#include "app/edit/structure/navigation_edit.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "app/shell/style/style.h"
#include "app/edit/structure/document_edit.h"
#include "core/annot/annot_edit.h"
#include "core/document/document.h"
#include "core/write/edit.h"

namespace tirven::navigation_edit {

namespace {

namespace nav = quorsel_core::navedit;
namespace qobj = quorsel_core::obj;

constexpr std::array<const char*, 8> kNamedActions = {"NextPage", "PrevPage", "FirstPage", "LastPage",
                                                      "GoBack",   "Print",    "FullScreen", "Find"};

std::optional<double> link_number(const qobj::Object* o) {
  if (!o) return std::nullopt;
  if (const auto* i = o->as_int()) return static_cast<double>(*i);
  if (const auto* r = o->as_real()) return *r;
  return std::nullopt;
}

// The look the link has now: /BS (else /Border) for width and dash, /C, /H; what is missing
// keeps the new-link default.
nav::LinkStyle existing_style(const quorsel_core::document::Document& doc, const qobj::Dict& link) {
  nav::LinkStyle style{1, {0, 0, 1}, 'I', false};
  bool width_known = false;
  if (const qobj::Object* bs = link.get("BS")) {
    const qobj::Object v = doc.resolve(*bs);
    if (const qobj::Dict* d = v.as_dict()) {
      if (auto w = link_number(d->get("W"))) {
        style.width = *w;
        width_known = true;
      }
      if (const qobj::Object* s = d->get("S"); s && s->as_name()) style.dashed = *s->as_name() == "D";
    }
  }
  if (const qobj::Object* border = link.get("Border"); border && border->as_array()) {
    const qobj::Array& a = *border->as_array();
    if (!width_known && a.size() >= 3)
      if (auto w = link_number(&a[2])) {
        style.width = *w;
        width_known = true;
      }
    if (a.size() >= 4 && a[3].as_array() && !a[3].as_array()->empty()) style.dashed = true;
  }
  if (!width_known) style.width = 1;  // a link without border entries is drawn 1 wide
  if (const qobj::Object* c = link.get("C"); c && c->as_array()) {
    const qobj::Array& a = *c->as_array();
    if (a.size() == 3) {
      std::array<double, 3> rgb{};
      bool all = true;
      for (std::size_t i = 0; i < 3; ++i) {
        auto n = link_number(&a[i]);
        all = all && n;
        if (n) rgb[i] = std::clamp(*n, 0.0, 1.0);
      }
      if (all) style.color = rgb;
    }
  }
  if (const qobj::Object* h = link.get("H"); h && h->as_name() && h->as_name()->size() == 1) {
    const char m = (*h->as_name())[0];
    if (m == 'N' || m == 'I' || m == 'O' || m == 'P') style.highlight = m;
  }
  return style;
}

std::string trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(first, last - first + 1));
}

// The tab the dialog belongs to, when this window shows it; sets `elsewhere` when the window
// has it but another tab is current.
const tab::Tab* bound_tab(const app::QuorselApp& app, std::uint64_t id, bool& elsewhere) {
  elsewhere = false;
  const tab::Tab* current = app.active_tab();
  if (current && current->id == id) return current;
  elsewhere = std::ranges::any_of(app.tabs, [&](const tab::Tab& t) { return t.id == id; });
  return nullptr;
}

bool link_saved(app::QuorselApp& app, const LinkDialog& d, bool remove, const nav::Target& target) {
  tab::Tab* t = app.active_tab();
  if (!t) return false;
  auto bytes = quorsel_core::edit::apply_shared(*t->doc, [&](quorsel_core::edit::Edit& e)
                                                    -> std::expected<void, quorsel_core::Error> {
    if (d.existing && remove) return quorsel_core::edit::delete_annotation(e, *d.existing);
    if (d.existing) return nav::update_link(e, *d.existing, d.rect, target, d.style);
    auto dict = nav::link_dict(e, d.rect, target, d.style, qobj::Dict());
    if (!dict) return std::unexpected(dict.error());
    auto added = quorsel_core::edit::add_annotation(e, d.page_index, std::move(*dict));
    if (!added) return std::unexpected(added.error());
    return {};
  });
  std::expected<void, quorsel_core::Error> landed =
      bytes ? t->apply_edit(std::move(*bytes)) : std::expected<void, quorsel_core::Error>(std::unexpect, bytes.error());
  if (!landed) {
    app.dialogs.error = "The link could not be saved: " + landed.error().message();
    return false;
  }
  app.set_status(remove ? "Link deleted" : "Link saved");
  return true;
}

void link_heading(const char* text) {
  ImFont* font = style::font(style::TextStyle::Heading);
  // Only a font of this context's atlas may be pushed.
  if (font && font->ContainerAtlas != ImGui::GetIO().Fonts) font = nullptr;
  if (font) ImGui::PushFont(font);
  app_a11y::text(text);
  if (font) ImGui::PopFont();
}

}  // namespace

LinkDialog LinkDialog::for_new(std::uint64_t tab, std::size_t page_index, const qobj::Rect& rect) {
  LinkDialog d;
  d.tab = tab;
  d.page_index = page_index;
  d.rect = rect;
  d.page = page_index + 1;
  return d;
}

LinkDialog LinkDialog::for_link(const quorsel_core::document::Document& doc, std::uint64_t tab,
                                std::size_t page_index, const qobj::Rect& rect, qobj::ObjRef ref) {
  LinkDialog d = for_new(tab, page_index, rect);
  d.existing = ref;
  const auto dict = doc.resolve_dict(ref);
  if (dict) d.style = existing_style(doc, *dict);
  const nav::Target target = nav::link_target(doc, ref);
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, nav::Target::Page>) {
          d.kind = LinkKind::PageView;
          d.page = v.page + 1;
        } else if constexpr (std::is_same_v<V, nav::Target::Uri>) {
          d.kind = LinkKind::Web;
          d.url = v.address;
        } else if constexpr (std::is_same_v<V, nav::Target::File>) {
          d.kind = LinkKind::File;
          d.file = v.path;
        } else if constexpr (std::is_same_v<V, nav::Target::Named>) {
          d.kind = LinkKind::MenuItem;
          d.named = v.name;
        } else if (dict && (dict->get("A") || dict->get("Dest"))) {
          // Something is there the choices cannot show; by default it stays as it is.
          d.keep_offered = true;
          d.kind = LinkKind::Keep;
        }
      },
      target.value);
  return d;
}

std::string browsed_path(const std::filesystem::path& chosen, const std::optional<std::filesystem::path>& document) {
  const std::filesystem::path absolute = chosen.is_absolute() ? chosen : std::filesystem::absolute(chosen);
  if (!document || document->empty()) return absolute.lexically_normal().string();
  std::filesystem::path folder = document->parent_path();
  if (!folder.is_absolute()) folder = std::filesystem::absolute(folder);
  const std::filesystem::path rel = absolute.lexically_normal().lexically_relative(folder.lexically_normal());
  return rel.empty() ? absolute.lexically_normal().string() : rel.string();
}

std::optional<nav::Target> dialog_target(const app::QuorselApp& app, const LinkDialog& d) {
  const std::size_t page = d.page > 0 ? d.page - 1 : 0;
  switch (d.kind) {
    case LinkKind::PageView: {
      if (d.use_view)
        if (auto view = app.current_view_target())
          return nav::Target{nav::Target::Page{page, view->left, view->top, static_cast<double>(view->zoom)}};
      return nav::Target{nav::Target::Page{page, {}, {}, {}}};
    }
    case LinkKind::Web: {
      std::string url = trimmed(d.url);
      if (url.empty() || url == "https://" || url == "http://") return std::nullopt;
      return nav::Target{nav::Target::Uri{std::move(url)}};
    }
    case LinkKind::File: {
      std::string file = trimmed(d.file);
      if (file.empty()) return std::nullopt;
      return nav::Target{nav::Target::File{std::move(file)}};
    }
    case LinkKind::MenuItem:
      return nav::Target{nav::Target::Named{d.named}};
    case LinkKind::Keep:
      if (!d.existing) return std::nullopt;
      return nav::Target{nav::Target::Existing{*d.existing}};
  }
  return std::nullopt;
}

void link_dialog(app::QuorselApp& app) {
  if (!app.link_dialog) return;
  bool elsewhere = false;
  const tab::Tab* t = bound_tab(app, app.link_dialog->tab, elsewhere);
  if (!t) {
    // Another tab of this window is current: the dialog would write into the wrong document.
    if (elsewhere || app.tabs.empty()) app.link_dialog.reset();
    return;
  }
  LinkDialog& d = *app.link_dialog;
  const int page_count = static_cast<int>(std::max<std::size_t>(1, t->doc->page_count()));

  bool open = true;
  bool ok = false, remove = false, cancel = false;
  const char* title = d.existing ? "Link Properties###linkdialog" : "Create Link###linkdialog";
  if (app_a11y::begin_action_window(title, &open,
                             ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                                 ImGuiWindowFlags_AlwaysAutoResize)) {
    const auto choice = [&](const char* label, LinkKind k) {
      if (app_a11y::radio_button(label, d.kind == k)) d.kind = k;
    };
    link_heading("Link Action");
    if (d.keep_offered) choice("Keep the current action", LinkKind::Keep);
    choice("Go to a page view", LinkKind::PageView);
    if (d.kind == LinkKind::PageView) {
      ImGui::Indent(20);
      int page = static_cast<int>(d.page);
      dialogs::label_for_field("Page:");
      ImGui::SameLine();
      ImGui::SetNextItemWidth(120);
      app_a11y::name_next("Page:");
      if (app_a11y::input_int("##page", &page)) d.page = static_cast<std::size_t>(std::clamp(page, 1, page_count));
      app_a11y::checkbox("Use the current view (position and zoom)", &d.use_view);
      ImGui::Unindent(20);
    }
    choice("Open a web page", LinkKind::Web);
    if (d.kind == LinkKind::Web) {
      ImGui::Indent(20);
      ImGui::SetNextItemWidth(320);
      app_a11y::input_text("##url", &d.url);
      app_a11y::name("Web address");
      ImGui::Unindent(20);
    }
    choice("Open a file", LinkKind::File);
    if (d.kind == LinkKind::File) {
      ImGui::Indent(20);
      ImGui::SetNextItemWidth(240);
      app_a11y::input_text("##file", &d.file);
      app_a11y::name("File");
      ImGui::SameLine();
      if (app_a11y::button("Browse…")) {
        const auto chosen = app.file_dialogs->open_files({}, false);
        if (!chosen.empty()) d.file = browsed_path(chosen.front(), t->path);
      }
      ImGui::Unindent(20);
    }
    choice("Execute a menu item", LinkKind::MenuItem);
    if (d.kind == LinkKind::MenuItem) {
      ImGui::Indent(20);
      ImGui::SetNextItemWidth(200);
      if (app_a11y::begin_combo("##named", d.named.c_str())) {
        for (const char* name : kNamedActions)
          if (app_a11y::selectable(name, d.named == name)) d.named = name;
        app_a11y::end_combo();
      }
      ImGui::Unindent(20);
    }

    ImGui::Separator();
    link_heading("Link Appearance");
    if (app_a11y::radio_button("Invisible rectangle", d.style.width == 0)) d.style.width = 0;
    ImGui::SameLine();
    if (app_a11y::radio_button("Visible rectangle", d.style.width == 1)) d.style.width = 1;
    if (dialogs::begin_form("link_look", dialogs::label_column({"Colour:", "Highlight:"}))) {
      if (d.style.width > 0) {
        float rgb[3] = {static_cast<float>(d.style.color[0]), static_cast<float>(d.style.color[1]),
                        static_cast<float>(d.style.color[2])};
        dialogs::form_row("Colour:");
        if (ImGui::ColorEdit3("##colour", rgb, ImGuiColorEditFlags_NoInputs))
          for (std::size_t i = 0; i < 3; ++i) d.style.color[i] = rgb[i];
        app_a11y::name("Colour");
        ImGui::SameLine();
        app_a11y::checkbox("Dashed", &d.style.dashed);
      }
      dialogs::form_row("Highlight:");
      constexpr std::array<std::pair<const char*, char>, 4> kModes = {
          {{"None", 'N'}, {"Invert", 'I'}, {"Outline", 'O'}, {"Inset", 'P'}}};
      bool first = true;
      for (const auto& [label, mode] : kModes) {
        if (!std::exchange(first, false)) ImGui::SameLine();
        if (app_a11y::radio_button(label, d.style.highlight == mode)) d.style.highlight = mode;
      }
      dialogs::end_form();
    }

    ImGui::Separator();
    app_a11y::action_row();
    ImGui::BeginDisabled(!dialog_target(app, d));
    ok = window_keys::default_button("OK");
    ImGui::EndDisabled();
    if (d.existing) {
      ImGui::SameLine();
      remove = app_a11y::button("Delete Link");
    }
    ImGui::SameLine();
    cancel = window_keys::cancel_button("Cancel");
  }
  app_a11y::end_window();

  if (!open || cancel) {
    app.link_dialog.reset();
    return;
  }
  if (!ok && !remove) return;
  const std::optional<nav::Target> target = remove ? nav::Target{} : dialog_target(app, d);
  if (!target) return;
  if (!document_edit::editable(app)) return;
  // A failed save keeps the dialog so the choices are not lost.
  if (link_saved(app, d, remove, *target)) app.link_dialog.reset();
}

}  // namespace tirven::navigation_edit
