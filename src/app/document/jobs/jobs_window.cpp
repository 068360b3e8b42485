#include "app/document/jobs/jobs_window.h"

#include <algorithm>
#include <cstring>

#include <imgui.h>

#include "app/document/tabs/app.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "app/shell/style/style.h"

namespace tirven::jobs {

namespace a11y = app_a11y;

namespace {

constexpr float kWindowWidth = 480;
constexpr float kMaxListHeight = 420;
constexpr float kEntryMargin = 6;
const ImVec2 kDefaultPos{900, 120};

// Replaces every ill-formed UTF-8 sequence by U+FFFD.
std::string valid_utf8(const std::string& in) {
  std::string out;
  out.reserve(in.size());
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      len = 1;
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    }
    bool ok = len > 0 && i + len <= n;
    for (std::size_t k = 1; ok && k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are not UTF-8 either.
    if (ok && ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
               (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF))
      ok = false;
    if (ok) {
      out.append(in, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

bool keeps_place(const Job& job) {
  // Its continuation or first output has not been handled yet by the polling.
  const JobState s = job.state();
  if (!s.finished()) return true;
  if (!s.ended_well()) return false;
  return static_cast<bool>(job.then) || (job.open_output && !job.output_opened);
}

// Puts the next item of a wrapping row on the same line when it still fits.
void wrap_before(float item_width, float right_edge, bool first) {
  if (first) return;
  const float x = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x;
  if (x + item_width <= right_edge) ImGui::SameLine();
}

float button_width(const std::string& text) {
  return ImGui::CalcTextSize(text.c_str(), nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2;
}

void draw_entry(Job& job, const FileActions& actions, float width) {
  // One short hold of the job's lock; nothing is drawn while it is held.
  const EntryView v = entry_view(job.title, job.snapshot());

  ImGui::PushID(static_cast<int>(job.id));
  const ImVec2 frame_min = ImGui::GetCursorScreenPos();
  const float inner = std::max(width - 2 * kEntryMargin, 40.0f);
  ImGui::SetCursorScreenPos({frame_min.x + kEntryMargin, frame_min.y + kEntryMargin});
  ImGui::BeginGroup();
  const float left = ImGui::GetCursorScreenPos().x;
  const float right = left + inner;
  const ImGuiStyle& st = ImGui::GetStyle();

  // Heading: title at the left; at the right end the state and, while unfinished, Cancel.
  a11y::text(v.title);
  const float title_end = ImGui::GetItemRectMax().x + st.ItemSpacing.x;
  const bool can_cancel = v.unfinished && job.cancellable;
  const float cancel_w = can_cancel ? button_width("Cancel") + st.ItemSpacing.x : 0.0f;
  const float label_w = ImGui::CalcTextSize(v.label.c_str()).x;
  ImGui::SameLine(0, 0);
  ImGui::SetCursorScreenPos(
      {std::max(title_end, right - cancel_w - label_w), ImGui::GetCursorScreenPos().y});
  a11y::text(v.label);
  if (can_cancel) {
    ImGui::SameLine();
    if (a11y::small_button("Cancel")) job.cancel();
  }

  if (v.unfinished) a11y::progress_bar(v.fraction, {inner, 0}, v.progress.c_str());
  if (v.counts) a11y::text(*v.counts);

  if (!v.failed.empty()) {
    ImGui::PushStyleColor(ImGuiCol_Text, style::error_color());
    for (const auto& line : v.failed) a11y::text(line);
    ImGui::PopStyleColor();
  }
  for (const auto& w : v.warnings) a11y::text_disabled(w);

  if (!v.links.empty()) {
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImGui::GetStyleColorVec4(ImGuiCol_FrameBgHovered));
    ImGui::PushStyleColor(ImGuiCol_Text, style::link_color());
    for (std::size_t i = 0; i < v.links.size(); ++i) {
      const std::string id = v.link_labels[i] + "##output" + std::to_string(i);
      wrap_before(button_width(v.link_labels[i]), right, i == 0);
      if (a11y::small_button(id.c_str()) && actions.open) actions.open(v.links[i]);
      a11y::tooltip(valid_utf8(v.links[i].string()));
    }
    ImGui::PopStyleColor(3);
    if (v.more) {
      wrap_before(ImGui::CalcTextSize(v.more->c_str()).x, right, false);
      a11y::text_disabled(*v.more);
    }
    wrap_before(button_width("Show in folder"), right, false);
    if (a11y::small_button("Show in folder") && actions.reveal && v.reveal) actions.reveal(*v.reveal);
  }
  ImGui::EndGroup();

  // The group frame of non-interactive widgets around the entry.
  const ImVec2 frame_max{frame_min.x + width, ImGui::GetItemRectMax().y + kEntryMargin};
  ImGui::GetWindowDrawList()->AddRect(frame_min, frame_max, ImGui::GetColorU32(ImGuiCol_Border),
                                      st.FrameRounding);
  ImGui::SetCursorScreenPos(frame_min);
  ImGui::Dummy({width, frame_max.y - frame_min.y});
  ImGui::PopID();
}

}  // namespace

std::string file_label(const std::filesystem::path& path) {
  return valid_utf8(path.filename().string());
}

EntryView entry_view(const std::string& title, const Snapshot& snap) {
  EntryView v;
  v.title = title;
  v.label = snap.state.label();
  v.unfinished = !snap.state.finished();
  if (snap.total > 0) {
    v.fraction = std::min(1.0f, static_cast<float>(snap.done) / static_cast<float>(snap.total));
    v.progress = std::to_string(snap.done) + " of " + std::to_string(snap.total) + " \u00b7 " + snap.text;
  } else {
    v.progress = snap.text;
  }
  std::size_t ok = 0, failed = 0;
  for (const auto& item : snap.items) (item.ok ? ok : failed) += 1;
  if (snap.state.finished() && (snap.items.size() > 1 || failed > 0))
    v.counts = std::to_string(ok) + " succeeded, " + std::to_string(failed) + " failed";
  for (const auto& item : snap.items) {
    if (item.ok) continue;
    if (v.failed.size() == kMaxFailedLines) break;
    v.failed.push_back(item.name + ": " + item.message);
  }
  for (std::size_t i = 0; i < snap.warnings.size() && i < kMaxWarningLines; ++i)
    v.warnings.push_back(snap.warnings[i]);
  std::vector<std::filesystem::path> outputs;
  for (const auto& item : snap.items)
    outputs.insert(outputs.end(), item.outputs.begin(), item.outputs.end());
  if (!outputs.empty()) {
    v.reveal = outputs.front();
    for (std::size_t i = 0; i < outputs.size() && i < kMaxOutputLinks; ++i) {
      v.links.push_back(outputs[i]);
      v.link_labels.push_back(file_label(outputs[i]));
    }
    if (outputs.size() > kMaxOutputLinks)
      v.more = "and " + std::to_string(outputs.size() - kMaxOutputLinks) + " more";
  }
  return v;
}

void clear_finished(Jobs& jobs) {
  std::erase_if(jobs.jobs, [](const Job& job) { return !keeps_place(job); });
}

void window(Jobs& jobs, const FileActions& actions) {
  if (!jobs.window_open || jobs.jobs.empty()) return;
  const ImGuiStyle& st = ImGui::GetStyle();
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // On a small screen the default place moves left and up so that the window stays visible.
  const ImVec2 pos{std::max(0.0f, std::min(kDefaultPos.x, display.x - kWindowWidth)),
                   std::max(0.0f, std::min(kDefaultPos.y, display.y - 200.0f))};
  ImGui::SetNextWindowPos(pos, ImGuiCond_FirstUseEver);
  bool open = true;
  bool clear = false;
  // It opens by itself when a job starts: a window the user works in keeps the keyboard (and
  // its Escape) until the user clicks here; over the document alone it takes the focus, so that
  // Escape closes it.
  const ImGuiWindowFlags focus = window_keys::focus_answers_escape() ? ImGuiWindowFlags_NoFocusOnAppearing : 0;
  if (a11y::begin_window("Background Tasks", &open,
                         ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings | focus)) {
    const float inner = kWindowWidth - 2 * st.WindowPadding.x;
    // The list is as high as its entries were last frame, at most 420 points.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID height_key = ImGui::GetID("rows-height");
    const float last = storage->GetFloat(height_key, 120.0f);
    const float height = std::min(last, kMaxListHeight);
    if (a11y::begin_child("rows", {inner, height}, false)) {
      const float row_width = ImGui::GetContentRegionAvail().x;
      for (auto it = jobs.jobs.rbegin(); it != jobs.jobs.rend(); ++it) draw_entry(*it, actions, row_width);
      storage->SetFloat(height_key, std::max(1.0f, ImGui::GetCursorPosY() - st.ItemSpacing.y));
    }
    a11y::end_child();
    clear = a11y::button("Clear finished");
  }
  a11y::end_window();
  if (clear) clear_finished(jobs);
  if (!open) jobs.window_open = false;
}

}  // namespace tirven::jobs
