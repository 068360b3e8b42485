#pragma once
// One open document: its current bytes and parsed Document, the display copy, the undo and
// redo history of whole-file snapshots, and the per-document view state. UI thread only; the
// shared pieces that leave a tab (documents, byte buffers, text pages) are immutable.

#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/document/settings/settings.h"
#include "app/forms/fill/tab_xfa.h"
#include "core/annot/annot.h"
#include "core/annot/appearance.h"
#include "core/annot/replies.h"
#include "core/attachments/portfolio.h"
#include "core/document/document.h"
#include "core/structure/articles.h"
#include "core/structure/ocg.h"
#include "core/structure/outline.h"
#include "core/syntax/error.h"
#include "core/syntax/obj.h"
#include "core/text/text.h"
#include "core/write/persist.h"

namespace tirven::tab {

using quorsel_core::Error;
using quorsel_core::document::Document;
using quorsel_core::document::SharedBytes;
using DocPtr = std::shared_ptr<const Document>;
using OutlinePtr = std::shared_ptr<const std::vector<quorsel_core::outline::OutlineItem>>;

// Why a tab whose file lost bytes under it (Tab::bytes_lost) is never saved.
inline constexpr std::string_view kBytesLostText = quorsel_core::persist::kSourceLostText;

// Ids of tabs; starts at 1 and is never reused in a run.
inline std::atomic<std::uint64_t> NEXT_ID{1};

// The first `len` bytes of `buffer`: the complete file of an earlier or later state. When a
// newer state only appended to an older one (an incremental update), the older state is a
// view into the newer buffer instead of a buffer of its own.
struct Snapshot {
  SharedBytes buffer;
  std::size_t len = 0;
  // The bytes hold placeholders for parts left out by the resource-limit guard.
  bool defused = false;
  // The password the bytes open with: a rewrite under new security changes it.
  std::optional<std::string> password;

  // The snapshot's bytes as exactly the file: the buffer itself when the view covers all of
  // it, else a view of its first `len` bytes (no copy).
  SharedBytes materialise() const;
};

// A pending jump carried out by the document view on its next frame.
struct NavTarget {
  std::size_t page = 0;
  // Left and top in user space; a missing coordinate is not-a-number.
  std::optional<std::pair<double, double>> position;
  std::optional<float> zoom;

  friend bool operator==(const NavTarget& a, const NavTarget& b) {
    auto same = [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); };
    if (a.page != b.page || a.zoom != b.zoom || a.position.has_value() != b.position.has_value())
      return false;
    return !a.position || (same(a.position->first, b.position->first) &&
                           same(a.position->second, b.position->second));
  }
};

// A remembered place in the view: the page, how far the view's top edge lies down that page
// (a fraction of its height; may be negative or above 1) and the zoom.
struct ViewPos {
  std::size_t page = 0;
  float fraction = 0;
  float zoom = 1;
  friend bool operator==(const ViewPos&, const ViewPos&) = default;
};

// A text selection between two (page, character) ends, inclusive, in either order.
struct TextEnd {
  std::size_t page = 0;
  std::size_t index = 0;
  friend auto operator<=>(const TextEnd&, const TextEnd&) = default;
};
struct TextSel {
  TextEnd anchor;
  TextEnd head;
  friend bool operator==(const TextSel&, const TextSel&) = default;
};

// A rectangle on one page, user space: left, bottom, right, top.
struct PageArea {
  std::size_t page = 0;
  std::array<double, 4> rect{};
  friend bool operator==(const PageArea&, const PageArea&) = default;
};

struct AutoScroll {
  bool on = false;
  float speed = 1.0f;  // points per sixtieth of a second
};

// Article threads as read from the document.
using Bead = quorsel_core::articles::Bead;
using Article = quorsel_core::articles::Article;
struct ArticleReading {
  std::size_t article = 0;
  std::size_t bead = 0;
  friend bool operator==(const ArticleReading&, const ArticleReading&) = default;
};

// An optional-content group; `on` is the user's choice for the display copy.
using Layer = quorsel_core::ocg::Layer;

// The annotation selected on the page canvas.
struct AnnotSelection {
  std::size_t page = 0;
  quorsel_core::obj::ObjRef ref;
  friend bool operator==(const AnnotSelection&, const AnnotSelection&) = default;
};

