#include "core/document/document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <unordered_map>

#include "core/document/obj_parsed.h"
#include "core/syntax/lexer.h"
#include "core/syntax/utf8.h"
#include "platform/pdf/parser.h"

namespace quorsel_core::document {

namespace pdf = tirven::platform::pdf;

// Named, not anonymous: Document::State, declared in the header, holds a map keyed with it.
namespace detail {
struct RefHash {
  std::size_t operator()(const obj::ObjRef& r) const noexcept {
    return std::hash<std::uint64_t>{}(std::uint64_t{r.num} << 16 | r.generation);
  }
};
}  // namespace detail

namespace {

obj::Rect rect_of(const pdf::Box& b) { return {b.x0, b.y0, b.x1, b.y1}; }

// Whether an Encrypt dictionary names a method the standard handler knows. Filters and
// revisions outside the standard handler are "unsupported"; anything else that keeps the
// parser from opening the file is "another encryption failure".
bool known_method(const obj::Dict& encrypt) {
  auto filter = encrypt.get_name("Filter");
  // A missing Filter is taken as the standard handler.
  if (filter && *filter != "Standard") return false;
  const std::int64_t* v = encrypt.get("V") ? encrypt.get("V")->as_int() : nullptr;
  const std::int64_t* r = encrypt.get("R") ? encrypt.get("R")->as_int() : nullptr;
  if (!v || (*v != 1 && *v != 2 && *v != 4 && *v != 5)) return false;
  if (!r || *r < 2 || *r > 6) return false;
  if (*v < 4) return true;
  const obj::Object* cf = encrypt.get("CF");
  const obj::Dict* filters = cf ? cf->as_dict() : nullptr;
  for (const char* key : {"StmF", "StrF"}) {
    auto name = encrypt.get_name(key);
    if (!name || *name == "Identity" || !filters) continue;
    const obj::Object* f = filters->get(*name);
    const obj::Dict* fd = f ? f->as_dict() : nullptr;
    if (!fd) continue;
    auto cfm = fd->get_name("CFM");
    if (cfm && *cfm != "None" && *cfm != "V2" && *cfm != "AESV2" && *cfm != "AESV3") return false;
  }
  return true;
}

// The parser gives one kind of failure for every unreadable file; our own raw read of the
// Encrypt entry tells an unsupported method from a broken file.
Error classify_unreadable(const SharedBytes& bytes, const incremental::TrailerInfo& trailer) {
  if (!trailer.encrypt) return Error::invalid();
  std::optional<obj::Object> raw;
  if (const obj::ObjRef* ref = trailer.encrypt->as_ref())
    raw = lexer::raw_indirect(std::span<const std::uint8_t>(*bytes), *ref);
  else
    raw = *trailer.encrypt;
  const obj::Dict* encrypt = raw ? raw->as_dict() : nullptr;
  if (encrypt && !known_method(*encrypt)) return Error::unsupported_encryption();
  return Error::invalid();
}

}  // namespace

std::expected<std::vector<std::uint8_t>, Error> read_fd(int fd) {
  struct stat st{};
  if (::fstat(fd, &st) != 0)
    return std::unexpected(Error::io(std::error_code(errno, std::generic_category())));
  if (S_ISDIR(st.st_mode))
    return std::unexpected(Error::io(std::make_error_code(std::errc::is_a_directory)));
  // Reserved, not sized: sizing would first write zeros over the whole buffer, a pass as
  // costly as the read itself. The room past the size lets the read that finds the end of the
  // file need no larger buffer (growing would copy the whole file into one twice its size),
  // and the first edits append in place (FileBytes).
  std::vector<std::uint8_t> out;
  if (S_ISREG(st.st_mode) && st.st_size > 0) pdf::reserve_file_buffer(out, static_cast<std::size_t>(st.st_size));
  // Read in blocks that stay in the processor's cache and append each: the buffer is written
  // once. A file that grows or shrinks while read still gives what was there.
  std::vector<std::uint8_t> block(std::size_t{1} << 20);
  for (;;) {
    const ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Error::io(std::error_code(errno, std::generic_category())));
    }
    if (n == 0) break;
    out.insert(out.end(), block.begin(), block.begin() + n);
  }
  // A pipe, or a file that shrank, may leave much more room than it filled.
  if (out.capacity() - out.size() > pdf::file_buffer_room(out.size()) + block.size()) out.shrink_to_fit();
  return out;
}

