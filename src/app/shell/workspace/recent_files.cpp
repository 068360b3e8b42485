#include "app/shell/workspace/recent_files.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

#include <imgui.h>

#include "app/shell/chrome/run.h"
#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/shell/window/a11y.h"
#include "app/shell/style/style.h"
#include "app/shell/workspace/workspace.h"
#include "app/shell/workspace/workspace_home.h"
#include "app/shell/workspace/workspace_widgets.h"
#include "core/syntax/utf8.h"

namespace tirven::workspace {

namespace fs = std::filesystem;
namespace a11y = app_a11y;

namespace {

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string as_text(const fs::path& path) { return quorsel_core::utf8::decode_lossy(path.native()); }

std::string strftime_text(const char* pattern, const std::tm& tm) {
  char buffer[64];
  const std::size_t n = std::strftime(buffer, sizeof buffer, pattern, &tm);
  return std::string(buffer, n);
}

// `rest` relative to `base` when `path` lies inside `base`, component by component.
std::optional<fs::path> inside(const fs::path& path, const fs::path& base) {
  auto p = path.begin();
  for (auto b = base.begin(); b != base.end(); ++b) {
    if (b->empty()) continue;  // the trailing separator of "/home/u/"
    if (p == path.end() || *p != *b) return std::nullopt;
    ++p;
  }
  fs::path rest;
  for (; p != path.end(); ++p)
    if (!p->empty()) rest /= *p;
  return rest;
}

}  // namespace

std::string size_text(std::uintmax_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  if (bytes < 1024 * 1024) return std::to_string(bytes / 1024) + " KB";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return buffer;
}

std::string date_text(std::time_t modified, std::time_t now) {
  std::tm m{};
  std::tm n{};
  localtime_r(&modified, &m);
  localtime_r(&now, &n);
  const bool same_day = m.tm_year == n.tm_year && m.tm_yday == n.tm_yday;
  if (same_day) return "Today, " + strftime_text("%H:%M", m);
  // Yesterday: the calendar day before today's, found by stepping back from noon so that a
  // change of clocks never skips a day.
  std::tm noon = n;
  noon.tm_hour = 12;
  noon.tm_min = noon.tm_sec = 0;
  noon.tm_isdst = -1;
  const std::time_t before = std::mktime(&noon) - 24 * 3600;
  std::tm y{};
  localtime_r(&before, &y);
  if (m.tm_year == y.tm_year && m.tm_yday == y.tm_yday) return "Yesterday, " + strftime_text("%H:%M", m);
  if (m.tm_year != n.tm_year) return strftime_text("%b %-d, %Y", m);
  return strftime_text("%b %-d", m);
}

std::string location_text(const fs::path& path, const std::optional<fs::path>& home) {
  const fs::path parent = path.parent_path();
  if (parent.empty() || !path.has_filename()) return parent.empty() ? std::string() : as_text(parent);
  if (home && !home->empty()) {
    if (auto rest = inside(parent, *home)) return rest->empty() ? "~" : "~/" + as_text(*rest);
  }
  return as_text(parent);
}

std::string file_name(const fs::path& path) {
  const fs::path name = path.filename();
  return as_text(name.empty() ? path : name);
}

std::vector<std::size_t> shown_rows(const std::vector<fs::path>& list, std::string_view filter) {
  const std::string needle = lower(std::string(filter));
  std::vector<std::size_t> rows;
  for (std::size_t i = 0; i < list.size() && rows.size() < kRecentRows; ++i)
    if (needle.empty() || lower(as_text(list[i])).find(needle) != std::string::npos) rows.push_back(i);
  return rows;
}

void remove_recent(app::QuorselApp& app, const fs::path& path) {
  // Comparing paths compares their components, so "/a//b.pdf" names "/a/b.pdf".
  std::erase_if(app.prefs.recent_files, [&](const fs::path& p) { return p == path; });
  app.save_prefs();
}

bool show_in_folder(app::QuorselApp& app, const fs::path& path) {
  const fs::path parent = path.parent_path();
  if (parent.empty()) return false;
  if (app.open_with_system) (void)app.open_with_system(parent);
  return true;
}

std::optional<fs::path> home_folder() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return std::nullopt;
  fs::path p(home);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

// ---- the details cache ---------------------------------------------------------------------

struct DetailsCache::Shared {
  struct Entry {
    FileDetails details;
    std::chrono::steady_clock::time_point read;
  };
  std::mutex mutex;
  std::condition_variable wakeup;
  std::deque<fs::path> queue;
  std::set<fs::path> pending;
  std::map<fs::path, Entry> answers;
  std::function<void()> wake;
  bool stop = false;
  Stat stat;
  std::chrono::milliseconds refresh{};

