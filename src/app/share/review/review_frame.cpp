#include "app/share/review/review_frame.h"

#include <algorithm>
#include <cfloat>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <imgui.h>

#include "app/share/cloud/cloud.h"
#include "app/share/review/review_changes.h"
#include "app/share/review/review_ops.h"
#include "app/share/review/review_start.h"
#include "app/share/review/review_state.h"
#include "app/share/cloud/share_dir.h"
#include "app/shell/commands/commands.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/shell/window/a11y.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/shell/window/window_keys.h"
#include "app/shell/window/ui_services.h"
#include "core/write/persist.h"
#include "share/review/comments.h"
#include "share/review/folder.h"
#include "share/util/util.h"

namespace tirven::share::review {

namespace fs = std::filesystem;
namespace rv = quorsel_share::review;
namespace tk = quorsel_share::tracker;

double check_interval(const char* text) {
  if (!text) return kDefaultCheckSeconds;
  std::string_view s(text);
  // from_chars takes no leading "+"; a sign followed by another sign is still refused below.
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return kDefaultCheckSeconds;
  double value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  if (ec != std::errc() || end != s.data() + s.size() || std::isnan(value)) return kDefaultCheckSeconds;
  return value;
}

std::chrono::milliseconds repaint_delay(double interval) {
  const double seconds = std::clamp(interval, 1.0, 30.0);
  return std::chrono::milliseconds(static_cast<long long>(std::llround(seconds * 1000)));
}

bool is_commenting(tools::Tool tool, tools::CommentKind kind) {
  using T = tools::Tool;
  switch (tool) {
    case T::Select:
    case T::Hand:
    case T::MarqueeZoom:
    case T::Snapshot:
    case T::Loupe:
    case T::Eraser:
    case T::RecordAudio:
    case T::Link:
      return false;
    case T::CommentTool:
      return kind == tools::CommentKind::AreaHighlight || kind == tools::CommentKind::TickMark;
    default:
      return true;
  }
}

namespace {

ReviewTab* frame_review_tab(app::QuorselApp& app, std::uint64_t tab_id) {
  auto& tabs = state(app).review.tabs;
  const auto it = tabs.find(tab_id);
  return it == tabs.end() ? nullptr : &it->second;
}

std::optional<std::size_t> frame_index_of(const app::QuorselApp& app, std::uint64_t tab_id) {
  for (std::size_t i = 0; i < app.tabs.size(); ++i)
    if (app.tabs[i].id == tab_id) return i;
  return std::nullopt;
}

bool frame_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

void frame_track(app::QuorselApp& app, tk::Tracked record) {
  tracker(app).upsert(std::move(record));
  save_tracker(app);
}

// A participant opened the shared copy itself: he works on his own copy in the sharing folder,
// made from these bytes the first time and reused afterwards.
void frame_move_to_private(app::QuorselApp& app, std::uint64_t tab_id, const rv::ReviewMeta& meta,
                           const rv::SharedFolder& found, tk::Role role) {
  const auto index = frame_index_of(app, tab_id);
  if (!index) return;
  const tab::Tab& t = app.tabs[*index];
  const auto dir = reviews_dir(meta.id);
  if (!dir) return;
  const fs::path own = *dir / t.path->filename();
  if (!frame_exists(own)) {
    if (auto why = tab::lost_refusal(t)) {
      app.dialogs.error = "Your copy of the review could not be made: " + *why;
      return;
    }
    std::error_code ec;
    fs::create_directories(*dir, ec);  // a failure here is the save's to report
    quorsel_core::persist::SaveOptions options;
    options.validate = std::optional<std::string>{};
    options.no_follow = true;
    options.source = t.doc->data().get();
    if (auto saved = quorsel_core::persist::save(own, t.doc->data()->span(), options); !saved) {
      app.dialogs.error = "Your copy of the review could not be made: " + saved.error().message();
      return;
    }
  }
  tk::Tracked record = tk::Tracked::from_meta(meta, role);
  record.folder = found.root;
  record.document = own;
  frame_track(app, std::move(record));
  app.close_tab(*index, true);
  app.open_path(own);
}

// The review folder of a shared review opened from anywhere else: beside the file, else the one
// the tracker recorded. The folder a copy names is only shown to the user to confirm.
std::optional<rv::SharedFolder> frame_find_folder(app::QuorselApp& app, const std::optional<fs::path>& path,
                                                  const rv::ReviewMeta& meta) {
  if (path)
    if (auto beside = rv::SharedFolder::beside(*path, meta.id)) return beside;
  if (const tk::Tracked* tracked = tracker(app).get_mut(meta.id); tracked && tracked->folder) {
    rv::SharedFolder recorded{*tracked->folder, meta.id};
    if (recorded.exists()) return recorded;
  }
  return std::nullopt;
}

void frame_register_new(app::QuorselApp& app) {
  ReviewState& rs = state(app).review;
  std::vector<std::pair<std::uint64_t, std::optional<rv::ReviewMeta>>> fresh;
  for (const auto& t : app.tabs) {
    if (rs.examined.contains(t.id)) continue;
    fresh.emplace_back(t.id, t.doc ? rv::read_meta(*t.doc) : std::nullopt);
  }
  for (auto& [id, meta] : fresh) {
    rs.examined.insert(id);
    if (meta) register_tab(app, id, *meta);
  }
}

void frame_publish_after_save(app::QuorselApp& app, std::uint64_t tab_id) {
  ReviewTab* rt = frame_review_tab(app, tab_id);
  const tab::Tab* t = app.tab_by_id(tab_id);
  if (!rt || !t) return;
  const bool was = std::exchange(rt->was_modified, t->modified);
  if (!was || t->modified) return;
  if (rt->meta.kind != rv::Kind::Shared || !rt->folder || rt->closed()) return;
  if (!rt->result_seen || rt->publish) return;
  if (rt->published_signature && *rt->published_signature == rv::signature(*t->doc, rt->meta, me(app))) return;
  if (auto done = publish(app, tab_id); !done) app.set_status("Saved, but not published: " + done.error());
}

void frame_auto_check(app::QuorselApp& app, std::uint64_t tab_id, double now, double interval) {
  ReviewTab* rt = frame_review_tab(app, tab_id);
  if (!rt || rt->meta.kind != rv::Kind::Shared || !rt->folder || rt->check) return;
  if (rt->result_seen) {
    if (rt->closed()) return;
    if (now - rt->last_check < interval) return;
  }
  start_check(app, tab_id, false);
}

void frame_tool_lock(app::QuorselApp& app) {
  if (!is_commenting(app.tool, app.tool_state.comment)) return;
  const tab::Tab* t = app.active_tab();
  if (!t) return;
  const ReviewTab* rt = frame_review_tab(app, t->id);
  if (!rt || rt->meta.kind != rv::Kind::Shared || rt->returned_copy || !rt->closed()) return;
  commands::select_tool(app, tools::ToolChoice{});
  app.set_status(
      "This review has ended, so its document takes no new comments. Save an archive copy (Share menu) to keep "
      "working on it.");
}

}  // namespace

void register_tab(app::QuorselApp& app, std::uint64_t tab_id, const rv::ReviewMeta& meta) {
  const tab::Tab* t = app.tab_by_id(tab_id);
  if (!t) return;
  const std::optional<fs::path> path = t->path;
  const bool initiator = me(app).same(meta.initiator);
  const tk::Role role = initiator ? tk::Role::Initiator : tk::Role::Participant;
  ReviewTab rt;
  rt.meta = meta;
  rt.participant = !initiator;
  if (meta.kind == rv::Kind::Email) {
    if (initiator) {
      rt.returned_copy = meta.returned_by.has_value();
    } else {
      tk::Tracked record = tk::Tracked::from_meta(meta, role);
      record.folder.reset();  // an e-mail review has none; a received copy never names one for us
      record.document = path;
      frame_track(app, std::move(record));
    }
    state(app).review.tabs.insert_or_assign(tab_id, std::move(rt));
    return;
  }
  if (path && !is_private(*path)) {
    if (auto beside = rv::SharedFolder::beside(*path, meta.id)) {
      if (!share_dir()) return;  // nowhere to keep a private copy: stays an ordinary document
      frame_move_to_private(app, tab_id, meta, *beside, role);
      return;
    }
  }
  rt.folder = frame_find_folder(app, path, meta);
  tk::Tracked record = tk::Tracked::from_meta(meta, role);
  record.folder = rt.folder ? std::optional<fs::path>(rt.folder->root) : std::nullopt;
  record.document = path;
  frame_track(app, std::move(record));
  state(app).review.tabs.insert_or_assign(tab_id, std::move(rt));
}

void drive(app::QuorselApp& app) {
  ReviewState& rs = state(app).review;
  std::set<std::uint64_t> open;
  for (const auto& t : app.tabs) open.insert(t.id);
  std::erase_if(rs.tabs, [&](const auto& entry) { return !open.contains(entry.first); });
  frame_register_new(app);
  const double now = app.toolkit->input_time();
  const double interval = check_interval(std::getenv("QUORSEL_REVIEW_CHECK_SECS"));
  std::vector<std::uint64_t> ids;
  for (const auto& [id, rt] : state(app).review.tabs) ids.push_back(id);
  for (const std::uint64_t id : ids) {
    collect(app, id);
    frame_publish_after_save(app, id);
    frame_auto_check(app, id, now, interval);
  }
  ReviewState& after = state(app).review;
  if (after.attention_wanted > 0) {
    after.attention_wanted = 0;
    if (!app.toolkit->focused()) app.toolkit->request_attention();
  }
  if (!after.tabs.empty()) app.toolkit->request_after(repaint_delay(interval));
  frame_tool_lock(app);
}

MergeHooks merge_hooks(app::QuorselApp& app) {
  MergeHooks hooks;
  hooks.tracker = &tracker(app);
  hooks.save_tracker = [&app] { save_tracker(app); };
  hooks.meta_of = [&app](std::uint64_t tab) -> std::optional<rv::ReviewMeta> {
    if (const ReviewTab* rt = frame_review_tab(app, tab)) return rt->meta;
    return std::nullopt;
  };
  hooks.set_summary = [&app](std::uint64_t tab, std::string note) {
    if (ReviewTab* rt = frame_review_tab(app, tab)) rt->last_summary = std::move(note);
  };
  return hooks;
}

// ---- dialogs

void open_start(app::QuorselApp& app, bool email, const tk::Tracked* from) {
  if (auto dialog = new_start_dialog(app, email, from)) state(app).review.start = std::move(*dialog);
}

std::expected<void, std::string> start_new(app::QuorselApp& app, std::string_view id) {
  const tk::Tracked* found = tracker(app).get_mut(id);
  if (!found) return std::unexpected(std::string("The review is not in the tracker."));
  const tk::Tracked copy = *found;
  if (auto opened = open_review(app, id); !opened) return std::unexpected(opened.error());
  open_start(app, copy.kind == rv::Kind::Email, &copy);
  return {};
}

void ask_deadline(app::QuorselApp& app, std::string_view id) {
  state(app).review.deadline_dialog = new_deadline_dialog(tracker(app), std::string(id));
}

void ask_reviewers(app::QuorselApp& app, std::string_view id) {
  state(app).review.reviewers_dialog = ReviewersDialog{std::string(id), {}};
}

void confirm_start(app::QuorselApp& app) {
  auto& slot = state(app).review.start;
  if (!slot) return;
  StartDialog dialog = std::move(*slot);
  slot.reset();
  if (auto back = start_confirmed(app, std::move(dialog), start_jobs(app))) state(app).review.start = std::move(*back);
}

void confirm_deadline(app::QuorselApp& app) {
  auto& slot = state(app).review.deadline_dialog;
  if (!slot) return;
  auto deadline = confirmed_deadline(*slot);
  if (!deadline) {
    slot->error = deadline.error();
    return;
  }
  const std::string id = slot->id;
  slot.reset();
  if (auto done = change_deadline(app, id, *deadline); !done) app.dialogs.error = done.error();
}

void confirm_reviewers(app::QuorselApp& app) {
  auto& slot = state(app).review.reviewers_dialog;
  if (!slot) return;
  const std::string id = slot->id;
  const auto people = rv::Person::parse_list(slot->text);
  slot.reset();
  if (auto done = add_reviewers(app, id, people); !done) app.dialogs.error = done.error();
}

namespace {

namespace frame_a11y = ::tirven::app_a11y;

const ImVec4 kFrameWarning{0.85f, 0.55f, 0.0f, 1};
const ImVec4 kFrameError{0.85f, 0.15f, 0.15f, 1};

void frame_coloured(const ImVec4& colour, const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  frame_a11y::text_wrapped(text);
  ImGui::PopStyleColor();
}

void frame_centre(float width) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->GetWorkCenter(), ImGuiCond_Appearing, {0.5f, 0.5f});
  ImGui::SetNextWindowSize({width, 0}, ImGuiCond_Appearing);
}

