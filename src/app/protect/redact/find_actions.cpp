// The dialogs' requests and actions on their records, without drawing.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <utility>

#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/protect/redact/find.h"
#include "app/protect/policies/state.h"
#include "app/protect/policies/store.h"
#include "core/syntax/json.h"
#include "core/write/persist.h"

namespace tirven::protect::redact {

namespace {

std::string_view find_trimmed(std::string_view s) {
  constexpr std::string_view space = " \t\r\n\f\v";
  const auto first = s.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(space) - first + 1);
}

// The query part of a request: the queries with their overlays, or the message to show.
std::expected<SearchRequest, std::string> queries_of(const SearchDialog& d) {
  SearchRequest req;
  Finder& f = req.finder;
  // Built in place: g++ 12 takes a moved variant holding a Pattern for uninitialised.
  const auto add = [&f]<class What>(What what, std::optional<std::string> overlay) {
    f.queries.emplace_back().what.template emplace<What>(std::move(what));
    f.overlays.push_back(std::move(overlay));
  };
  switch (d.mode) {
    case Mode::Words: {
      std::string_view rest = d.words;
      while (true) {
        const auto nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = find_trimmed(line);
        if (!line.empty()) add(sensitive::Term{std::string(line), d.whole_words, d.case_sensitive}, std::nullopt);
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
      }
      if (f.queries.empty()) return std::unexpected(std::string(kNoWords));
      return req;
    }
    case Mode::Patterns: {
      for (const sensitive::Pattern p : d.patterns) add(p, std::nullopt);
      if (d.use_expression) {
        if (auto compiled = sensitive::compile(d.expression, d.case_sensitive); !compiled)
          return std::unexpected(compiled.error());
        add(sensitive::Expression{d.expression, d.case_sensitive}, std::nullopt);
      }
      if (f.queries.empty()) return std::unexpected(std::string(kNoPattern));
      return req;
    }
    case Mode::Profile:
      break;
  }
  if (d.selected >= d.profiles.size()) return std::unexpected(std::string(kNoProfile));
  const store::Profile& p = d.profiles[d.selected];
  for (const auto& [term, overlay] : p.terms) {
    std::optional<std::string> own;
    if (!find_trimmed(overlay).empty()) own = overlay;
    add(sensitive::Term{term, p.whole_words, p.case_sensitive}, std::move(own));
  }
  for (const sensitive::Pattern pat : p.patterns) add(pat, std::nullopt);
  for (const std::string& expr : p.regexes) {
    if (auto compiled = sensitive::compile(expr, p.case_sensitive); !compiled) return std::unexpected(compiled.error());
    add(sensitive::Expression{expr, p.case_sensitive}, std::nullopt);
  }
  if (f.queries.empty()) return std::unexpected(std::string(kEmptyProfile));
  req.auto_size = p.auto_size;
  return req;
}

std::optional<std::string> profile_file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

void save_profile_list(SearchDialog& d) {
  if (auto saved = store::save(store::kProfilesFile, d.profiles); !saved) d.error = saved.error();
}

std::size_t find_page_count(app::QuorselApp& app) {
  const tab::Tab* t = app.active_tab();
  return t ? t->doc->page_count() : 0;
}

bool has_checked(const std::optional<Results>& r) {
  return r && std::any_of(r->hits.begin(), r->hits.end(), [](const Hit& h) { return h.checked; });
}

}  // namespace

bool is_guidance(std::string_view message) {
  for (const std::string_view g : {kNoWords, kNoPattern, kNoProfile, kEmptyProfile, kNoCategory, kNoExpression})
    if (message == g) return true;
  return false;
}

std::expected<SearchRequest, std::string> build_search(const SearchDialog& d, std::size_t page_count) {
  auto req = queries_of(d);
  if (!req) return req;
  auto pages = ext::parse_range(d.pages, page_count);
  if (!pages) return std::unexpected(pages.error());
  req->pages = std::move(*pages);
  return req;
}

std::expected<SearchRequest, std::string> build_detection(const SmartDialog& d, std::size_t page_count) {
  auto pages = ext::parse_range(d.pages, page_count);
  if (!pages) return std::unexpected(pages.error());
  SearchRequest req;
  req.finder.smart = true;
  for (const auto& [c, on] : d.categories)
    if (on) req.finder.categories.push_back(c);
  if (req.finder.categories.empty()) return std::unexpected(std::string(kNoCategory));
  req.pages = std::move(*pages);
  return req;
}