// Below this, copying the file costs less than a lease and a mapping.
constexpr std::size_t kMappedFrom = std::size_t{8} << 20;

std::expected<SharedBytes, Error> read_shared_fd(int fd) {
  struct stat st{};
  if (::fstat(fd, &st) != 0)
    return std::unexpected(Error::io(std::error_code(errno, std::generic_category())));
  if (S_ISDIR(st.st_mode))
    return std::unexpected(Error::io(std::make_error_code(std::errc::is_a_directory)));
  if (!S_ISREG(st.st_mode) || st.st_size <= 0) {
    auto bytes = read_fd(fd);
    if (!bytes) return std::unexpected(std::move(bytes).error());
    return share_bytes(std::move(*bytes));
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  const std::size_t capacity = size + pdf::file_buffer_room(size);
  // A large file is mapped under a lease: no copy, and only the pages read are touched.
  if (size >= kMappedFrom) {
    if (auto leased = pdf::FileBytes::leased(fd, size, capacity))
      return std::make_shared<const FileBytes>(std::move(*leased));
  }
  // The kernel copies the file straight into its buffer, which nothing wrote before: one
  // pass. The room after it takes the first edits' appends, and a file that grew while it
  // was read as far as it lasts.
  int error = 0;
  bool more = false;
  auto filled = pdf::FileBytes::filled(capacity, size, [&](std::span<std::uint8_t> out) -> std::optional<std::size_t> {
    std::size_t got = 0;
    while (got < out.size()) {
      const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
      if (n < 0) {
        if (errno == EINTR) continue;
        error = errno;
        return std::nullopt;
      }
      if (n == 0) return got;
      got += static_cast<std::size_t>(n);
    }
    more = true;
    return got;
  });
  if (!filled) return std::unexpected(Error::io(std::error_code(error, std::generic_category())));
  if (!more) return std::make_shared<const FileBytes>(std::move(*filled));
  // It grew past the room: the rest the ordinary way, after what was read.
  auto rest = read_fd(fd);
  if (!rest) return std::unexpected(std::move(rest).error());
  return std::make_shared<const FileBytes>(filled->appended(*rest));
}

namespace {

// `read` of the file opened for reading, closed afterwards.
template <class Read>
auto read_path(const std::filesystem::path& path, Read read) -> decltype(read(0)) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(Error::io(std::error_code(errno, std::generic_category())));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  return read(fd);
}

}  // namespace

std::expected<SharedBytes, Error> read_shared_file(const std::filesystem::path& path) {
  return read_path(path, read_shared_fd);
}

std::expected<std::vector<std::uint8_t>, Error> read_file(const std::filesystem::path& path) {
  return read_path(path, read_fd);
}