void frame_label(const char* label) { dialogs::form_row(label); }

// The two buttons at the foot of a dialog: Enter presses the first, Escape the second.
void frame_buttons(const char* main, bool& confirm, bool& cancel) {
  if (window_keys::default_button(main)) confirm = true;
  ImGui::SameLine();
  if (window_keys::cancel_button("Cancel")) cancel = true;
}

void frame_start_dialog(app::QuorselApp& app, StartDialog& d, bool& confirm, bool& cancel) {
  const bool email = d.kind == rv::Kind::Email;
  frame_a11y::text_wrapped(email ? "The document goes out as an e-mail attachment. Reviewers send their commented "
                                   "copies back, and you merge them into this document."
                                 : "Reviewers comment on their own copy; everyone's comments are exchanged through a "
                                   "folder all of you can open and change.");
  ImGui::Dummy({0, 4});
  // The labels keep their width; the fields take what the window leaves them.
  if (dialogs::begin_form("review_start")) {
    frame_label("Your name:");
    ImGui::SetNextItemWidth(-FLT_MIN);
    frame_a11y::input_text("##review_name", &d.name);
    frame_a11y::name("Your name");
    frame_label("Your e-mail:");
    ImGui::SetNextItemWidth(-FLT_MIN);
    frame_a11y::input_text("##review_email", &d.email);
    frame_a11y::name("Your e-mail");
    if (!email) {
      frame_label("Shared folder:");
      const float browse = dialogs::button_width("Browse\u2026");
      ImGui::SetNextItemWidth(std::max(dialogs::field_width(),
                                       ImGui::GetContentRegionAvail().x - browse - ImGui::GetStyle().ItemSpacing.x));
      frame_a11y::input_text_with_hint("##review_folder", "A network share, sync folder or mounted WebDAV drive",
                                       &d.folder);
      frame_a11y::name("Shared folder");
      dialogs::beside_if_fits(browse);
      if (frame_a11y::button("Browse\u2026##review_folder")) {
        if (auto chosen = app.file_dialogs->choose_folder("Folder for the review")) d.folder = chosen->string();
      }
      const auto& folders = cloud::sync_folders(cloud::cloud());
      if (!folders.empty()) {
        frame_label("");
        frame_a11y::text_disabled("Sync folders:");
        for (std::size_t i = 0; i < folders.size() && i < 6; ++i) {
          ImGui::SameLine();
          const std::string label = folders[i].label + "##sync" + std::to_string(i);
          if (frame_a11y::small_button(label.c_str())) d.folder = folders[i].path.string();
          if (ImGui::IsItemHovered()) frame_a11y::tooltip(folders[i].path.string());
        }
      }
    }
    frame_label("Reviewers:");
    frame_a11y::input_text_multiline("##review_reviewers", &d.reviewers, {-FLT_MIN, ImGui::GetTextLineHeight() * 2 + 8});
    frame_a11y::name("Reviewers");
    if (d.reviewers.empty() && !ImGui::IsItemActive()) {
      const ImVec2 at = ImGui::GetItemRectMin();
      ImGui::GetWindowDrawList()->AddText({at.x + 4, at.y + 3}, ImGui::GetColorU32(ImGuiCol_TextDisabled),
                                          "E-mail addresses, separated by semicolons or one per line");
    }
    frame_label("Deadline:");
    ImGui::BeginDisabled(d.no_deadline);
    ImGui::SetNextItemWidth(150);
    frame_a11y::input_text_with_hint("##review_deadline", "YYYY-MM-DD HH:MM", &d.deadline);
    frame_a11y::name("Deadline");
    ImGui::EndDisabled();
    dialogs::beside_if_fits(dialogs::marked_width("No deadline##review_start"));
    frame_a11y::checkbox("No deadline##review_start", &d.no_deadline);
    frame_label("Message:");
    frame_a11y::input_text_multiline("##review_message", &d.message, {-FLT_MIN, ImGui::GetTextLineHeight() * 3 + 8});
    frame_a11y::name("Message");
    dialogs::end_form();
  }
  if (!email) {
    ImGui::Dummy({0, 4});
    if (frame_a11y::radio_button("E-mail the reviewers the location of the review copy",
                                 d.distribution == Distribution::EmailLocation))
      d.distribution = Distribution::EmailLocation;
    if (frame_a11y::radio_button("E-mail the reviewers the review copy as an attachment",
                                 d.distribution == Distribution::EmailCopy))
      d.distribution = Distribution::EmailCopy;
    if (frame_a11y::radio_button("Only save the review copy (I will send it myself)",
                                 d.distribution == Distribution::SaveOnly))
      d.distribution = Distribution::SaveOnly;
  }
  if (!d.no_deadline) {
    std::string_view typed(d.deadline);
    while (!typed.empty() && std::isspace(static_cast<unsigned char>(typed.front()))) typed.remove_prefix(1);
    while (!typed.empty() && std::isspace(static_cast<unsigned char>(typed.back()))) typed.remove_suffix(1);
    if (!typed.empty() && !quorsel_share::util::parse_deadline(typed))
      frame_coloured(kFrameWarning, "Enter the deadline as YYYY-MM-DD HH:MM.");
  }
  if (d.error) frame_coloured(kFrameError, *d.error);
  frame_buttons(!email && d.distribution == Distribution::SaveOnly ? "Save###send" : "Send###send", confirm, cancel);
}

