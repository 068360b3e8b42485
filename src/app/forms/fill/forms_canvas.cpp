#include "app/forms/fill/forms_canvas.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/forms/fill/form_fill.h"
#include "app/shell/window/a11y.h"
#include "core/document/security.h"
#include "platform/gui/glyph_slots.h"

namespace tirven::form_fill {

namespace forms = quorsel_core::forms;
using geom::Rect;
using geom::Vec2;

namespace {

constexpr std::uint32_t kCanvasHidden = 0x2;
constexpr std::uint32_t kCanvasNoView = 0x20;
constexpr std::uint32_t kCanvasComboEdit = 0x40000;

bool shown_widget(const forms::Widget& w) { return (w.flags & (kCanvasHidden | kCanvasNoView)) == 0; }

Rect widget_rect(const geom::PageXf& page, const forms::Widget& w) {
  return page.urect(geom::DRect{w.rect[0], w.rect[1], w.rect[2], w.rect[3]});
}

const geom::PageXf* laid_out(const std::vector<geom::PageXf>& pages, std::size_t index) {
  const auto it = std::find_if(pages.begin(), pages.end(), [&](const geom::PageXf& p) { return p.page == index; });
  return it == pages.end() ? nullptr : &*it;
}

bool filling_allowed(const tab::Tab& tab) {
  return !tab.doc || quorsel_core::document::permissions(tab.rights()).fill_forms;
}

// Cuts a text to at most `n` characters.
void keep_chars(std::string& s, std::uint64_t n) {
  std::uint64_t count = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    if (count == n) {
      s.resize(i);
      return;
    }
    ++count;
  }
}

bool canvas_runs(const app::QuorselApp& app) {
  return app.active_tab() && (app.tool == tools::Tool::Select || app.tool == tools::Tool::Hand);
}

}  // namespace

CanvasFrame canvas_frame(app::QuorselApp& app, const Rect& visible, const std::vector<geom::PageXf>& pages,
                         const CanvasInput& in) {
  CanvasFrame out;
  if (!canvas_runs(app)) return out;
  tab::Tab& tab = *app.active_tab();
  const FieldList fields = app.forms.fields(tab);
  if (fields->empty()) return out;
  const bool over_doc = in.pointer && visible.contains(*in.pointer);
  const bool click = over_doc && in.clicked && !in.over_layer;
  struct Hit {
    const Field* field;
    std::size_t widget, page;
    Vec2 point;
  };
  std::optional<Hit> hit;
  for (const geom::PageXf& page : pages) {
    if (!page.rect.intersects(visible)) continue;
    for (const Field& f : *fields) {
      const bool read_only = (f.flags & forms::kFlagReadOnly) != 0;
      for (std::size_t wi = 0; wi < f.widgets.size(); ++wi) {
        const forms::Widget& w = f.widgets[wi];
        if (w.page != page.page || !shown_widget(w)) continue;
        const Rect r = widget_rect(page, w);
        if (app.prefs.highlight_fields && !read_only && f.kind != forms::FieldKind::PushButton)
          out.highlights.push_back({r, (f.flags & forms::kFlagRequired) != 0});
        if (!over_doc || !r.contains(*in.pointer)) continue;
        out.cursor = read_only ? view::Cursor::Default
                     : f.kind == forms::FieldKind::Text ? view::Cursor::Text
                                                        : view::Cursor::PointingHand;
        if (f.tooltip && !f.tooltip->empty()) {
          out.tooltip = *f.tooltip;
          out.tooltip_field = f.name;
        }
        if (click && (!read_only || f.kind == forms::FieldKind::PushButton)) hit = Hit{&f, wi, page.page, *in.pointer};
      }
    }
  }
  if (hit) {
    const Field field = *hit->field;  // the list may be replaced by what the click writes
    if (field.kind != forms::FieldKind::PushButton && !filling_allowed(tab)) {
      app.dialogs.error = std::string(kFillRefused);
      return out;
    }
    // A click elsewhere first commits the open editor; refused, the click does nothing more.
    if (app.forms.edit && !finish_editing(app)) return out;
    app.forms.focus.reset();
    double y = 0;
    if (const geom::PageXf* p = laid_out(pages, hit->page)) y = p->s2u(hit->point).y;
    else if (field.kind == forms::FieldKind::List) return out;
    activate(app, field, hit->widget, hit->page, y, in.add);
  }
  return out;
}

