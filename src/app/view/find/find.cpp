#include "app/view/find/find.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <system_error>
#include <thread>

#include "app/document/tabs/owned_threads.h"
#include "core/annot/annot.h"
#include "core/content/render.h"
#include "core/syntax/utf8.h"
#include "core/write/limits.h"
#include "platform/os/draw_gate.h"

namespace tirven::find {

namespace qc = quorsel_core;

std::expected<void, std::string> spawn_detached(std::function<void()> body) {
  // Counted, so that the program waits for its searches before it ends.
  return app::detached::start("find", std::move(body));
}

namespace {

constexpr std::size_t kContext = 40;

std::u32string decode(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  std::size_t pos = 0;
  while (pos < utf8.size()) out.push_back(qc::utf8::next(utf8, pos));
  return out;
}

std::u32string chars_of(std::span<const qc::text::TextChar> chars) {
  std::u32string out;
  out.reserve(chars.size());
  for (const auto& c : chars) out.push_back(c.ch);
  return out;
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool ends_with_any(std::string_view name, std::initializer_list<std::string_view> endings) {
  return std::ranges::any_of(endings, [&](std::string_view e) { return name.ends_with(e); });
}

std::vector<qc::text::TextChar> page_chars(const qc::document::Document& doc, std::size_t page) {
  auto text = qc::text::extract(doc, page);
  return text ? std::move(text->chars) : std::vector<qc::text::TextChar>{};
}

// An attached PDF: its hits page by page, unless it does not open or breaks the limits
// (a hostile attachment must not exhaust the worker).
void attached_pdf(const qc::attachments::Attachment& a, std::vector<std::uint8_t> bytes, const Search& s,
                  std::vector<ExtraHit>& out) {
  auto doc = qc::document::Document::from_bytes(std::move(bytes));
  if (!doc) return;
  if (!qc::limits::assess(*doc, qc::limits::application_limits()).empty()) return;
  for (std::size_t p = 0; p < doc->page_count(); ++p) {
    const auto chars = page_chars(*doc, p);
    const std::u32string text = chars_of(chars);
    for (const auto& r : qc::text::find_in_chars(chars, s.query, s.options))
      out.push_back({ExtraHit::Attachment{a, p, snippet(text, r.start, r.end)}});
  }
}

void attached_text(const qc::attachments::Attachment& a, const std::vector<std::uint8_t>& bytes, const Search& s,
                   std::vector<ExtraHit>& out) {
  const std::u32string text = decode({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  for (const auto& r : qc::text::find_in_chars(std::span<const char32_t>(text), s.query, s.options))
    out.push_back({ExtraHit::Attachment{a, std::nullopt, snippet(text, r.start, r.end)}});
}

}  // namespace

Snippet snippet_of(std::span<const char32_t> text, std::size_t start, std::size_t end) {
  const auto space = [&](std::size_t i) { return qc::utf8::is_white_space(text[i]); };
  end = std::min(end, text.size());
  start = std::min(start, end);
  std::size_t from = start > kContext ? start - kContext : 0;
  if (from > 0 && !space(from - 1)) {
    // Not in the middle of a word: from the next word on, unless the match's own word is that long.
    std::size_t p = from;
    while (p < start && !space(p - 1)) ++p;
    if (p < start || space(p - 1)) from = p;
  }
  while (from < start && space(from)) ++from;
  std::size_t to = std::min(end + kContext, text.size());
  if (to < text.size() && !space(to)) {
    std::size_t q = to;
    while (q > end && !space(q)) --q;
    if (q > end || space(q)) to = q;
  }
  while (to > end && space(to - 1)) --to;
  Snippet out;
  if (from > 0) out.text = "\u2026";
  const auto add = [&](std::size_t i) { qc::utf8::append(out.text, text[i] == U'\n' ? U' ' : text[i]); };
  for (std::size_t i = from; i < start; ++i) add(i);
  out.match_from = out.text.size();
  for (std::size_t i = start; i < end; ++i) add(i);
  out.match_to = out.text.size();
  for (std::size_t i = end; i < to; ++i) add(i);
  if (to < text.size()) out.text += "\u2026";
  return out;
}

std::string snippet(std::span<const char32_t> text, std::size_t start, std::size_t end) {
  return snippet_of(text, start, end).text;
}

namespace search_extras {
void walk(std::span<const qc::outline::OutlineItem> items, std::string_view query, const qc::text::FindOptions& options,
          std::vector<ExtraHit>& out) {
  for (const auto& item : items) {
    const std::u32string title = decode(item.title);
    if (!qc::text::find_in_chars(std::span<const char32_t>(title), query, options).empty()) {
      std::optional<std::size_t> page;
      if (item.dest) page = item.dest->page;
      out.push_back({ExtraHit::Bookmark{page, item.title}});
    }
    walk(item.children, query, options, out);
  }
}
}  // namespace search_extras

std::vector<Hit> page_hits(std::span<const qc::text::TextChar> chars, std::size_t page, std::string_view query,
                           const qc::text::FindOptions& options) {
  std::vector<Hit> hits;
  const auto ranges = qc::text::find_in_chars(chars, query, options);
  if (ranges.empty()) return hits;
  const std::u32string text = chars_of(chars);
  for (const auto& r : ranges) {
    Snippet around = snippet_of(text, r.start, r.end);
    hits.push_back({std::move(around.text), page, r.start, r.end, around.match_from, around.match_to});
  }
  return hits;
}

std::vector<ExtraHit> extra_hits(const qc::document::Document& doc, const Search& s, const std::atomic<bool>& stop) {
  std::vector<ExtraHit> out;
  if (s.include_bookmarks) search_extras::walk(qc::outline::outline(doc), s.query, s.options, out);
  if (s.include_comments) {
    for (const auto& a : qc::annot::comments(doc)) {
      std::string joined;
      for (const auto* part : {&a.contents, &a.subject, &a.author}) {
        if (!*part) continue;
        if (!joined.empty()) joined += " \u2014 ";
        joined += **part;
      }
      if (!a.reference) continue;  // a dictionary written in /Annots cannot be selected
      const std::u32string text = decode(joined);
      const auto ranges = qc::text::find_in_chars(std::span<const char32_t>(text), s.query, s.options);
      if (ranges.empty()) continue;
      out.push_back({ExtraHit::Comment{snippet(text, ranges[0].start, ranges[0].end), a.page, *a.reference}});
    }
  }
  if (s.include_attachments) {
    for (const auto& a : qc::attachments::list(doc)) {
      if (stop.load()) break;
      if (!a.info.embedded) continue;
      auto data = qc::attachments::data(doc, *a.info.embedded);
      if (!data) continue;
      std::vector<std::uint8_t> bytes(data->begin(), data->end());
      const std::string name = lower_ascii(a.info.file_name);
      const bool pdf_bytes = bytes.size() >= 4 && std::string_view(reinterpret_cast<const char*>(bytes.data()), 4) == "%PDF";
      if (pdf_bytes || name.ends_with(".pdf"))
        attached_pdf(a, std::move(bytes), s, out);
      else if (ends_with_any(name, {".txt", ".csv", ".md", ".xml", ".json", ".html", ".htm"}))
        attached_text(a, bytes, s, out);
    }
  }
  return out;
}

namespace {

// A scripted run may pace each page read (QUORSEL_FIND_PAGE_DELAY_MS, at most a second), so that
// its script can act on a search that is surely still running; never outside a scripted run.
std::chrono::milliseconds scripted_page_delay() {
  static const std::chrono::milliseconds delay = [] {
    const char* text = std::getenv("QUORSEL_FIND_PAGE_DELAY_MS");
    if (!text || !std::getenv("QUORSEL_SCRIPT")) return std::chrono::milliseconds{0};
    char* end = nullptr;
    const long ms = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || ms <= 0) return std::chrono::milliseconds{0};
    return std::chrono::milliseconds{std::min(ms, 1000L)};
  }();
  return delay;
}

void pace_page(const std::atomic<bool>& stop) {
  const auto delay = scripted_page_delay();
  if (delay.count() == 0) return;
  // In short steps, so that a stop is still seen at once.
  const auto until = std::chrono::steady_clock::now() + delay;
  while (!stop.load() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// Pages a reader thread is worth; a shorter document is read on the worker alone.
constexpr std::size_t kPagesPerReader = 8;

// The longest a reader stands aside for one frame being drawn: a frame that takes longer is
// late anyway, and the search must go on.
constexpr std::chrono::milliseconds kDrawWaitBound{50};

// Readers for a document of n pages: one processor of those this process may use stays with
// the window, and past four the readers mostly wait on memory.
std::size_t reader_count(std::size_t n) {
  cpu_set_t set;
  CPU_ZERO(&set);
  const int usable = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set)
                                                                   : static_cast<int>(std::thread::hardware_concurrency());
  const std::size_t by_cpu = std::clamp<std::size_t>(usable > 1 ? static_cast<std::size_t>(usable - 1) : 1, 1, 4);
  return std::min(by_cpu, std::max<std::size_t>(1, n / kPagesPerReader));
}

// The pages in search order, k = 0 … n-1 standing for page (first + k) % n, read by several
// threads at once, each on its own engine (its own parsed copy of the document, so that no
// reader waits on another's lock); sent strictly in that order, so that the first hit after
// the page shown is selected as soon as it is found.
struct ParallelRead {
  ParallelRead(const qc::document::Document& d, const Search& s, const std::atomic<bool>& halt, std::size_t from,
               std::size_t count)
      : doc(d), search(s), stop(halt), first(from), n(count), pages(count) {}

  const qc::document::Document& doc;
  const Search& search;
  const std::atomic<bool>& stop;
  const std::size_t first;
  const std::size_t n;

  std::atomic<std::size_t> next{0};
  std::atomic<bool> quit{false};
  std::mutex mutex;
  std::condition_variable ready;
  std::vector<std::optional<std::vector<Hit>>> pages;  // by search position

  void read() noexcept {
    // Below the window's threads: a frame must not wait for a page being read.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
    try {
      qc::render::ThreadEngine engine;
      for (;;) {
        // Between pages, not while the window draws: a software renderer's threads need the
        // processors this reader holds.
        platform::os::draw_gate().wait(kDrawWaitBound);
        pace_page(stop);
        const std::size_t k = next.fetch_add(1);
        if (k >= n || quit.load() || stop.load()) break;
        const std::size_t p = (first + k) % n;
        auto hits = page_hits(page_chars(doc, p), p, search.query, search.options);
        std::lock_guard lock(mutex);
        pages[k] = std::move(hits);
        ready.notify_all();
      }
    } catch (...) {
      quit.store(true);
      std::lock_guard lock(mutex);
      ready.notify_all();
    }
  }

  // True when every page was sent; false when a stop, a failed send or a reader's failure
  // ended it early.
  bool send_in_order(Sender<Msg>& out) {
    for (std::size_t k = 0; k < n; ++k) {
      std::vector<Hit> hits;
      {
        std::unique_lock lock(mutex);
        // The stop flag is not signalled: look at it now and then.
        while (!pages[k] && !quit.load() && !stop.load()) ready.wait_for(lock, std::chrono::milliseconds(20));
        if (!pages[k]) return false;
        hits = std::move(*pages[k]);
        pages[k].reset();
      }
      if (!out.send({Msg::Page{(first + k) % n, std::move(hits)}})) return false;
    }
    return true;
  }
};

// False when the search ended early.
bool read_pages(const qc::document::Document& doc, const Search& s, const std::atomic<bool>& stop, Sender<Msg>& out) {
  const std::size_t n = doc.page_count();
  const std::size_t first = std::min(s.start_page, n);
  // Even one reader gets its own thread: it runs below the window's threads, which the
  // worker (perhaps a caller's thread) must not be made to.
  const std::size_t readers = reader_count(n);
  if (n >= kPagesPerReader) {
    ParallelRead job(doc, s, stop, first, n);
    std::vector<std::thread> threads;
    try {
      for (std::size_t i = 0; i < readers; ++i) threads.emplace_back([&job] { job.read(); });
    } catch (...) {
      // Fewer readers than asked for; with none, the worker reads alone below.
    }
    if (!threads.empty()) {
      const bool all = job.send_in_order(out);
      job.quit.store(true);
      for (auto& t : threads) t.join();
      return all;
    }
  }
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t p = (first + k) % n;
    pace_page(stop);
    if (stop.load()) return false;
    if (!out.send({Msg::Page{p, page_hits(page_chars(doc, p), p, s.query, s.options)}})) return false;
  }
  return true;
}

}  // namespace

void run_search(const qc::document::Document& doc, const Search& s, const std::atomic<bool>& stop, Sender<Msg>& out) {
  try {
    // From the page shown to the end, then from the first page: the hit after the page shown
    // is found (and selected) without waiting for every page before it.
    if (!read_pages(doc, s, stop, out)) return;
    if (s.include_bookmarks || s.include_comments || s.include_attachments)
      out.send({Msg::Extras{extra_hits(doc, s, stop)}});
  } catch (...) {
    // Nothing escapes a worker; what was sent stays and the search ends.
  }
  out.send({Msg::Done{}});
}

FindState::~FindState() {
  if (stop) stop->store(true);
}

std::expected<void, std::string> FindState::start(std::pair<std::uint64_t, std::uint64_t> key, DocPtr doc,
                                                  std::size_t first_page, const Spawner& spawn) {
  if (stop) stop->store(true);
  stop.reset();
  receiver.reset();
  running = false;
  hits.clear();
  extra_hits.clear();
  current.reset();
  selected_by_poll = false;
  select_pending = false;
  doc_key = key;
  searched_query = query;
  pages_done = 0;
  page_count = doc ? doc->page_count() : 0;
  start_page = first_page;
  if (!doc || qc::utf8::trim_white_space(query).empty()) return {};

  auto [tx, rx] = channel<Msg>();
  auto flag = std::make_shared<std::atomic<bool>>(false);
  Search s{query, options(), include_bookmarks, include_comments, include_attachments, first_page};
  auto sender = std::make_shared<Sender<Msg>>(std::move(tx));
  auto started = spawn([sender, doc, flag, s] { run_search(*doc, s, *flag, *sender); });
  if (!started) return std::unexpected("The search could not be started: " + started.error());
  receiver.emplace(std::move(rx));
  stop = std::move(flag);
  running = true;
  select_pending = true;
  return {};
}

std::pair<std::size_t, std::size_t> FindState::hits_on(std::size_t page) const {
  const auto lo = std::ranges::lower_bound(hits, page, {}, &Hit::page);
  const auto hi = std::ranges::upper_bound(hits, page, {}, &Hit::page);
  return {static_cast<std::size_t>(lo - hits.begin()), static_cast<std::size_t>(hi - hits.begin())};
}

bool FindState::poll() {
  selected_by_poll = false;
  if (!receiver) return false;
  bool took = false;
  while (auto m = receiver->try_receive()) {
    took = true;
    if (auto* page = std::get_if<Msg::Page>(&m->value)) {
      ++pages_done;
      if (page->hits.empty()) continue;
      // Pages arrive from start_page on, then from page 0: insert at their place so that
      // hits stay sorted and current keeps naming its hit.
      const auto at = std::ranges::upper_bound(hits, std::pair{page->page, page->hits.front().start}, {},
                                               [](const Hit& h) { return std::pair{h.page, h.start}; });
      const auto index = static_cast<std::size_t>(at - hits.begin());
      const std::size_t count = page->hits.size();
      hits.insert(at, std::make_move_iterator(page->hits.begin()), std::make_move_iterator(page->hits.end()));
      if (current && *current >= index) *current += count;
    } else if (auto* extras = std::get_if<Msg::Extras>(&m->value)) {
      extra_hits = std::move(extras->hits);
    } else {
      running = false;
    }
  }
  // A worker that ended without Done (it cannot, short of a stop) must not keep the frame busy.
  if (running && receiver->closed()) running = false;
  if (!running) receiver.reset();
  if (!took) return false;
  if (current || hits.empty() || !select_pending) return true;
  const auto after = std::ranges::lower_bound(hits, start_page, {}, &Hit::page);
  if (after != hits.end()) {
    current = static_cast<std::size_t>(after - hits.begin());
  } else if (!running) {
    current = 0;
  } else {
    return true;
  }
  select_pending = false;
  selected_by_poll = true;
  return true;
}

void FindState::clear() {
  if (stop) stop->store(true);
  stop.reset();
  receiver.reset();
  running = false;
  hits.clear();
  extra_hits.clear();
  current.reset();
  select_pending = false;
  selected_by_poll = false;
  searched_query.clear();
}

}  // namespace tirven::find
