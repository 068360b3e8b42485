#pragma once
// The editable PDF object model: every object the system creates or changes is held here.
// Plain owned values: an Object owns its whole tree, copies are deep, nothing is shared.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace quorsel_core::obj {

using Bytes = std::vector<std::uint8_t>;

// An indirect reference. Orders by num, then generation.
struct ObjRef {
  std::uint32_t num = 0;
  std::uint16_t generation = 0;

  friend constexpr auto operator<=>(const ObjRef&, const ObjRef&) = default;
  friend constexpr bool operator==(const ObjRef&, const ObjRef&) = default;
};

struct Rect {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

class Object;
using Array = std::vector<Object>;

// An insertion-ordered map from key text to Object with unique keys. Small dictionaries
// are searched linearly; larger ones keep a hash index beside the order, so look-up cost
// does not grow with the number of entries.
class Dict {
 public:
  struct Entry;

  Dict() noexcept;
  Dict(const Dict& other);
  Dict(Dict&& other) noexcept;
  Dict& operator=(const Dict& other);
  Dict& operator=(Dict&& other) noexcept;
  ~Dict();

  // A dictionary whose only and first entry is Type with the given name.
  static Dict typed(std::string_view type);

  const Object* get(std::string_view key) const noexcept;
  Object* get_mut(std::string_view key) noexcept;
  // The text of the value under key when it is a Name; nothing for any other variant.
  std::optional<std::string_view> get_name(std::string_view key) const noexcept;
  bool contains(std::string_view key) const noexcept { return find(key) != npos; }

  // Stores the value; an existing key keeps its position, a new key is appended.
  Dict& set(std::string_view key, Object value) &;
  Dict& set(std::string&& key, Object value) &;
  Dict& set(const char* key, Object value) &;
  // The builder form: Dict::typed("Page").with("Count", 3).with("Kids", Array{})
  Dict with(std::string_view key, Object value) &&;
  Dict with(const char* key, Object value) &&;

  // Takes the entry out and closes the gap; nothing when the key was absent.
  std::optional<Object> remove(std::string_view key);

  std::size_t size() const noexcept;
  bool empty() const noexcept { return size() == 0; }

  // Entries in order. Values may be changed in place through the mutable form; keys may not.
  std::span<const Entry> entries() const noexcept;
  Object& value_at(std::size_t i) noexcept;

  const Entry* begin() const noexcept;
  const Entry* end() const noexcept;

  // Keeps the entries for which pred(key, value) is true, in order.
  template <class Pred>
  void retain(Pred&& pred);

  // Equal when both hold the same keys with equal values, whatever the order.
  friend bool operator==(const Dict& a, const Dict& b);

 private:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  static constexpr std::size_t kLinearMax = 8;
  struct Index;

  std::size_t find(std::string_view key) const noexcept;
  void index_insert(std::size_t entry);
  void rebuild_index();
  Dict& set_impl(std::string_view key, std::string* owned, Object&& value);

  std::vector<Entry> entries_;
  std::unique_ptr<Index> index_;
};

// A stream: its dictionary and the data as it stands in the file, still encoded by the
// filters the dictionary names. Length is not kept in step; the writer sets it.
struct Stream {
  Dict dict;
  Bytes data;

  // Compresses data with zlib (level 6) and sets Filter to FlateDecode in place.
  static Stream deflated(Dict dict, std::span<const std::uint8_t> data);

  friend bool operator==(const Stream& a, const Stream& b);
};

struct Null {
  friend constexpr bool operator==(Null, Null) noexcept { return true; }
};

// Variant payloads for String (raw bytes) and Name (UTF-8 text without the slash).
struct String {
  std::string bytes;
  friend bool operator==(const String&, const String&) = default;
};
struct Name {
  std::string text;
  friend bool operator==(const Name&, const Name&) = default;
};

// Deep-copying owner, so that the rare large Stream does not widen every Object.
template <class T>
class Box {
 public:
  explicit Box(T value) : p_(std::make_unique<T>(std::move(value))) {}
  Box(const Box& o) : p_(std::make_unique<T>(*o.p_)) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& o) {
    if (this != &o) p_ = std::make_unique<T>(*o.p_);
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  T& operator*() noexcept { return *p_; }
  const T& operator*() const noexcept { return *p_; }
  T* get() noexcept { return p_.get(); }
  const T* get() const noexcept { return p_.get(); }
  friend bool operator==(const Box& a, const Box& b) { return *a.p_ == *b.p_; }

 private:
  std::unique_ptr<T> p_;
};

class Object {
 public:
  // The variants, in this order.
  enum class Kind : std::uint8_t { Null, Bool, Int, Real, String, Name, Array, Dict, Stream, Ref };

  Object() noexcept : v_(Null{}) {}
  Object(Null) noexcept : v_(Null{}) {}
  Object(bool b) noexcept : v_(b) {}
  Object(std::int32_t i) noexcept : v_(std::int64_t{i}) {}
  Object(std::int64_t i) noexcept : v_(i) {}
  Object(std::uint32_t u) noexcept : v_(std::int64_t{u}) {}
  // Counts, lengths and indices: the bits taken as a signed 64-bit value.
  Object(std::uint64_t u) noexcept : v_(static_cast<std::int64_t>(u)) {}
  Object(double d) noexcept : v_(d) {}
  Object(Dict d) noexcept : v_(std::move(d)) {}
  Object(Array a) noexcept : v_(std::move(a)) {}
  Object(ObjRef r) noexcept : v_(r) {}
  Object(Stream s) : v_(Box<Stream>(std::move(s))) {}
  Object(String s) noexcept : v_(std::move(s)) {}
  Object(Name n) noexcept : v_(std::move(n)) {}
  // Text is never converted implicitly: use Object::name or Object::string.
  Object(const char*) = delete;
  Object(std::string_view) = delete;
  Object(const std::string&) = delete;
  template <class T>
  Object(T*) = delete;

