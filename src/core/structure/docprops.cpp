#include "core/structure/docprops.h"

#include <algorithm>
#include <cmath>

#include "core/document/dest.h"
#include "core/document/document.h"
#include "core/structure/docedit.h"
#include "core/structure/xmp.h"
#include "core/syntax/textstr.h"
#include "core/syntax/try.h"
#include "core/syntax/utf8.h"
#include "core/write/edit.h"

namespace quorsel_core::props {

using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

namespace {

bool standard_key(std::string_view key) {
  return std::find(std::begin(kStandardKeys), std::end(kStandardKeys), key) != std::end(kStandardKeys);
}

bool blank(std::string_view text) { return utf8::trim_white_space(text).empty(); }

std::optional<Object> catalog_entry(const document::Document& doc, std::string_view key) {
  const auto root = doc.parser_root();
  if (!root) return std::nullopt;
  const auto catalog = doc.resolve_dict(*root);
  if (!catalog) return std::nullopt;
  const Object* v = catalog->get(key);
  if (!v) return std::nullopt;
  return doc.resolve(*v);
}

// A text entry of the Info dictionary just written, for the XMP packet.
std::optional<std::string> text_of(const Dict& info, std::string_view key) {
  const Object* o = info.get(key);
  if (!o || !o->as_string()) return std::nullopt;
  std::string t = textstr::decode(*o->as_string());
  if (t.empty()) return std::nullopt;
  return t;
}

Magnification magnification_of(const dest::DestKind& kind) {
  using K = dest::DestKind;
  using M = Magnification::Kind;
  if (const auto* xyz = std::get_if<K::Xyz>(&kind.value)) {
    if (xyz->zoom && *xyz->zoom > 0) return Magnification{M::Percent, *xyz->zoom * 100};
    return {};
  }
  if (std::holds_alternative<K::Fit>(kind.value)) return {M::FitPage};
  if (std::holds_alternative<K::FitH>(kind.value)) return {M::FitWidth};
  if (std::holds_alternative<K::FitV>(kind.value)) return {M::FitHeight};
  if (std::holds_alternative<K::FitB>(kind.value) || std::holds_alternative<K::FitBH>(kind.value) ||
      std::holds_alternative<K::FitBV>(kind.value))
    return {M::FitVisible};
  return {};  // FitR
}

void set_flag(Dict& d, std::string_view key, bool on) {
  if (on) d.set(key, Object(true));
  else d.remove(key);
}

// The value of an unsigned decimal number (an optional "+", then digits).
std::optional<std::uint64_t> page_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Saturates: a huge number is outside the pages all the same.
    v = v > 1'000'000'000'000ULL ? v : v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return v;
}

}  // namespace

InfoFields info_fields(const document::Document& doc) {
  const document::DocInfo info = document::info(doc);
  InfoFields f;
  f.title = info.title.value_or("");
  f.author = info.author.value_or("");
  f.subject = info.subject.value_or("");
  f.keywords = info.keywords.value_or("");
  f.creator = info.creator.value_or("");
  f.producer = info.producer.value_or("");
  f.custom = info.custom;
  return f;
}

std::expected<void, std::string> valid_custom_key(std::string_view key) {
  if (key.empty()) return std::unexpected("Enter a property name.");
  if (standard_key(key))
    return std::unexpected("\u201c" + std::string(key) + "\u201d is a standard property; edit it on the Description tab.");
  for (const char c : key) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x21 || u > 0x7E || std::string_view("()<>[]{}/%#").find(c) != std::string_view::npos)
      return std::unexpected("Property names can use letters, digits and punctuation other than ()<>[]{}/%#, "
                             "without spaces.");
  }
  return {};
}

