#include "app/document/tabs/tab.h"

#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <type_traits>
#include <variant>

#include "app/document/files/limits_guard.h"
#include "app/document/files/open.h"
#include "app/document/tabs/owned_threads.h"
#include "core/annot/appearance.h"
#include "core/content/display.h"
#include "core/document/properties.h"
#include "core/document/dest.h"
#include "core/document/trees.h"
#include "core/recovery/recovery.h"
#include "core/structure/structure.h"
#include "core/write/repair.h"

namespace tirven::tab {

namespace {

namespace obj = quorsel_core::obj;
namespace doc_ns = quorsel_core::document;

// True when `wide` begins with all of `narrow`: known without a look at the bytes when `wide`
// was appended to `narrow` in its buffer.
bool extends(const doc_ns::FileBytes& wide, const doc_ns::FileBytes& narrow) {
  if (narrow.extended_by(wide)) return true;
  return wide.size() >= narrow.size() &&
         (narrow.empty() || std::memcmp(wide.data(), narrow.data(), narrow.size()) == 0);
}

// Steps that give the display copy what the file lacks for drawing; each returns new bytes
// or nothing. Widget appearances of form fields join once forms are read.
using DisplayStep = std::function<std::expected<std::optional<std::vector<std::uint8_t>>, Error>(
    const Document&, DisplayMemo&)>;
const std::vector<DisplayStep>& display_steps() {
  static const std::vector<DisplayStep> steps{
      [](const Document& d, DisplayMemo& memo) {
        return quorsel_core::appearance::synthesize_missing(d, memo.annotations);
      },
  };
  return steps;
}

// Runs one step over `d`; keeps `d` when the step fails, changes nothing or its bytes do not
// reopen.
template <class Step>
DocPtr apply_display_step(const DocPtr& d, Step&& step) {
  auto bytes = step(*d);
  if (!bytes || !*bytes) return d;
  auto reopened = d->reload(std::move(**bytes));
  if (!reopened) return d;
  return std::make_shared<const Document>(std::move(*reopened));
}

std::optional<obj::Dict> catalog_of(const Document& doc) {
  auto root = doc.trailer().root ? doc.trailer().root : doc.parser_root();
  if (!root) return std::nullopt;
  return doc.resolve_dict(*root);
}

// The layers of a newly installed document, keeping the user's choice for each group that
// is still there.
std::vector<Layer> layers_keeping_choices(const Document& doc, const std::vector<Layer>& before) {
  std::vector<Layer> now = quorsel_core::ocg::layers(doc);
  for (Layer& l : now) {
    auto same = std::find_if(before.begin(), before.end(), [&](const Layer& b) { return b.obj == l.obj; });
    if (same != before.end()) l.on = same->on;
  }
  return now;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

SharedBytes Snapshot::materialise() const {
  if (!buffer || len == buffer->size()) return buffer;
  return std::make_shared<const doc_ns::FileBytes>(buffer->prefix(len));
}

DocPtr make_display(const DocPtr& doc, DisplayMemo& memo) {
  DocPtr d = doc;
  for (const auto& step : display_steps())
    d = apply_display_step(d, [&](const Document& x) { return step(x, memo); });
  return d;
}

std::string title_for(const Document& doc, const std::optional<std::filesystem::path>& path) {
  if (doc_ns::viewer_preferences(doc).display_doc_title) {
    auto title = doc_ns::info(doc).title;
    if (title && !doc_ns::trim_white_space(*title).empty()) return *title;
  }
  return doc_ns::display_file_name(path);
}

NavTarget nav_target_for(const quorsel_core::dest::Destination& d) {
  namespace dest = quorsel_core::dest;
  NavTarget target;
  target.page = d.page;
  std::optional<double> left, top;
  std::visit(
      [&](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, dest::DestKind::Xyz>) {
          left = k.left, top = k.top;
          if (k.zoom) target.zoom = static_cast<float>(*k.zoom);
        } else if constexpr (std::is_same_v<K, dest::DestKind::FitH> || std::is_same_v<K, dest::DestKind::FitBH>) {
          top = k.top;
        } else if constexpr (std::is_same_v<K, dest::DestKind::FitV> || std::is_same_v<K, dest::DestKind::FitBV>) {
          left = k.left;
        } else if constexpr (std::is_same_v<K, dest::DestKind::FitR>) {
          left = k.left, top = k.top;
        }
      },
      d.kind.value);
  if (left || top) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    target.position = std::pair{left.value_or(nan), top.value_or(nan)};
  }
  return target;
}

std::optional<NavTarget> open_action_target(const Document& doc) {
  auto cat = catalog_of(doc);
  if (!cat) return std::nullopt;
  const obj::Object* open = cat->get("OpenAction");
  if (!open) return std::nullopt;
  const obj::Object value = doc.resolve(*open);
  // An action other than GoTo opens nowhere; a GoToR's D names a place in another file.
  if (const obj::Dict* d = value.as_dict()) {
    auto s = d->get_name("S");
    if (s && *s != "GoTo") return std::nullopt;
  }
  auto found = quorsel_core::dest::resolve(doc, value);
  if (!found) return std::nullopt;
  return nav_target_for(*found);
}

// ---------------------------------------------------------------------------------------------

void PendingPrint::finish(quorsel_core::persist::Fingerprint value) {
  {
    std::lock_guard lock(mutex);
    print = std::move(value);
    done = true;
  }
  ready.notify_all();
}

Tab::Tab(Document document, const prefs::Prefs& prefs, std::optional<std::filesystem::path> file,
         std::optional<quorsel_core::persist::Fingerprint> print, bool defused,
         std::shared_ptr<PendingPrint> pending)
    : path(std::move(file)), pending_print(std::move(pending)),
      doc(std::make_shared<const Document>(std::move(document))), defused_(defused) {
  if (doc->data()) lost_mark = doc->data()->lost_mark();
  adopt_xfa();
  title = title_for(*doc, path);
  layers = quorsel_core::ocg::layers(*doc);
  articles = quorsel_core::articles::articles(*doc);
  outline = std::make_shared<const std::vector<quorsel_core::outline::OutlineItem>>(quorsel_core::outline::outline(*doc));
  portfolio = quorsel_core::portfolio::portfolio(*doc);
  show_portfolio = portfolio && portfolio->view != "H";
  // The appearances a file lacks are made over every page of it: a tab shown at once draws
  // without them until they come; not so with hidden layers, which need the display copy's
  // own configuration, nor for a rendered XFA form, a document of its own making.
  if (pending_print && !xfa && std::none_of(layers.begin(), layers.end(), [](const Layer& l) { return !l.on; })) {
    display = doc;
    display_pending_ = true;
  } else {
    rebuild_display();
  }
  page_labels = doc_ns::page_labels(*doc);

  using prefs::PageLayout;
  layout = prefs.default_layout;
  cover_page = prefs.cover_page;
  const auto vp = doc_ns::viewer_preferences(*doc);
  right_to_left = vp.right_to_left;
  if (vp.page_layout) {
    const std::string& l = *vp.page_layout;
    if (l == "OneColumn") layout = PageLayout::SingleContinuous;
    else if (l == "SinglePage") layout = PageLayout::SinglePage;
    else if (l == "TwoPageLeft") layout = PageLayout::TwoPage;
    else if (l == "TwoPageRight") layout = PageLayout::TwoPage, cover_page = true;
    else if (l == "TwoColumnLeft") layout = PageLayout::TwoContinuous;
    else if (l == "TwoColumnRight") layout = PageLayout::TwoContinuous, cover_page = true;
  }

  if (path && !print && !pending_print) {
    if (auto fp = quorsel_core::persist::Fingerprint::of_file(*path)) print = *fp;
  }
  if (print) {
    fingerprint = print;
    disk_seen = DiskSeen{print->len, print->modified};
  }
  if (defused_) defused_source = path;

  session_id = quorsel_core::recovery::new_session_id();
  id = NEXT_ID.fetch_add(1);
  zoom = prefs.default_zoom_value;
  zoom_mode = prefs.default_zoom;
  nav_target = open_action_target(*doc);
  if (nav_target && nav_target->zoom) zoom_mode = prefs::ZoomMode::Custom;
  name_documents();
  if (display_pending_) display_source_ = doc;
}

void Tab::name_documents() {
  if (!path) return;
  auto named = [&](std::shared_ptr<const Document>& d) {
    if (!d || d->path() == path) return;
    Document copy = *d;
    copy.set_path(path);
    d = std::make_shared<const Document>(std::move(copy));
  };
  named(doc);
  if (xfa) named(xfa->source);
}

void Tab::install(Document document, OutlinePtr read_outline) {
  if (path) document.set_path(path);
  doc = std::make_shared<const Document>(std::move(document));
  ++generation;
  ++revision;
  text_cache.clear();
  annot_cache.clear();
  // The index reads on with the document, from what the new version changed.
  if (replies_ && !quorsel_core::annot::update_reply_index(*replies_, *doc)) replies_.reset();
  const std::size_t pages = doc->page_count();
  page_labels = doc_ns::page_labels(*doc);
  page = pages == 0 ? 0 : std::min(page, pages - 1);
  right_to_left = quorsel_core::document::viewer_preferences(*doc).right_to_left;
  layers = layers_keeping_choices(*doc, layers);
  articles = quorsel_core::articles::articles(*doc);
  outline = read_outline ? std::move(read_outline)
                         : std::make_shared<const std::vector<quorsel_core::outline::OutlineItem>>(
                               quorsel_core::outline::outline(*doc));
  // An edit keeps the flag while the document stays a portfolio.
  portfolio = quorsel_core::portfolio::portfolio(*doc);
  if (!portfolio) show_portfolio = false;
  if (reading && (reading->article >= articles.size() || reading->bead >= articles[reading->article].beads.size()))
    reading.reset();
  // While the opening's pass is still to come, the new version is drawn as it is, as the
  // opened one is: a pass here would have no memo and read every page of the document on
  // this thread. take_display then reads only what changed since the opening.
  if (display_pending_ && !hairlines && std::none_of(layers.begin(), layers.end(), [](const Layer& l) { return !l.on; }))
    display = doc;
  else
    rebuild_display();
}

void Tab::rebuild_display() {
  display_pending_ = false;
  display_source_.reset();
  // The previous display copy goes first: it may be the only holder of the previous
  // version's bytes and parsed objects, which would otherwise stay alive through the pass.
  display = doc;
  DocPtr base = doc;
  // The renderer evaluates optional content from the default configuration, so hiding a
  // layer means a copy whose configuration says so; appearances are synthesized on it.
  if (std::any_of(layers.begin(), layers.end(), [](const Layer& l) { return !l.on; })) {
    const auto shown = quorsel_core::ocg::visibility(layers);
    base = apply_display_step(base, [&](const Document& x) { return quorsel_core::ocg::with_visibility(x, shown); });
  }
  DocPtr d = make_display(base, display_memo);
  if (hairlines) {
    d = apply_display_step(d, [](const Document& x) { return quorsel_core::display::hairlines(x); });
  }
  display = std::move(d);
}

void Tab::push_current(std::vector<Snapshot>& list, std::initializer_list<const SharedBytes*> wider) {
  const SharedBytes& cur = doc->data();
  for (const SharedBytes* candidate : wider) {
    if (candidate && *candidate && candidate->get() != cur.get() && extends(**candidate, *cur)) {
      list.push_back(Snapshot{*candidate, cur->size(), defused_, doc->password()});
      return;
    }
  }
  list.push_back(Snapshot{cur, cur->size(), defused_, doc->password()});
}

std::expected<void, Error> Tab::apply_edit(std::vector<std::uint8_t> bytes) {
  return apply_edit(doc_ns::share_bytes(std::move(bytes)));
}

void Tab::land(const SharedBytes& bytes, Document next, OutlinePtr outline) {
  SharedBytes cur = doc->data();
  // A document read on from the current one has compared the bytes already.
  const auto* line = next.lineage();
  const bool appended = (line && line->base == doc->id() && !line->backward) || extends(*bytes, *cur);
  if (!appended && quorsel_core::repair::needed(*doc)) rewrote_damaged = true;
  if (appended) {
    // An incremental update only appends: every state kept in the older buffer becomes a
    // view into the newer one, so the older buffer can go.
    for (auto& s : undo_list) {
      if (s.buffer.get() == cur.get()) s.buffer = bytes;
    }
    undo_list.push_back(Snapshot{bytes, cur->size(), defused_, doc->password()});
  } else {
    undo_list.push_back(Snapshot{cur, cur->size(), defused_, doc->password()});
  }
  redo_list.clear();
  cur.reset();  // an older buffer no snapshot keeps goes before the new version's display pass
  install(std::move(next), std::move(outline));
  modified = true;
}

std::expected<void, Error> Tab::apply_edit(SharedBytes bytes) {
  auto reopened = doc->reload(bytes);
  if (!reopened) return std::unexpected(std::move(reopened).error());
  land(bytes, std::move(*reopened));
  return {};
}

void Tab::apply_reloaded(const SharedBytes& bytes, Document reloaded, OutlinePtr outline) {
  land(bytes, std::move(reloaded), std::move(outline));
}

std::expected<void, Error> Tab::replace_bytes(std::vector<std::uint8_t> bytes,
                                              std::optional<std::string> password,
                                              std::optional<bool> defused) {
  return replace_bytes(doc_ns::share_bytes(std::move(bytes)),
                       std::move(password), defused);
}

std::expected<void, Error> Tab::replace_bytes(SharedBytes bytes, std::optional<std::string> password,
                                              std::optional<bool> defused) {
  auto opened = Document::from_bytes(bytes, std::move(password));
  if (!opened) return std::unexpected(std::move(opened).error());
  land(bytes, std::move(*opened));
  if (defused) defused_ = *defused;
  return {};
}

std::expected<void, Error> Tab::take_defused(SharedBytes bytes) {
  if (modified) {
    auto landed = apply_edit(std::move(bytes));
    if (!landed) return landed;
    defused_ = true;
    return {};
  }
  auto reopened = doc->reload(std::move(bytes));
  if (!reopened) return std::unexpected(std::move(reopened).error());
  install(std::move(*reopened));
  defused_ = true;
  defused_source = path;
  return {};
}

void Tab::take_display(SharedBytes bytes, const quorsel_core::appearance::SynthesisMemo& memo) {
  if (!display_pending_) return;
  display_pending_ = false;
  const DocPtr source = std::exchange(display_source_, nullptr);
  // Made from the same bytes as the document the tab opened with, so the pass read that
  // document's objects as they are there; a memo of no document (the pass did not run) tells
  // the next pass to read everything.
  display_memo.annotations = memo;
  const auto& now = *doc->data();
  const bool as_opened = !source || source->id() == doc->id() ||
                         (now.size() == source->data()->size() && extends(now, *source->data()));
  if (!as_opened) {
    display_memo.annotations.doc = memo.doc != 0 ? source->id() : 0;
    // Edits landed meanwhile. Read on from the opened document to the current bytes, so that
    // the pass sees every change since the opening as one and reads only what they touched;
    // bytes that do not extend the opened ones (a file written whole) are read throughout.
    DocPtr from = doc;
    if (extends(now, *source->data())) {
      if (auto read_on = source->reload(doc->data())) from = std::make_shared<const Document>(std::move(*read_on));
    }
    display = make_display(from, display_memo);
    if (display == from) display = doc;
    // What the pass read of `from` holds for the document, whose bytes are the same.
    if (display_memo.annotations.doc == from->id()) display_memo.annotations.doc = doc->id();
    ++generation;
    return;
  }
  display_memo.annotations.doc = memo.doc != 0 ? doc->id() : 0;
  // Only an update of this document's own bytes (a rendered XFA form shows others).
  if (!bytes || !extends(*bytes, now) || bytes->size() == now.size()) return;
  auto made = doc->reload(std::move(bytes));
  if (!made) return;
  display = std::make_shared<const Document>(std::move(*made));
  // Pages drawn without the appearances are drawn again.
  ++generation;
}

void Tab::settle_fingerprint(bool wait) {
  if (!pending_print) return;
  std::optional<quorsel_core::persist::Fingerprint> print;
  {
    std::unique_lock lock(pending_print->mutex);
    if (wait) pending_print->ready.wait(lock, [&] { return pending_print->done; });
    if (!pending_print->done) return;
    print = std::move(pending_print->print);
  }
  pending_print.reset();
  if (!print) return;
  fingerprint = print;
  disk_seen = DiskSeen{print->len, print->modified};
}

std::expected<Document, Error> Tab::reopen(const Snapshot& s) const {
  if (s.password == doc->password()) return doc->reload(s.materialise());
  return Document::from_bytes(s.materialise(), s.password);
}

void Tab::undo() {
  if (undo_list.empty()) return;
  Snapshot s = std::move(undo_list.back());
  undo_list.pop_back();
  auto reopened = reopen(s);
  if (!reopened) return;
  push_current(redo_list, {&s.buffer, redo_list.empty() ? nullptr : &redo_list.back().buffer});
  defused_ = s.defused;
  s = Snapshot{};  // let go of the view before installing
  install(std::move(*reopened));
  modified = true;
  // The selected annotation may not exist in the earlier state.
  selected_annot.reset();
}

void Tab::redo() {
  if (redo_list.empty()) return;
  Snapshot s = std::move(redo_list.back());
  redo_list.pop_back();
  auto reopened = reopen(s);
  if (!reopened) return;
  push_current(undo_list, {&s.buffer, undo_list.empty() ? nullptr : &undo_list.back().buffer});
  defused_ = s.defused;
  s = Snapshot{};
  install(std::move(*reopened));
  modified = true;
}

bool Tab::adopt_xfa() {
  xfa_status.reset();
  auto opened = open_xfa(doc);
  if (!opened) {
    xfa_status = xfa_fallback_status(opened.error());
  } else if (*opened) {
    xfa = std::move((*opened)->form);
    doc = std::make_shared<const Document>(std::move((*opened)->shown));
    name_documents();
    return true;
  }
  static_xfa_saved = static_xfa_values(*doc);
  return false;
}

std::expected<void, Error> Tab::revert() {
  if (!path) return {};
  auto read = app::read_document_file(*path);
  if (!read) return std::unexpected(std::move(read).error());
  auto opened = Document::from_bytes(read->bytes, rights().password());
  if (!opened) return std::unexpected(std::move(opened).error());
  // The file on disk may have become hostile since it was opened.
  auto guarded = limits_guard::guard(std::move(*opened));
  undo_list.clear();
  redo_list.clear();
  // A rendered form is drawn again from the file as it is now.
  xfa.reset();
  lost_mark = read->bytes ? read->bytes->lost_mark() : nullptr;
  install(std::move(guarded.doc));
  if (adopt_xfa()) install(Document(*doc));
  defused_ = guarded.full != nullptr;
  defused_source = defused_ ? path : std::nullopt;
  modified = false;
  fingerprint = quorsel_core::persist::Fingerprint::of_bytes(*read->bytes, read->modified);
  pending_print.reset();
  disk_seen = DiskSeen{fingerprint->len, fingerprint->modified};
  changed_on_disk = false;
  change_dismissed = false;
  return {};
}

bool Tab::bytes_lost() const {
  if (lost_mark && lost_mark->load()) return true;
  const auto lost = [](const SharedBytes& b) { return b && b->lost(); };
  if ((doc && lost(doc->data())) || (xfa && xfa->source && lost(xfa->source->data()))) return true;
  for (const auto* list : {&undo_list, &redo_list})
    for (const Snapshot& s : *list)
      if (lost(s.buffer)) return true;
  return false;
}

std::optional<std::string> lost_refusal(const Tab& t) {
  if (!t.bytes_lost()) return std::nullopt;
  return std::string(kBytesLostText);
}

std::shared_ptr<const quorsel_core::text::TextPage> Tab::text_page(std::size_t index) {
  if (auto it = text_cache.find(index); it != text_cache.end()) return it->second;
  auto extracted = quorsel_core::text::extract(*doc, index);
  auto page_text = std::make_shared<const quorsel_core::text::TextPage>(
      extracted ? std::move(*extracted) : quorsel_core::text::TextPage{});
  text_cache.emplace(index, page_text);
  return page_text;
}

std::shared_ptr<const std::vector<quorsel_core::annot::Annotation>> Tab::annotations(std::size_t index) {
  if (auto it = annot_cache.find(index); it != annot_cache.end()) return it->second;
  auto list = std::make_shared<const std::vector<quorsel_core::annot::Annotation>>(
      quorsel_core::annot::page_annotations(*doc, index));
  annot_cache.emplace(index, list);
  return list;
}

const quorsel_core::annot::ReplyIndex* Tab::reply_index() {
  if (reply_build_) {
    std::optional<quorsel_core::annot::ReplyIndex> got;
    {
      std::lock_guard lock(reply_build_->mutex);
      if (reply_build_->done) got = std::move(reply_build_->index);
    }
    if (got) {
      reply_build_.reset();
      // An edit that landed meanwhile is read on from the version the thread read.
      if (got->doc == doc->id() || quorsel_core::annot::update_reply_index(*got, *doc)) replies_ = std::move(*got);
    }
  }
  return replies_ && replies_->doc == doc->id() ? &*replies_ : nullptr;
}

void Tab::want_reply_index() {
  if (reply_index() || reply_build_) return;
  if (doc->page_count() <= kRepliesReadHere) {
    replies_ = quorsel_core::annot::reply_index(*doc);
    return;
  }
  auto build = std::make_shared<ReplyBuild>();
  // The thread's own opening of the bytes, so that the objects it reads are cached there and
  // not in the document the window draws from.
  auto started = app::detached::start("replies", [build, d = doc] {
    quorsel_core::annot::ReplyIndex index;
    {
      auto opened = Document::from_bytes(d->data(), d->password());
      index = quorsel_core::annot::reply_index(opened ? *opened : *d);
    }
    // The same bytes: what it read holds for the tab's document.
    index.doc = d->id();
    {
      std::lock_guard lock(build->mutex);
      build->index = std::move(index);
      build->done = true;
    }
    // The objects that opening read were copied in this thread's own heap, which would
    // otherwise keep the memory they took.
    ::malloc_trim(0);
  });
  if (started) {
    reply_build_ = std::move(build);
  } else {
    replies_ = quorsel_core::annot::reply_index(*doc);
  }
}

std::vector<std::string> Tab::reading_paragraphs(std::size_t index, const prefs::Prefs& prefs) {
  auto page_text = text_page(index);
  // A tagged document reads in the order of its structure tree unless the user overrides it;
  // a page whose text the tree does not cover falls back to the extraction order.
  if (!prefs.override_tag_order && quorsel_core::structure::is_tagged(*doc)) {
    if (auto tagged = quorsel_core::structure::page_text(*doc, index, *page_text)) {
      std::vector<std::string> out;
      std::size_t start = 0;
      while (start <= tagged->size()) {
        const std::size_t end = std::min(tagged->find('\n', start), tagged->size());
        if (end > start) out.push_back(tagged->substr(start, end - start));
        start = end + 1;
      }
      return out;
    }
  }
  if (prefs.read_mode_tts == prefs::ReadOrder::ContentStream) {
    std::vector<std::string> out;
    for (auto& line : page_text->lines()) out.push_back(line.text);
    return out;
  }
  return page_text->paragraphs();
}

void Tab::refresh_title() { title = title_for(*doc, path); }

}  // namespace tirven::tab
