#include "app/document/files/save.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "app/share/cloud/cloud.h"
#include "app/share/cloud/share_dir.h"
#include "app/document/tabs/app.h"
#include "app/sign/fill_sign/fillsign.h"
#include "app/protect/certificates/cert.h"
#include "core/syntax/try.h"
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

// What goes to the file and how the write checks it, from `out.bytes` and the document they
// were made from (`out.written_from`).
std::expected<void, quorsel_core::persist::SaveError> disk_form(PreparedSave& out) {
  namespace persist = quorsel_core::persist;
  const Document* written_from = out.written_from.get();
  // A certificate-protected document leaves memory only in its protected form.
  auto disk = protect::cert::for_disk(*written_from, out.bytes);
  if (!disk) return std::unexpected(persist::SaveError::invalid(disk.error()));
  persist::SaveOptions& options = out.options;
  if (disk->keep) {
    // for_disk has read the protected bytes back; the parser cannot open them itself.
    options.validate.reset();
  } else {
    options.validate = written_from->password();
    options.source_sound = !written_from->was_repaired();
    // The document opened from exactly these bytes, when there is one: no need to parse them a
    // second time.
    options.opened = out.bytes == written_from->data() ? written_from : nullptr;
  }
  // What is written is made from these; they may still lose pages while it is written.
  options.source = written_from->data().get();
  out.disk = std::move(disk->bytes);
  out.keep = std::move(disk->keep);
  return {};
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

std::expected<quorsel_core::persist::Saved, quorsel_core::persist::SaveError> write_prepared(
    const PreparedSave& prepared) {
  return quorsel_core::persist::save(prepared.target, *prepared.disk, prepared.options);
}

std::expected<std::filesystem::path, quorsel_core::persist::SaveError> Tab::save_checked(
    std::optional<std::filesystem::path> target, bool force) {
  auto prepared = prepare_save(std::move(target), force);
  if (!prepared) return std::unexpected(std::move(prepared).error());
  auto saved = write_prepared(*prepared);
  if (!saved) return std::unexpected(std::move(saved).error());
  std::filesystem::path written = prepared->target;
  finish_save(std::move(*prepared), *saved);
  return written;
}

std::expected<PreparedSave, quorsel_core::persist::SaveError> Tab::prepare_save(
    std::optional<std::filesystem::path> target, bool force) {
  auto out = TRY(prepare_target(std::move(target), force));
  TRY(build_save(out, doc, xfa, static_xfa_saved));
  return out;
}

std::expected<PreparedSave, quorsel_core::persist::SaveError> Tab::prepare_target(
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
  PreparedSave out;
  out.target = *target;
  out.doc = doc;
  out.revision = revision;
  persist::SaveOptions& options = out.options;
  options.user_document = true;
  if (path && app::same_file(*target, *path) && fingerprint && !force) options.expected = fingerprint;
  // Working copies and settings live there: a link planted in their place is replaced.
  options.no_follow = share::in_share_dir(*target);
  return out;
}

std::expected<void, quorsel_core::persist::SaveError> build_save(PreparedSave& out, DocPtr shown,
                                                                 const std::optional<XfaForm>& xfa,
                                                                 const std::optional<XfaValues>& static_saved) {
  namespace persist = quorsel_core::persist;
  out.bytes = shown->data();
  // The document the written bytes belong to: a rendered form is written back into the form
  // as opened, whose password and soundness the written file is checked against.
  out.written_from = shown;
  out.values_now.reset();
  // Values the form's data cannot take fail the save: the file would show them in one place only.
  const auto not_updated = [](const quorsel_core::Error& error) {
    const std::string* text = error.text();
    return persist::SaveError::invalid("The form's XFA data could not be updated (" +
                                       (text ? *text : error.message()) + ").");
  };
  if (xfa) {
    if (auto why = xfa_save_refusal(*shown, *xfa)) return std::unexpected(persist::SaveError::invalid(*why));
    auto filled = filled_xfa(*shown, *xfa);
    if (!filled) return std::unexpected(not_updated(filled.error()));
    out.written_from = xfa->source;
    out.bytes = std::move(filled->bytes);
    out.values_now = std::move(filled->values);
  } else if (static_saved) {
    out.values_now = xfa_values(*shown, nullptr);
    if (const XfaValues changed = changed_values(*out.values_now, *static_saved); !changed.empty()) {
      auto written = quorsel_core::xfa::write_back(*shown, quorsel_core::xfa::bindings(*shown), changed, false);
      if (!written) return std::unexpected(not_updated(written.error()));
      out.bytes = quorsel_core::document::share_bytes(std::move(*written));
    }
  }
  return disk_form(out);
}

bool Tab::finish_save(PreparedSave prepared, const quorsel_core::persist::Saved& saved) {
  // An edit, undo or reload made while the file was written replaced `doc`: it stays, and
  // what it does not hold yet (a form's values written back) waits for the next save.
  const bool unchanged = doc == prepared.doc && revision == prepared.revision;
  // A rendered form's source changes only with a save or a security change.
  const bool source_unchanged = xfa ? xfa->source == prepared.written_from : unchanged;
  if (source_unchanged) {
    if (prepared.keep) {
      // The tab goes on with a fresh readable copy under the same session.
      auto kept = std::make_shared<const Document>(std::move(*prepared.keep));
      if (xfa) xfa->source = std::move(kept);
      else doc = std::move(kept);
    } else if (prepared.bytes != prepared.written_from->data()) {
      // What was written is the form's update: the next save appends to it.
      if (auto reopened = prepared.written_from->reload(prepared.bytes)) {
        if (xfa) xfa->source = std::make_shared<const Document>(std::move(*reopened));
        else doc = std::make_shared<const Document>(std::move(*reopened));
      }
    }
    if (xfa && prepared.values_now) xfa->saved = std::move(*prepared.values_now);
    else if (!xfa && static_xfa_saved) static_xfa_saved = std::move(prepared.values_now);
  }

  fingerprint = saved.fingerprint;
  disk_seen = DiskSeen{saved.fingerprint.len, saved.fingerprint.modified};
  changed_on_disk = false;
  change_dismissed = false;
  path = prepared.target;
  name_documents();
  if (unchanged) modified = false;
  // What was written is `doc`'s own bytes, so the document stays as it is; the next change
  // appends to the saved file.
  refresh_title();
  return unchanged;
}

}  // namespace tirven::tab