namespace {

// Follows chains of references no further than this.
constexpr int kMaxRefChain = 32;

// The parser reads an integer token past 32 bits wrapped (what is left of it modulo 2^32);
// the object's own text gives its value back. Only an integer that the text holds, at the
// same place, beyond the 32-bit range and agreeing with the wrap, is replaced.
void widen_integers(obj::Object& parsed, const obj::Object& text, int depth = 0) {
  if (depth > static_cast<int>(lexer::kMaxDepth)) return;
  if (const std::int64_t* got = parsed.as_int()) {
    if (const std::int64_t* wide = text.as_int()) {
      const bool beyond = *wide > INT32_MAX || *wide < INT32_MIN;
      const auto wrapped = static_cast<std::int32_t>(static_cast<std::uint32_t>(*wide));
      if (beyond && *got == wrapped) parsed = *wide;
    } else if (const double* huge = text.as_real(); huge && std::fabs(*huge) > 9.2e18) {
      parsed = *huge;  // past 64 bits: the reader holds it as a real
    }
    return;
  }
  if (obj::Array* items = parsed.as_array()) {
    const obj::Array* other = text.as_array();
    if (!other || other->size() != items->size()) return;
    for (std::size_t i = 0; i < items->size(); ++i) widen_integers((*items)[i], (*other)[i], depth + 1);
    return;
  }
  obj::Dict* dict = parsed.as_dict();
  if (obj::Stream* s = parsed.as_stream()) dict = &s->dict;
  const obj::Dict* other = text.as_dict();
  if (!dict || !other) return;
  for (std::size_t i = 0; i < dict->size(); ++i) {
    if (const obj::Object* v = other->get(dict->entries()[i].key)) widen_integers(dict->value_at(i), *v, depth + 1);
  }
}

template <class Parsed>
void widen_from_text(const pdf::View& view, std::uint32_t num, Parsed& parsed) {
  auto text = view.wide_integer_text(static_cast<int>(num));
  if (!text) return;
  lexer::Lexer lx(*text);
  lx.set_streams(false);
  auto read = lx.value_with_ref();
  if (!read) return;
  if constexpr (std::is_same_v<Parsed, obj::Dict>) {
    obj::Object whole(std::move(parsed));
    widen_integers(whole, *read);
    if (obj::Dict* d = whole.as_dict()) parsed = std::move(*d);
  } else {
    widen_integers(parsed, *read);
  }
}

}  // namespace

struct Document::State {
  SharedBytes data;
  std::shared_ptr<const pdf::View> pdf;
  incremental::TrailerInfo trailer;
  std::vector<PageInfo> pages;
  std::unordered_map<obj::ObjRef, std::size_t, detail::RefHash> page_refs;
  std::optional<obj::ObjRef> root;
  std::optional<obj::ObjRef> info;
  std::optional<Lineage> lineage;
};

const std::shared_ptr<const pdf::View>& Document::pdf() const noexcept { return state_->pdf; }

std::expected<Document, Error> Document::open(SharedBytes bytes, std::optional<std::string> password,
                                              const Document* older, pdf::Arrival* arrival) {
  if (!bytes) bytes = std::make_shared<const FileBytes>();
  auto state = std::make_shared<State>();
  state->data = bytes;

  auto view = pdf::View::open(bytes, password ? &*password : nullptr, older ? older->state_->pdf.get() : nullptr,
                              arrival);
  // Nothing else reads the bytes before they have all come.
  if (arrival && !arrival->wait_all()) return std::unexpected(Error::io(std::make_error_code(std::errc::io_error)));
  state->trailer = incremental::TrailerInfo::read(*bytes);
  if (!view) {
    if (view.error().kind == pdf::OpenError::Kind::PasswordRejected)
      return std::unexpected(password && !password->empty() ? Error::wrong_password()
                                                            : Error::password_required());
    return std::unexpected(classify_unreadable(bytes, state->trailer));
  }
  state->pdf = std::move(*view);
  // An Encrypt entry the parser could not take up (not a dictionary) would leave strings and
  // streams undecrypted: another encryption failure.
  if (state->trailer.encrypt && !state->pdf->encrypted()) return std::unexpected(Error::invalid());
  if (state->pdf->pages().empty()) return std::unexpected(Error::invalid());

  const auto& pages = state->pdf->pages();
  state->pages.reserve(pages.size());
  state->page_refs.reserve(pages.size());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const pdf::Page& p = pages[i];
    PageInfo info;
    if (p.ref) info.ref = obj::ref_from_parsed(p.ref->num, p.ref->gen);
    info.media_box = rect_of(p.media_box);
    info.crop_box = rect_of(p.crop_box);
    info.rotation = p.rotation;
    // emplace keeps the first, so a shared page object maps to its lowest index.
    if (info.ref) state->page_refs.emplace(*info.ref, i);
    state->pages.push_back(info);
  }
  if (auto r = state->pdf->root()) state->root = obj::ref_from_parsed(r->num, r->gen);
  if (auto r = state->pdf->info()) state->info = obj::ref_from_parsed(r->num, r->gen);
  if (const auto& line = state->pdf->lineage()) {
    Lineage l;
    l.base = line->base;
    l.changed.reserve(line->changed.size());
    for (int num : line->changed)
      if (num > 0) l.changed.push_back(static_cast<std::uint32_t>(num));
    l.pages_kept = line->pages_kept;
    l.backward = line->backward;
    state->lineage = std::move(l);
  }

  Document doc;
  doc.state_ = std::move(state);
  doc.password_ = std::move(password);
  return doc;
}