// The file's length and modification time as last seen on disk.
struct DiskSeen {
  std::uint64_t len = 0;
  std::optional<quorsel_core::persist::FileTime> modified;
};

// The fingerprint of a file's bytes as read, worked out on another thread while the tab is
// already shown.
struct PendingPrint {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<quorsel_core::persist::Fingerprint> print;
  bool done = false;

  void finish(quorsel_core::persist::Fingerprint value);
};

}  // namespace tirven::tab

namespace tirven::viewtools {

// A guide of a tab, in display points from each page's left edge (vertical) or top edge.
struct Guide {
  bool vertical = false;
  float position = 0;
  friend bool operator==(const Guide&, const Guide&) = default;
};

// The saved view of a split pane that is not the active one; the tab's own fields hold the
// active pane's. `live` marks the slot whose state currently lives in the tab.
struct PaneView {
  bool live = false;
  std::optional<tab::NavTarget> target;
  std::pair<float, float> scroll{0, 0};
  std::size_t page = 0;
  std::size_t spread = 0;
  float zoom = 1;
  prefs::ZoomMode zoom_mode = prefs::ZoomMode::Custom;
};

}  // namespace tirven::viewtools

namespace tirven::tab {

// What the display steps keep of the document they last read (see make_display).
struct DisplayMemo {
  quorsel_core::appearance::SynthesisMemo annotations;
};

// A reply index being read on another thread, handed back under the mutex.
struct ReplyBuild {
  std::mutex mutex;
  bool done = false;
  quorsel_core::annot::ReplyIndex index;
};

// Up to this many pages, a document's reply index is read on the window's thread when first
// wanted: a few milliseconds. A longer one is read on a thread of its own.
inline constexpr std::size_t kRepliesReadHere = 100;

// What a save writes, made on the UI thread by Tab::prepare_save: the write itself may run on
// any thread, since everything it reads is immutable and held here; finish_save takes the
// outcome back into the tab.
struct PreparedSave {
  std::filesystem::path target;
  SharedBytes disk;  // the bytes that go to the file
  // `opened` and `source` point into `written_from`, which this keeps alive.
  quorsel_core::persist::SaveOptions options;
  // The tab's document, and the document the bytes were made from (an XFA form's source for
  // a rendered form), as the save found them.
  DocPtr doc;
  DocPtr written_from;
  std::uint64_t revision = 0;
  SharedBytes bytes;  // the document's bytes before protection: a form's update, say
  std::optional<Document> keep;  // a certificate-protected document's fresh readable copy
  std::optional<XfaValues> values_now;
};

// Writes what prepare_save made; any thread.
std::expected<quorsel_core::persist::Saved, quorsel_core::persist::SaveError> write_prepared(
    const PreparedSave& prepared);

// Makes the bytes `prepared` writes, and how the write checks them, from `shown`: the tab's
// document or one a save's job made from it (placed signatures drawn into their pages). `xfa`
// and `static_saved` are the tab's form and static form values as the save found them: a
// rendered form's values are written into the form as opened, a static form's into its XFA
// data, and certificate security is put back on (a whole rewrite). The bytes and checks
// prepare_save gives once the tab holds `shown`; `doc` and `revision` still name the tab's
// document the save started from. Any thread.
std::expected<void, quorsel_core::persist::SaveError> build_save(PreparedSave& prepared, DocPtr shown,
                                                                 const std::optional<XfaForm>& xfa,
                                                                 const std::optional<XfaValues>& static_saved);

class Tab {
 public:
  // Makes a tab for an opened document. `path` is where the document lives (none for untitled
  // documents). `fingerprint` is that of the bytes as read from `path`; when absent and there
  // is a path, the file is fingerprinted (a failure leaves the tab without one). Never fails.
  // With `pending`, the fingerprint comes from there instead (see settle_fingerprint), and
  // the display copy is the document itself until take_display gives it the missing
  // appearances made elsewhere.
  Tab(Document doc, const prefs::Prefs& prefs, std::optional<std::filesystem::path> path = {},
      std::optional<quorsel_core::persist::Fingerprint> fingerprint = {}, bool defused = false,
      std::shared_ptr<PendingPrint> pending = nullptr);

