// The `objects:` automation words: object editing mode without a pointer, on the active
// tab's current page.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "app/document/tabs/app.h"
#include "app/shell/commands/rows.h"
#include "app/edit/objects/objects.h"

namespace tirven::objects {

namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::optional<double> read_number(std::string_view s) {
  s = trimmed(s);
  if (s.starts_with('+')) s.remove_prefix(1);
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc{} || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<std::size_t> read_whole(std::string_view s) {
  s = trimmed(s);
  if (s.starts_with('+')) s.remove_prefix(1);
  std::size_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Red, green and blue separated by commas; unreadable pieces are skipped.
std::optional<Rgb3> read_colour(std::string_view s) {
  std::vector<double> v;
  while (true) {
    const std::size_t comma = s.find(',');
    if (auto n = read_number(s.substr(0, comma))) v.push_back(*n);
    if (comma == std::string_view::npos) break;
    s.remove_prefix(comma + 1);
  }
  if (v.size() != 3) return std::nullopt;
  return Rgb3{static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

std::optional<Kind> read_kind(std::string_view s) {
  if (s == "text") return Kind::Text;
  if (s == "image") return Kind::Image;
  if (s == "path") return Kind::Path;
  if (s == "shading") return Kind::Shading;
  if (s == "form") return Kind::Form;
  return std::nullopt;
}

std::optional<ObjectTool> read_tool(std::string_view s) {
  struct Row {
    std::string_view name;
    ObjectTool tool;
  };
  static constexpr Row kTools[] = {
      {"select", {ToolKind::Select}},
      {"blocks", {ToolKind::Blocks}},
      {"line", {ToolKind::Shape, ShapeKind::Line}},
      {"rect", {ToolKind::Shape, ShapeKind::Rectangle}},
      {"roundrect", {ToolKind::Shape, ShapeKind::RoundedRectangle}},
      {"ellipse", {ToolKind::Shape, ShapeKind::Ellipse}},
      {"polygon", {ToolKind::Shape, ShapeKind::Polygon}},
      {"polyline", {ToolKind::Shape, ShapeKind::Polyline}},
      {"freeform", {ToolKind::Shape, ShapeKind::Freeform}},
      {"linear", {ToolKind::Shape, ShapeKind::LinearGradient}},
      {"radial", {ToolKind::Shape, ShapeKind::RadialGradient}},
      {"cliprect", {ToolKind::Clip, ShapeKind::Rectangle, false}},
      {"clipellipse", {ToolKind::Clip, ShapeKind::Rectangle, true}},
  };
  for (const Row& r : kTools)
    if (r.name == s) return r.tool;
  return std::nullopt;
}

std::optional<ObjectCommand> read_action(std::string_view s) {
  struct Row {
    std::string_view name;
    ObjectCommand command;
  };
  static constexpr Row kActions[] = {
      {"front", {CommandKind::Arrange, 0}},     {"forward", {CommandKind::Arrange, 1}},
      {"backward", {CommandKind::Arrange, 2}},  {"back", {CommandKind::Arrange, 3}},
      {"left", {CommandKind::Align, 0}},        {"centreh", {CommandKind::Align, 1}},
      {"right", {CommandKind::Align, 2}},       {"top", {CommandKind::Align, 3}},
      {"centrev", {CommandKind::Align, 4}},     {"bottom", {CommandKind::Align, 5}},
      {"disth", {CommandKind::Align, 6}},       {"distv", {CommandKind::Align, 7}},
      {"shear", {CommandKind::Shear, 0}},       {"delete", {CommandKind::Delete, 0}},
      {"clearclip", {CommandKind::ClearClip, 0}}, {"shapes", {CommandKind::ToShapes, 0}},
      {"kerning", {CommandKind::RemoveKerning, 0}}, {"link", {CommandKind::Link, 0}},
      {"unlink", {CommandKind::Unlink, 0}},     {"join", {CommandKind::Join, 0}},
      {"split", {CommandKind::Split, 0}},       {"restyle", {CommandKind::Restyle, 0}},
  };
  for (const Row& r : kActions)
    if (r.name == s) return r.command;
  return std::nullopt;
}

// KIND:N
std::optional<std::pair<Kind, std::size_t>> read_kind_count(std::string_view arg) {
  const std::size_t colon = arg.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto kind = read_kind(arg.substr(0, colon));
  const auto n = read_whole(arg.substr(colon + 1));
  if (!kind || !n) return std::nullopt;
  return std::pair{*kind, *n};
}

}  // namespace

bool automate(app::QuorselApp& app, std::string_view text) {
  const std::size_t colon = text.find(':');
  const std::string_view word = text.substr(0, colon);
  const std::string_view arg = colon == std::string_view::npos ? std::string_view{} : text.substr(colon + 1);

  if (word == "tool") {
    const auto tool = read_tool(arg);
    if (!tool) return false;
    if (!check(app)) ext::run_row(module_rows(), app, "edit.objects");
    if (Mode* m = mode(app)) {
      m->tool = *tool;
      m->points.clear();
    }
    return true;
  }
  if (!check(app)) return false;
  Mode& m = *mode(app);
  const tab::Tab* t = app.active_tab();
  if (!t) return false;
  const std::size_t page = t->page;
  cache_page(app, m, page);
  resolve_reselect(m);
  const auto cached = m.objects.find(page);
  const Objects* objs = cached == m.objects.end() ? nullptr : &cached->second;

  if (word == "do") {
    const auto command = read_action(arg);
    if (!command) return false;
    // Only what this command leaves counts, not a message an earlier one left.
    m.message.reset();
    act(app, *command);
    const Mode* after = mode(app);
    if (command->kind == CommandKind::ToShapes) return true;
    return !(after && after->message && after->message->error);
  }
  if (word == "fill" || word == "from" || word == "to" || word == "stroke") {
    const auto c = read_colour(arg);
    if (!c) return false;
    if (word == "fill") {
      m.fill = *c;
      m.fill_on = true;
    } else if (word == "from") {
      m.gradient_from = *c;
    } else if (word == "to") {
      m.gradient_to = *c;
    } else {
      m.stroke = *c;
    }
    return true;
  }
  if (word == "nofill") {
    m.fill_on = false;
    return true;
  }
  if (word == "clear") {
    m.selected.clear();
    m.blocks.clear();
    return true;
  }
  if (word == "shear") {
    const std::size_t c = arg.find(':');
    m.shear_h = read_number(arg.substr(0, c)).value_or(0);
    m.shear_v = c == std::string_view::npos ? 0 : read_number(arg.substr(c + 1)).value_or(0);
    return true;
  }
  if (word == "split") {
    const auto n = read_whole(arg);
    m.split_line = n && *n <= 0xFFFFFFFFu ? static_cast<unsigned>(*n) : 1;
    return true;
  }
  if (word == "select") {
    const auto kc = read_kind_count(arg);
    if (!kc || !objs) return false;
    std::size_t seen = 0;
    for (std::size_t i = 0; i < objs->objects.size(); ++i) {
      if (objs->objects[i].kind != kc->first) continue;
      if (seen++ == kc->second) {
        const Ref r{page, i};
        if (std::ranges::find(m.selected, r) == m.selected.end()) m.selected.push_back(r);
        return true;
      }
    }
    return false;
  }
  if (word == "block") {
    if (!objs) return false;
    for (std::size_t i = 0; i < objs->content.blocks.size(); ++i)
      if (std::string_view(objs->content.blocks[i].text).starts_with(arg)) {
        m.blocks.push_back({page, i});
        return true;
      }
    return false;
  }
  if (word == "expect") {
    const std::size_t c = arg.find(':');
    if (c == std::string_view::npos) return false;
    const std::string_view kind_word = arg.substr(0, c), n_text = arg.substr(c + 1);
    const auto kind = read_kind(kind_word);
    const auto n = read_whole(n_text);
    if (!kind || !n) return false;
    std::optional<std::size_t> count;
    if (objs) {
      count = 0;
      for (const auto& o : objs->objects)
        if (o.kind == *kind) ++*count;
    }
    if (count == n) return true;
    const std::string shown = count ? "Some(" + std::to_string(*count) + ")" : std::string("None");
    std::fputs(("automation: ASSERT FAILED: " + shown + " " + std::string(kind_word) + " objects, expected " + std::string(n_text) + "\n").c_str(),
               stderr);
    return false;
  }
  return false;
}

}  // namespace tirven::objects