std::expected<Document, Error> Document::from_bytes(SharedBytes bytes,
                                                    std::optional<std::string> password) {
  return open(std::move(bytes), std::move(password), nullptr);
}

std::expected<Document, Error> Document::from_bytes(std::vector<std::uint8_t> bytes,
                                                    std::optional<std::string> password) {
  return open(share_bytes(std::move(bytes)), std::move(password), nullptr);
}

std::optional<std::expected<Document, Error>> Document::open_arriving(const std::filesystem::path& path,
                                                                      const std::optional<std::string>& password) {
  // Below this, reading the file costs less than a thread's start and the waits.
  constexpr off_t kArrivingFrom = off_t{8} << 20;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < kArrivingFrom) return std::nullopt;
  const auto size = static_cast<std::size_t>(st.st_size);
  if (auto leased = pdf::FileBytes::leased(fd, size, size + pdf::file_buffer_room(size))) {
    return from_bytes(std::make_shared<const FileBytes>(std::move(*leased)), password);
  }
  // Two threads read beside the parser, which reads what it needs first itself: faulting in
  // the pages costs more than the copy, and goes faster from several processors.
  auto arriving = FileBytes::arriving(size + pdf::file_buffer_room(size), size, 2,
                                      [fd](std::span<std::uint8_t> piece, std::size_t at) {
                                        std::size_t got = 0;
                                        while (got < piece.size()) {
                                          const ssize_t n = ::pread(fd, piece.data() + got, piece.size() - got,
                                                                    static_cast<off_t>(at + got));
                                          if (n < 0 && errno == EINTR) continue;
                                          if (n <= 0) return false;  // an error, or the file shrank
                                          got += static_cast<std::size_t>(n);
                                        }
                                        return true;
                                      });
  auto bytes = std::make_shared<const FileBytes>(std::move(arriving.bytes));
  auto doc = open(bytes, password, nullptr, arriving.arrival.get());
  arriving.join();
  // A file that grew while it was read is read again the ordinary way, past its old end.
  std::uint8_t more = 0;
  if (!arriving.arrival->wait_all() || ::pread(fd, &more, 1, st.st_size) != 0) return std::nullopt;
  return doc;
}

std::expected<Document, Error> Document::open_with_password(const std::filesystem::path& path,
                                                            std::optional<std::string> password) {
  if (auto arrived = open_arriving(path, password)) {
    if (*arrived) (*arrived)->path_ = path;
    return std::move(*arrived);
  }
  auto bytes = read_shared_file(path);
  if (!bytes) return std::unexpected(bytes.error());
  auto doc = from_bytes(std::move(*bytes), std::move(password));
  if (doc) doc->path_ = path;
  return doc;
}