  // Makes `doc` current and rebuilds what derives from it; callers set undo, redo and
  // modified themselves. `outline`, when given, is `doc`'s outline read elsewhere (reading it
  // resolves every bookmark's destination: the costly part on a large manual).
  void install(Document doc, OutlinePtr outline = nullptr);
  // Rebuilds `display` from `doc`: with the layers the user hid left out when any layer is
  // off, missing appearances synthesized. `doc` and its bytes stay as they are.
  void rebuild_display();

  // Lands the bytes of an edit as one undoable step. On failure the tab is unchanged.
  std::expected<void, Error> apply_edit(SharedBytes bytes);
  std::expected<void, Error> apply_edit(std::vector<std::uint8_t> bytes);
  // The same for bytes already reopened elsewhere (`reloaded` is `doc->reload(bytes)`, made on
  // a job's thread, with its outline when that was read there too); never fails.
  void apply_reloaded(const SharedBytes& bytes, Document reloaded, OutlinePtr outline = nullptr);
  // The same for bytes of a full rewrite, opened afresh with `password`. `defused` says
  // whether the bytes hold left-out parts; by default they inherit the current state's flag.
  std::expected<void, Error> replace_bytes(SharedBytes bytes, std::optional<std::string> password,
                                           std::optional<bool> defused = {});
  std::expected<void, Error> replace_bytes(std::vector<std::uint8_t> bytes,
                                           std::optional<std::string> password,
                                           std::optional<bool> defused = {});
  // A change of the whole document's security: `rewrite` gets what a save would write (for a
  // rendered XFA form, the form as opened with the shown values in it) and returns the new
  // bytes, read with `password`. A rendered form is drawn again from the result, and its undo
  // steps go: they belong to the form as it was protected before.
  using Rewrite = std::function<std::expected<std::vector<std::uint8_t>, std::string>(const Document&)>;
  std::expected<void, std::string> rewrite_whole(const Rewrite& rewrite, std::optional<std::string> password);
  // Gives the tab `bytes`, the current ones with left-out parts replaced: an unchanged tab
  // shows them as it would have from the opening (no undo step, nothing to save), a changed
  // one takes them as one more undoable step. On failure the tab is unchanged.
  std::expected<void, Error> take_defused(SharedBytes bytes);
  // Makes the display copy from `bytes`, the document's own with the appearances it lacks
  // (made from the same bytes on another thread), and `memo`, what that pass read; nothing
  // when the display was built here meanwhile or the bytes do not open on the document.
  // When edits landed meanwhile (install keeps the display pending through them), the pass
  // runs here over the current document from `memo`, reading only what the edits touched
  // when the current bytes extend the opened ones (incremental edits, undo, redo), else
  // every page.
  void take_display(SharedBytes bytes, const quorsel_core::appearance::SynthesisMemo& memo);
  // The display copy is still the document itself, its missing appearances to come.
  bool display_pending() const { return display_pending_; }
  // Takes the fingerprint worked out elsewhere into `fingerprint` and `disk_seen` once it is
  // there; with `wait`, waits for it first. Nothing once a save or reload set one itself.
  void settle_fingerprint(bool wait);
  // Nothing happens when the list is empty; a snapshot that no longer opens is dropped.
  void undo();
  void redo();
  // Re-reads the file from `path`. Untitled tabs succeed without change.
  std::expected<void, Error> revert();

  // Writes the current bytes to `target` (the tab's own path when none), guarded against a
  // change by another program unless `force`; reloads the tab from what was written.
  // Returns the path written.
  std::expected<std::filesystem::path, quorsel_core::persist::SaveError> save_checked(
      std::optional<std::filesystem::path> target, bool force);
  // save_checked in three steps, so that the write can run on a job's thread: the checks and
  // the bytes to write; the write (write_prepared); taking the written file into the tab. An
  // edit, undo or reload made while the file was written stays, and keeps the tab modified.
  std::expected<PreparedSave, quorsel_core::persist::SaveError> prepare_save(
      std::optional<std::filesystem::path> target, bool force);
  // prepare_save's checks, target and write options, without the bytes: build_save makes them,
  // on any thread.
  std::expected<PreparedSave, quorsel_core::persist::SaveError> prepare_target(
      std::optional<std::filesystem::path> target, bool force);
  // True when the tab was not changed meanwhile: it holds what the file holds now.
  bool finish_save(PreparedSave prepared, const quorsel_core::persist::Saved& saved);

