#pragma once
// Find in one document: a detached worker per search reads the page text page by page (and,
// when asked, the bookmarks, comments and attached files) and sends what it finds through a
// channel that the UI thread drains once per frame without waiting.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/attachments/attachments.h"
#include "core/document/document.h"
#include "core/structure/outline.h"
#include "core/syntax/obj.h"
#include "core/text/text.h"

namespace tirven::find {

// ---- the channel between a worker and the UI thread --------------------------------------------

template <class T>
struct ChannelCore {
  std::mutex mutex;
  std::deque<T> queue;
  bool receiver_gone = false;
  bool sender_gone = false;
};

// The worker's end. send fails once the receiving end is gone, so an abandoned search ends.
template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<ChannelCore<T>> core) : core_(std::move(core)) {}
  Sender(Sender&& o) noexcept = default;
  Sender& operator=(Sender&&) = delete;
  Sender(const Sender&) = delete;
  ~Sender() {
    if (!core_) return;
    std::lock_guard lock(core_->mutex);
    core_->sender_gone = true;
  }
  bool send(T value) {
    std::lock_guard lock(core_->mutex);
    if (core_->receiver_gone) return false;
    core_->queue.push_back(std::move(value));
    return true;
  }

 private:
  std::shared_ptr<ChannelCore<T>> core_;
};