void navigate(app::QuorselApp& app, const Rect& visible, const std::vector<geom::PageXf>& pages) {
  if (!app.forms.focus_next) return;
  const std::string name = std::move(*app.forms.focus_next);
  app.forms.focus_next.reset();
  tab::Tab* tab = app.active_tab();
  if (!tab) return;
  const FieldList fields = app.forms.fields(*tab);
  const auto it = std::find_if(fields->begin(), fields->end(), [&](const Field& f) { return f.name == name; });
  if (it == fields->end()) return;
  const auto w = std::find_if(it->widgets.begin(), it->widgets.end(), shown_widget);
  if (w == it->widgets.end()) return;
  const std::size_t page = w->page.value_or(0);
  const geom::PageXf* shown = nullptr;
  for (const geom::PageXf& p : pages) {
    if (p.page == page && visible.contains(widget_rect(p, *w).center())) shown = &p;
    if (shown) break;
  }
  if (!shown) {
    tab->nav_target = tab::NavTarget{page, std::pair{std::numeric_limits<double>::quiet_NaN(), w->rect[3] + 60}, {}};
  }
  const geom::PageXf* first = laid_out(pages, page);
  double y = 0;
  if (first) y = first->s2u(widget_rect(*first, *w).center()).y;
  const Field field = *it;
  const auto index = static_cast<std::size_t>(w - it->widgets.begin());
  // Tabbing onto a button or list focuses it; only Space acts, so that tabbing through a form
  // changes nothing.
  if (field.kind == forms::FieldKind::Checkbox || field.kind == forms::FieldKind::Radio ||
      field.kind == forms::FieldKind::List) {
    app.forms.focus = FieldFocus{field.name, index, page};
    return;
  }
  app.forms.focus.reset();
  activate(app, field, index, page, y, false);
}

void focus_keys(app::QuorselApp& app, const std::vector<geom::PageXf>& pages, const FocusKeys& keys) {
  if (!app.forms.focus || app.forms.edit) return;
  const FieldFocus focus = *app.forms.focus;
  tab::Tab* tab = app.active_tab();
  if (!tab || !tab->doc) return;
  const FieldList fields = app.forms.fields(*tab);
  const auto it = std::find_if(fields->begin(), fields->end(), [&](const Field& f) { return f.name == focus.name; });
  if (it == fields->end() || focus.widget >= it->widgets.size()) {
    app.forms.focus.reset();
    return;
  }
  if (keys.escape) {
    app.forms.focus.reset();
  } else if (keys.space) {
    if (!filling_allowed(*tab)) {
      app.dialogs.error = std::string(kFillRefused);
      return;
    }
    double y = 0;
    if (const geom::PageXf* p = laid_out(pages, focus.page))
      y = p->s2u(widget_rect(*p, it->widgets[focus.widget]).center()).y;
    const Field field = *it;
    activate(app, field, focus.widget, focus.page, y, false);
  } else if (keys.tab) {
    app.forms.focus.reset();
    app.forms.focus_next = next_stop(tab_order(*fields, *tab->doc), focus.name, keys.shift);
  }
}

namespace {

// The text the active field editor's own buffer holds: the toolkit keeps an active entry's
// text to itself, so a keystroke script's rejection or change of the text must be pushed back
// into it, or the next commit would take the refused characters.
struct EditorBuffer {
  ImGuiID id = 0;
  std::string shown;
};
EditorBuffer g_editor_buffer;

struct EditorReload {
  std::string text;
  bool pending = false;
};

int reload_editor_text(ImGuiInputTextCallbackData* data) {
  auto* r = static_cast<EditorReload*>(data->UserData);
  if (r->pending && data->EventFlag == ImGuiInputTextFlags_CallbackAlways) {
    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, r->text.c_str(), r->text.c_str() + r->text.size());
    r->pending = false;
  }
  return 0;
}