  // The text of `doc`'s page, extracted once per page and version; empty when it fails.
  std::shared_ptr<const quorsel_core::text::TextPage> text_page(std::size_t page);
  // Recomputes `title` from the document and `path`.
  void refresh_title();
  // The annotations of `doc`'s page, read once per page and version; empty for a bad index.
  std::shared_ptr<const std::vector<quorsel_core::annot::Annotation>> annotations(std::size_t page);
  // The reply index of `doc` (which pages hold replies to which annotation), once there is
  // one: kept through every edit, undo and redo that reads on from the version before, or
  // taken from a reading elsewhere that want_reply_index started. Null otherwise.
  const quorsel_core::annot::ReplyIndex* reply_index();
  // Makes the reply index of `doc` come when there is none: read at once for a document of at
  // most kRepliesReadHere pages, else on a new thread (the index is then there for
  // reply_index once that has read it; nothing wakes the window). Called ahead of the note
  // editor too (an annotation pointed at or selected, the comments list shown), so that a
  // long document's index is usually there when the editor opens; cheap once it is there or
  // being read.
  void want_reply_index();
  // Whether a reading of the reply index elsewhere is under way or not yet taken.
  bool reply_index_reading() const { return reply_build_ != nullptr; }
  // The units read-aloud speaks and the reflow view shows.
  std::vector<std::string> reading_paragraphs(std::size_t page, const prefs::Prefs& prefs);

  // The bytes a save writes.
  const SharedBytes& bytes() const { return doc->data(); }
  // What a recovery copy holds: the bytes, or for a rendered XFA form the form as opened with
  // the shown values in it, so that it comes back as that form.
  SharedBytes recovery_bytes() const;
  // The current bytes hold placeholders for left-out parts; travels with undo and redo.
  bool defused() const { return defused_; }
  // Another program took bytes of the file from under the tab (see FileBytes::lost): the
  // bytes as opened, any state of the history, or the bytes a rewrite was made from. Nothing
  // of the tab may then be written as the document: it holds zeros or another file's bytes.
  bool bytes_lost() const;

  // ---- identity and file
  std::uint64_t id = 0;
  std::optional<std::filesystem::path> path;
  std::string title;
  std::string session_id;
  std::optional<quorsel_core::persist::Fingerprint> fingerprint;
  std::shared_ptr<PendingPrint> pending_print;  // while `fingerprint` is being worked out
  std::optional<DiskSeen> disk_seen;
  bool changed_on_disk = false;
  bool change_dismissed = false;
  // Says whether the bytes as opened lost some of theirs, even once no state holds them.
  std::shared_ptr<const std::atomic<bool>> lost_mark;
  // The file whose full content the guard left out at opening; never overwritten with
  // defused bytes.
  std::optional<std::filesystem::path> defused_source;
  // An edit rewrote the damaged file whole (its first change cannot be appended); the first
  // save after it says so, once per tab.
  bool rewrote_damaged = false;
  bool told_rewritten = false;

  // ---- document and history
  DocPtr doc;
  // A dynamic XFA form: `doc` is its rendering, the form as opened is `xfa->source`.
  std::optional<XfaForm> xfa;
  // Why a dynamic form shows the file's own pages; the opening says it once.
  std::optional<std::string> xfa_status;
  // Field values of a static XFA form as last opened or saved.
  std::optional<XfaValues> static_xfa_saved;
  // The document whose security settings and certification decide what may be done: the
  // form as opened for a rendered XFA form, else `doc`.
  const Document& rights() const { return xfa && xfa->source ? *xfa->source : *doc; }
  DocPtr display;
  // What the last display pass read, so that the pass after an edit reads only its changes.
  DisplayMemo display_memo;
  std::vector<Snapshot> undo_list;  // the last is the most recent
  std::vector<Snapshot> redo_list;  // the last is the next
  bool modified = false;
  // The job writing this tab's save in the window's job list; 0 when none was started.
  std::uint64_t save_job = 0;
  // Changes with whatever is drawn (the document, its display copy, how lines are drawn).
  std::uint64_t generation = 1;
  // Changes only with the document itself (an edit, undo, a reload): a job's result is for
  // the document it started from while this stays the same, however often pages are redrawn.
  std::uint64_t revision = 1;
  // The generation and input time of the last recovery copy sent; a new tab is copied at its
  // first change.
  std::uint64_t checkpointed_revision = 0;
  double checkpointed_at = -std::numeric_limits<double>::infinity();

