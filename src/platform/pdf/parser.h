#pragma once
// The platform PDF parser's view of one file: cross-reference data with decryption, the page
// list and the header version. Objects leave it only through an ObjectVisitor, so callers
// build their own model with one copy and see no parser type.
//
// A View may be used from several threads: each call takes the view's own lock, since the
// parser's document is not thread-safe.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/pdf/file_bytes.h"

namespace tirven::platform::pdf {

using ByteSpan = std::span<const std::uint8_t>;

// An indirect reference exactly as the parser holds it (signed 32-bit fields).
struct Ref {
  int num = 0;
  int gen = 0;
};

struct Box {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// One object walked in depth-first order. Spans are only valid during the call. Names and
// keys are the raw bytes without the slash. A stream is reported as its dictionary followed
// by stream() with the stored data (decrypted, not decoded), unless data was not asked for.
class ObjectVisitor {
 public:
  virtual ~ObjectVisitor() = default;
  virtual void null() = 0;
  virtual void boolean(bool value) = 0;
  virtual void integer(std::int64_t value) = 0;
  virtual void real(double value) = 0;
  virtual void string(ByteSpan bytes) = 0;
  virtual void name(ByteSpan bytes) = 0;
  virtual void reference(int num, int gen) = 0;
  virtual void begin_array(std::size_t size) = 0;
  virtual void end_array() = 0;
  virtual void begin_dict(std::size_t size) = 0;
  // The key of the value that is visited next.
  virtual void key(ByteSpan bytes) = 0;
  virtual void end_dict() = 0;
  virtual void stream(ByteSpan raw_data) = 0;
};

struct Page {
  std::optional<Ref> ref;  // absent when the page dictionary is a direct object
  Box media_box;           // inherited and normalised; empty when none is found
  Box crop_box;            // the media box when there is no CropBox
  int rotation = 0;        // 0, 90, 180 or 270
};

// How a view opened over bytes that only append sections to an older view's bytes stands to
// that view.
struct Lineage {
  std::uint64_t base = 0;    // the older view's id()
  std::vector<int> changed;  // ascending: every object the appended sections define
  bool pages_kept = false;   // the page list is the older one's; only changed pages were read
  // The other way round: the older view's bytes are these followed by the sections, so that
  // `changed` lists what they defined there and these bytes do not.
  bool backward = false;
};

struct OpenError {
  enum class Kind {
    Unreadable,        // not even the repair scan could read the structure (may be encryption)
    PasswordRejected,  // encrypted, and the password given (or the empty one) does not open it
  };
  Kind kind = Kind::Unreadable;
  std::string text;  // the parser's message, for logs
};

class View {
 public:
  // Opens the bytes without copying them; the view keeps them alive. A password is tried as
  // given (without a NUL byte); no password means the empty one, which the parser tries on
  // every encrypted file. Reads only cross-reference data, trailer and page tree; the page
  // list comes from one walk of the tree, or, when the tree yields no page, from a scan of
  // all objects for page dictionaries. An empty page list is not an error here.
  // `older`, when given, is a view whose bytes the new ones begin with (the caller has
  // compared them): when the rest is sections appended to them, lineage() lists what they
  // define, and when none of that is the page tree, the page list is older's with the changed
  // pages read again; the dictionaries of the other pages are read on first use. `older` may
  // also be a view whose bytes begin with the new ones (an earlier version read back, as undo
  // does): lineage() is then backward, and the page list is taken over the same way.
  // With `arrival`, the bytes are still being read (FileBytes::arriving): the walk reads
  // pieces as they come, and the view is made only once all have come.
  static std::expected<std::shared_ptr<const View>, OpenError> open(
      SharedBytes bytes, const std::string* password, const View* older = nullptr, Arrival* arrival = nullptr);

  View(const View&) = delete;
  View& operator=(const View&) = delete;
  ~View();

  const SharedBytes& bytes() const noexcept;
  const std::vector<Page>& pages() const noexcept;
  // "1.7" for the header %PDF-1.7; empty when the parser found no version.
  const std::string& version() const noexcept;
  std::optional<Ref> root() const noexcept;  // the trailer's /Root when it is a reference
  std::optional<Ref> info() const noexcept;  // the trailer's /Info when it is a reference
  bool encrypted() const noexcept;
  // True when the page tree yielded no page and the page list came from the scan.
  bool pages_scanned() const noexcept;
  // Set when open was given an older view and the new bytes are its bytes followed by
  // sections that point back to its last one.
  const std::optional<Lineage>& lineage() const noexcept;

  // These query the parser as it is now: it may repair the file later, on the first
  // look-up of an object that is not where the table says.
  bool was_repaired() const;
  std::size_t object_count() const;
  // The numbers of the objects in use, ascending (the last is the highest), found in one pass
  // over the cross-reference table: every entry that is neither free nor unset is loaded, and
  // counts when it reads as an object that is not null. Loading is what makes the parser
  // repair a damaged file, so was_repaired() is settled afterwards (a repair part way starts
  // the pass again over the rebuilt table). A rebuilt table can run to millions of entries:
  // free ones cost a look at the entry, nothing more. Objects not parsed before the pass are
  // not kept parsed after it. The error says why the pass could not finish. The view keeps
  // the list of a finished pass: later calls cost a copy of it.
  std::expected<std::vector<int>, std::string> objects_in_use() const;
  // The same objects with their generations (0 for an object kept in an object stream).
  std::expected<std::vector<Ref>, std::string> refs_in_use() const;