// The UI's end. Dropping it makes every later send fail.
template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<ChannelCore<T>> core) : core_(std::move(core)) {}
  Receiver(Receiver&& o) noexcept = default;
  Receiver& operator=(Receiver&& o) noexcept {
    if (this != &o) {
      release();
      core_ = std::move(o.core_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  ~Receiver() { release(); }

  // Nothing when no message waits.
  std::optional<T> try_receive() {
    std::lock_guard lock(core_->mutex);
    if (core_->queue.empty()) return std::nullopt;
    T value = std::move(core_->queue.front());
    core_->queue.pop_front();
    return value;
  }
  // The sending end is gone and nothing waits: nothing more will come.
  bool closed() {
    std::lock_guard lock(core_->mutex);
    return core_->sender_gone && core_->queue.empty();
  }

 private:
  void release() {
    if (!core_) return;
    std::lock_guard lock(core_->mutex);
    core_->receiver_gone = true;
    core_->queue.clear();
  }
  std::shared_ptr<ChannelCore<T>> core_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> channel() {
  auto core = std::make_shared<ChannelCore<T>>();
  return {Sender<T>(core), Receiver<T>(core)};
}

// Starts `body` on a detached thread; the reason when the thread cannot be started.
using Spawner = std::function<std::expected<void, std::string>(std::function<void()> body)>;
std::expected<void, std::string> spawn_detached(std::function<void()> body);

// ---- results -----------------------------------------------------------------------------------

// One match in a page's extracted characters.
struct Hit {
  std::string context;  // the words around the match (see snippet_of)
  std::size_t page = 0;
  std::size_t start = 0;  // index into the page's characters
  std::size_t end = 0;    // one past the last matched character
  std::size_t context_from = 0, context_to = 0;  // the match's bytes in `context`
  friend bool operator==(const Hit&, const Hit&) = default;
};

struct ExtraHit {
  struct Bookmark {
    std::optional<std::size_t> page;
    std::string title;
    friend bool operator==(const Bookmark&, const Bookmark&) = default;
  };
  struct Comment {
    std::string snippet;
    std::size_t page = 0;
    quorsel_core::obj::ObjRef reference;
    friend bool operator==(const Comment&, const Comment&) = default;
  };
  struct Attachment {
    quorsel_core::attachments::Attachment attachment;
    std::optional<std::size_t> page;  // inside an attached PDF; none for a text file
    std::string snippet;
    friend bool operator==(const Attachment&, const Attachment&) = default;
  };
  std::variant<Bookmark, Comment, Attachment> value;
  friend bool operator==(const ExtraHit&, const ExtraHit&) = default;
};

struct Msg {
  struct Page {
    std::size_t page = 0;
    std::vector<Hit> hits;
  };
  struct Extras {
    std::vector<ExtraHit> hits;
  };
  struct Done {};
  std::variant<Page, Extras, Done> value;
};

using StopFlag = std::shared_ptr<std::atomic<bool>>;
using DocPtr = std::shared_ptr<const quorsel_core::document::Document>;

// The words around the match [start, end) of `text`, every line feed as a space: from the first
// word that starts at most 40 characters before the match to the last that ends at most 40
// after it (cut inside a word only when one word is longer than that), with "…" at each end
// where the text goes on; white space at the ends left out.
struct Snippet {
  std::string text;
  std::size_t match_from = 0, match_to = 0;  // the match's bytes in `text`
};
Snippet snippet_of(std::span<const char32_t> text, std::size_t start, std::size_t end);
std::string snippet(std::span<const char32_t> text, std::size_t start, std::size_t end);

namespace search_extras {
// Appends a Bookmark for each item whose title matches, depth first, each item before its
// children, at every depth.
void walk(std::span<const quorsel_core::outline::OutlineItem> items, std::string_view query,
          const quorsel_core::text::FindOptions& options, std::vector<ExtraHit>& out);
}  // namespace search_extras

// What one worker searches for.
struct Search {
  std::string query;  // as typed; the matcher trims it
  quorsel_core::text::FindOptions options;
  bool include_bookmarks = false;
  bool include_comments = false;
  bool include_attachments = false;
  std::size_t start_page = 0;
};

// The hits of one page's characters.
std::vector<Hit> page_hits(std::span<const quorsel_core::text::TextChar> chars, std::size_t page,
                           std::string_view query, const quorsel_core::text::FindOptions& options);

// The worker's body, on the calling thread: pages from start_page to the end, then from page
// 0, one Page message each, in that order (a long document's pages are read by up to four
// threads of its own at once); then Extras when an include flag is set; then Done. Ends at once
// without Extras or Done when the stop flag is seen or a page's send fails. Never throws.
void run_search(const quorsel_core::document::Document& doc, const Search& search,
                const std::atomic<bool>& stop, Sender<Msg>& out);

// The matches of the extra sources; stops before an attachment once `stop` is set. Attached
// PDFs that exceed the application's resource limits are skipped.
std::vector<ExtraHit> extra_hits(const quorsel_core::document::Document& doc, const Search& search,
                                 const std::atomic<bool>& stop);

// The find record of one window. Owned and called by the UI thread only.
struct FindState {
  std::optional<std::size_t> current;  // index into hits
  std::optional<Receiver<Msg>> receiver;
  std::string query;
  std::string searched_query;
  // Kept sorted by (page, start) while pages arrive out of order.
  std::vector<Hit> hits;
  std::vector<ExtraHit> extra_hits;
  std::pair<std::uint64_t, std::uint64_t> doc_key{0, 0};  // tab id, edit generation
  std::size_t pages_done = 0;
  std::size_t page_count = 0;
  std::size_t start_page = 0;
  StopFlag stop;
  bool bar_open = false;
  bool case_sensitive = false;
  bool whole_words = false;
  bool ignore_diacritics = false;
  bool running = false;
  bool focus_request = false;
  bool include_bookmarks = false;
  bool include_comments = false;
  bool include_attachments = false;
  bool select_pending = false;
  // Set by the poll that selected the first hit, cleared by every other poll: the view
  // reveals the hit in that frame only, so that it can be scrolled while the search goes on.
  bool selected_by_poll = false;

  FindState() = default;
  FindState(FindState&&) noexcept = default;
  FindState& operator=(FindState&&) noexcept = default;
  ~FindState();

  quorsel_core::text::FindOptions options() const { return {case_sensitive, whole_words, ignore_diacritics}; }

  // Stops any search and starts one for `query` from `start_page`. A blank query starts
  // nothing. Fails with the status text to show when the worker thread cannot start; the
  // state is then idle without results.
  std::expected<void, std::string> start(std::pair<std::uint64_t, std::uint64_t> key, DocPtr doc,
                                         std::size_t start_page, const Spawner& spawn = spawn_detached);
  // Takes the waiting messages; true when at least one was taken.
  bool poll();
  // Stops the search and forgets its results; the query, options and doc_key stay.
  void clear();

  // The hits of one page, as a range of indices into hits (binary search).
  std::pair<std::size_t, std::size_t> hits_on(std::size_t page) const;
};

}  // namespace tirven::find