  static void work(const std::shared_ptr<Shared>& self) {
    std::unique_lock lock(self->mutex);
    for (;;) {
      self->wakeup.wait(lock, [&] { return self->stop || !self->queue.empty(); });
      if (self->stop) return;
      fs::path path = std::move(self->queue.front());
      self->queue.pop_front();
      lock.unlock();
      const FileDetails details = self->stat(path);
      lock.lock();
      self->pending.erase(path);
      self->answers[path] = Entry{details, std::chrono::steady_clock::now()};
      // Under the lock: once the cache is gone (it clears `wake` under the lock) nothing
      // it borrowed is called.
      if (self->wake) self->wake();
    }
  }
};

FileDetails DetailsCache::stat_file(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::status(path, ec);
  if (ec || !fs::exists(status)) return {};
  FileDetails d;
  d.readable = true;
  if (fs::is_regular_file(status)) {
    const auto size = fs::file_size(path, ec);
    d.size = ec ? 0 : size;
  }
  const auto time = fs::last_write_time(path, ec);
  if (!ec)
    d.modified = std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::file_clock::to_sys(time)));
  return d;
}

DetailsCache::DetailsCache(Stat stat, std::function<void()> wake, std::chrono::milliseconds refresh)
    : shared_(std::make_shared<Shared>()) {
  shared_->stat = std::move(stat);
  shared_->wake = std::move(wake);
  shared_->refresh = refresh;
  std::thread([s = shared_] { Shared::work(s); }).detach();
}

DetailsCache::~DetailsCache() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stop = true;
    shared_->wake = nullptr;
  }
  shared_->wakeup.notify_all();
}

void DetailsCache::set_wake(std::function<void()> wake) {
  std::lock_guard lock(shared_->mutex);
  shared_->wake = std::move(wake);
}

std::optional<FileDetails> DetailsCache::get(const fs::path& path) {
  std::lock_guard lock(shared_->mutex);
  const auto it = shared_->answers.find(path);
  const bool stale =
      it == shared_->answers.end() || std::chrono::steady_clock::now() - it->second.read >= shared_->refresh;
  if (stale && shared_->pending.insert(path).second) {
    shared_->queue.push_back(path);
    shared_->wakeup.notify_one();
  }
  if (it == shared_->answers.end()) return std::nullopt;
  return it->second.details;
}

// ---- drawing -------------------------------------------------------------------------------

namespace {

// The window's cache, made on first use; its answers wake this window's frames.
struct RecentState {
  std::unique_ptr<DetailsCache> cache;
};

DetailsCache& cache_of(app::QuorselApp& app) {
  RecentState& state = ext::state<RecentState>(app);
  if (!state.cache) {
    app::Repaint* repaint = app.toolkit;
    state.cache = std::make_unique<DetailsCache>(DetailsCache::stat_file, [repaint] {
      if (repaint) repaint->request();
    });
  }
  return *state.cache;
}

}  // namespace

void use_details_cache(app::QuorselApp& app, std::unique_ptr<DetailsCache> cache) {
  ext::state<RecentState>(app).cache = std::move(cache);
}

namespace {

// Draws `text` at `size` points, cut with "…" to `width`; `right_aligned` puts its right edge at `pos`.
void cut_text(ImDrawList* dl, ImVec2 pos, float size, ImU32 colour, std::string_view text, float width,
              bool right_aligned = false) {
  const Elided shown = elided(text, text_face(size), colour, width);
  if (right_aligned) pos.x -= shown.width;
  shown.paint(dl, pos);
}

// Draws `text` at `size` points at `pos`.
void plain_text(ImDrawList* dl, ImVec2 pos, float size, ImU32 colour, std::string_view text) {
  const Face face = text_face(size);
  dl->AddText(face.font, face.size, pos, colour, text.data(), text.data() + text.size());
}

}  // namespace