std::expected<Document, Error> Document::reload(SharedBytes bytes) const {
  const auto& mine = *state_->data;
  // Only a longer file can append to this one. A version appended in this one's buffer is
  // known to; any other takes the one pass over the bytes that comparing them costs.
  const bool appends = bytes && bytes->size() > mine.size() &&
                       (mine.extended_by(*bytes) || mine.empty() ||
                        std::memcmp(bytes->data(), mine.data(), mine.size()) == 0);
  // An earlier version is read back from this one only when that costs no comparison: undo
  // gives a view into this document's own buffer.
  const bool shortens = bytes && bytes->size() < mine.size() && !bytes->empty() && bytes->extended_by(mine);
  auto doc = open(std::move(bytes), password_, appends || shortens ? this : nullptr);
  if (doc) doc->path_ = path_;
  return doc;
}

std::expected<Document, Error> Document::reload(std::vector<std::uint8_t> bytes) const {
  return reload(share_bytes(std::move(bytes)));
}

std::optional<obj::Object> Document::owned(obj::ObjRef ref) const {
  if (ref.num == 0 || ref.num > INT_MAX) return std::nullopt;
  auto o = obj::from_parsed([&](pdf::ObjectVisitor& v) {
    return state_->pdf->visit_object(static_cast<int>(ref.num), v, true);
  });
  if (o) widen_from_text(*state_->pdf, ref.num, *o);
  return o;
}

std::optional<obj::Dict> Document::resolve_dict(obj::ObjRef ref) const {
  if (ref.num == 0 || ref.num > INT_MAX) return std::nullopt;
  auto d = obj::dict_from_parsed([&](pdf::ObjectVisitor& v) {
    return state_->pdf->visit_object(static_cast<int>(ref.num), v, false);
  });
  if (d) widen_from_text(*state_->pdf, ref.num, *d);
  return d;
}

std::optional<obj::Dict> Document::dict_entries(obj::ObjRef ref, std::initializer_list<const char*> keys) const {
  if (ref.num == 0 || ref.num > INT_MAX) return std::nullopt;
  const std::span<const char* const> names(keys.begin(), keys.size());
  auto d = obj::dict_from_parsed([&](pdf::ObjectVisitor& v) {
    return state_->pdf->visit_object_keys(static_cast<int>(ref.num), names, v);
  });
  if (d) widen_from_text(*state_->pdf, ref.num, *d);
  return d;
}

std::optional<obj::Dict> Document::page_entries(std::size_t index, std::initializer_list<const char*> keys) const {
  if (index >= state_->pages.size()) return std::nullopt;
  const std::span<const char* const> names(keys.begin(), keys.size());
  auto d = obj::dict_from_parsed([&](pdf::ObjectVisitor& v) { return state_->pdf->visit_page_keys(index, names, v); });
  if (d && state_->pages[index].ref) widen_from_text(*state_->pdf, state_->pages[index].ref->num, *d);
  return d;
}

obj::Object Document::resolve(const obj::Object& value) const {
  const obj::ObjRef* ref = value.as_ref();
  if (!ref) return value;
  obj::ObjRef next = *ref;
  for (int hop = 0; hop < kMaxRefChain; ++hop) {
    auto o = owned(next);
    if (!o) return obj::Object();
    const obj::ObjRef* r = o->as_ref();
    if (!r) return std::move(*o);
    next = *r;
  }
  return obj::Object();
}

std::expected<obj::Bytes, Error> Document::stream_data(obj::ObjRef ref, std::size_t limit,
                                                      std::size_t expected) const {
  if (ref.num == 0 || ref.num > INT_MAX) return std::unexpected(Error::malformed("object is not a stream"));
  auto data = state_->pdf->stream_data(static_cast<int>(ref.num), true, limit, expected);
  if (!data) return std::unexpected(Error::malformed(std::move(data.error())));
  return std::move(*data);
}

std::expected<obj::Bytes, Error> Document::raw_stream_data(obj::ObjRef ref) const {
  if (ref.num == 0 || ref.num > INT_MAX) return std::unexpected(Error::malformed("object is not a stream"));
  auto data = state_->pdf->stream_data(static_cast<int>(ref.num), false, static_cast<std::size_t>(-1));
  if (!data) return std::unexpected(Error::malformed(std::move(data.error())));
  return std::move(*data);
}