  static Object null() noexcept { return Object(); }
  static Object name(std::string_view text) { return Object(Name{std::string(text)}); }
  static Object string(std::string_view bytes) { return Object(String{std::string(bytes)}); }
  static Object string(std::span<const std::uint8_t> bytes) {
    return Object(String{std::string(bytes.begin(), bytes.end())});
  }
  template <std::size_t N>
  static Object string(const std::array<std::uint8_t, N>& bytes) {
    return string(std::span<const std::uint8_t>(bytes));
  }
  // Four Reals: first corner x, y, second corner x, y, as given (not normalised).
  static Object rect(const Rect& r) { return Object(Array{r.x0, r.y0, r.x1, r.y1}); }
  static Object reals(std::span<const double> values);

  Kind kind() const noexcept { return static_cast<Kind>(v_.index()); }
  bool is_null() const noexcept { return kind() == Kind::Null; }

  // Matching helpers: a pointer to the payload when the object is of that variant.
  const bool* as_bool() const noexcept { return std::get_if<bool>(&v_); }
  const std::int64_t* as_int() const noexcept { return std::get_if<std::int64_t>(&v_); }
  const double* as_real() const noexcept { return std::get_if<double>(&v_); }
  const std::string* as_string() const noexcept {
    auto* s = std::get_if<String>(&v_);
    return s ? &s->bytes : nullptr;
  }
  const std::string* as_name() const noexcept {
    auto* n = std::get_if<Name>(&v_);
    return n ? &n->text : nullptr;
  }
  const Array* as_array() const noexcept { return std::get_if<Array>(&v_); }
  const Dict* as_dict() const noexcept { return std::get_if<Dict>(&v_); }
  const Stream* as_stream() const noexcept {
    auto* b = std::get_if<Box<Stream>>(&v_);
    return b ? b->get() : nullptr;
  }
  const ObjRef* as_ref() const noexcept { return std::get_if<ObjRef>(&v_); }

  std::string* as_string() noexcept {
    auto* s = std::get_if<String>(&v_);
    return s ? &s->bytes : nullptr;
  }
  Array* as_array() noexcept { return std::get_if<Array>(&v_); }
  Dict* as_dict() noexcept { return std::get_if<Dict>(&v_); }
  Stream* as_stream() noexcept {
    auto* b = std::get_if<Box<Stream>>(&v_);
    return b ? b->get() : nullptr;
  }

  // Strict: Int 1 differs from Real 1.0; a NaN Real differs from itself.
  friend bool operator==(const Object& a, const Object& b) { return a.v_ == b.v_; }

 private:
  using Value = std::variant<Null, bool, std::int64_t, double, String, Name, Array, Dict,
                             Box<Stream>, ObjRef>;
  Value v_;
};

struct Dict::Entry {
  std::string key;
  Object value;
};

inline Dict& Dict::set(const char* key, Object value) & {
  return set(std::string_view(key), std::move(value));
}
inline Dict Dict::with(const char* key, Object value) && {
  return std::move(*this).with(std::string_view(key), std::move(value));
}

template <class Pred>
void Dict::retain(Pred&& pred) {
  std::size_t out = 0;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (pred(std::as_const(entries_[i].key), std::as_const(entries_[i].value))) {
      if (out != i) entries_[out] = std::move(entries_[i]);
      ++out;
    }
  }
  if (out == entries_.size()) return;
  entries_.resize(out);
  rebuild_index();
}

// Streams can only stand as indirect objects, and font dictionaries are kept indirect too.
// Before a value is stored for writing, the writers move nested streams and font
// dictionaries out through a store that records each one under a new reference and gives
// back the Object (a Ref) to put in its place. Both hand over depth first, inner before
// outer; a value with nothing to hoist comes back as it is.
using StreamStore = std::function<Object(Stream&&)>;
using FontStore = std::function<Object(Dict&&)>;

// True for a Stream, or an Array or Dict holding one at any depth.
bool has_stream(const Object& o);
// True for a Dict whose Type is Font, or an Array, Dict or stream dictionary holding one.
bool has_font(const Object& o);
// A top-level Stream keeps its place; only streams inside it or inside the value move.
Object hoist_nested(Object value, const StreamStore& store);
// A top-level font dictionary stays; only font dictionaries nested in the value move.
Object hoist_fonts(Object value, const FontStore& store);

// Diagnostic text for logs (nothing parses it): Int(3), Name("Type"), Dict({"Type": Name("Page")}).
// The alternate form puts every entry and element on its own indented line.
std::string debug(const Object& o, bool alternate = false);
std::string debug(const Dict& d, bool alternate = false);
std::string debug(const Stream& s, bool alternate = false);
std::string debug(const ObjRef& r, bool alternate = false);

}  // namespace quorsel_core::obj
