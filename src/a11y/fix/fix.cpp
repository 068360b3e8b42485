#include "a11y/fix/fix.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "a11y/check/check.h"
#include "a11y/tags.h"
#include "a11y/walk.h"
#include "core/document/document.h"
#include "core/document/properties.h"
#include "core/forms/fields.h"
#include "core/structure/navedit.h"
#include "core/structure/xmp.h"
#include "core/syntax/obj.h"
#include "core/syntax/textstr.h"
#include "core/syntax/utf8.h"
#include "core/text/text.h"
#include "core/write/edit.h"

namespace quorsel_a11y::fix {

namespace fix_detail {

namespace text = quorsel_core::text;
namespace textstr = quorsel_core::textstr;
using quorsel_core::edit::Edit;

std::string trimmed(std::string_view s) { return std::string(quorsel_core::utf8::trim_white_space(s)); }

std::u32string code_points(std::string_view s) {
  std::u32string out;
  std::size_t i = 0;
  while (i < s.size()) out.push_back(quorsel_core::utf8::next(s, i));
  return out;
}

// Runs of white space become one space, ends trimmed.
std::string collapse(std::string_view s) {
  std::string out;
  bool space = false;
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t at = i;
    const char32_t c = quorsel_core::utf8::next(s, i);
    if (text::is_white_space(c)) {
      space = true;
      continue;
    }
    if (space && !out.empty()) out += ' ';
    space = false;
    out.append(s.substr(at, i - at));
  }
  return out;
}

// The text of an Info entry just written, for the XMP packet.
std::optional<std::string> info_text(const obj::Dict& info, std::string_view key) {
  const obj::Object* o = info.get(key);
  if (!o || !o->as_string()) return std::nullopt;
  std::string t = textstr::decode(*o->as_string());
  if (t.empty()) return std::nullopt;
  return t;
}

walk::Matrix invert(const walk::Matrix& m) {
  const double det = m[0] * m[3] - m[1] * m[2];
  if (det == 0 || !std::isfinite(det)) return walk::kIdentity;
  const double a = m[3] / det, b = -m[1] / det, c = -m[2] / det, d = m[0] / det;
  return {a, b, c, d, -(a * m[4] + c * m[5]), -(b * m[4] + d * m[5])};
}

std::vector<quorsel_core::navedit::Bookmark> nest_from(std::vector<std::pair<int, quorsel_core::navedit::Bookmark>>& items,
                                                        std::size_t& pos, int min) {
  std::vector<quorsel_core::navedit::Bookmark> out;
  while (pos < items.size() && items[pos].first >= min) {
    const int level = items[pos].first;
    auto mark = std::move(items[pos].second);
    ++pos;
    mark.children = nest_from(items, pos, level + 1);
    out.push_back(std::move(mark));
  }
  return out;
}

}  // namespace fix_detail

std::expected<std::pair<obj::ObjRef, obj::Dict>, Error> catalog(quorsel_core::edit::Edit& edit) {
  const auto root = edit.update().trailer().root;
  if (!root) return std::unexpected(Error::malformed("no document catalog"));
  auto d = edit.dict(*root);
  if (!d) return std::unexpected(Error::malformed("no document catalog"));
  return std::pair{*root, std::move(*d)};
}

std::expected<void, Error> set_title(quorsel_core::edit::Edit& edit, std::string_view title, bool display_title) {
  const std::string t = fix_detail::trimmed(title);
  const std::pair<std::string, std::optional<std::string>> entry{"Title", t.empty() ? std::nullopt : std::optional(t)};
  edit.set_info(std::span(&entry, 1));
  // Readers that show dc:title would keep the old title otherwise.
  const auto info_ref = edit.document().trailer().info ? edit.document().trailer().info : edit.update().info_replacement();
  obj::Dict info;
  if (info_ref)
    if (auto d = edit.dict(*info_ref)) info = std::move(*d);
  quorsel_core::document::DocInfo written;
  written.title = fix_detail::info_text(info, "Title");
  written.author = fix_detail::info_text(info, "Author");
  written.subject = fix_detail::info_text(info, "Subject");
  written.keywords = fix_detail::info_text(info, "Keywords");
  written.creator = fix_detail::info_text(info, "Creator");
  written.producer = fix_detail::info_text(info, "Producer");
  written.creation_date = fix_detail::info_text(info, "CreationDate");
  written.mod_date = fix_detail::info_text(info, "ModDate");
  if (auto r = quorsel_core::xmp::sync(edit, written); !r) return r;

  auto cat = catalog(edit);
  if (!cat) return std::unexpected(cat.error());
  auto& [ref, dict] = *cat;
  obj::Dict prefs = walk::resolve_dict(edit.document(), dict.get("ViewerPreferences")).value_or(obj::Dict());
  prefs.set("DisplayDocTitle", obj::Object(display_title));
  dict.set("ViewerPreferences", obj::Object(std::move(prefs)));
  edit.update().set(ref, obj::Object(std::move(dict)));
  return {};
}