std::string profile_summary(const store::Profile& p) {
  std::vector<std::string> parts;
  for (const auto& [term, overlay] : p.terms)
    parts.push_back("\u201c" + term + "\u201d" + (overlay.empty() ? std::string() : " \u2192 " + overlay));
  for (const sensitive::Pattern pat : p.patterns) parts.emplace_back(sensitive::label(pat));
  for (const std::string& expr : p.regexes) parts.push_back("/" + expr + "/");
  std::string out;
  for (const std::string& s : parts) {
    if (!out.empty()) out += ", ";
    out += s;
  }
  return out;
}

void set_pattern(std::vector<sensitive::Pattern>& list, sensitive::Pattern p, bool on) {
  const bool present = std::find(list.begin(), list.end(), p) != list.end();
  if (on && !present) list.push_back(p);
  if (!on) std::erase(list, p);
}

bool press_search(app::QuorselApp& app, SearchDialog& d) {
  if (d.searching) return false;
  d.error.reset();
  std::optional<Results> results = std::exchange(d.results, std::nullopt);
  if (has_checked(results)) {
    const bool auto_size = d.mode == Mode::Profile && d.selected < d.profiles.size() && d.profiles[d.selected].auto_size;
    auto marked = mark_hits(app, *results, auto_size);
    if (!marked) {
      d.error = marked.error();
      d.results = std::move(results);
      return false;
    }
    app.set_status("Marked " + std::to_string(*marked) +
                   " result(s) for redaction. Use Protect > Apply Redactions to remove them.");
    return true;
  }
  auto req = build_search(d, find_page_count(app));
  if (!req) {
    d.error = req.error();
    return false;
  }
  if (const auto id = spawn_finding(app, std::move(req->finder), std::move(req->pages))) {
    d.job = *id;
    d.searching = true;
  }
  return false;
}

bool press_smart(app::QuorselApp& app, SmartDialog& d) {
  if (d.detecting) return false;
  d.error.reset();
  std::optional<Results> results = std::exchange(d.results, std::nullopt);
  if (results && !results->hits.empty()) {
    auto marked = mark_hits(app, *results, false);
    if (!marked) {
      d.error = marked.error();
      d.results = std::move(results);
      return false;
    }
    app.set_status("Marked " + std::to_string(*marked) +
                   " suggestion(s) for redaction. Use Protect > Apply Redactions to remove them.");
    return true;
  }
  auto req = build_detection(d, find_page_count(app));
  if (!req) {
    d.error = req.error();
    return false;
  }
  if (const auto id = spawn_finding(app, std::move(req->finder), std::move(req->pages))) {
    d.job = *id;
    d.detecting = true;
  }
  return false;
}

void delete_profile(SearchDialog& d) {
  if (d.selected >= d.profiles.size()) return;
  d.profiles.erase(d.profiles.begin() + static_cast<std::ptrdiff_t>(d.selected));
  d.selected = 0;
  save_profile_list(d);
}

void import_profiles(SearchDialog& d, const std::filesystem::path& path) {
  if (const auto text = profile_file_text(path)) {
    if (auto list = store::parse_profile_import(*text)) {
      for (store::Profile& p : *list) d.profiles.push_back(std::move(p));
      if (!d.profiles.empty()) d.selected = d.profiles.size() - 1;
      save_profile_list(d);
      return;
    }
  }
  d.error = "\u201c" + path.string() + "\u201d is not a redaction profile.";
}

void export_profile(SearchDialog& d, const std::filesystem::path& path) {
  if (d.selected >= d.profiles.size()) return;
  const std::string text = quorsel_core::json::write_pretty(store::to_json(d.profiles[d.selected]));
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  if (auto saved = quorsel_core::persist::save(path, std::span<const std::uint8_t>(data, text.size())); !saved)
    d.error = saved.error().message();
}

void save_editor(SearchDialog& d) {
  if (!d.editor) return;
  ProfileEditor e = std::move(*d.editor);
  d.editor.reset();
  if (e.index && *e.index < d.profiles.size()) {
    d.profiles[*e.index] = std::move(e.profile);
  } else {
    d.profiles.push_back(std::move(e.profile));
    d.selected = d.profiles.size() - 1;
  }
  save_profile_list(d);
}

void add_term(ProfileEditor& e) {
  const std::string_view term = find_trimmed(e.new_term);
  if (term.empty()) return;
  e.profile.terms.emplace_back(std::string(term), std::string(find_trimmed(e.new_overlay)));
  e.new_term.clear();
  e.new_overlay.clear();
}

void add_expression(ProfileEditor& e) {
  if (e.new_expression.empty()) return;
  if (auto compiled = sensitive::compile(e.new_expression, true); !compiled) {
    e.error = compiled.error();
    return;
  }
  e.profile.regexes.push_back(std::exchange(e.new_expression, {}));
  e.error.reset();
}

}  // namespace tirven::protect::redact
