#pragma once
// One opened PDF file. A Document never changes after it is built: every change produces new
// bytes and `reload` builds a fresh Document from them. Copies are cheap (the parsed state is
// shared, read-only), and one Document may be read from several threads at once: object
// look-ups are serialised on the parser's own lock.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/syntax/error.h"
#include "core/syntax/obj.h"
#include "core/write/incremental.h"
#include "platform/pdf/file_bytes.h"

namespace tirven::platform::pdf {
class View;
}

namespace quorsel_core::document {

// The whole file: immutable and shared by the document, the parser's view, render workers and
// undo snapshots. Never copied for the parser; versions that append to one another share one
// buffer (see FileBytes).
using FileBytes = tirven::platform::pdf::FileBytes;
using SharedBytes = tirven::platform::pdf::SharedBytes;
using tirven::platform::pdf::share_bytes;

// What the parser knows of one page, settled once at opening. Boxes have inheritance applied
// and are normalised (x0 <= x1, y0 <= y1); a page without any MediaBox has an empty one.
struct PageInfo {
  std::optional<obj::ObjRef> ref;  // absent when the page dictionary is not an indirect object
  obj::Rect media_box;
  obj::Rect crop_box;              // the media box when the page has no CropBox
  int rotation = 0;                // 0, 90, 180 or 270
};

// How a document that reload() made stands to the document it was made from, when the new
// bytes are that document's followed by sections pointing back to its last one.
struct Lineage {
  std::uint64_t base = 0;               // the earlier document's id()
  std::vector<std::uint32_t> changed;   // ascending: every object the appended sections define
  bool pages_kept = false;              // the page list is the earlier one's, changed pages read again
  // Read back: the earlier document's bytes are this one's followed by sections (an undo), and
  // `changed` lists what those sections define, which this document holds as it was before.
  bool backward = false;
};

class Document {
 public:
  // Opens the bytes; a missing password is tried as the empty one, so files whose user
  // password is empty open without one. Fails with PasswordRequired (no or empty password
  // not accepted), WrongPassword (non-empty password not accepted), UnsupportedEncryption or
  // Invalid (unreadable even after repair, other encryption failure, no page at all).
  static std::expected<Document, Error> from_bytes(SharedBytes bytes,
                                                   std::optional<std::string> password = {});
  static std::expected<Document, Error> from_bytes(std::vector<std::uint8_t> bytes,
                                                   std::optional<std::string> password = {});
  // Reads the whole file, then from_bytes; records the path. Io when the file cannot be read.
  static std::expected<Document, Error> open_with_password(const std::filesystem::path& path,
                                                           std::optional<std::string> password = {});
  // A new Document over new bytes with this one's password and path; this one is untouched.
  // Bytes that begin with this document's (known from a shared buffer, else one comparison of
  // them) and append sections to
  // it are read from where this document left off: the page tree is read again only when the
  // sections change it, and the result's lineage() lists what they changed. Bytes that this
  // document's begin with (an earlier version, known from a shared buffer only) are read back
  // the same way, with a backward lineage().
  std::expected<Document, Error> reload(SharedBytes bytes) const;
  std::expected<Document, Error> reload(std::vector<std::uint8_t> bytes) const;

  // --- objects (decrypted, through the parser's cross-reference data) ---

  // An editable copy of the indirect object; nothing when it does not exist (a free entry,
  // a number out of range, an unreadable object, or an object that is null). The generation
  // is not checked, as the parser's own reference resolution does not check it either.
  std::optional<obj::Object> owned(obj::ObjRef ref) const;
  // The dictionary of the object: itself when a dictionary, its dictionary when a stream
  // (the stream data is not read); nothing otherwise.
  // Only the entries `keys` of the dictionary (of the object, or of page `index`): cheaper than
  // the whole dictionary when a few entries decide. Absent as resolve_dict and page_dict.
  std::optional<obj::Dict> dict_entries(obj::ObjRef ref, std::initializer_list<const char*> keys) const;
  std::optional<obj::Dict> page_entries(std::size_t index, std::initializer_list<const char*> keys) const;
  std::optional<obj::Dict> resolve_dict(obj::ObjRef ref) const;
  // The value itself, or for a Ref the object it names (followed through chains of
  // references); Null when the reference leads nowhere.
  obj::Object resolve(const obj::Object& value) const;
  // A stream's data decoded through its filters. Malformed when the object is no stream, the
  // data cannot be decoded, or the decoded data would exceed `limit` bytes.
  // `expected`: the decoded size when known ahead, made room for at once (see View::stream_data).
  std::expected<obj::Bytes, Error> stream_data(obj::ObjRef ref,
                                               std::size_t limit = static_cast<std::size_t>(-1),
                                               std::size_t expected = 0) const;
  // A stream's data as stored (decrypted, still encoded). Malformed when the object is no stream.
  std::expected<obj::Bytes, Error> raw_stream_data(obj::ObjRef ref) const;
  // Entries in the parser's cross-reference table, including entry 0 (the update's object count).
  std::size_t object_count() const noexcept;

  // --- pages ---

