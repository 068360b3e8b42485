#include "app/document/files/save.h"

#include <utility>

#include "app/share/cloud/cloud.h"
#include "app/share/cloud/share_dir.h"
#include "app/document/tabs/app.h"
#include "app/sign/fill_sign/fillsign.h"
#include "app/protect/certificates/cert.h"
#include "core/write/repair.h"
#include "core/xfa/writeback.h"

namespace tirven::app {

namespace persist = quorsel_core::persist;

persist::SaveError save_error_of(quorsel_core::Error error) {
  return persist::SaveError::invalid(error.message());
}

std::string default_save_name(const tab::Tab& t) {
  if (t.path && t.path->has_filename()) return t.path->filename().string();
  std::string name = t.title;
  auto drop_suffix = [&](std::string_view suffix) {
    if (name.ends_with(suffix)) name.erase(name.size() - suffix.size());
  };
  drop_suffix(" (Recovered)");
  drop_suffix(".pdf");
  if (name.empty()) name = "Untitled";
  return name + ".pdf";
}

}  // namespace tirven::app

namespace tirven::tab {

namespace {

struct XfaFilled {
  SharedBytes bytes;
  XfaValues values;
};

// The form as opened with the values shown now written in: what a save of a rendered form
// writes.
std::expected<XfaFilled, quorsel_core::Error> filled_xfa(const Document& shown, const XfaForm& form) {
  XfaFilled out{form.source->data(), xfa_values(shown, &form)};
  if (const XfaValues changed = changed_values(out.values, form.saved); !changed.empty()) {
    auto written = quorsel_core::xfa::write_back(*form.source, form.bindings, changed, true);
    if (!written) return std::unexpected(std::move(written).error());
    out.bytes = quorsel_core::document::share_bytes(std::move(*written));
  }
  return out;
}

}  // namespace

SharedBytes Tab::recovery_bytes() const {
  if (!xfa || !xfa->source) return bytes();
  auto filled = filled_xfa(*doc, *xfa);
  // A form whose values cannot be written in is still worth keeping as shown.
  return filled ? std::move(filled->bytes) : bytes();
}

std::expected<void, std::string> Tab::rewrite_whole(const Rewrite& rewrite, std::optional<std::string> password) {
  if (!xfa) {
    auto bytes = rewrite(*doc);
    if (!bytes) return std::unexpected(std::move(bytes).error());
    if (auto landed = replace_bytes(std::move(*bytes), std::move(password)); !landed)
      return std::unexpected(landed.error().message());
    return {};
  }
  // The rendering is never what is saved: the security goes on the form as opened, else the
  // next save would write the form without it.
  if (auto why = xfa_save_refusal(*doc, *xfa)) return std::unexpected(std::move(*why));
  auto filled = filled_xfa(*doc, *xfa);
  if (!filled) return std::unexpected(filled.error().message());
  std::optional<Document> with_values;
  if (filled->bytes != xfa->source->data()) {
    auto reopened = xfa->source->reload(filled->bytes);
    if (!reopened) return std::unexpected(reopened.error().message());
    with_values = std::move(*reopened);
  }
  auto bytes = rewrite(with_values ? *with_values : *xfa->source);
  if (!bytes) return std::unexpected(std::move(bytes).error());
  auto opened = Document::from_bytes(quorsel_core::document::share_bytes(std::move(*bytes)), std::move(password));
  if (!opened) return std::unexpected(opened.error().message());
  undo_list.clear();
  redo_list.clear();
  xfa.reset();
  install(std::move(*opened));
  if (adopt_xfa()) install(Document(*doc));
  modified = true;
  return {};
}

std::expected<std::filesystem::path, quorsel_core::persist::SaveError> Tab::save_checked(
    std::optional<std::filesystem::path> target, bool force) {
  namespace persist = quorsel_core::persist;
  // Written anywhere, the bytes would carry the zeros or the other program's bytes in them.
  if (bytes_lost()) return std::unexpected(persist::SaveError::source_lost());
  if (!target) target = path;
  if (!target) return std::unexpected(persist::SaveError::invalid("no file name"));
  // The guard against another program's change needs the fingerprint of the bytes as read.
  settle_fingerprint(true);
  // Placeholders must never replace the content they stand for.
  if (defused_ && defused_source && app::same_file(*target, *defused_source)) {
    return std::unexpected(persist::SaveError::invalid(
        "parts of the document were left out when it was opened; save it under another name"));
  }
  SharedBytes bytes = doc->data();
  // The document the written bytes belong to: a rendered form is written back into the form
  // as opened, whose password and soundness the written file is checked against.
  const Document* written_from = doc.get();
  std::optional<XfaValues> values_now;
  // Values the form's data cannot take fail the save: the file would show them in one place only.
  const auto not_updated = [](const quorsel_core::Error& error) {
    const std::string* text = error.text();
    return persist::SaveError::invalid("The form's XFA data could not be updated (" +
                                       (text ? *text : error.message()) + ").");
  };
  if (xfa) {
    if (auto why = xfa_save_refusal(*doc, *xfa)) return std::unexpected(persist::SaveError::invalid(*why));
    auto filled = filled_xfa(*doc, *xfa);
    if (!filled) return std::unexpected(not_updated(filled.error()));
    written_from = xfa->source.get();
    bytes = std::move(filled->bytes);
    values_now = std::move(filled->values);
  } else if (static_xfa_saved) {
    values_now = xfa_values(*doc, nullptr);
    if (const XfaValues changed = changed_values(*values_now, *static_xfa_saved); !changed.empty()) {
      auto written = quorsel_core::xfa::write_back(*doc, quorsel_core::xfa::bindings(*doc), changed, false);
      if (!written) return std::unexpected(not_updated(written.error()));
      bytes = quorsel_core::document::share_bytes(std::move(*written));
    }
  }

  // A certificate-protected document leaves memory only in its protected form.
  auto disk = protect::cert::for_disk(*written_from, bytes);
  if (!disk) return std::unexpected(persist::SaveError::invalid(disk.error()));
  persist::SaveOptions options;
  options.user_document = true;
  if (path && app::same_file(*target, *path) && fingerprint && !force) options.expected = fingerprint;
  // Working copies and settings live there: a link planted in their place is replaced.
  options.no_follow = share::in_share_dir(*target);
  if (disk->keep) {
    // for_disk has read the protected bytes back; the parser cannot open them itself.
    options.validate.reset();
  } else {
    options.validate = written_from->password();
    options.source_sound = !written_from->was_repaired();
    // The document opened from exactly these bytes, when there is one: no need to parse them a
    // second time.
    options.opened = bytes == written_from->data() ? written_from : nullptr;
  }
  // What is written is made from these; they may still lose pages while it is written.
  options.source = written_from->data().get();
  auto saved = persist::save(*target, *disk->bytes, options);
  if (!saved) return std::unexpected(std::move(saved).error());
  if (disk->keep) {
    // The tab goes on with a fresh readable copy under the same session.
    auto kept = std::make_shared<const Document>(std::move(*disk->keep));
    if (xfa) xfa->source = std::move(kept);
    else doc = std::move(kept);
  } else if (bytes != written_from->data()) {
    // What was written is the form's update: the next save appends to it.
    if (auto reopened = written_from->reload(bytes)) {
      if (xfa) xfa->source = std::make_shared<const Document>(std::move(*reopened));
      else doc = std::make_shared<const Document>(std::move(*reopened));
    }
  }
  if (xfa) xfa->saved = std::move(*values_now);
  else if (static_xfa_saved) static_xfa_saved = std::move(values_now);

  fingerprint = saved->fingerprint;
  disk_seen = DiskSeen{saved->fingerprint.len, saved->fingerprint.modified};
  changed_on_disk = false;
  change_dismissed = false;
  path = *target;
  name_documents();
  modified = false;
  // What was written is `doc`'s own bytes, so the document stays as it is; the next change
  // appends to the saved file.
  refresh_title();
  return *target;
}

}  // namespace tirven::tab