std::expected<void, Error> write_info(edit::Edit& edit, const InfoFields& fields) {
  for (const auto& [key, value] : fields.custom) {
    if (auto ok = valid_custom_key(key); !ok) return std::unexpected(Error::unsupported(std::move(ok).error()));
  }
  std::optional<ObjRef> info_ref = edit.update().info_replacement();
  if (!info_ref) info_ref = edit.document().trailer().info;
  Dict info;
  if (info_ref) {
    if (auto d = edit.dict(*info_ref)) info = std::move(*d);
  }
  // Only text entries the user deleted go; other applications' non-text entries stay.
  info.retain([&](const std::string& key, const Object& value) {
    if (standard_key(key)) return true;
    if (std::any_of(fields.custom.begin(), fields.custom.end(), [&](const auto& c) { return c.first == key; }))
      return true;
    const auto v = docedit::resolved(edit, value);
    return !(v && v->as_string());
  });
  const std::pair<const char*, const std::string*> text[] = {
      {"Title", &fields.title},     {"Author", &fields.author},   {"Subject", &fields.subject},
      {"Keywords", &fields.keywords}, {"Creator", &fields.creator}, {"Producer", &fields.producer}};
  for (const auto& [key, value] : text) {
    if (blank(*value)) info.remove(key);
    else info.set(key, Object::string(textstr::encode(*value)));
  }
  for (const auto& [key, value] : fields.custom) info.set(key, Object::string(textstr::encode(value)));
  info.set("ModDate", Object::string(textstr::now_pdf_date()));

  document::DocInfo written;
  written.title = text_of(info, "Title");
  written.author = text_of(info, "Author");
  written.subject = text_of(info, "Subject");
  written.keywords = text_of(info, "Keywords");
  written.creator = text_of(info, "Creator");
  written.producer = text_of(info, "Producer");
  written.creation_date = text_of(info, "CreationDate");
  written.mod_date = text_of(info, "ModDate");

  if (!info_ref) {
    info_ref = edit.update().alloc();
    edit.update().set_info_replacement(*info_ref);
  }
  edit.update().set(*info_ref, Object(std::move(info)));
  return xmp::sync(edit, written);
}

InitialView initial_view(const document::Document& doc) {
  const document::ViewerPreferences prefs = document::viewer_preferences(doc);
  InitialView v;
  v.page_mode = prefs.page_mode.value_or("UseNone");
  if (v.page_mode == "FullScreen") {
    v.full_screen = true;
    v.page_mode = prefs.non_full_screen_page_mode.value_or("UseNone");
  }
  v.page_layout = prefs.page_layout.value_or("");
  v.fit_window = prefs.fit_window;
  v.center_window = prefs.center_window;
  v.display_doc_title = prefs.display_doc_title;
  v.hide_menubar = prefs.hide_menubar;
  v.hide_toolbar = prefs.hide_toolbar;
  v.hide_window_ui = prefs.hide_window_ui;

  const auto open = catalog_entry(doc, "OpenAction");
  if (!open) return v;
  std::optional<Object> target;
  if (const Dict* action = open->as_dict()) {
    if (action->get_name("S") == "GoTo" && action->get("D")) target = doc.resolve(*action->get("D"));
  } else {
    target = *open;
  }
  if (!target) return v;
  const auto d = dest::resolve(doc, *target);
  if (!d) return v;
  v.page = d->page;
  v.magnification = magnification_of(d->kind);
  return v;
}

void store_viewer_prefs(edit::Edit& edit, Dict& catalog, Dict prefs) {
  const Object* held = catalog.get("ViewerPreferences");
  if (held && held->as_ref()) {
    edit.update().set(*held->as_ref(), Object(std::move(prefs)));
    return;
  }
  if (prefs.empty()) catalog.remove("ViewerPreferences");
  else catalog.set("ViewerPreferences", Object(std::move(prefs)));
}