  // Walks indirect object `num` (decrypted). False when it does not exist, cannot be read or
  // is null. The generation is not checked (neither does the parser's reference resolution).
  bool visit_object(int num, ObjectVisitor& visitor, bool with_stream_data) const;
  // Walks the dictionary of page `index`; false when out of range.
  bool visit_page(std::size_t index, ObjectVisitor& visitor) const;
  // Only the entries `keys` (names without the slash) of object `num`'s dictionary, or of page
  // `index`'s, walked as one dictionary of those present: a look at a few entries without
  // copying the rest. False as above, and when the object is no dictionary.
  bool visit_object_keys(int num, std::span<const char* const> keys, ObjectVisitor& visitor) const;
  bool visit_page_keys(std::size_t index, std::span<const char* const> keys, ObjectVisitor& visitor) const;
  // Walks the trailer dictionary (for a repaired file, the one the parser rebuilt).
  bool visit_trailer(ObjectVisitor& visitor) const;

  // Stream data of object `num`: decoded through its filters, or as stored (decrypted). The
  // error text says why: not a stream, a filter failed, or more than `limit` bytes. `expected`
  // bytes (at most `limit`) are made room for at once: data of a size known ahead is then held
  // once, not grown into a larger buffer.
  std::expected<std::vector<std::uint8_t>, std::string> stream_data(int num, bool decoded, std::size_t limit,
                                                                    std::size_t expected = 0) const;
  // The decoded length of object `num`'s stream, its data read and dropped chunk by chunk, so
  // that a stream past `limit` is refused without ever being held. Errors as stream_data's.
  std::expected<std::size_t, std::string> decoded_size(int num, std::size_t limit) const;
  // Where object `num`'s stored stream data starts in the bytes, as the cross-reference
  // section in force places it (a later update's copy, not an older one); nothing for an
  // object that is no stream standing in the file.
  std::optional<std::size_t> stream_offset(int num) const;
  // The stored text of object `num`'s value (after its "num gen obj" header, or its part of
  // an object stream, decoded; up to a stream's "stream" keyword), but only when that text
  // holds an integer token of ten or more digits: the parser reads such tokens wrapped to 32
  // bits, so the caller reads them again from this text. Nothing otherwise, which is the
  // common case: an object stream is looked through once per view.
  std::optional<std::string> wide_integer_text(int num) const;

  // For the bridge's own sources: calls fn(arg, document, page dictionary) under the view's
  // lock, the parser's types hidden behind the pointers. False when the index is out of range.
  bool with_page(std::size_t index, void (*fn)(void* arg, void* document, void* page),
                 void* arg) const;
  // For the bridge's own sources: calls fn(arg, document) under the view's lock.
  void with_document(void (*fn)(void* arg, void* document), void* arg) const;
  // For the bridge's own sources: the same bytes opened as a new parser document in another
  // engine context (`context`), with this view's password; nullptr when that fails. The
  // caller owns the document and keeps the bytes alive for as long as it lives.
  void* open_again(void* context) const;
  // For the bridge's own sources: page `index`'s dictionary in `document`, a parser document of
  // engine context `context` that open_again made: loaded by its number, or, for a page
  // without an object of its own, read again there from the dictionary's text (printed under
  // the view's lock), so that its references resolve in that document. nullptr when out of
  // range or unreadable. The caller drops it in `context`.
  void* page_again(std::size_t index, void* context, void* document) const;
  // Unique within the process, never reused.
  std::uint64_t id() const noexcept;
  // Expires when the view is destroyed.
  std::weak_ptr<const void> lifetime() const noexcept;

  struct Impl;

 private:
  explicit View(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Frees the parser documents of views whose last reference went on another thread (or on the
// main thread, released in steps): only the main thread frees them (the shared engine's object
// store is its alone). Called on the main thread now and then (opening a view and freeing one
// on the main thread do too, unless released in steps); elsewhere it does nothing.
void free_released_documents() noexcept;
// The same in steps: frees for about `budget` (at least one piece of a document), going on
// where it stopped at the next call; true when nothing is left. Freeing a document of
// thousands of pages read far takes a few hundred milliseconds: a window frees it between
// frames this way.
bool free_released_documents(std::chrono::steady_clock::duration budget) noexcept;
// A released document waits to be freed.
bool released_documents_pending() noexcept;
// With `on`, the parser documents of views the main thread lets go of wait for the calls
// above too (and opening a view frees none of them): for a loop that calls them between its
// frames. Off, the main thread frees them at once.
void release_documents_in_steps(bool on) noexcept;

// Whether a page list reads plainly written page dictionaries from their text (page_scan.h)
// rather than parsing each whole; on unless turned off (for comparing the two readings).
void read_plain_pages(bool on) noexcept;

// Where the parser's warnings and error messages go instead of stderr. Called on whichever
// thread produced the message; must not throw. nullptr (the default) drops them.
enum class MessageLevel { Warning, Error };
using MessageSink = void (*)(MessageLevel, const char* text) noexcept;
void set_message_sink(MessageSink sink) noexcept;

}  // namespace tirven::platform::pdf
