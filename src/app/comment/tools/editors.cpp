#include "app/comment/tools/editors.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cfloat>
#include <cmath>
#include <string>
#include <utility>

#include <imgui.h>

#include "app/comment/tools/context_menu.h"
#include "app/comment/tools/free_text.h"
#include "app/comment/tools/properties.h"
#include "app/comment/tools/review_statuses.h"
#include "app/comment/tools/tools.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/shell/window/a11y.h"
#include "core/annot/annot_edit.h"
#include "core/syntax/textstr.h"
#include "core/syntax/try.h"

namespace tirven::editors {

namespace a11y = app_a11y;
namespace obj = quorsel_core::obj;
namespace edit = quorsel_core::edit;
namespace textstr = quorsel_core::textstr;
using quorsel_core::Error;

namespace {

constexpr float kNoteWidth = 260;
constexpr float kFieldWidth = 240;
using detail::kStatuses;
// Hidden, print, no zoom, no rotate: replies and statuses show only inside the note window.
constexpr std::int32_t kReviewFlags = 30;

bool only_white_space(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

// A removed annotation stays in the file, unlisted from its page; to the note it is gone.
bool listed(const edit::Edit& e, std::size_t page, obj::ObjRef ref) {
  const auto p = e.page_dict(page);
  if (!p) return false;
  for (const auto& entry : e.annots_of(p->second))
    if (const auto* r = entry.as_ref(); r && *r == ref) return true;
  return false;
}

// Contents and M of the note, with its appearance made anew.
bool save_note(tab::Tab& tab, tools::ToolState& state, obj::ObjRef target, std::size_t page,
               const std::string& text) {
  return tools::commit(tab, state, [&](edit::Edit& e) -> std::expected<void, Error> {
    auto dict = e.dict(target);
    if (!dict || !listed(e, page, target)) return std::unexpected(Error::malformed("annotation not found"));
    dict->set("Contents", obj::Object::string(textstr::encode(text)));
    dict->set("M", obj::Object::string(textstr::now_pdf_date()));
    edit::refresh_appearance(e, target, std::move(*dict));
    return {};
  });
}

void reply_on(tab::Tab& tab, tools::ToolState& state, const std::string& author, obj::ObjRef target,
              std::size_t page, std::string_view text) {
  std::array<double, 4> rect{};
  if (const auto list = tab.annotations(page))
    for (const auto& a : *list)
      if (a.reference == target) {
        rect = a.rect;
        break;
      }
  const double x0 = rect[0], y1 = rect[3];
  tools::commit(tab, state, [&](edit::Edit& e) -> std::expected<void, Error> {
    auto reply = obj::Dict{}
                     .with("Subtype", obj::Object::name("Text"))
                     .with("Rect", obj::Object::rect({x0, y1 - 20, x0 + 20, y1}))
                     .with("IRT", obj::Object(target))
                     .with("RT", obj::Object::name("R"))
                     .with("T", obj::Object::string(textstr::encode(author)))
                     .with("Contents", obj::Object::string(textstr::encode(text)))
                     .with("F", obj::Object(kReviewFlags))
                     .with("Name", obj::Object::name("Comment"));
    TRY(edit::add_annotation(e, page, std::move(reply)));
    return {};
  });
}

void status_on(tab::Tab& tab, tools::ToolState& state, const std::string& author, obj::ObjRef target,
               const std::string& status) {
  std::optional<std::size_t> page;
  const std::size_t pages = tab.doc ? tab.doc->page_count() : 0;
  for (std::size_t p = 0; p < pages && !page; ++p)
    if (const auto list = tab.annotations(p))
      for (const auto& a : *list)
        if (a.reference == target) {
          page = p;
          break;
        }
  if (!page) return;
  tools::commit(tab, state, [&](edit::Edit& e) -> std::expected<void, Error> {
    auto mark = obj::Dict{}
                    .with("Subtype", obj::Object::name("Text"))
                    .with("Rect", obj::Object::rect({0, 0, 0, 0}))
                    .with("IRT", obj::Object(target))
                    .with("T", obj::Object::string(textstr::encode(author)))
                    .with("State", obj::Object::string(textstr::encode(status)))
                    .with("StateModel", obj::Object::string(textstr::encode("Review")))
                    .with("Contents", obj::Object::string(textstr::encode(status + " set by " + author)))
                    .with("F", obj::Object(kReviewFlags));
    TRY(edit::add_annotation(e, *page, std::move(mark)));
    return {};
  });
}

ImVec4 colour(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
  return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
}

// Draws the note window and reports what the user did.
NoteActions note_window(app::QuorselApp& app, tools::NoteEditor& ed) {
  NoteActions did;
  const std::string title = (ed.author.empty() ? std::string("Comment") : ed.author) + "###note" +
                            std::to_string(ed.target.num);
  ImGui::SetNextWindowPos({ed.pos.x + 24, ed.pos.y - 10}, ImGuiCond_Appearing);
  // The window grows with the replies; the fields fix its width.
  ImGui::SetNextWindowSizeConstraints({kNoteWidth, 0}, {FLT_MAX, FLT_MAX});

  // The fill is given premultiplied; ImGui blends straight alpha.
  const auto fill = note_fill(app.prefs.popup_opacity);
  const float alpha = fill[3] / 255.0f;
  const auto straight = [&](std::uint8_t c) {
    return alpha > 0 ? std::min(1.0f, c / 255.0f / alpha) : 0.0f;
  };
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(straight(fill[0]), straight(fill[1]), straight(fill[2]), alpha));
  ImGui::PushStyleColor(ImGuiCol_Text, colour(20, 20, 20));
  // Fields stay readable on the pale fill whatever the theme.
  ImGui::PushStyleColor(ImGuiCol_FrameBg, colour(255, 255, 255, 200));
  ImGui::PushStyleColor(ImGuiCol_TextDisabled, colour(90, 90, 90));

  bool open = true;
  if (a11y::begin_window(title.c_str(), &open, ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse |
                                                   ImGuiWindowFlags_AlwaysAutoResize)) {
    if (!ed.date.empty()) a11y::text_disabled(ed.date);
    ImGui::SetNextItemWidth(kFieldWidth);
    if (ed.focus_text) {
      ImGui::SetKeyboardFocusHere();
      ed.focus_text = false;
    }
    a11y::input_text_with_hint("##note_text", "Add a comment", &ed.text);
    if (ImGui::IsItemDeactivated() && ed.text != ed.saved_text) did.save = true;
    if (ed.status) a11y::text("Status: " + *ed.status);
    for (const auto& r : ed.replies) {
      ImGui::Separator();
      a11y::text_disabled(r.author);
      a11y::text_wrapped(r.text);
    }
    ImGui::Separator();
    ImGui::SetNextItemWidth(kFieldWidth);
    a11y::input_text_with_hint("##note_reply", "Reply", &ed.reply);
    if (a11y::button("Post")) {
      if (ed.text != ed.saved_text) did.save = true;
      // Sent as typed; only a reply of nothing but white space is refused.
      if (!only_white_space(ed.reply)) did.reply = ed.reply;
    }
    ImGui::SameLine();
    if (a11y::button("Set Status")) ImGui::OpenPopup("note_status");
    if (a11y::begin_popup("note_status")) {
      for (const char* s : kStatuses)
        if (a11y::menu_item(s)) did.status = s;
      a11y::end_popup();
    }
  }
  a11y::end_window();
  ImGui::PopStyleColor(4);
  did.closed = !open;
  return did;
}

}  // namespace

std::array<std::uint8_t, 4> note_fill(float popup_opacity) {
  const float o = std::isfinite(popup_opacity) ? std::max(0.0f, popup_opacity) : 1.0f;
  const auto scaled = [&](float c) {
    return static_cast<std::uint8_t>(std::min(255.0f, std::round(c * o)));
  };
  return {scaled(255), scaled(250), scaled(205), scaled(255)};
}

void add_reply(app::QuorselApp& app, obj::ObjRef target, std::size_t page, std::string_view text) {
  const std::string author = app.prefs.author;
  tab::Tab* tab = app.active_tab();
  if (!tab) return;
  reply_on(*tab, app.tool_state, author, target, page, text);
}

void set_review_status(app::QuorselApp& app, obj::ObjRef target, std::optional<std::string> status) {
  const std::string author = app.prefs.author;
  tab::Tab* tab = app.active_tab();
  if (!tab) return;
  status_on(*tab, app.tool_state, author, target, status.value_or("None"));
}

void note_steps(app::QuorselApp& app, const NoteActions& did) {
  tools::ToolState& state = app.tool_state;
  if (!state.note_editor) return;
  tab::Tab* tab = app.tab_by_id(state.note_editor->tab);
  if (!tab) {
    state.note_editor.reset();
    return;
  }
  const obj::ObjRef target = state.note_editor->target;
  const std::size_t page = state.note_editor->page;
  const geom::Vec2 pos = state.note_editor->pos;
  const std::string text = state.note_editor->text;

  bool failed = false;
  if (did.save || (did.closed && text != state.note_editor->saved_text)) {
    failed = !save_note(*tab, state, target, page, text);
    if (state.note_editor) state.note_editor->saved_text = text;
  }
  // Reopening reads the text back from the document; a text that could not be saved stays.
  const auto reopen = [&] {
    tools::open_note_editor(*tab, state, target, page, pos);
    if (failed && state.note_editor) {
      state.note_editor->text = text;
      state.note_editor->saved_text = text;
    }
  };
  if (did.reply) {
    reply_on(*tab, state, app.prefs.author, target, page, *did.reply);
    reopen();
  }
  if (did.status) {
    status_on(*tab, state, app.prefs.author, target, *did.status);
    reopen();
  }
  if (did.closed && !failed) state.note_editor.reset();
}

void show(app::QuorselApp& app) {
  tools::ToolState& state = app.tool_state;
  // Replies read elsewhere: taken before the window is drawn, so that the frame that finds
  // them shows them; looked for again within 50 ms while they are still to come, as nothing
  // else wakes the window for them.
  if (state.note_editor && state.note_editor->replies_pending) {
    tab::Tab* own = app.tab_by_id(state.note_editor->tab);
    if (own && tools::settle_note_replies(*own, state) && app.toolkit)
      app.toolkit->request_after(std::chrono::milliseconds(50));
  }
  if (state.note_editor) {
    const tab::Tab* active = app.active_tab();
    tab::Tab* own = app.tab_by_id(state.note_editor->tab);
    if (!own) {
      state.note_editor.reset();
    } else if (active == own) {
      const NoteActions did = note_window(app, *state.note_editor);
      note_steps(app, did);
    } else if (state.note_editor->text != state.note_editor->saved_text) {
      // Another tab came to the front: the comment field lost its focus, and its text goes
      // to the note's own document.
      NoteActions left;
      left.save = true;
      note_steps(app, left);
    }
  }
  free_text_editor(app);
  // After the menu, so that "Properties…" shows the dialog in the same frame.
  context_menu(app);
  properties::dialog(app);
}

}  // namespace tirven::editors