// Draws the editor of app.forms.edit and acts on what the user did with it.
void draw_editor(app::QuorselApp& app, const std::vector<geom::PageXf>& pages, const FieldList& fields) {
  FieldEdit edit = *app.forms.edit;
  const auto it = std::find_if(fields->begin(), fields->end(), [&](const Field& f) { return f.name == edit.name; });
  if (it == fields->end()) {
    app.forms.edit.reset();
    return;
  }
  const Field& field = *it;
  const auto w = std::find_if(field.widgets.begin(), field.widgets.end(),
                              [&](const forms::Widget& x) { return x.obj_ref == edit.widget; });
  const geom::PageXf* page = laid_out(pages, edit.page);
  if (w == field.widgets.end() || !page) return;
  const Rect r = widget_rect(*page, *w);
  const float size = editor_font_size(field, *w, page->scale);
  const bool multiline = (field.flags & forms::kFlagMultiline) != 0;

  EditorOutcome outcome;
  ImGui::SetNextWindowPos({r.x0, r.y0});
  ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(255, 255, 255, 255));
  ImGui::PushStyleColor(ImGuiCol_Border, IM_COL32(0, 120, 215, 255));
  ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0, 0, 0, 255));
  ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(255, 255, 255, 255));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.5f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, {r.x1 - r.x0, r.y1 - r.y0});
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize;
  if (ImGui::Begin("field_editor", nullptr, flags)) {
    ImGui::SetWindowFontScale(size / std::max(1.0f, ImGui::GetFontSize() / ImGui::GetCurrentWindow()->FontWindowScale));
    const float width = (r.x1 - r.x0) - (edit.list_open ? 22.0f : 4.0f);
    ImGuiInputTextFlags tf = 0;
    if ((field.flags & forms::kFlagPassword) != 0) tf |= ImGuiInputTextFlags_Password;
    if (field.kind == forms::FieldKind::Combo && (field.flags & kCanvasComboEdit) == 0) tf |= ImGuiInputTextFlags_ReadOnly;
    // Each widget edits under its own id: the entry of the widget before keeps its own buffer.
    ImGui::PushID(edit.name.c_str());
    ImGui::PushID(static_cast<int>(edit.widget.num));
    if (edit.focus) {
      ImGui::SetKeyboardFocusHere();
      edit.focus = false;
    }
    const ImGuiID text_id = ImGui::GetID("##field_text");
    EditorReload reload{edit.text, ImGui::GetActiveID() == text_id && g_editor_buffer.id == text_id &&
                                       g_editor_buffer.shown != edit.text};
    tf |= ImGuiInputTextFlags_CallbackAlways;
    // The toolkit's field holds characters above U+FFFF as their slots; the value holds them.
    namespace glyph_slots = tirven::platform::gui::glyph_slots;
    if (glyph_slots::has_astral(edit.text)) edit.text = glyph_slots::to_slots(edit.text);
    if (glyph_slots::has_astral(reload.text)) reload.text = glyph_slots::to_slots(reload.text);
    if (multiline) {
      tirven::app_a11y::with_visual_caret(text_id, edit.text, tf, [&] {
        return ImGui::InputTextMultiline("##field_text", &edit.text, {width, ImGui::GetTextLineHeight() * 4 + 4}, tf,
                                         reload_editor_text, &reload);
      });
    } else {
      ImGui::SetNextItemWidth(width);
      tirven::app_a11y::with_visual_caret(text_id, edit.text, tf, [&] {
        return ImGui::InputText("##field_text", &edit.text, tf, reload_editor_text, &reload);
      });
    }
    if (glyph_slots::has_slots(edit.text)) edit.text = glyph_slots::from_slots(edit.text);
    g_editor_buffer = {text_id, edit.text};
    const bool lost_focus = ImGui::IsItemDeactivated();
    ImGui::PopID();
    ImGui::PopID();
    if (field.max_len && *field.max_len > 0) keep_chars(edit.text, *field.max_len);
    if (edit.list_open) {
      ImGui::SameLine(0, 2);
      if (ImGui::SmallButton("\u25BE")) edit.list_open = false;
    }
    const auto key = [](ImGuiKey k) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(k), false); };
    // Down opens a closed list of choices; Up and Down walk the open one.
    if (field.kind == forms::FieldKind::Combo && !edit.list_open && key(ImGuiKey_DownArrow)) edit.list_open = true;
    // The choice list: a combo box's options, or a text field's remembered values.
    std::vector<std::pair<std::string, std::string>> entries;
    if (field.kind == forms::FieldKind::Combo && edit.list_open) {
      entries = field.options;
    } else if (field.kind == forms::FieldKind::Text) {
      for (std::string& s : suggestions(app.prefs, field, edit.text)) entries.emplace_back(s, s);
    }
    if (entries.empty()) {
      edit.highlight.reset();
    } else {
      const auto repeat = [](ImGuiKey k) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(k), true); };
      const std::size_t last = entries.size() - 1;
      if (edit.highlight && *edit.highlight > last) edit.highlight = last;
      if (repeat(ImGuiKey_DownArrow) || repeat(ImGuiKey_UpArrow)) {
        const bool down = repeat(ImGuiKey_DownArrow);
        if (!edit.highlight) {
          // From the value shown, or from the list's end Up or Down starts at.
          std::size_t at = down ? 0 : last;
          for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i].first == edit.text || entries[i].second == edit.text) at = down ? std::min(i + 1, last) : (i > 0 ? i - 1 : 0);
          edit.highlight = at;
        } else {
          edit.highlight = down ? std::min(*edit.highlight + 1, last) : (*edit.highlight > 0 ? *edit.highlight - 1 : 0);
        }
      }
    }
    if (key(ImGuiKey_Escape)) {
      outcome.cancel = true;
    } else if (key(ImGuiKey_Tab)) {
      // Tab moves between the fields of the page, not the window's controls.
      tirven::app_a11y::claim_tab();
      outcome.commit = true;
      outcome.direction = ImGui::GetIO().KeyShift ? -1 : 1;
    } else if (!multiline && (key(ImGuiKey_Enter) || key(ImGuiKey_KeyPadEnter))) {
      if (edit.highlight && *edit.highlight < entries.size())
        outcome.choice = entries[*edit.highlight].first;
      else
        outcome.commit = true;
    } else if (lost_focus && !edit.list_open) {
      outcome.commit = true;
    }
    if (!entries.empty()) {
      ImGui::Separator();
      const float rows = std::min(180.0f, ImGui::GetTextLineHeightWithSpacing() * static_cast<float>(entries.size()) + 4);
      if (ImGui::BeginChild("field_choices", {r.x1 - r.x0, rows})) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
          const auto& [value, shown] = entries[i];
          ImGui::PushID(static_cast<int>(i));
          const bool marked = edit.highlight ? *edit.highlight == i : value == edit.text || shown == edit.text;
          if (ImGui::Selectable(shown.c_str(), marked)) outcome.choice = value;
          if (edit.highlight && *edit.highlight == i) ImGui::SetScrollHereY();
          ImGui::PopID();
        }
      }
      ImGui::EndChild();
    }
  }
  ImGui::End();
  ImGui::PopStyleVar(4);
  ImGui::PopStyleColor(4);
  handle_editor(app, *fields, std::move(edit), outcome);
}

}  // namespace