std::expected<void, Error> set_language(quorsel_core::edit::Edit& edit, std::string_view language) {
  auto cat = catalog(edit);
  if (!cat) return std::unexpected(cat.error());
  auto& [ref, dict] = *cat;
  const std::string lang = fix_detail::trimmed(language);
  if (lang.empty()) dict.remove("Lang");
  else dict.set("Lang", obj::Object::string(quorsel_core::textstr::encode(lang)));
  edit.update().set(ref, obj::Object(std::move(dict)));
  return {};
}

std::expected<std::size_t, Error> set_tab_order(quorsel_core::edit::Edit& edit) {
  const auto& doc = edit.document();
  std::size_t changed = 0;
  for (std::size_t i = 0; i < doc.page_count(); ++i) {
    const auto ref = doc.page_ref(i);
    if (!ref) return std::unexpected(Error::no_such_page(i));
    auto d = edit.dict(*ref);
    if (!d) return std::unexpected(Error::no_such_page(i));
    if (d->get_name("Tabs") == "S") continue;
    d->set("Tabs", obj::Object::name("S"));
    edit.update().set(*ref, obj::Object(std::move(*d)));
    ++changed;
  }
  return changed;
}

std::string words_of_name(const std::string& full_name) {
  const std::size_t dot = full_name.rfind('.');
  std::string part = dot == std::string::npos ? full_name : full_name.substr(dot + 1);
  std::string spaced;
  char prev = 0;
  for (char c : part) {
    if (c == '-' || c == '_') c = ' ';
    if (c >= 'A' && c <= 'Z' && prev >= 'a' && prev <= 'z') spaced += ' ';
    spaced += c;
    prev = c;
  }
  for (char& c : spaced)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  std::string out = fix_detail::collapse(spaced);
  if (out.empty()) return full_name;
  if (out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

std::optional<std::string> label_candidate(std::string_view area_text) {
  std::string_view s = area_text;
  if (s.ends_with("\r\n")) s.remove_suffix(2);
  else if (s.ends_with('\n')) s.remove_suffix(1);
  const std::size_t nl = s.rfind('\n');
  if (nl != std::string_view::npos) s = s.substr(nl + 1);
  std::string_view t = quorsel_core::utf8::trim_white_space(s);
  while (t.ends_with(':')) t.remove_suffix(1);
  t = quorsel_core::utf8::trim_white_space(t);
  const std::u32string cps = fix_detail::code_points(t);
  if (cps.size() > 80) return std::nullopt;
  if (std::none_of(cps.begin(), cps.end(), [](char32_t c) {
        return quorsel_core::text::is_alphabetic(c) || quorsel_core::text::is_numeric(c);
      }))
    return std::nullopt;
  return std::string(t);
}

std::size_t field_descriptions(quorsel_core::edit::Edit& edit) {
  namespace text = fix_detail::text;
  const auto& doc = edit.document();
  std::map<std::size_t, text::TextPage> pages;
  auto page_text = [&](std::size_t page) -> const text::TextPage& {
    auto it = pages.find(page);
    if (it != pages.end()) return it->second;
    auto tp = text::extract(doc, page);
    return pages.emplace(page, tp ? std::move(*tp) : text::TextPage{}).first->second;
  };
  std::size_t changed = 0;
  for (const auto& field : quorsel_core::forms::fields(doc)) {
    if (field.tooltip && !fix_detail::trimmed(*field.tooltip).empty()) continue;
    std::optional<std::string> label;
    for (const auto& w : field.widgets) {
      if (!w.page) continue;
      const auto& tp = page_text(*w.page);
      const obj::Rect r = walk::transform_box(walk::page_transform(doc, *w.page), {w.rect[0], w.rect[1], w.rect[2], w.rect[3]});
      const double left = r.x0, top = r.y0, right = r.x1, bottom = r.y1;
      const double h = std::clamp(bottom - top, 8.0, 30.0);
      const std::array<text::Box, 2> areas{text::Box{std::max(left - 220, 0.0), top - 2, left - 1, bottom + 2},
                                           text::Box{left - 4, top - 1.6 * h, right, top - 0.5}};
      for (const auto& area : areas) {
        label = label_candidate(tp.text_in_area(area));
        if (label) break;
      }
      if (label) break;
    }
    const std::string description = label ? *label : words_of_name(field.name);
    auto d = edit.dict(field.obj_ref);
    if (!d) continue;
    d->set("TU", obj::Object::string(quorsel_core::textstr::encode(description)));
    edit.update().set(field.obj_ref, obj::Object(std::move(*d)));
    ++changed;
  }
  return changed;
}

std::vector<quorsel_core::navedit::Bookmark> nest(std::vector<std::pair<int, quorsel_core::navedit::Bookmark>> headings) {
  if (headings.empty()) return {};
  int min = headings.front().first;
  for (const auto& h : headings) min = std::min(min, h.first);
  std::size_t pos = 0;
  return fix_detail::nest_from(headings, pos, min);
}

std::optional<std::string> element_text(const quorsel_core::document::Document& doc, const tags::Tree& tree, std::size_t node) {
  const auto content = tree.content(node);
  if (content.empty()) return std::nullopt;
  const std::size_t page = content.front().first;
  const std::set<std::pair<std::size_t, std::int32_t>> own(content.begin(), content.end());
  const auto tp = fix_detail::text::extract(doc, page);
  if (!tp) return std::nullopt;
  std::string out;
  for (const auto& c : tp->chars) {
    if (!c.mcid || *c.mcid > static_cast<std::uint32_t>(INT32_MAX)) continue;
    if (!own.contains({page, static_cast<std::int32_t>(*c.mcid)})) continue;
    quorsel_core::utf8::append(out, c.ch == U'\n' ? U' ' : c.ch);
  }
  out = fix_detail::collapse(out);
  if (out.empty()) return std::nullopt;
  return out;
}

std::expected<std::size_t, Error> bookmarks_from_headings(quorsel_core::edit::Edit& edit) {
  namespace navedit = quorsel_core::navedit;
  const auto& doc = edit.document();
  const auto tree = tags::read(doc);
  if (!tree) return std::unexpected(Error::unsupported("The document has no tags to make bookmarks from."));
  tags::BoxCache cache;
  std::vector<std::pair<int, navedit::Bookmark>> headings;
  for (std::size_t i : tree->preorder()) {
    const auto& n = tree->nodes[i];
    int level = 0;
    if (n.role == "H") level = 1;
    else if (n.role.size() == 2 && n.role[0] == 'H' && n.role[1] >= '1' && n.role[1] <= '9') level = n.role[1] - '0';
    if (!level) continue;
    const auto area = tree->area(doc, i, cache);
    if (!area) continue;
    std::string title;
    if (n.actual_text) {
      title = fix_detail::trimmed(*n.actual_text);
    } else if (auto t = element_text(doc, *tree, i)) {
      title = fix_detail::trimmed(*t);
    }
    if (title.empty()) continue;
    const auto back = fix_detail::invert(walk::page_transform(doc, area->first));
    const double top = back[1] * area->second.x0 + back[3] * area->second.y0 + back[5];
    navedit::Target target{navedit::Target::Page{area->first, std::nullopt, top, std::nullopt}};
    headings.emplace_back(level, navedit::Bookmark::create(std::move(title), std::move(target)));
  }
  if (headings.empty()) return std::unexpected(Error::unsupported("The document has no heading tags to make bookmarks from."));
  const std::size_t count = headings.size();
  if (auto r = navedit::write_bookmarks(edit, nest(std::move(headings))); !r) return std::unexpected(r.error());
  return count;
}

std::vector<obj::ObjRef> alt_targets(const check::RuleResult& result) {
  std::vector<obj::ObjRef> out;
  for (const auto& f : result.findings) {
    if (!f.object) continue;
    if (!out.empty() && out.back() == *f.object) continue;
    out.push_back(*f.object);
  }
  return out;
}

}  // namespace quorsel_a11y::fix
