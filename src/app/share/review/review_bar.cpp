#include "app/share/review/review_bar.h"

#include <string>
#include <utility>

#include <imgui.h>

#include "app/share/review/review_frame.h"
#include "app/share/review/review_merge.h"
#include "app/share/review/review_ops.h"
#include "app/share/review/review_tracker.h"
#include "app/share/cloud/share.h"
#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/shell/window/a11y.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/shell/window/ui_services.h"
#include "share/util/util.h"

namespace tirven::share::review {

namespace rv = quorsel_share::review;
namespace util = quorsel_share::util;

namespace {

std::string bar_person(const rv::Person& p) { return p.name.empty() ? p.email : p.name; }

std::string bar_deadline_text(const ReviewTab& rt) {
  const auto& deadline = rt.info ? rt.info->deadline : rt.meta.deadline;
  return deadline ? "deadline " + util::local_time(*deadline) : std::string("no deadline");
}

std::size_t bar_reviewers(const ReviewTab& rt) {
  return rt.info ? rt.info->participants.size() : rt.meta.participants.size();
}

// When the review ended, as far as anything recorded says.
std::optional<std::string> bar_ended_at(const ReviewTab& rt) {
  if (rt.info) return rt.info->ended ? rt.info->ended : rt.info->deadline;
  return rt.meta.deadline;
}

}  // namespace

BarView bar_view(const ReviewTab& rt) {
  BarView v;
  const bool closed = rt.closed();
  const rv::ReviewMeta& m = rt.meta;
  const bool shared = m.kind == rv::Kind::Shared;
  if (shared) {
    const std::string details =
        closed ? std::string()
               : " \u00b7 " + bar_deadline_text(rt) + " \u00b7 " + std::to_string(bar_reviewers(rt)) + " reviewer(s)";
    v.role = "Shared review of \u201c" + m.title + "\u201d from " + bar_person(m.initiator) + details;
    if (!rt.folder) {
      std::string warning = "The review folder cannot be found.";
      // The folder a received copy names is never taken on its word: the user confirms it.
      if (m.folder) warning += " This copy names " + m.folder->string() + ".";
      v.warning = std::move(warning);
      v.locate = true;
    } else if (closed) {
      const auto at = bar_ended_at(rt);
      v.warning = "This review ended" + (at ? " on " + util::local_time(*at) : std::string()) +
                  ". Comments can no longer be published or received.";
    } else {
      v.publish_check = true;
      v.publish_enabled = !rt.publish;
      v.check_enabled = !rt.check;
      v.busy = rt.publish || rt.check;
    }
    v.summary = rt.last_summary;
    if (!rt.problems.empty()) {
      v.problem = rt.problems.front();
      for (std::size_t i = 0; i < rt.problems.size(); ++i) v.problems += (i ? "\n" : "") + rt.problems[i];
    }
  } else if (rt.returned_copy) {
    const std::string who = m.returned_by ? bar_person(*m.returned_by) : std::string();
    v.role = "This copy has comments from " + who + " for your e-mail review of \u201c" + m.title + "\u201d.";
    v.merge = true;
    v.returned_summary = rt.last_summary;
  } else {
    v.role = "E-mail review of \u201c" + m.title + "\u201d from " + bar_person(m.initiator) + " \u00b7 " +
             bar_deadline_text(rt);
    if (!rt.participant) {
      v.note = "This is the copy you sent; reviewers' copies are merged into your master copy.";
    } else if (closed) {
      v.warning = "The deadline has passed.";
    } else {
      v.note = "Add your comments, then send them back.";
      v.send = true;
    }
  }
  v.more.push_back({"Tracker\u2026", BarAction::OpenTracker});
  v.more.push_back({"Save as Archive Copy\u2026", BarAction::ArchiveCopy});
  if (shared) v.more.push_back({"Locate Review Folder\u2026", BarAction::LocateFolder});
  if (!rt.participant && !rt.returned_copy) {
    v.more.push_back({"", std::nullopt});
    v.more.push_back({"Change Deadline\u2026", BarAction::ChangeDeadline});
    if (!closed) v.more.push_back({"End Review", BarAction::EndReview});
    v.more.push_back({"Add Reviewers\u2026", BarAction::AddReviewers});
  }
  return v;
}

void carry_out(app::QuorselApp& app, std::uint64_t tab_id, BarAction action) {
  ReviewTab* rt = nullptr;
  if (auto it = state(app).review.tabs.find(tab_id); it != state(app).review.tabs.end()) rt = &it->second;
  const std::string id = rt ? rt->meta.id : std::string();
  auto report = [&app](const Done& done) {
    if (!done) app.dialogs.error = done.error();
  };
  // What a button cannot do to the document as it is, it says as guidance.
  auto unless = [&app](std::optional<std::string> why) {
    if (why) app.dialogs.notice = std::move(*why);
    return !why;
  };
  switch (action) {
    case BarAction::PublishComments:
      if (unless(publish_refusal(app, tab_id))) report(publish(app, tab_id));
      break;
    case BarAction::CheckNow:
      if (unless(check_refusal(app, tab_id))) report(check_now(app, tab_id));
      break;
    case BarAction::OpenTracker: tracker::open(app); break;
    case BarAction::ArchiveCopy: ext::run(app, "review.archive"); break;
    case BarAction::LocateFolder: {
      if (!rt) {
        app.dialogs.error = "Not a review document.";
        break;
      }
      const auto chosen = app.file_dialogs->choose_folder("Folder that holds the review copy");
      if (chosen) report(set_folder(app, tab_id, id, *chosen));
      break;
    }
    case BarAction::ChangeDeadline: ask_deadline(app, id); break;
    case BarAction::EndReview: report(end_review(app, id)); break;
    case BarAction::AddReviewers: ask_reviewers(app, id); break;
    case BarAction::SendComments:
      if (unless(send_comments_refusal(app, tab_id))) report(send_comments(app, tab_id));
      break;
    case BarAction::MergeReturned: report(merge_returned(app, merge_hooks(app), tab_id)); break;
    case BarAction::DismissSummary:
      if (rt) rt->last_summary.reset();
      break;
  }
}

namespace {

namespace bar_a11y = ::tirven::app_a11y;

const ImVec4 kBarWarning{0.85f, 0.55f, 0.0f, 1};
const ImVec4 kBarLink{0.26f, 0.59f, 0.98f, 1};

void bar_coloured(const ImVec4& colour, const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  bar_a11y::text(text);
  ImGui::PopStyleColor();
}

// The next item on the same line when it fits, else on a new one.
void bar_flow(float next_width) {
  ImGui::SameLine();
  if (ImGui::GetContentRegionAvail().x < next_width) ImGui::NewLine();
}

float bar_button_width(const std::string& label) {
  return ImGui::CalcTextSize(label.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
}

void bar_spinner() {
  const float h = ImGui::GetFrameHeight();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy({h, h});
  const float t = static_cast<float>(ImGui::GetTime());
  const ImVec2 c{at.x + h / 2, at.y + h / 2};
  ImGui::GetWindowDrawList()->PathArcTo(c, h * 0.35f, t * 6.0f, t * 6.0f + 4.5f, 16);
  ImGui::GetWindowDrawList()->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, 2.0f);
}

}  // namespace

void bar(app::QuorselApp& app, app::Rect& area) {
  const tab::Tab* t = app.active_tab();
  if (!t) return;
  const std::uint64_t tab_id = t->id;
  auto found = state(app).review.tabs.find(tab_id);
  if (found == state(app).review.tabs.end()) return;
  const BarView v = bar_view(found->second);
  std::optional<BarAction> action;
  app::panel(area, {"review_bar", app::Edge::Top}, [&] {
    dialogs::strong(v.role);
    bool first = true;
    auto next = [&](float width) {
      if (!first) bar_flow(width);
      first = false;
    };
    if (v.warning) {
      next(ImGui::CalcTextSize(v.warning->c_str()).x);
      bar_coloured(kBarWarning, *v.warning);
    }
    if (v.locate) {
      next(bar_button_width("Locate Review Folder\u2026"));
      if (bar_a11y::button("Locate Review Folder\u2026")) action = BarAction::LocateFolder;
    }
    if (v.publish_check) {
      next(bar_button_width("Publish Comments"));
      ImGui::BeginDisabled(!v.publish_enabled);
      if (bar_a11y::button("Publish Comments")) action = BarAction::PublishComments;
      ImGui::EndDisabled();
      next(bar_button_width("Check for New Comments"));
      ImGui::BeginDisabled(!v.check_enabled);
      if (bar_a11y::button("Check for New Comments")) action = BarAction::CheckNow;
      ImGui::EndDisabled();
      if (v.busy) {
        next(ImGui::GetFrameHeight());
        bar_spinner();
      }
    }
    if (v.summary) {
      const std::string text = "\u25cf " + *v.summary;
      next(ImGui::CalcTextSize(text.c_str()).x);
      bar_coloured(kBarLink, text);
      ImGui::SameLine();
      if (bar_a11y::small_button("\u2715##review_dismiss")) action = BarAction::DismissSummary;
      if (ImGui::IsItemHovered()) bar_a11y::tooltip("Dismiss");
    }
    if (v.problem) {
      next(ImGui::CalcTextSize(v.problem->c_str()).x);
      bar_coloured(kBarWarning, *v.problem);
      if (ImGui::IsItemHovered()) bar_a11y::tooltip(v.problems);
    }
    if (v.merge) {
      next(bar_button_width("Merge into Master Copy"));
      if (bar_a11y::button("Merge into Master Copy")) action = BarAction::MergeReturned;
    }
    if (v.note) {
      next(ImGui::CalcTextSize(v.note->c_str()).x);
      bar_a11y::text_disabled(*v.note);
    }
    if (v.send) {
      next(bar_button_width("Send Comments"));
      if (bar_a11y::button("Send Comments")) action = BarAction::SendComments;
    }
    if (v.returned_summary) {
      next(ImGui::CalcTextSize(v.returned_summary->c_str()).x);
      bar_a11y::text_disabled(*v.returned_summary);
    }
    next(bar_button_width("More"));
    if (bar_a11y::button("More##review_bar")) ImGui::OpenPopup("review_more");
    if (bar_a11y::begin_popup("review_more")) {
      for (const auto& entry : v.more) {
        if (!entry.action) {
          ImGui::Separator();
          continue;
        }
        if (bar_a11y::menu_item(entry.label.c_str())) action = entry.action;
      }
      bar_a11y::end_popup();
    }
  });
  if (action) carry_out(app, tab_id, *action);
}

}  // namespace tirven::share::review