  std::size_t page_count() const noexcept;
  // Nothing when index >= page_count().
  const PageInfo* page(std::size_t index) const noexcept;
  // Nothing when the index is out of range or the page is not an indirect object.
  std::optional<obj::ObjRef> page_ref(std::size_t index) const noexcept;
  // One hash look-up; when two leaves share a page object, the lower index.
  std::optional<std::size_t> page_index_of(obj::ObjRef ref) const noexcept;
  // An editable copy of the page dictionary as stored (inherited entries not filled in).
  std::optional<obj::Dict> page_dict(std::size_t index) const;
  // Visible size in points (crop box clipped to media box), turned for the rotation; at least
  // 1 x 1; 595.2756 x 841.8898 for a degenerate page. NoSuchPage when index >= page_count().
  std::expected<std::pair<float, float>, Error> page_size(std::size_t index) const;
  // Crop box clipped to media box in default user space, unrotated, possibly empty.
  // NoSuchPage when index >= page_count().
  std::expected<obj::Rect, Error> crop_box(std::size_t index) const;

  // --- file facts ---

  const SharedBytes& data() const noexcept;
  // The system's own reading of the last trailer (independent of the parser).
  const incremental::TrailerInfo& trailer() const noexcept;
  // The catalog and Info references as the parser has them: also present for a repaired file
  // whose trailer could not be read by trailer(), where the parser rebuilt one.
  std::optional<obj::ObjRef> parser_root() const noexcept;
  std::optional<obj::ObjRef> parser_info() const noexcept;
  // The header version the parser found, such as "1.7"; empty when it found none.
  const std::string& parser_version() const noexcept;
  // True when the parser had to rebuild the cross-reference data by scanning the file.
  bool was_repaired() const noexcept;
  // What `read` gives, read once more when the parser repaired the file while it ran. The
  // parser rebuilds the cross-reference data at the first broken object it meets, so a reading
  // across that point mixes objects of the old table with those of the new one and the next
  // reading would differ. A file is repaired at most once: the second reading is final.
  template <class Read>
  auto settled(Read&& read) const {
    const bool before = was_repaired();
    auto out = read();
    if (!before && was_repaired()) out = read();
    return out;
  }
  // True when the page tree gave no page and the pages are the page dictionaries found among
  // all objects: the page list is a guess that nothing in the file records.
  bool pages_guessed() const noexcept;
  // Unique within the process for each opening (copies share it), never reused.
  std::uint64_t id() const noexcept;
  // Set for a document reload() read from where another left off (see reload); nothing
  // otherwise.
  const Lineage* lineage() const noexcept;
  const std::optional<std::filesystem::path>& path() const noexcept { return path_; }
  // Names the file the bytes came from (or were saved to) when they were opened from memory;
  // reload() carries it on.
  void set_path(std::optional<std::filesystem::path> path) { path_ = std::move(path); }
  // The very bytes given at opening (an empty password given is present and empty).
  const std::optional<std::string>& password() const noexcept { return password_; }
  // The platform parser's view of the file, for interpreting page content (text, images).
  const std::shared_ptr<const tirven::platform::pdf::View>& pdf() const noexcept;

  // The last component of path, or "Untitled.pdf".
  std::string file_name() const;

  struct State;  // the parsed, shared part

 private:
  Document() = default;
  // Opening writes nothing: page dictionaries written directly in the page tree keep no
  // number until an edit gives them one (edit::lift_direct_pages).
  // `arrival`: the bytes are still being read (see open_arriving in the source).
  static std::expected<Document, Error> open(SharedBytes bytes, std::optional<std::string> password,
                                             const Document* older,
                                             tirven::platform::pdf::Arrival* arrival = nullptr);
  // A large file mapped under a lease, or else read on threads while it is parsed; nothing when that does not apply or
  // the reading did not read the file as it stood when opened (the caller reads it plainly).
  static std::optional<std::expected<Document, Error>> open_arriving(const std::filesystem::path& path,
                                                                     const std::optional<std::string>& password);

  std::shared_ptr<const State> state_;
  std::optional<std::filesystem::path> path_;
  std::optional<std::string> password_;
};

// The name shown for a document without a title: the last component of the path when it is
// a normal name (not the root, "." or ".."), with bytes that are not UTF-8 replaced by U+FFFD;
// otherwise "Untitled.pdf".
std::string display_file_name(const std::optional<std::filesystem::path>& path);

// The whole file as it is now. A regular file is read into a buffer of its size plus one
// byte, so that the read which finds its end grows nothing: the result's capacity stays
// within one byte of the file (others, like pipes, grow as they are read).
std::expected<std::vector<std::uint8_t>, Error> read_file(const std::filesystem::path& path);
// The same for an open descriptor, read from its current offset to its end; the descriptor
// stays open.
std::expected<std::vector<std::uint8_t>, Error> read_fd(int fd);
// The whole file as shared bytes, read by the kernel straight into one buffer of its size
// and the room kept for appends (FileBytes), from the descriptor's current offset; a file
// that grows while it is read is read to its end all the same.
std::expected<SharedBytes, Error> read_shared_fd(int fd);
std::expected<SharedBytes, Error> read_shared_file(const std::filesystem::path& path);

}  // namespace quorsel_core::document