std::size_t Document::object_count() const noexcept {
  try {
    return state_->pdf->object_count();
  } catch (...) {
    return 0;  // only a failed lock can land here
  }
}

std::size_t Document::page_count() const noexcept { return state_->pages.size(); }

const PageInfo* Document::page(std::size_t index) const noexcept {
  return index < state_->pages.size() ? &state_->pages[index] : nullptr;
}

std::optional<obj::ObjRef> Document::page_ref(std::size_t index) const noexcept {
  const PageInfo* p = page(index);
  return p ? p->ref : std::nullopt;
}

std::optional<std::size_t> Document::page_index_of(obj::ObjRef ref) const noexcept {
  auto it = state_->page_refs.find(ref);
  if (it == state_->page_refs.end()) return std::nullopt;
  return it->second;
}

std::optional<obj::Dict> Document::page_dict(std::size_t index) const {
  if (index >= state_->pages.size()) return std::nullopt;
  auto d = obj::dict_from_parsed([&](pdf::ObjectVisitor& v) { return state_->pdf->visit_page(index, v); });
  if (d && state_->pages[index].ref) widen_from_text(*state_->pdf, state_->pages[index].ref->num, *d);
  return d;
}

std::expected<obj::Rect, Error> Document::crop_box(std::size_t index) const {
  const PageInfo* p = page(index);
  if (!p) return std::unexpected(Error::no_such_page(index));
  const obj::Rect& c = p->crop_box;
  const obj::Rect& m = p->media_box;
  obj::Rect r;
  r.x0 = std::max(c.x0, m.x0);
  r.x1 = std::max(std::min(c.x1, m.x1), r.x0);
  r.y0 = std::max(c.y0, m.y0);
  r.y1 = std::max(std::min(c.y1, m.y1), r.y0);
  return r;
}

std::expected<std::pair<float, float>, Error> Document::page_size(std::size_t index) const {
  auto box = crop_box(index);
  if (!box) return std::unexpected(box.error());
  double w = box->x1 - box->x0;
  double h = box->y1 - box->y0;
  constexpr double kTiny = 1.0 / 4096;  // 2^-12
  std::pair<float, float> size;
  if (static_cast<float>(w) <= kTiny || static_cast<float>(h) <= kTiny) {
    size = {595.2756f, 841.8898f};  // A4
  } else {
    size = {static_cast<float>(std::max(w, 1.0)), static_cast<float>(std::max(h, 1.0))};
  }
  const int rot = state_->pages[index].rotation;
  if (rot == 90 || rot == 270) std::swap(size.first, size.second);
  return size;
}

const SharedBytes& Document::data() const noexcept { return state_->data; }
const incremental::TrailerInfo& Document::trailer() const noexcept { return state_->trailer; }
std::optional<obj::ObjRef> Document::parser_root() const noexcept { return state_->root; }
std::optional<obj::ObjRef> Document::parser_info() const noexcept { return state_->info; }
const std::string& Document::parser_version() const noexcept { return state_->pdf->version(); }

bool Document::was_repaired() const noexcept {
  try {
    return state_->pdf->was_repaired();
  } catch (...) {
    return false;  // only a failed lock can land here
  }
}

bool Document::pages_guessed() const noexcept { return state_->pdf->pages_scanned(); }
std::uint64_t Document::id() const noexcept { return state_->pdf->id(); }
const Lineage* Document::lineage() const noexcept { return state_->lineage ? &*state_->lineage : nullptr; }

std::string Document::file_name() const { return display_file_name(path_); }

std::string display_file_name(const std::optional<std::filesystem::path>& path) {
  if (path) {
    // The last non-empty element, so that "dir/name/" names "name".
    std::string last;
    for (const auto& part : *path)
      if (!part.empty()) last = part.native();
    if (!last.empty() && last != "." && last != ".." && last != "/") return utf8::decode_lossy(last);
  }
  return "Untitled.pdf";
}

}  // namespace quorsel_core::document