std::expected<void, Error> set_initial_view(edit::Edit& edit, const InitialView& view) {
  auto [root, catalog] = TRY(docedit::catalog(edit));
  Dict prefs = docedit::sub_dict(edit, catalog, "ViewerPreferences");

  const std::string mode = view.page_mode.empty() ? "UseNone" : view.page_mode;
  Dict* mode_holder = &catalog;
  std::string_view mode_key = "PageMode";
  if (view.full_screen) {
    catalog.set("PageMode", Object::name("FullScreen"));
    mode_holder = &prefs;
    mode_key = "NonFullScreenPageMode";
  } else {
    prefs.remove("NonFullScreenPageMode");
  }
  if (mode == "UseNone") mode_holder->remove(mode_key);
  else mode_holder->set(mode_key, Object::name(mode));

  if (view.page_layout.empty()) catalog.remove("PageLayout");
  else catalog.set("PageLayout", Object::name(view.page_layout));

  set_flag(prefs, "FitWindow", view.fit_window);
  set_flag(prefs, "CenterWindow", view.center_window);
  set_flag(prefs, "DisplayDocTitle", view.display_doc_title);
  set_flag(prefs, "HideMenubar", view.hide_menubar);
  set_flag(prefs, "HideToolbar", view.hide_toolbar);
  set_flag(prefs, "HideWindowUI", view.hide_window_ui);
  store_viewer_prefs(edit, catalog, std::move(prefs));

  // What the open action chains to: a GoTo's Next, or a non-GoTo action itself.
  std::optional<Object> chained;
  if (const Object* open = catalog.get("OpenAction")) {
    if (auto value = docedit::resolved(edit, *open)) {
      const Dict* action = value->as_dict();
      if (!action && value->as_stream()) action = &value->as_stream()->dict;
      if (action) {
        if (action->get_name("S") == "GoTo") {
          if (const Object* next = action->get("Next")) chained = *next;
        } else {
          chained = *open;
        }
      }
    }
  }

  using M = Magnification::Kind;
  if (view.page == 0 && view.magnification.kind == M::Default) {
    if (chained) catalog.set("OpenAction", std::move(*chained));
    else catalog.remove("OpenAction");
  } else {
    const std::size_t count = edit.document().page_count();
    if (count == 0) return std::unexpected(Error::no_such_page(view.page));
    const std::size_t index = std::min(view.page, count - 1);
    const auto page = edit.document().page_ref(index);
    if (!page) return std::unexpected(Error::no_such_page(index));
    Array d{Object(*page)};
    switch (view.magnification.kind) {
      case M::Default:
        d.emplace_back(Object::name("XYZ"));
        d.emplace_back();
        d.emplace_back();
        d.emplace_back();
        break;
      case M::FitPage: d.emplace_back(Object::name("Fit")); break;
      case M::FitWidth:
        d.emplace_back(Object::name("FitH"));
        d.emplace_back();
        break;
      case M::FitHeight:
        d.emplace_back(Object::name("FitV"));
        d.emplace_back();
        break;
      case M::FitVisible: d.emplace_back(Object::name("FitB")); break;
      case M::Percent:
        d.emplace_back(Object::name("XYZ"));
        d.emplace_back();
        d.emplace_back();
        // A NaN percentage counts as actual size.
        d.emplace_back(std::isnan(view.magnification.percent) ? 1.0
                                                              : std::clamp(view.magnification.percent / 100, 0.01, 64.0));
        break;
    }
    if (!chained) {
      catalog.set("OpenAction", Object(std::move(d)));
    } else {
      catalog.set("OpenAction", Object(Dict::typed("Action")
                                           .with("S", Object::name("GoTo"))
                                           .with("D", Object(std::move(d)))
                                           .with("Next", std::move(*chained))));
    }
  }
  edit.update().set(root, Object(std::move(catalog)));
  return {};
}

Advanced advanced(const document::Document& doc) {
  const document::ViewerPreferences prefs = document::viewer_preferences(doc);
  Advanced a;
  if (prefs.num_copies && *prefs.num_copies >= 0) a.copies = static_cast<std::uint64_t>(*prefs.num_copies);
  a.duplex = prefs.duplex.value_or("");
  a.print_ranges = prefs.print_page_range;
  a.print_scaling_none = prefs.print_scaling_none;
  a.right_to_left = prefs.right_to_left;
  if (const auto vp = catalog_entry(doc, "ViewerPreferences"); vp && vp->as_dict()) {
    if (const Object* pick = vp->as_dict()->get("PickTrayByPDFSize")) {
      const Object v = doc.resolve(*pick);
      a.pick_tray_by_pdf_size = v.as_bool() && *v.as_bool();
    }
  }
  a.language = document::language(doc).value_or("");
  return a;
}

std::expected<void, Error> set_advanced(edit::Edit& edit, const Advanced& settings) {
  auto [root, catalog] = TRY(docedit::catalog(edit));
  Dict prefs = docedit::sub_dict(edit, catalog, "ViewerPreferences");
  if (settings.print_scaling_none) prefs.set("PrintScaling", Object::name("None"));
  else prefs.remove("PrintScaling");
  if (!settings.duplex.empty()) prefs.set("Duplex", Object::name(settings.duplex));
  else prefs.remove("Duplex");
  if (settings.copies && *settings.copies >= 2 && *settings.copies <= 5) prefs.set("NumCopies", Object(*settings.copies));
  else prefs.remove("NumCopies");
  if (!settings.print_ranges.empty()) {
    Array ranges;
    for (const auto& [first, last] : settings.print_ranges) {
      ranges.emplace_back(std::min(first, last));
      ranges.emplace_back(std::max(first, last));
    }
    prefs.set("PrintPageRange", Object(std::move(ranges)));
  } else {
    prefs.remove("PrintPageRange");
  }
  set_flag(prefs, "PickTrayByPDFSize", settings.pick_tray_by_pdf_size);
  if (settings.right_to_left) prefs.set("Direction", Object::name("R2L"));
  else prefs.remove("Direction");
  store_viewer_prefs(edit, catalog, std::move(prefs));
  const std::string_view lang = utf8::trim_white_space(settings.language);
  if (!lang.empty()) catalog.set("Lang", Object::string(textstr::encode(lang)));
  else catalog.remove("Lang");
  edit.update().set(root, Object(std::move(catalog)));
  return {};
}

