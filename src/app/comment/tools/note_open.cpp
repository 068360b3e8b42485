// Opening the pop-up note editor: the comment, its replies and its review status as the
// document holds them.

#include <chrono>
#include <cstdio>

#include "app/comment/tools/tools.h"
#include "app/document/tabs/tab.h"
#include "core/syntax/textstr.h"

namespace tirven::tools {

namespace {

std::string date_line(const std::optional<std::string>& modified) {
  if (!modified) return {};
  const auto date = quorsel_core::textstr::parse_date(*modified);
  if (!date) return {};
  // In the date's own offset: the local date-time it was written with.
  const auto local = date->instant + std::chrono::seconds(date->offset_seconds);
  const auto day = std::chrono::floor<std::chrono::days>(local);
  const std::chrono::year_month_day ymd{day};
  const std::chrono::hh_mm_ss time{std::chrono::floor<std::chrono::minutes>(local - day)};
  char out[32];
  std::snprintf(out, sizeof out, "%04d-%02u-%02u %02d:%02d", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()));
  return out;
}

// Replies in document order; the last review status in document order decides. Only the
// pages the index names can hold an annotation that points at the note.
void fill_replies(tab::Tab& tab, NoteEditor& editor, const quorsel_core::annot::ReplyIndex& index) {
  std::optional<std::optional<std::string>> status;
  for (const std::size_t p : quorsel_core::annot::reply_pages(index, editor.target)) {
    const auto list = tab.annotations(p);
    if (!list) continue;
    for (const auto& a : *list) {
      if (a.in_reply_to != editor.target) continue;
      if (a.state_model) {
        if (*a.state_model == "Review") status = a.state;
        continue;
      }
      if (a.reply_type == "Group") continue;
      editor.replies.push_back(
          NoteReply{a.author.value_or(""), a.reference.value_or(quorsel_core::obj::ObjRef{0, 0}), a.contents.value_or("")});
    }
  }
  if (status) editor.status = *status;
  editor.replies_pending = false;
}

}  // namespace

void open_note_editor(tab::Tab& tab, ToolState& state, quorsel_core::obj::ObjRef target, std::size_t page,
                      geom::Vec2 pos, Replies replies) {
  const auto on_page = tab.annotations(page);
  if (!on_page) return;
  const quorsel_core::annot::Annotation* found = nullptr;
  for (const auto& a : *on_page)
    if (a.reference == target) {
      found = &a;
      break;
    }
  if (!found) return;

  NoteEditor editor;
  editor.text = found->contents.value_or("");
  editor.saved_text = editor.text;
  editor.author = found->author.value_or("");
  editor.date = date_line(found->modified);
  editor.target = target;
  editor.page = page;
  editor.pos = pos;
  editor.tab = tab.id;

  if (replies == Replies::Read && tab.doc) {
    tab.want_reply_index();
    if (const auto* index = tab.reply_index())
      fill_replies(tab, editor, *index);
    else
      editor.replies_pending = true;
  }
  state.note_editor = std::move(editor);
}

bool settle_note_replies(tab::Tab& tab, ToolState& state) {
  if (!state.note_editor || !state.note_editor->replies_pending || state.note_editor->tab != tab.id) return false;
  const auto* index = tab.reply_index();
  if (!index) {
    // A reading for a version that edits have since left behind is started again for this one.
    tab.want_reply_index();
    index = tab.reply_index();
  }
  if (!index) return true;
  fill_replies(tab, *state.note_editor, *index);
  return false;
}

}  // namespace tirven::tools
