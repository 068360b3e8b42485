#include "app/comment/tools/properties.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "app/shell/window/temp_memory.h"
#include "core/annot/annot_edit.h"
#include "core/syntax/textstr.h"

namespace tirven::editors::properties {

namespace a11y = app_a11y;
namespace obj = quorsel_core::obj;
namespace textstr = quorsel_core::textstr;
using quorsel_core::Error;

namespace {

constexpr std::array<std::string_view, 4> kFilled{"Line", "Polygon", "Square", "Circle"};
constexpr std::array<std::string_view, 6> kBordered{"Ink", "Line", "Square", "Circle", "Polygon", "PolyLine"};
// Flags of an annotation that has none: Print.
constexpr std::int64_t kDefaultFlags = 4;
constexpr float kMaxWidth = 24.0f;
constexpr float kMinOpacity = 0.05f;

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& kinds, std::string_view subtype) {
  return std::find(kinds.begin(), kinds.end(), subtype) != kinds.end();
}

tools::Rgb colour_of(const std::vector<float>& c) {
  if (c.size() < 3) return {0, 0, 0};
  return {component_byte(c[0]), component_byte(c[1]), component_byte(c[2])};
}

// The shortest decimal of the float read as a double, so 0.8f is written 0.8, not
// 0.800000011920929.
double widen(float f) {
  if (!std::isfinite(f)) return 0.0;
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, f).ptr;
  double d = f;
  std::from_chars(text, end, d);
  return d;
}

// The object itself, or what a reference leads to.
std::optional<obj::Object> resolved(const quorsel_core::edit::Edit& e, const obj::Object& o) {
  if (const obj::ObjRef* r = o.as_ref()) return e.object(*r);
  return o;
}

// The border style dictionary to change: a copy of BS (a stream's dictionary for a stream),
// or an empty one when BS is neither.
obj::Dict border_of(const quorsel_core::edit::Edit& e, const obj::Object& bs) {
  const auto o = resolved(e, bs);
  if (!o) return {};
  if (const obj::Dict* d = o->as_dict()) return *d;
  if (const obj::Stream* s = o->as_stream()) return s->dict;
  return {};
}

std::int64_t flags_of(const quorsel_core::edit::Edit& e, const obj::Dict& d) {
  const obj::Object* f = d.get("F");
  const auto o = f ? resolved(e, *f) : std::nullopt;
  if (!o) return kDefaultFlags;
  if (const std::int64_t* i = o->as_int()) return *i;
  if (const double* r = o->as_real(); r && std::isfinite(*r) && std::abs(*r) < 9.0e18)
    return static_cast<std::int64_t>(std::trunc(*r));
  return kDefaultFlags;
}

std::optional<quorsel_core::annot::Annotation> find_annotation(tab::Tab& tab, obj::ObjRef target) {
  const std::size_t pages = tab.doc ? tab.doc->page_count() : 0;
  for (std::size_t p = 0; p < pages; ++p)
    if (const auto list = tab.annotations(p))
      for (const auto& a : *list)
        if (a.reference == target) return a;
  return std::nullopt;
}

void close(tools::ToolState& state, ImGuiID buffer) {
  state.properties_target.reset();
  temp_memory::remove(buffer);
}

// A colour button with its picker; only red, green and blue are used.
void colour_button(const char* id, std::string_view name, tools::Rgb& color) {
  float f[3] = {color[0] / 255.0f, color[1] / 255.0f, color[2] / 255.0f};
  const bool changed = ImGui::ColorEdit3(id, f, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel |
                                                    ImGuiColorEditFlags_NoAlpha);
  a11y::item(a11y::Role::Button, name);
  if (!changed) return;
  for (int i = 0; i < 3; ++i)
    color[i] = static_cast<std::uint8_t>(std::lround(std::clamp(f[i], 0.0f, 1.0f) * 255.0f));
}

void label(const char* text) {
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  ImGui::AlignTextToFramePadding();
  a11y::text(text);
  ImGui::TableNextColumn();
}

// The grid of values; true when OK was pressed, `cancel` set by Cancel.
bool contents(Edit& buf, std::string_view subtype, bool& cancel) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {10, 6});
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, {5, 3});
  if (ImGui::BeginTable("props", 2, ImGuiTableFlags_SizingFixedFit)) {
    label("Color:");
    colour_button("##color", "Color", buf.color);

    if (shows_fill(subtype)) {
      label("Fill color:");
      bool filled = buf.fill.has_value();
      if (a11y::checkbox("##fill", &filled)) {
        if (filled && !buf.fill) buf.fill = tools::Rgb{255, 255, 255};
        if (!filled) buf.fill.reset();
      }
      a11y::name("Fill");
      if (buf.fill) {
        ImGui::SameLine();
        colour_button("##fill_color", "Fill Color", *buf.fill);
      }
    }

    label("Opacity:");
    ImGui::SetNextItemWidth(160);
    a11y::slider_float("##opacity", &buf.opacity, kMinOpacity, 1.0f, "%.2f", ImGuiSliderFlags_AlwaysClamp);
    a11y::name("Opacity");

    if (shows_thickness(subtype)) {
      label("Thickness:");
      ImGui::SetNextItemWidth(160);
      ImGui::DragFloat("##thickness", &buf.width, 0.1f, 0.0f, kMaxWidth, "%.1f pt", ImGuiSliderFlags_AlwaysClamp);
      char shown[32];
      std::snprintf(shown, sizeof shown, "%.1f pt", static_cast<double>(buf.width));
      a11y::item(a11y::Role::Slider, "Thickness", shown);
    }

    label("Author:");
    ImGui::SetNextItemWidth(220);
    a11y::input_text("##author", &buf.author);
    a11y::name("Author");

    label("Subject:");
    ImGui::SetNextItemWidth(220);
    a11y::input_text("##subject", &buf.subject);
    a11y::name("Subject");

    label("");
    a11y::checkbox("Locked", &buf.locked);
    ImGui::EndTable();
  }
  ImGui::PopStyleVar(2);

  a11y::action_row();
  const bool ok = window_keys::default_button("OK");
  ImGui::SameLine();
  if (window_keys::cancel_button("Cancel")) cancel = true;
  return ok;
}

}  // namespace

