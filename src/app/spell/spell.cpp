#include "app/spell/spell.h"

#include <hunspell/hunspell.h>
#include <imgui.h>
#include <utf8proc.h>

#include <cstdlib>
#include <system_error>
#include <utility>

#include "app/commands/ext.h"
#include "app/core/app.h"
#include "app/core/tab.h"
#include "app/shell/a11y.h"
#include "core/annot/annot.h"
#include "core/forms/fields.h"

namespace tirven::spell {

namespace {

struct CodePoint {
  std::int32_t cp = 0;
  std::size_t begin = 0;
  std::size_t end = 0;
};

// Malformed bytes read as U+FFFD one byte at a time, so a cut never splits a character.
std::vector<CodePoint> code_points(std::string_view s) {
  std::vector<CodePoint> out;
  std::size_t i = 0;
  while (i < s.size()) {
    std::int32_t cp = 0;
    const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                                    static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    const std::size_t len = n > 0 ? static_cast<std::size_t>(n) : 1;
    out.push_back({n > 0 ? cp : 0xFFFD, i, i + len});
    i += len;
  }
  return out;
}

bool is_letter(std::int32_t cp) {
  const auto c = utf8proc_category(cp);
  return c >= UTF8PROC_CATEGORY_LU && c <= UTF8PROC_CATEGORY_LO;
}
bool is_number(std::int32_t cp) {
  const auto c = utf8proc_category(cp);
  return c >= UTF8PROC_CATEGORY_ND && c <= UTF8PROC_CATEGORY_NO;
}
bool is_space(std::int32_t cp) {
  if (cp == ' ' || (cp >= 0x09 && cp <= 0x0D) || cp == 0x85) return true;
  const auto c = utf8proc_category(cp);
  return c == UTF8PROC_CATEGORY_ZS || c == UTF8PROC_CATEGORY_ZL || c == UTF8PROC_CATEGORY_ZP;
}

std::string lower(std::string_view s) {
  std::string out;
  for (const CodePoint& c : code_points(s)) {
    utf8proc_uint8_t buf[4];
    const auto n = utf8proc_encode_char(utf8proc_tolower(c.cp), buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
  }
  return out;
}

std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> out;
  std::optional<std::size_t> start;
  for (const CodePoint& c : code_points(text)) {
    if (is_space(c.cp)) {
      if (start) out.push_back(text.substr(*start, c.begin - *start));
      start.reset();
    } else if (!start) {
      start = c.begin;
    }
  }
  if (start) out.push_back(text.substr(*start));
  return out;
}

bool readable(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}

void add_findings(const Dictionary& dict, std::string_view text, const std::string& place, std::size_t page,
                  std::vector<Finding>& out) {
  for (const std::string_view w : words_of(text))
    if (misspelled(dict, w)) out.push_back({std::string(w), place, page});
}

}  // namespace

struct Dictionary::Handle {
  Hunhandle* h = nullptr;
};

std::unique_ptr<Dictionary> Dictionary::open(const std::filesystem::path& aff, const std::filesystem::path& dic) {
  if (!readable(aff) || !readable(dic)) return nullptr;
  Hunhandle* h = Hunspell_create(aff.c_str(), dic.c_str());
  if (h == nullptr) return nullptr;
  return std::unique_ptr<Dictionary>(new Dictionary(new Handle{h}));
}

Dictionary::~Dictionary() {
  Hunspell_destroy(handle_->h);
  delete handle_;
}

bool Dictionary::known(const std::string& word) const { return Hunspell_spell(handle_->h, word.c_str()) != 0; }

std::vector<std::filesystem::path> default_folders() { return {"/usr/share/hunspell"}; }

std::string language_of(std::string_view locale) {
  const std::size_t cut = locale.find_first_of(".@");
  std::string lang(locale.substr(0, cut));
  if (lang == "C" || lang == "POSIX") return {};
  return lang;
}

std::unique_ptr<Dictionary> find_dictionary(const std::vector<std::filesystem::path>& folders, std::string_view language) {
  std::vector<std::string> names;
  if (!language.empty()) names.emplace_back(language);
  if (language != "en_US") names.emplace_back("en_US");
  for (const std::string& name : names)
    for (const auto& folder : folders)
      if (auto d = Dictionary::open(folder / (name + ".aff"), folder / (name + ".dic"))) return d;
  return nullptr;
}

bool misspelled(const Dictionary& dict, std::string_view word) {
  const auto cps = code_points(word);
  std::size_t first = 0, last = cps.size();
  const auto alnum = [](std::int32_t cp) { return is_letter(cp) || is_number(cp); };
  while (first < last && !alnum(cps[first].cp)) ++first;
  while (last > first && !alnum(cps[last - 1].cp)) --last;
  if (first == last) return false;
  const std::string_view trimmed = word.substr(cps[first].begin, cps[last - 1].end - cps[first].begin);
  if (lower(trimmed).size() < 3) return false;
  for (std::size_t i = first; i < last; ++i) {
    if (is_number(cps[i].cp)) return false;
    if (!is_letter(cps[i].cp) && cps[i].cp != '\'') return false;
  }
  return !dict.known(std::string(trimmed));
}

std::vector<Finding> check(const Dictionary& dict, tab::Tab& tab) {
  std::vector<Finding> out;
  if (!tab.doc) return out;
  const std::size_t pages = tab.doc->page_count();
  for (std::size_t p = 0; p < pages; ++p) {
    const auto annots = tab.annotations(p);
    if (!annots) continue;
    for (const auto& a : *annots)
      if (a.contents) add_findings(dict, *a.contents, std::string(a.display_type()) + " comment", p, out);
  }
  for (const auto& f : quorsel_core::forms::fields(*tab.doc)) {
    if (f.kind != quorsel_core::forms::FieldKind::Text) continue;
    const std::size_t page = !f.widgets.empty() && f.widgets.front().page ? *f.widgets.front().page : 0;
    add_findings(dict, f.value.as_text(), "field \u201c" + f.name + "\u201d", page, out);
  }
  return out;
}

void open(app::QuorselApp& app) { ext::state<State>(app).open = true; }

void dialog(app::QuorselApp& app) {
  State& st = ext::state<State>(app);
  if (!st.open) return;
  if (!st.looked) {
    st.looked = true;
    std::string language = st.language;
    if (language.empty()) {
      for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* v = std::getenv(var); v != nullptr && *v != '\0') {
          language = language_of(v);
          break;
        }
    }
    st.dict = find_dictionary(st.folders, language);
  }
  if (!st.dict) {
    st.open = false;
    app.dialogs.error = std::string(kNoDictionary);
    return;
  }
  tab::Tab* t = app.active_tab();
  if (!st.results && t != nullptr) st.results = check(*st.dict, *t);