namespace tirven::app {

namespace {

// A save between its command and the end of its job.
struct SaveRequest {
  std::uint64_t tab_id = 0;
  std::optional<std::filesystem::path> target;  // none: the tab's own file
  bool force = false;
  QuorselApp::AfterSave after;
  std::string signed_suffix;  // said after "Saved ..." once placed signatures were handled
  bool rewritten = false;     // the first save of a damaged file's rewrite
};

// What a save's job shares with its continuations. The job looks for placed signatures
// first, then writes `prepared`, leaving the error here when the write fails. When it finds
// some and `prepared` is there, the job handles them itself: with `draw` it draws them into
// their pages and writes the result, which the window's thread then takes into the tab as one
// undoable edit; without (the document does not allow changes to its pages) it writes them
// still movable. Otherwise they are handled on the window's thread before anything is written.
struct SaveRun {
  bool scan = false;
  // The tab holds its file's bytes unchanged: without placed signatures nothing is written.
  bool unchanged = false;
  bool draw = false;
  // `prepared` holds no bytes yet (see builds_bytes): the job builds them from the document,
  // after drawing any placed signatures, with the tab's form as it was when the save started.
  bool build = false;
  std::optional<tab::XfaForm> xfa;
  std::optional<tab::XfaValues> static_xfa_saved;
  tab::DocPtr doc;  // what the scan reads
  // None while an unchanged tab's save has nothing else to write.
  std::optional<tab::PreparedSave> prepared;
  std::optional<persist::SaveError> error;
  // What the job drew: the edit's bytes, the document read from them and the number of
  // signatures, or why it could not.
  quorsel_core::document::SharedBytes drawn;
  tab::DocPtr drawn_doc;
  tab::OutlinePtr drawn_outline;  // read here too: it resolves every bookmark's destination
  std::size_t drawn_count = 0;
  std::optional<std::string> draw_error;
};

// Drawn: the job handled the placed signatures and wrote the file; NotDrawn: they could not be
// drawn; NotBuilt: what is written could not be made from the drawn document (`error` says why).
enum class SaveFound : std::uint8_t { Written, NothingToSave, Signatures, NoSignatures, Drawn, NotDrawn, NotBuilt };
struct SaveOutcome {
  SaveFound found = SaveFound::Written;
  std::optional<persist::Saved> saved;
};

// A save that failed, shown where the user looks: the conflict question, the locked-file
// question or the error dialog.
void show_failure(QuorselApp& app, std::uint64_t tab_id, const persist::SaveError& err) {
  switch (err.kind()) {
    case persist::SaveError::Kind::Conflict:
      app.save_conflict = SaveConflict{err, tab_id};
      return;
    case persist::SaveError::Kind::Locked:
      app.dialogs.save_refused = dialogs::SaveRefused{err.path(), err.read_only(), tab_id};
      return;
    case persist::SaveError::Kind::SourceLost:
      app.dialogs.error = err.message();
      return;
    default:
      app.dialogs.error = "The document could not be saved: " + err.message() +
                          "\n\nThe previous version of the file is unchanged.";
      return;
  }
}

// Each slot holds one message: a failure shown over another would hide it.
bool failure_shown(const QuorselApp& app) {
  return app.dialogs.error || app.dialogs.save_refused || app.save_conflict;
}

void save_failed(QuorselApp& app, std::uint64_t tab_id, const persist::SaveError& err) {
  if (failure_shown(app) || !app.dialogs.failed_saves.empty()) {
    app.dialogs.failed_saves.push_back(dialogs::FailedSave{err, tab_id});
    return;
  }
  show_failure(app, tab_id, err);
}

// The written file taken into its tab (when the tab is still open) and the outcome reported.
void save_done(QuorselApp& app, tab::PreparedSave prepared, const persist::Saved& saved, const SaveRequest& req) {
  const std::filesystem::path result = prepared.target;
  tab::Tab* t = app.tab_by_id(req.tab_id);
  if (!app.private_copy(result)) app.prefs.add_recent(result);
  if (!t) {
    // Closed while it was written: the file is saved all the same.
    app.set_status("Saved " + shown(result) + req.signed_suffix);
    return;
  }
  // A change made meanwhile is not in the file: its recovery copy stays.
  if (t->finish_save(std::move(prepared), saved)) app.safety.discard(t->session_id);
  if (auto noted = share::cloud::note_saved(share::cloud::cloud(), *t, result)) {
    if (!noted->error.empty()) app.dialogs.error = noted->error;
    app.set_status(std::move(noted->status));
  } else if (req.rewritten) {
    t->told_rewritten = true;
    app.set_status("This file was damaged and has been repaired; saving rewrites it.");
  } else {
    app.set_status("Saved " + shown(result) + req.signed_suffix);
  }
}

void write_tab(QuorselApp& app, tab::Tab& t, SaveRequest req, bool scan);

constexpr const char* kStayMovable = ". The signatures stay movable: this document does not allow changes to its pages.";

// Placed signatures join their pages before anything is written, as the document allows:
// drawn into a page they would break a certification or pass over the security settings.
// For the saves whose job does not handle them itself: what is written could not be prepared
// before the scan.
void apply_then_write(QuorselApp& app, SaveRequest req) {
  tab::Tab* t = app.tab_by_id(req.tab_id);
  if (!t) return;
  if (tools::refusal(*t, tools::Needs::Modify)) {
    req.signed_suffix = kStayMovable;
  } else {
    auto applied = fillsign::apply_signatures(*t);
    if (!applied) {
      app.dialogs.error = "The signatures could not be applied to the page: " + applied.error() +
                          "\n\nThe document was not saved.";
      return;
    }
    req.signed_suffix = fillsign::applied_suffix(*applied);
  }
  write_tab(app, *t, std::move(req), false);
}

// A job's write of what a save prepared, its steps `at` and `at + 1` of `steps`; a failure is
// kept in `error` for the window thread, and its message ends the job.
std::expected<persist::Saved, std::string> write_step(jobs::JobCtx& ctx, const tab::PreparedSave& prepared,
                                                     std::optional<persist::SaveError>& error, std::uint64_t at,
                                                     std::uint64_t steps) {
  ctx.progress(at, steps, "Writing the file");
  auto saved = tab::write_prepared(prepared);
  if (!saved) {
    std::string text = saved.error().message();
    error = std::move(saved).error();
    return std::unexpected(std::move(text));
  }
  ctx.progress(at + 1, steps, "Written");
  return std::move(*saved);
}

// The signatures the job found drawn into their pages (with `draw`), `prepared` made to write
// the result, which is written: the job's steps after the scan. An error when they could not
// be drawn (`draw_error` says why), what is written could not be built from them or the write
// failed (`error`, and the build's failure is NotBuilt).
std::expected<persist::Saved, std::string> draw_and_write(jobs::JobCtx& ctx, SaveRun& run, SaveFound& failure) {
  tab::DocPtr written = run.doc;
  if (run.draw) {
    ctx.progress(1, 3, "Drawing the signatures into their pages");
    auto drawn = fillsign::draw_signatures(*run.doc);
    if (!drawn) {
      run.draw_error = drawn.error();
      failure = SaveFound::NotDrawn;
      return std::unexpected(std::move(drawn).error());
    }
    // As Tab::apply_edit reads the edit's bytes, so that the tab takes this document in as is.
    auto reloaded = run.doc->reload(drawn->bytes);
    if (!reloaded) {
      run.draw_error = reloaded.error().message();
      failure = SaveFound::NotDrawn;
      return std::unexpected(*run.draw_error);
    }
    run.drawn = std::move(drawn->bytes);
    run.drawn_count = drawn->count;
    run.drawn_doc = std::make_shared<const tab::Document>(std::move(*reloaded));
    run.drawn_outline = std::make_shared<const std::vector<quorsel_core::outline::OutlineItem>>(
        quorsel_core::outline::outline(*run.drawn_doc));
    written = run.drawn_doc;
  }
  if (run.draw || run.build) {
    if (auto built = tab::build_save(*run.prepared, written, run.xfa, run.static_xfa_saved); !built) {
      std::string text = built.error().message();
      run.error = std::move(built).error();
      failure = SaveFound::NotBuilt;
      return std::unexpected(std::move(text));
    }
  }
  return write_step(ctx, *run.prepared, run.error, 2, 3);
}

// The drawn document taken into the tab as one undoable edit, when the tab still holds the
// document the save started from; `prepared` then names it.
void take_drawn(tab::Tab* tab, SaveRun& run, tab::PreparedSave& prepared) {
  if (!run.drawn_doc || !tab || tab->doc != prepared.doc || tab->revision != prepared.revision) return;
  tab->apply_reloaded(run.drawn, tab::Document(*run.drawn_doc), std::move(run.drawn_outline));
  prepared.doc = tab->doc;
  prepared.revision = tab->revision;
}

// Starts the job of a save: looking for placed signatures in the document as it is now, which
// reads every page, drawing them into their pages and writing the file, which for a large
// file take longer than a frame.
void start_job(QuorselApp& app, tab::Tab& t, std::shared_ptr<SaveRun> run, SaveRequest req) {
  jobs::Work work = [run](jobs::JobCtx& ctx) -> std::expected<void, std::string> {
    if (run->scan) {
      ctx.progress(0, 2, "Looking for placed signatures");
      const bool placed = fillsign::has_signatures(*run->doc);
      if (placed && run->prepared) {
        SaveFound failure = SaveFound::Written;
        auto saved = draw_and_write(ctx, *run, failure);
        if (saved) {
          ctx.set_result(SaveOutcome{SaveFound::Drawn, std::move(*saved)});
          return {};
        }
        // Nothing was written: the window's thread says why.
        if (failure != SaveFound::Written) {
          ctx.set_result(SaveOutcome{failure, std::nullopt});
          return {};
        }
        return std::unexpected(std::move(saved).error());
      }
      if (placed || !run->prepared || run->unchanged) {
        const SaveFound found = placed           ? SaveFound::Signatures
                                : run->unchanged ? SaveFound::NothingToSave
                                                 : SaveFound::NoSignatures;
        ctx.set_result(SaveOutcome{found, std::nullopt});
        return {};
      }
    }
    // A form's values written in or certificate security put back on take longer than a
    // frame on a large file: built here from the document the save started from.
    if (run->build) {
      ctx.progress(0, 2, "Preparing the file");
      if (auto built = tab::build_save(*run->prepared, run->doc, run->xfa, run->static_xfa_saved); !built) {
        run->error = std::move(built).error();
        ctx.set_result(SaveOutcome{SaveFound::NotBuilt, std::nullopt});
        return {};
      }
    }
    auto saved = write_step(ctx, *run->prepared, run->error, 1, 2);
    if (!saved) return std::unexpected(std::move(saved).error());
    ctx.set_result(SaveOutcome{SaveFound::Written, std::move(*saved)});
    return {};
  };
  const std::uint64_t tab_id = req.tab_id;
  auto done = [run, req = std::move(req)](QuorselApp& app, SaveOutcome outcome) mutable {
    if (tab::Tab* tab = app.tab_by_id(req.tab_id)) tab->save_job = 0;
    switch (outcome.found) {
      case SaveFound::NothingToSave:
        app.set_status("There are no changes to save.");
        return;
      case SaveFound::Signatures:
        apply_then_write(app, std::move(req));
        return;
      case SaveFound::NoSignatures:
        if (tab::Tab* tab = app.tab_by_id(req.tab_id)) {
          // A signature placed while the scan ran would be written still movable: look again.
          const bool again = tab->doc != run->doc;
          write_tab(app, *tab, std::move(req), again);
        }
        return;
      case SaveFound::Written:
        save_done(app, std::move(*run->prepared), *outcome.saved, req);
        if (req.after) req.after(app, req.tab_id);
        return;
      case SaveFound::Drawn: {
        tab::PreparedSave& prepared = *run->prepared;
        tab::Tab* tab = app.tab_by_id(req.tab_id);
        // A change made meanwhile stays, and keeps the tab modified, as for any save: the
        // signatures stay movable in it, and the next save draws them.
        if (tab && tab->doc == prepared.doc && tab->revision == prepared.revision) {
          take_drawn(tab, *run, prepared);
          req.rewritten = tab->rewrote_damaged && !tab->told_rewritten && !quorsel_core::repair::needed(*tab->doc);
        }
        req.signed_suffix = run->draw ? fillsign::applied_suffix(run->drawn_count) : kStayMovable;
        save_done(app, std::move(prepared), *outcome.saved, req);
        if (req.after) req.after(app, req.tab_id);
        return;
      }
      case SaveFound::NotDrawn:
        app.dialogs.error = "The signatures could not be applied to the page: " + *run->draw_error +
                            "\n\nThe document was not saved.";
        return;
      case SaveFound::NotBuilt:
        // As when the window's thread drew them before building what is written: the tab
        // keeps them drawn in.
        take_drawn(app.tab_by_id(req.tab_id), *run, *run->prepared);
        save_failed(app, req.tab_id, *run->error);
        return;
    }
  };
  auto failed = [run, tab_id](QuorselApp& app, const std::string& text) {
    tab::Tab* tab = app.tab_by_id(tab_id);
    if (tab) tab->save_job = 0;
    // A build's signatures were drawn into the tab before the write, as they were on the
    // window's thread.
    if (run->build) take_drawn(tab, *run, *run->prepared);
    // Without an error of the write's own, the job never ran.
    save_failed(app, tab_id,
                run->error ? *run->error
                           : persist::SaveError::io(persist::Step::CreateTemp,
                                                    persist::IoError{make_error_code(persist::PersistErrc::Other), text}));
  };
  const std::filesystem::path written = run->prepared ? run->prepared->target : t.path.value_or("");
  // The Background Tasks window stays as it was: most saves end within a frame or two, and
  // the status line says what is being written meanwhile.
  const bool window_was_open = app.jobs.window_open;
  const std::uint64_t id = app.jobs.spawn_then<SaveOutcome>(nullptr, "Save \u201c" + t.title + "\u201d",
                                                            std::move(work), std::move(done), std::move(failed));
  app.jobs.window_open = window_was_open;
  // The write cannot stop half-way: the file is replaced whole or not at all.
  if (jobs::Job* job = app.jobs.find(id)) job->cancellable = false;
  t.save_job = id;
  if (run->prepared && !run->unchanged) app.set_status("Saving " + shown(written) + "\u2026");
}

// Whether what a save writes is built from the tab's document rather than being its bytes
// as they are: a form's values written in, certificate security put back on. The job builds
// it, after drawing any placed signatures it found, as they change the document first.
bool builds_bytes(const tab::Tab& t) {
  return t.xfa || t.static_xfa_saved || protect::cert::session_of(t.rights());
}

// The run of a save of the tab as it is now: with `scan`, the job looks for placed signatures
// first, and a build waits for them; false with the failure in `error`.
bool prepare_run(SaveRun& run, tab::Tab& t, std::optional<std::filesystem::path> target, bool force, bool scan) {
  run.scan = scan;
  run.build = builds_bytes(t);
  run.draw = scan && !tools::refusal(t, tools::Needs::Modify);
  run.doc = t.doc;
  auto prepared = run.build ? t.prepare_target(std::move(target), force) : t.prepare_save(std::move(target), force);
  if (!prepared) {
    run.error = std::move(prepared).error();
    return false;
  }
  run.prepared = std::move(*prepared);
  if (run.build) {
    run.xfa = t.xfa;
    run.static_xfa_saved = t.static_xfa_saved;
  }
  return true;
}

// Makes what the save writes from the tab as it is now and starts the job writing it; with
// `scan`, the job looks for placed signatures first.
void write_tab(QuorselApp& app, tab::Tab& t, SaveRequest req, bool scan) {
  // Said of the rewrite only, not of the damaged bytes themselves, which an undo leads back to.
  req.rewritten = t.rewrote_damaged && !t.told_rewritten && !quorsel_core::repair::needed(*t.doc);
  auto run = std::make_shared<SaveRun>();
  if (!prepare_run(*run, t, req.target, req.force, scan)) {
    save_failed(app, t.id, *run->error);
    return;
  }
  start_job(app, t, std::move(run), std::move(req));
}

}  // namespace

void show_failed_saves(QuorselApp& app) {
  auto& waiting = app.dialogs.failed_saves;
  if (waiting.empty() || failure_shown(app)) return;
  const dialogs::FailedSave next = std::move(waiting.front());
  waiting.erase(waiting.begin());
  show_failure(app, next.tab_id, next.error);
}

void QuorselApp::save_inner(bool save_as, bool force, AfterSave after) {
  tab::Tab* t = active_tab();
  if (!t) return;
  // One write of a tab at a time: a second would race the first for the file.
  if (saving(*t)) {
    set_status(std::string(kStillSaving));
    return;
  }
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

  SaveRequest req{t->id, std::nullopt, force, std::move(after), {}, false};
  // The bytes as read from the file, unchanged: writing them back would only touch the file,
  // and a signed file's pages must change through an edit alone, so nothing is written unless
  // the job finds placed signatures. A tab that never read its file (no fingerprint) or whose
  // file changed since is written as usual.
  if (!ask && !force && !t->modified) {
    t->settle_fingerprint(true);
    if (t->fingerprint && !t->changed_on_disk) {
      auto run = std::make_shared<SaveRun>();
      run->scan = true;
      run->unchanged = true;
      // What is written once placed signatures are handled; without, the window's thread
      // handles them and says why what is written could not be made.
      if (!prepare_run(*run, *t, std::nullopt, false, true)) {
        run->prepared.reset();
        run->error.reset();
      }
      run->doc = t->doc;
      start_job(*this, *t, std::move(run), std::move(req));
      return;
    }
  }

  if (ask) {
    req.target = file_dialogs->save_file(default_save_name(*t), {FileFilter{"PDF", {"pdf"}}});
    if (!req.target) return;
    t = active_tab();  // the dialog may have let the frame run
    if (!t) return;
    req.tab_id = t->id;
    if (t->defused() && t->defused_source && same_file(*req.target, *t->defused_source)) {
      dialogs.error = "The document could not be saved: \u201C" + shown(*req.target) +
                      "\u201D is the file it was opened from, and parts of it were left out "
                      "when it was opened. Save it under another name.\n\nThe previous version "
                      "of the file is unchanged.";
      return;
    }
  }
  write_tab(*this, *t, std::move(req), true);
}

bool QuorselApp::saving(const tab::Tab& t) const {
  if (t.save_job == 0) return false;
  for (const auto& job : jobs.jobs)
    if (job.id == t.save_job) return !job.state().finished() || job.then || job.on_failed;
  return false;
}

bool QuorselApp::any_saving() const {
  return std::any_of(tabs.begin(), tabs.end(), [this](const tab::Tab& t) { return saving(t); });
}

std::expected<void, persist::SaveError> write_in_job(QuorselApp& app, tab::Tab& t, TabWrite write) {
  auto prepared = t.prepare_save(std::move(write.target), write.force);
  if (!prepared) return std::unexpected(std::move(prepared).error());
  struct Run {
    std::optional<tab::PreparedSave> prepared;
    std::optional<persist::SaveError> error;
  };
  auto run = std::make_shared<Run>();
  run->prepared = std::move(*prepared);
  jobs::Work work = [run](jobs::JobCtx& ctx) -> std::expected<void, std::string> {
    auto saved = write_step(ctx, *run->prepared, run->error, 0, 1);
    if (!saved) return std::unexpected(std::move(saved).error());
    ctx.set_result(std::move(*saved));
    return {};
  };
  const std::uint64_t tab_id = t.id;
  auto done = [run, tab_id, then = std::move(write.done)](QuorselApp& app, persist::Saved saved) mutable {
    const std::filesystem::path written = run->prepared->target;
    tab::Tab* tab = app.tab_by_id(tab_id);
    bool unchanged = false;
    if (tab) {
      tab->save_job = 0;
      unchanged = tab->finish_save(std::move(*run->prepared), saved);
    }
    if (then) then(app, tab, written, unchanged);
  };
  auto failed = [run, tab_id, then = std::move(write.failed)](QuorselApp& app, const std::string& text) mutable {
    if (tab::Tab* tab = app.tab_by_id(tab_id)) tab->save_job = 0;
    if (!then) return;
    // Without an error of the write's own, the job never ran.
    then(app, run->error ? *run->error
                         : persist::SaveError::io(persist::Step::CreateTemp,
                                                  persist::IoError{make_error_code(persist::PersistErrc::Other), text}));
  };
  // As for a Save, the Background Tasks window stays as it was, and the write cannot stop.
  const bool window_was_open = app.jobs.window_open;
  const std::uint64_t id = app.jobs.spawn_then<persist::Saved>(nullptr, "Save \u201c" + t.title + "\u201d",
                                                               std::move(work), std::move(done), std::move(failed));
  app.jobs.window_open = window_was_open;
  if (jobs::Job* job = app.jobs.find(id)) job->cancellable = false;
  t.save_job = id;
  return {};
}

}  // namespace tirven::app