void canvas(app::QuorselApp& app, const Rect& visible, const std::vector<geom::PageXf>& pages, ImDrawList* painter) {
  if (!canvas_runs(app)) return;
  const ImGuiIO& io = ImGui::GetIO();
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  CanvasInput in;
  if (ImGui::IsMousePosValid(&io.MousePos)) in.pointer = Vec2{io.MousePos.x, io.MousePos.y};
  in.clicked = ImGui::IsMouseReleased(ImGuiMouseButton_Left) && !ImGui::IsMouseDragPastThreshold(ImGuiMouseButton_Left);
  const ImGuiWindow* under = g.HoveredWindow;
  const ImGuiWindow* mine = ImGui::GetCurrentWindowRead();
  in.over_layer = under && mine && under->RootWindow != mine->RootWindow;
  in.add = io.KeyShift || io.KeyCtrl;

  const CanvasFrame f = canvas_frame(app, visible, pages, in);
  ImDrawList* dl = painter ? painter : ImGui::GetWindowDrawList();
  const Rect clip = visible.intersect({dl->GetClipRectMin().x, dl->GetClipRectMin().y, dl->GetClipRectMax().x,
                                       dl->GetClipRectMax().y});
  dl->PushClipRect({clip.x0, clip.y0}, {std::max(clip.x0, clip.x1), std::max(clip.y0, clip.y1)}, false);
  const auto& hc = app.prefs.field_highlight_color;
  const auto& rc = app.prefs.required_field_color;
  for (const Highlight& h : f.highlights) {
    dl->AddRectFilled({h.rect.x0, h.rect.y0}, {h.rect.x1, h.rect.y1}, IM_COL32(hc[0], hc[1], hc[2], 70));
    if (h.required)
      dl->AddRect({h.rect.x0 - 0.75f, h.rect.y0 - 0.75f}, {h.rect.x1 + 0.75f, h.rect.y1 + 0.75f},
                  IM_COL32(rc[0], rc[1], rc[2], 255), 0.0f, 0, 1.5f);
  }
  dl->PopClipRect();
  if (f.cursor) view::apply_cursor(*f.cursor);
  if (f.tooltip) {
    ImGui::PushID(("fieldtip" + *f.tooltip_field).c_str());
    ImGui::SetTooltip("%s", f.tooltip->c_str());
    ImGui::PopID();
  }
  if (app.forms.edit) {
    if (const tab::Tab* tab = app.active_tab()) draw_editor(app, pages, app.forms.fields(*tab));
  } else if (app.forms.focus && !io.WantTextInput) {
    const auto key = [](ImGuiKey k) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(k), false); };
    if (key(ImGuiKey_Tab)) tirven::app_a11y::claim_tab();
    focus_keys(app, pages,
               FocusKeys{.space = key(ImGuiKey_Space), .tab = key(ImGuiKey_Tab), .shift = io.KeyShift,
                         .escape = key(ImGuiKey_Escape)});
    if (app.forms.focus) {
      if (const geom::PageXf* p = laid_out(pages, app.forms.focus->page)) {
        const tab::Tab* tab = app.active_tab();
        const FieldList fields = app.forms.fields(*tab);
        for (const Field& fl : *fields) {
          if (fl.name != app.forms.focus->name || app.forms.focus->widget >= fl.widgets.size()) continue;
          const Rect r = widget_rect(*p, fl.widgets[app.forms.focus->widget]).expand(2);
          dl->AddRect({r.x0, r.y0}, {r.x1, r.y1}, IM_COL32(0, 120, 215, 255), 0.0f, 0, 1.5f);
        }
      }
    }
  } else if (!io.WantTextInput && !io.KeyCtrl && !io.KeyAlt && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Tab), false)) {
    // From the page, Tab goes into its form: its first field, Shift+Tab its last.
    const auto* plugin = tirven::app_a11y::A11yPlugin::of();
    const tab::Tab* tab = app.active_tab();
    if (plugin && tab && tab->doc && tirven::app_a11y::keyboard_focus_on(plugin->page_id())) {
      const std::vector<TabStop> order = tab_order(*app.forms.fields(*tab), *tab->doc);
      if (!order.empty()) {
        tirven::app_a11y::claim_tab();
        app.forms.focus_next = (io.KeyShift ? order.back() : order.front()).name;
      }
    }
  }
  navigate(app, visible, pages);
}

}  // namespace tirven::form_fill