  bool open = true;
  std::optional<std::size_t> go;
  std::optional<std::string> ignore;
  bool again = false;
  ImGui::SetNextWindowSize({380, 0}, ImGuiCond_FirstUseEver);
  if (app_a11y::begin_window("Check Spelling", &open)) {
    bool any = false;
    if (st.results) {
      for (std::size_t i = 0; i < st.results->size(); ++i) {
        const Finding& f = (*st.results)[i];
        const std::string key = lower(f.word);
        if (st.ignored.contains(key)) continue;
        any = true;
        ImGui::PushID(static_cast<int>(i));
        app_a11y::text(f.word);
        ImGui::SameLine();
        app_a11y::text_disabled("in " + f.place + ", page " + std::to_string(f.page + 1));
        ImGui::SameLine();
        if (app_a11y::small_button("Go")) go = f.page;
        ImGui::SameLine();
        if (app_a11y::small_button("Ignore")) ignore = key;
        ImGui::PopID();
      }
    }
    if (!any) app_a11y::text(kNothingFound);
    if (app_a11y::button("Check again")) again = true;
  }
  app_a11y::end_window();
  if (ignore) st.ignored.insert(*ignore);
  if (go && t != nullptr) app.go_to(*go);
  if (again) st.results.reset();
  if (!open) {
    st.open = false;
    st.results.reset();
  }
}

}  // namespace tirven::spell