void frame_dialogs(app::QuorselApp& app) {
  ReviewState& rs = state(app).review;
  if (rs.start) {
    bool open = true, confirm = false, cancel = false;
    const char* title = rs.start->kind == rv::Kind::Email ? "Send for E-mail Review" : "Send for Shared Review";
    frame_centre(540);
    if (frame_a11y::begin_window(title, &open, ImGuiWindowFlags_NoCollapse))
      frame_start_dialog(app, *state(app).review.start, confirm, cancel);
    frame_a11y::end_window();
    if (std::exchange(app.ext_ok, false)) confirm = true;
    if (!open || cancel) state(app).review.start.reset();
    else if (confirm) confirm_start(app);
  }
  if (state(app).review.deadline_dialog) {
    bool open = true, confirm = false, cancel = false;
    frame_centre(360);
    if (frame_a11y::begin_window("Change Review Deadline", &open, ImGuiWindowFlags_NoCollapse)) {
      DeadlineDialog& d = *state(app).review.deadline_dialog;
      if (dialogs::begin_form("deadline_form")) {
        frame_label("New deadline:");
        ImGui::BeginDisabled(d.no_deadline);
        ImGui::SetNextItemWidth(150);
        frame_a11y::input_text_with_hint("##deadline_text", "YYYY-MM-DD HH:MM", &d.text);
        ImGui::EndDisabled();
        dialogs::end_form();
      }
      frame_a11y::checkbox("No deadline##deadline_dialog", &d.no_deadline);
      frame_a11y::text_disabled(
          "Reviewers see the new deadline at their next check. A deadline in the future reopens an ended review.");
      if (d.error) frame_coloured(kFrameError, *d.error);
      frame_buttons("Change", confirm, cancel);
    }
    frame_a11y::end_window();
    if (std::exchange(app.ext_ok, false)) confirm = true;
    if (!open || cancel) state(app).review.deadline_dialog.reset();
    else if (confirm) confirm_deadline(app);
  }
  if (state(app).review.reviewers_dialog) {
    bool open = true, confirm = false, cancel = false;
    frame_centre(400);
    if (frame_a11y::begin_window("Add Reviewers", &open, ImGuiWindowFlags_NoCollapse)) {
      ReviewersDialog& d = *state(app).review.reviewers_dialog;
      frame_a11y::text("E-mail addresses of the new reviewers:");
      // As wide as the window: a fixed width ran past its edge.
      frame_a11y::input_text_multiline("##reviewers_text", &d.text, {-FLT_MIN, ImGui::GetTextLineHeight() * 3 + 8});
      frame_a11y::name("E-mail addresses of the new reviewers");
      frame_buttons("Invite", confirm, cancel);
    }
    frame_a11y::end_window();
    if (std::exchange(app.ext_ok, false)) confirm = true;
    if (!open || cancel) state(app).review.reviewers_dialog.reset();
    else if (confirm) confirm_reviewers(app);
  }
}

}  // namespace

void frame(app::QuorselApp& app) {
  drive(app);
  frame_dialogs(app);
}

}  // namespace tirven::share::review