namespace tirven::app {

void QuorselApp::save_inner(bool save_as, bool force) {
  tab::Tab* t = active_tab();
  if (!t) return;
  if (auto why = tab::lost_refusal(*t)) {
    dialogs.error = std::move(*why);
    return;
  }
  // A private copy's folder goes at exit: saving it in place would lose the change.
  bool ask = save_as || !t->path || private_copy(*t->path);
  if (t->defused()) {
    const MessageBox box{
        BoxKind::Warning, "Save a copy?",
        "Parts of this file were left out when it was opened because they exceed safe "
        "processing limits. The copy you save will not contain them, so it is saved under a "
        "new name and the original file stays as it is.",
        {"Save a Copy\u2026", "Cancel"},
        /*default_button=*/0,
        /*cancel_button=*/1};
    const auto answer = message_boxes->show(box);
    if (!answer || *answer != 0) return;
    ask = true;
  }

  // The bytes as read from the file, unchanged: writing them back would only touch the file,
  // and a signed file's pages must change through an edit alone, so nothing is written. A tab
  // that never read its file (no fingerprint) or whose file changed since is written as usual.
  if (!ask && !force && !t->modified && !fillsign::has_signatures(*t)) {
    t->settle_fingerprint(true);
    if (t->fingerprint && !t->changed_on_disk) {
      set_status("There are no changes to save.");
      return;
    }
  }

  std::optional<std::filesystem::path> target;
  if (ask) {
    target = file_dialogs->save_file(default_save_name(*t), {FileFilter{"PDF", {"pdf"}}});
    if (!target) return;
    t = active_tab();  // the dialog may have let the frame run
    if (!t) return;
    if (t->defused() && t->defused_source && same_file(*target, *t->defused_source)) {
      dialogs.error = "The document could not be saved: \u201C" + shown(*target) +
                      "\u201D is the file it was opened from, and parts of it were left out "
                      "when it was opened. Save it under another name.\n\nThe previous version "
                      "of the file is unchanged.";
      return;
    }
  }

  // Placed signatures join their pages before anything is written, as the document allows:
  // drawn into a page they would break a certification or pass over the security settings.
  std::string_view signed_suffix;
  if (fillsign::has_signatures(*t)) {
    if (tools::refusal(*t, tools::Needs::Modify)) {
      signed_suffix = ". The signatures stay movable: this document does not allow changes to its pages.";
    } else {
      auto applied = fillsign::apply_signatures(*t);
      if (!applied) {
        dialogs.error = "The signatures could not be applied to the page: " + applied.error() +
                        "\n\nThe document was not saved.";
        return;
      }
      signed_suffix = fillsign::applied_suffix(*applied);
    }
  }

  // Said of the rewrite only, not of the damaged bytes themselves, which an undo leads back to.
  const bool rewritten = t->rewrote_damaged && !t->told_rewritten && !quorsel_core::repair::needed(*t->doc);
  auto result = t->save_checked(target, force);
  if (result) {
    safety.discard(t->session_id);
    if (!private_copy(*result)) prefs.add_recent(*result);
    if (auto noted = share::cloud::note_saved(share::cloud::cloud(), *t, *result)) {
      if (!noted->error.empty()) dialogs.error = noted->error;
      set_status(std::move(noted->status));
    } else if (rewritten) {
      t->told_rewritten = true;
      set_status("This file was damaged and has been repaired; saving rewrites it.");
    } else {
      set_status("Saved " + shown(*result) + std::string(signed_suffix));
    }
    return;
  }
  const persist::SaveError& err = result.error();
  switch (err.kind()) {
    case persist::SaveError::Kind::Conflict:
      save_conflict = SaveConflict{err, t->id};
      return;
    case persist::SaveError::Kind::Locked:
      dialogs.save_refused = err.path();
      dialogs.save_refused_read_only = err.read_only();
      return;
    case persist::SaveError::Kind::SourceLost:
      dialogs.error = err.message();
      return;
    default:
      dialogs.error = "The document could not be saved: " + err.message() +
                      "\n\nThe previous version of the file is unchanged.";
      return;
  }
}

}  // namespace tirven::app