std::uint8_t component_byte(float c) {
  if (!(c > 0)) return 0;
  return static_cast<std::uint8_t>(std::min(255.0f, std::trunc(c * 255.0f)));
}

Edit from_annotation(const quorsel_core::annot::Annotation& a) {
  Edit e;
  e.author = a.author.value_or("");
  e.subject = a.subject ? *a.subject : std::string(a.display_type());
  if (a.interior_color) e.fill = colour_of(*a.interior_color);
  e.opacity = a.opacity;
  e.width = a.border_width;
  e.locked = (a.flags & kLocked) != 0;
  if (a.color) e.color = colour_of(*a.color);
  return e;
}

bool shows_fill(std::string_view subtype) { return listed(kFilled, subtype); }

bool shows_thickness(std::string_view subtype) { return subtype == "FreeText" || listed(kBordered, subtype); }

std::expected<void, Error> write(quorsel_core::edit::Edit& e, obj::ObjRef target, const Edit& values) {
  auto dict = e.dict(target);
  if (!dict) return std::unexpected(Error::malformed("annotation not found"));
  dict->set("C", tools::rgb(values.color));
  if (values.fill) dict->set("IC", tools::rgb(*values.fill));
  else dict->remove("IC");
  dict->set("CA", obj::Object(widen(values.opacity)));

  const obj::Object width(widen(values.width));
  if (const obj::Object* bs = dict->get("BS")) {
    obj::Dict border = border_of(e, *bs);
    border.set("W", width);
    dict->set("BS", obj::Object(std::move(border)));
  } else if (const auto subtype = dict->get_name("Subtype"); subtype && listed(kBordered, *subtype)) {
    dict->set("BS", obj::Object(obj::Dict{}.with("W", width)));
  }

  dict->set("T", obj::Object::string(textstr::encode(values.author)));
  dict->set("Subj", obj::Object::string(textstr::encode(values.subject)));
  std::int64_t flags = flags_of(e, *dict) & ~static_cast<std::int64_t>(kLocked);
  if (values.locked) flags |= kLocked;
  dict->set("F", obj::Object(flags));
  dict->set("M", obj::Object::string(textstr::now_pdf_date()));
  quorsel_core::edit::refresh_appearance(e, target, std::move(*dict));
  return {};
}

bool apply(tab::Tab& tab, tools::ToolState& state, obj::ObjRef target, const Edit& values) {
  return tools::commit(tab, state, [&](quorsel_core::edit::Edit& e) { return write(e, target, values); });
}

void open(tools::ToolState& state, obj::ObjRef target, std::uint64_t tab_id) {
  if (state.properties_target && state.properties_target->num != target.num)
    temp_memory::remove(temp_memory::id("props", state.properties_target->num));
  state.properties_target = target;
  state.properties_tab = tab_id;
}

void dialog(app::QuorselApp& app) {
  tools::ToolState& state = app.tool_state;
  if (!state.properties_target) return;
  const obj::ObjRef target = *state.properties_target;
  const ImGuiID buffer = temp_memory::id("props", target.num);
  tab::Tab* own = app.tab_by_id(state.properties_tab);
  if (!own) {
    close(state, buffer);
    return;
  }
  // Another tab in front: the dialog waits, with its values, for its own tab.
  if (app.active_tab() != own) return;
  const auto found = find_annotation(*own, target);
  if (!found) {
    close(state, buffer);
    return;
  }

  Edit buf = temp_memory::get<Edit>(buffer).value_or(from_annotation(*found));
  const std::string title =
      std::string(found->display_type()) + " Properties###props" + std::to_string(target.num);
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos({display.x / 2, display.y / 2}, ImGuiCond_Appearing, {0.5f, 0.5f});
  bool open = true, ok = false, cancel = false;
  if (a11y::begin_action_window(title.c_str(), &open, ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse |
                                                          ImGuiWindowFlags_AlwaysAutoResize))
    ok = contents(buf, found->subtype, cancel);
  a11y::end_window();
  temp_memory::insert(buffer, buf);

  if (ok) apply(*own, state, target, buf);
  if (ok || cancel || !open) close(state, buffer);
}

}  // namespace tirven::editors::properties