  // ---- derived lists and caches
  std::vector<std::string> page_labels;
  std::vector<Layer> layers;
  // The outline as read when the document was installed; shared so that a pane drawing it
  // keeps the version it drew.
  OutlinePtr outline;
  // The portfolio as read at the last install; none for a document without a Collection.
  std::optional<quorsel_core::portfolio::Portfolio> portfolio;
  std::map<std::size_t, std::shared_ptr<const quorsel_core::text::TextPage>> text_cache;
  std::map<std::size_t, std::shared_ptr<const std::vector<quorsel_core::annot::Annotation>>> annot_cache;

  // ---- view state
  std::size_t page = 0;
  std::pair<float, float> scroll{0, 0};
  float zoom = 1;
  prefs::ZoomMode zoom_mode = prefs::ZoomMode::FitWidth;
  prefs::PageLayout layout = prefs::PageLayout::SingleContinuous;
  bool cover_page = false;
  bool reverse = false;
  bool hairlines = false;
  bool show_portfolio = false;
  std::optional<NavTarget> nav_target;
  std::vector<ViewPos> history;
  // The history entry shown by Back and Forward; the list's length after a jump.
  std::size_t history_pos = 0;
  std::optional<TextSel> text_sel;
  std::optional<PageArea> snapshot_area;
  AutoScroll auto_scroll;
  std::optional<PageArea> flash_highlight;
  std::vector<Article> articles;
  std::optional<ArticleReading> reading;
  // The document's viewer preferences ask for right-to-left page order (/Direction /R2L).
  bool right_to_left = false;
  std::optional<AnnotSelection> selected_annot;
  std::uint32_t rotation = 0;
  std::size_t spread = 0;
  bool hide_toolbar = false;
  bool hide_statusbar = false;
  std::uint8_t split_mode = 0;
  std::size_t active_pane = 0;
  std::pair<float, float> split_ratio{0.5f, 0.5f};
  std::vector<viewtools::PaneView> panes;
  std::vector<viewtools::Guide> guides;  // shown on every page; emptied by view.clear_guides

 private:
  // Shows a dynamic XFA form's rendering in place of `doc` (true), or notes why it cannot, or
  // keeps a static form's values.
  bool adopt_xfa();
  // Gives `doc` (and an XFA form's source) the tab's path, so that exports, reports and
  // scripts name the file the tab came from.
  void name_documents();
  // Keeps the current state on `list`, as a view into one of `wider` when one extends it.
  void push_current(std::vector<Snapshot>& list, std::initializer_list<const SharedBytes*> wider);
  // A snapshot opened again, with its own password when a rewrite changed it.
  std::expected<Document, Error> reopen(const Snapshot& s) const;
  // Makes `next` (opened from `bytes`) current as one undoable step.
  void land(const SharedBytes& bytes, Document next, OutlinePtr outline = nullptr);

  bool defused_ = false;
  bool display_pending_ = false;
  std::optional<quorsel_core::annot::ReplyIndex> replies_;
  std::shared_ptr<ReplyBuild> reply_build_;  // while a reading elsewhere runs or is untaken
  // While the display is pending: the document the pass elsewhere is made from, kept so that
  // take_display can read on from it to the current document after edits.
  DocPtr display_source_;
};

// The display copy of a document: the document itself with missing appearances filled in.
// Steps that fail are skipped; when nothing changes it is `doc` itself. `memo` carries what
// the previous pass read from one call to the next.
DocPtr make_display(const DocPtr& doc, DisplayMemo& memo);

// The title to show for a document that lives at `path`: its own title when it asks for it
// to be shown, else the file name.
std::string title_for(const Document& doc, const std::optional<std::filesystem::path>& path);

// Where /OpenAction sends the reader: a destination (explicit, named, or a dictionary with
// D) or a GoTo action; none for any other action or a destination that does not resolve.
std::optional<NavTarget> open_action_target(const Document& doc);
// The jump to a destination: its page, the left and top it gives (a missing one is
// not-a-number) and its zoom.
NavTarget nav_target_for(const quorsel_core::dest::Destination& d);

// What a write of the tab's bytes, or of anything made from them, shows instead of writing:
// kBytesLostText once its file lost bytes under it (Tab::bytes_lost); none while it may write.
std::optional<std::string> lost_refusal(const Tab& t);

}  // namespace tirven::tab