std::expected<std::vector<std::pair<std::uint64_t, std::uint64_t>>, std::string> parse_print_ranges(
    std::string_view text, std::size_t page_count) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t stop = std::min(text.find_first_of(",;", start), text.size());
    const std::string_view part = utf8::trim_white_space(text.substr(start, stop - start));
    start = stop + 1;
    if (part.empty()) continue;
    const std::string quoted = "\u201c" + std::string(part) + "\u201d";
    std::string_view first = part, last = part;
    if (const std::size_t dash = part.find('-'); dash != std::string_view::npos) {
      first = utf8::trim_white_space(part.substr(0, dash));
      last = utf8::trim_white_space(part.substr(dash + 1));
    }
    const auto a = page_number(first);
    const auto b = last.empty() ? std::optional<std::uint64_t>(page_count) : page_number(last);
    if (!a || !b) return std::unexpected(quoted + " is not a page range");
    if (*a < 1 || *b < 1 || *a > page_count || *b > page_count)
      return std::unexpected(quoted + " is outside pages 1\u2013" + std::to_string(page_count));
    out.emplace_back(std::min(*a, *b), std::max(*a, *b));
  }
  return out;
}

TransitionOptions transition_options(std::string_view style) {
  if (style == "Split") return {true, true, {}};
  if (style == "Blinds") return {true, false, {}};
  if (style == "Box") return {false, true, {}};
  if (style == "Fly") return {true, true, {0, 270}};
  if (style == "Wipe" || style == "Push" || style == "Cover" || style == "Uncover") return {false, false, {0, 90, 180, 270}};
  if (style == "Glitter") return {false, false, {0, 270, 315}};
  return {};
}

std::expected<void, Error> set_transitions(edit::Edit& edit, std::span<const std::size_t> pages,
                                           const std::optional<document::Transition>& transition,
                                           bool auto_advance, double seconds) {
  const auto& doc = edit.document();
  for (const std::size_t index : pages) {
    const auto ref = index < doc.page_count() ? doc.page_ref(index) : std::nullopt;
    if (!ref) return std::unexpected(Error::no_such_page(index));
    auto page = edit.dict(*ref);
    if (!page) return std::unexpected(Error::no_such_page(index));
    const bool plain = !transition || (transition->style == "R" && std::abs(transition->duration - 1) <= 1e-9);
    if (plain) {
      page->remove("Trans");
    } else {
      const document::Transition& t = *transition;
      const TransitionOptions options = transition_options(t.style);
      Dict trans = Dict::typed("Trans").with("S", Object::name(t.style));
      if (std::abs(t.duration - 1) > 1e-9)
        trans.set("D", Object(std::isnan(t.duration) ? 1.0 : std::clamp(t.duration, 0.0, 30.0)));
      if (options.dimension) trans.set("Dm", Object::name(t.dimension == "V" ? "V" : "H"));
      if (options.motion) trans.set("M", Object::name(t.motion == "O" ? "O" : "I"));
      if (!options.directions.empty()) {
        if (!t.direction && t.style == "Fly") {
          trans.set("Di", Object::name("None"));
        } else {
          int di = options.directions.front();
          if (t.direction && std::isfinite(*t.direction)) {
            const double near = std::round(*t.direction);
            for (const int allowed : options.directions) {
              if (near == allowed) di = allowed;
            }
          }
          trans.set("Di", Object(std::int64_t{di}));
        }
      }
      if (t.style == "Fly" && std::abs(t.scale - 1) > 1e-9) trans.set("SS", Object(t.scale));
      page->set("Trans", Object(std::move(trans)));
    }
    if (auto_advance && seconds > 0) page->set("Dur", Object(seconds));
    else page->remove("Dur");
    edit.update().set(*ref, Object(std::move(*page)));
  }
  return {};
}

}  // namespace quorsel_core::props