void recent_files(app::QuorselApp& app, float width) {
  const Palette p = palette();
  State& state = ext::state<State>(app);
  auto& list = app.prefs.recent_files;

  // Header.
  const float line_top = ImGui::GetCursorScreenPos().y;
  const float left = ImGui::GetCursorScreenPos().x;
  section_title(p.text, "Recent files");
  const float after_title = ImGui::GetCursorScreenPos().y;
  const float line_h = after_title - line_top;
  float right = left + width;
  bool clear = false;
  if (!list.empty()) {
    const float w = ImGui::CalcTextSize("Clear list").x + 2 * ImGui::GetStyle().FramePadding.x;
    right -= w;
    ImGui::SetCursorScreenPos({right, line_top + (line_h - ImGui::GetFrameHeight()) / 2});
    // A frameless button: no fill or border until hovered.
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0);
    ImGui::PushStyleColor(ImGuiCol_Button, 0);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, p.hover);
    ImGui::PushStyleColor(ImGuiCol_Text, p.text_muted);
    clear = a11y::button("Clear list");
    ImGui::PopStyleColor(3);
    ImGui::PopStyleVar();
    right -= 8;
  }
  right -= 200;
  ImGui::SetCursorScreenPos({right, line_top + (line_h - ImGui::GetFrameHeight()) / 2});
  ImGui::SetNextItemWidth(200);
  a11y::input_text_with_hint("##recent_filter", "Filter files", &state.filter);
  a11y::name("Filter recent files");
  ImGui::SetCursorScreenPos({left, std::max(after_title, line_top + ImGui::GetFrameHeight())});
  ImGui::Dummy({0, 12});

  // List card.
  const std::vector<std::size_t> rows = shown_rows(list, state.filter);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float top = ImGui::GetCursorScreenPos().y;
  const float L = left;
  const float R = left + width;
  const float I = (R - L) - 32;
  constexpr float kHeader = 34;
  constexpr float kRow = 46;
  const float height = rows.empty() ? 22 + ImGui::GetTextLineHeight() + 22 : kHeader + kRow * static_cast<float>(rows.size());
  dl->AddRectFilled({L, top}, {R, top + height}, p.surface, 12);
  dl->AddRect({L, top}, {R, top + height}, p.border, 12);

  std::optional<fs::path> open;
  std::optional<fs::path> remove;
  if (rows.empty()) {
    const char* text = list.empty() ? "Files you open appear here." : "No recent files match.";
    ImGui::Dummy({0, 22});
    ImGui::SetCursorScreenPos({L + (width - ImGui::CalcTextSize(text).x) / 2, ImGui::GetCursorScreenPos().y});
    ImGui::PushStyleColor(ImGuiCol_Text, p.text_faint);
    a11y::text(text);
    ImGui::PopStyleColor();
    ImGui::SetCursorScreenPos({L, top + height});
  } else {
    const float fs = 12;
    const float hy = top + (kHeader - fs) / 2;
    plain_text(dl, {L + 16, hy}, fs, p.text_faint, "Name");
    plain_text(dl, {L + 16 + 0.42f * I, hy}, fs, p.text_faint, "Location");
    plain_text(dl, {L + 16 + 0.72f * I, hy}, fs, p.text_faint, "Modified");
    plain_text(dl, {R - 16 - text_width(text_face(fs), "Size"), hy}, fs, p.text_faint, "Size");
    dl->AddLine({L, top + kHeader - 0.5f}, {R, top + kHeader - 0.5f}, p.border);

    DetailsCache& cache = cache_of(app);
    const std::optional<fs::path> home = home_folder();
    const std::time_t now = std::time(nullptr);
    for (std::size_t k = 0; k < rows.size(); ++k) {
      const fs::path path = list[rows[k]];
      const float y0 = top + kHeader + kRow * static_cast<float>(k);
      const float C = y0 + kRow / 2;
      const bool last = k + 1 == rows.size();
      const std::string name = file_name(path);
      ImGui::PushID(static_cast<int>(rows[k]));
      ImGui::SetCursorScreenPos({L, y0});
      const bool clicked = a11y::invisible_button("##recent_row", {width, kRow}, 0, a11y::Role::Button);
      a11y::name("Open " + name);
      const bool hovered = ImGui::IsItemHovered();
      if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::SetTooltip("%s", as_text(path).c_str());
        dl->AddRectFilled({L + 1, y0}, {R - 1, y0 + kRow}, p.hover, last ? 12.0f : 0.0f,
                          last ? ImDrawFlags_RoundCornersBottom : ImDrawFlags_RoundCornersNone);
      }
      if (!last) dl->AddLine({L, y0 + kRow - 0.5f}, {R, y0 + kRow - 0.5f}, p.border);
      // The badge.
      dl->AddRectFilled({L + 16, C - 13}, {L + 36, C + 13}, p.surface, 3);
      dl->AddRect({L + 16, C - 13}, {L + 36, C + 13}, p.border_strong, 3);
      plain_text(dl, {L + 26 - text_width(text_face(6.5f), "PDF") / 2, C + 13 - 6 - 3.25f}, 6.5f, p.selected_text,
                 "PDF");

      // Details arrive from the worker; until then only the name and the location show.
      const std::optional<FileDetails> details = cache.get(path);
      const bool faint = details && !details->readable;
      cut_text(dl, {L + 48, C - 13.5f / 2}, 13.5f, faint ? p.text_faint : p.text, name, 0.42f * I - 44);
      cut_text(dl, {L + 16 + 0.42f * I, C - 6.5f}, 13, p.text_muted, location_text(path, home), 0.3f * I - 16);
      if (details) {
        const std::string date = details->readable ? date_text(details->modified, now) : "Not found";
        plain_text(dl, {L + 16 + 0.72f * I, C - 6.5f}, 13, p.text_muted, date);
        if (details->readable)
          cut_text(dl, {R - 16, C - 6.5f}, 13, p.text_muted, size_text(details->size), 0.28f * I, true);
      }
      if (clicked) open = path;
      if (a11y::begin_popup_context_item("##recent_menu")) {
        if (a11y::menu_item("Open")) open = path;
        if (!path.parent_path().empty() && a11y::menu_item("Show in Folder")) show_in_folder(app, path);
        if (a11y::menu_item("Remove from List")) remove = path;
        a11y::end_popup();
      }
      ImGui::PopID();
    }
    ImGui::SetCursorScreenPos({L, top + height});
  }
  ImGui::Dummy({0, 0});

  // After the list is drawn: each of these changes the list being walked.
  if (clear) {
    list.clear();
    app.save_prefs();
  }
  if (remove) remove_recent(app, *remove);
  if (open) chrome::run(app, commands::Cmd{"file.open_path", *open});
}

}  // namespace tirven::workspace
