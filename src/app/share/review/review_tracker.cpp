#include "app/share/review/review_tracker.h"

#include <cctype>
#include <optional>
#include <string>
#include <utility>

#include <imgui.h>

#include "app/share/review/review_frame.h"
#include "app/share/review/review_ops.h"
#include "app/document/tabs/app.h"
#include "app/shell/window/a11y.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "share/review/meta.h"
#include "share/util/util.h"

namespace tirven::share::tracker {

namespace rv = quorsel_share::review;
namespace tk = quorsel_share::tracker;
namespace util = quorsel_share::util;

namespace {

std::string trk_shown(const rv::Person& p) { return p.name.empty() ? p.email : p.name; }

// The record's own state, never the folder's: ended, or its deadline reached.
bool trk_record_ended(const tk::Tracked& r) { return r.status == rv::Status::Ended || rv::is_past(r.deadline); }

ListEntry trk_entry(const tk::Tracked& r, const std::optional<std::string>& selected) {
  ListEntry e;
  e.id = r.id;
  e.title = r.title;
  e.detail = std::string(r.kind == rv::Kind::Shared ? "shared" : "e-mail") + " \u00b7 " +
             (trk_record_ended(r) ? "ended" : "active");
  e.selected = selected && *selected == r.id;
  return e;
}

}  // namespace

ListSections list_sections(const tk::Tracker& tracker, const std::optional<std::string>& selected) {
  ListSections s;
  for (auto it = tracker.reviews.rbegin(); it != tracker.reviews.rend(); ++it)
    (it->role == tk::Role::Initiator ? s.sent : s.joined).push_back(trk_entry(*it, selected));
  return s;
}

Details details(const tk::Tracked& r,
                const std::pair<rv::FolderInfo, std::vector<rv::ParticipantStatus>>* folder) {
  Details d;
  const auto& deadline = folder ? folder->first.deadline : r.deadline;
  const rv::Status status = folder ? folder->first.status : r.status;
  const bool ended = status == rv::Status::Ended;
  const bool past = rv::is_past(deadline);
  d.closed = ended || past;
  const bool initiator = r.role == tk::Role::Initiator;
  d.facts.push_back({"Type", r.kind == rv::Kind::Shared ? "Shared review" : "E-mail review"});
  d.facts.push_back({"Started", util::local_time(r.created) + " by " + r.initiator.display()});
  d.facts.push_back({"Deadline", deadline ? util::local_time(*deadline) : std::string("None")});
  d.facts.push_back({"Status", ended ? "Ended" : past ? "Deadline passed" : "Active"});
  if (r.folder) d.facts.push_back({"Folder", r.folder->string()});
  if (r.document)
    d.facts.push_back(
        {initiator && r.kind == rv::Kind::Email ? "Master copy" : "Your copy", r.document->string()});
  d.facts.push_back({"Last update", r.last_update ? util::local_time(*r.last_update) : std::string("\u2014")});

  auto name_of = [&](const rv::Person& p) {
    return trk_shown(p) + (p.same(r.initiator) ? std::string(" (initiator)") : std::string());
  };
  if (folder && r.kind == rv::Kind::Shared) {
    for (const auto& ps : folder->second)
      d.people.push_back({name_of(ps.person), ps.person.email, std::to_string(ps.comments),
                          ps.published ? util::local_time(*ps.published) : std::string("not yet")});
  } else {
    std::vector<rv::Person> people{r.initiator};
    people.insert(people.end(), r.participants.begin(), r.participants.end());
    for (const auto& p : people) {
      const tk::Returned* back = nullptr;
      for (const auto& ret : r.returned)
        if (ret.person.same(p)) {
          back = &ret;
          break;
        }
      PersonRow row{name_of(p), p.email, back ? std::to_string(back->comments) : std::string("\u2014"), {}};
      if (back) row.last = util::local_time(back->merged);
      else if (!p.same(r.initiator)) row.last = "not returned";
      d.people.push_back(std::move(row));
    }
  }
  d.buttons.push_back("Open");
  if (r.kind == rv::Kind::Shared) d.buttons.push_back("Refresh");
  d.buttons.push_back("E-mail Participants");
  if (initiator) {
    d.buttons.push_back("Add Reviewers\u2026");
    d.buttons.push_back("Change Deadline\u2026");
    if (!d.closed) d.buttons.push_back("End Review");
    d.buttons.push_back("Start New Review\u2026");
  }
  d.buttons.push_back("Remove from List");
  return d;
}

void open(app::QuorselApp& app) {
  auto& window = state(app).tracker;
  window.visible = true;
  if (!window.selected) {
    const auto& reviews = review::tracker(app).reviews;
    for (auto it = reviews.rbegin(); it != reviews.rend() && !window.selected; ++it)
      if (it->role == tk::Role::Initiator) window.selected = it->id;
    if (!window.selected && !reviews.empty()) window.selected = reviews.back().id;
  }
  refresh(app);
}

std::expected<void, std::string> automation_select(app::QuorselApp& app, std::string_view text) {
  for (const auto& r : review::tracker(app).reviews)
    if (r.title.find(text) != std::string::npos) {
      state(app).tracker.selected = r.id;
      refresh(app);
      return {};
    }
  return std::unexpected("no tracked review titled " + std::string(text));
}

void act(app::QuorselApp& app, std::string_view button) {
  auto& window = state(app).tracker;
  const std::string id = window.selected.value_or(std::string());
  auto report = [&app](const std::expected<void, std::string>& done) {
    if (!done) app.dialogs.error = done.error();
    return done.has_value();
  };
  if (button == "Open") report(review::open_review(app, id));
  else if (button == "Refresh") refresh(app);
  else if (button == "E-mail Participants") report(review::email_participants(app, id));
  else if (button == "Add Reviewers\u2026") review::ask_reviewers(app, id);
  else if (button == "Change Deadline\u2026") review::ask_deadline(app, id);
  else if (button == "End Review") {
    if (report(review::end_review(app, id))) refresh(app);
  } else if (button == "Start New Review\u2026") {
    window.visible = false;
    report(review::start_new(app, id));
  } else if (button == "Remove from List") {
    review::tracker(app).remove(id);
    review::save_tracker(app);
    state(app).tracker.selected.reset();
    state(app).tracker.info.reset();
  }
}

namespace {

namespace trk_a11y = ::tirven::app_a11y;

// A path on one line, cut short with an ellipsis when it does not fit; the whole on hover.
void trk_path(const std::string& path) {
  const float room = ImGui::GetContentRegionAvail().x;
  std::string shown = path;
  if (ImGui::CalcTextSize(shown.c_str()).x > room && room > 0) {
    while (shown.size() > 1 && ImGui::CalcTextSize((shown + "\u2026").c_str()).x > room) {
      shown.pop_back();
      while (!shown.empty() && (static_cast<unsigned char>(shown.back()) & 0xC0) == 0x80) shown.pop_back();
    }
    shown += "\u2026";
  }
  trk_a11y::text(shown);
  if (ImGui::IsItemHovered()) trk_a11y::tooltip(path);
}

}  // namespace

void frame(app::QuorselApp& app) {
  auto& window = state(app).tracker;
  if (!window.visible) return;
  poll(app);
  const tk::Tracker copy = review::tracker(app);
  bool open_flag = true;
  std::optional<std::string> select;
  std::optional<std::string> button;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->GetWorkCenter(), ImGuiCond_Appearing, {0.5f, 0.5f});
  ImGui::SetNextWindowSize({820, 440}, ImGuiCond_FirstUseEver);
  if (trk_a11y::begin_window("Review Tracker", &open_flag)) {
    if (copy.reviews.empty()) {
      trk_a11y::text_wrapped(
          "No reviews yet. Start one with Share > Send for Shared Review or Send for E-mail Review; reviews you join "
          "appear here when you open their documents.");
    } else {
      const ListSections sections = list_sections(copy, window.selected);
      if (trk_a11y::begin_child("tracker_list", {240, 400})) {
        auto section = [&](const char* name, const std::vector<ListEntry>& entries) {
          dialogs::strong(name);
          if (entries.empty()) trk_a11y::text_disabled("None");
          for (const auto& e : entries) {
            const std::string label = e.title + "\n" + e.detail + "##" + e.id;
            if (trk_a11y::selectable(label.c_str(), e.selected)) select = e.id;
          }
        };
        section("Sent", sections.sent);
        section("Joined", sections.joined);
      }
      trk_a11y::end_child();
      ImGui::SameLine();
      ImGui::SameLine();
      if (trk_a11y::begin_child("tracker_details", {0, 400})) {
        const tk::Tracked* r = nullptr;
        for (const auto& t : copy.reviews)
          if (window.selected && t.id == *window.selected) {
            r = &t;
            break;
          }
        if (!r) {
          trk_a11y::text_disabled("Select a review.");
        } else {
          const std::pair<rv::FolderInfo, std::vector<rv::ParticipantStatus>>* folder = nullptr;
          const std::string* failed = nullptr;
          if (window.info && window.info->first == r->id) {
            if (window.info->second) folder = &*window.info->second;
            else failed = &window.info->second.error();
          }
          const Details d = details(*r, folder);
          dialogs::strong(r->title);
          ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, {5, 1.5f});
          if (ImGui::BeginTable("tracker_facts", 2)) {
            for (const auto& f : d.facts) {
              ImGui::TableNextRow();
              ImGui::TableNextColumn();
              trk_a11y::text_disabled(f.label);
              ImGui::TableNextColumn();
              if (f.label == "Folder" || f.label == "Your copy" || f.label == "Master copy") trk_path(f.value);
              else trk_a11y::text(f.value);
            }
            ImGui::EndTable();
          }
          ImGui::PopStyleVar();
          ImGui::Dummy({0, 4});
          dialogs::strong("Participants");
          if (failed) {
            ImGui::PushStyleColor(ImGuiCol_Text, ImVec4{0.85f, 0.15f, 0.15f, 1});
            trk_a11y::text_wrapped(*failed);
            ImGui::PopStyleColor();
          }
          if (window.task) trk_a11y::text_disabled("Reading the review folder\u2026");
          ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, {7, 1.5f});
          if (ImGui::BeginTable("tracker_people", 4, ImGuiTableFlags_RowBg)) {
            ImGui::TableNextRow();
            for (const char* h : {"Name", "E-mail", "Comments", "Last published"}) {
              ImGui::TableNextColumn();
              dialogs::strong(h);
            }
            for (const auto& p : d.people) {
              ImGui::TableNextRow();
              for (const std::string* cell : {&p.name, &p.email, &p.comments, &p.last}) {
                ImGui::TableNextColumn();
                trk_a11y::text(*cell);
              }
            }
            ImGui::EndTable();
          }
          ImGui::PopStyleVar();
          ImGui::Dummy({0, 6});
          bool first = true;
          for (const auto& b : d.buttons) {
            if (!first) {
              ImGui::SameLine();
              const float w = ImGui::CalcTextSize(b.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
              if (ImGui::GetContentRegionAvail().x < w) ImGui::NewLine();
            }
            first = false;
            const std::string label = b + "##tracker";
            if (trk_a11y::button(label.c_str())) button = b;
            if (b == "Start New Review\u2026" && ImGui::IsItemHovered())
              trk_a11y::tooltip("The same document and reviewers");
          }
        }
      }
      trk_a11y::end_child();
    }
  }
  trk_a11y::end_window();
  if (!open_flag) state(app).tracker.visible = false;
  if (select) {
    state(app).tracker.selected = *select;
    refresh(app);
  } else if (button) {
    act(app, *button);
  }
}

}  // namespace tirven::share::tracker
