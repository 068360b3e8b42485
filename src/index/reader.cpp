// Reading the stored form as one stream: inflating and parsing go together, so neither the
// whole text nor any ignored value is ever held, and the cap on the inflated size is checked
// as the bytes arrive.

#include <zlib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <system_error>

#include "core/syntax/utf8.h"
#include "core/write/limits.h"
#include "index/index.h"
#include "index/tokens.h"

namespace quorsel_index {

namespace {

constexpr std::string_view kNotCompressed = "not compressed index data";

// Where the parser's bytes come from.
class Source {
 public:
  virtual ~Source() = default;
  // The next chunk; empty at the end. An error stops reading.
  virtual std::expected<std::string_view, Error> next() = 0;
};

class TextSource final : public Source {
 public:
  explicit TextSource(std::string_view text) : text_(text) {}
  std::expected<std::string_view, Error> next() override {
    const std::string_view out = text_;
    text_ = {};
    return out;
  }

 private:
  std::string_view text_;
};

class InflateSource final : public Source {
 public:
  InflateSource(std::span<const std::uint8_t> input, std::uint64_t limit) : limit_(limit) {
    zs_.next_in = const_cast<Bytef*>(input.data());
    zs_.avail_in = 0;
    rest_ = input.size();
    ok_ = inflateInit(&zs_) == Z_OK;
  }
  ~InflateSource() override {
    if (ok_) inflateEnd(&zs_);
  }
  InflateSource(const InflateSource&) = delete;
  InflateSource& operator=(const InflateSource&) = delete;

  std::expected<std::string_view, Error> next() override {
    if (!ok_) return std::unexpected(Error::io("the decompressor could not start"));
    if (ended_) return std::string_view{};
    for (;;) {
      if (zs_.avail_in == 0 && rest_ > 0) {
        const std::size_t take = std::min<std::size_t>(rest_, 1u << 30);
        zs_.avail_in = static_cast<uInt>(take);
        rest_ -= take;
      }
      zs_.next_out = reinterpret_cast<Bytef*>(buffer_.data());
      zs_.avail_out = static_cast<uInt>(buffer_.size());
      const int rc = inflate(&zs_, Z_NO_FLUSH);
      const std::size_t got = buffer_.size() - zs_.avail_out;
      total_ += got;
      if (total_ > limit_)
        return std::unexpected(Error::not_index("index data larger than " + quorsel_core::limits::human(limit_)));
      if (rc == Z_STREAM_END) {
        // Bytes after the stream's checksum are not part of an index.
        if (zs_.avail_in != 0 || rest_ != 0) return std::unexpected(Error::not_index(std::string(kNotCompressed)));
        ended_ = true;
        return std::string_view(buffer_.data(), got);
      }
      if (rc != Z_OK && rc != Z_BUF_ERROR) return std::unexpected(Error::not_index(std::string(kNotCompressed)));
      if (got > 0) return std::string_view(buffer_.data(), got);
      // No output and no input left: the stream stops before its end marker.
      if (zs_.avail_in == 0 && rest_ == 0) return std::unexpected(Error::not_index(std::string(kNotCompressed)));
    }
  }

 private:
  z_stream zs_{};
  std::size_t rest_ = 0;
  std::uint64_t limit_ = 0;
  std::uint64_t total_ = 0;
  bool ok_ = false;
  bool ended_ = false;
  std::array<char, 64 * 1024> buffer_{};
};

struct At {
  std::uint64_t line = 1;
  std::uint64_t column = 1;
};

// A pull reader of JSON tokens over a Source, with the JSON module's wording.
class StreamParser {
 public:
  explicit StreamParser(Source& src) : src_(src) {}

  std::expected<Index, Error> document();

 private:
  Source& src_;
  std::string_view chunk_;
  std::size_t i_ = 0;
  bool eof_ = false;
  std::optional<Error> source_error_;
  At at_;
  std::size_t depth_ = 0;

  // Fills the chunk when it is used up; false at the end or on a source error.
  bool fill() {
    while (i_ >= chunk_.size()) {
      if (eof_ || source_error_) return false;
      auto c = src_.next();
      if (!c) {
        source_error_ = c.error();
        return false;
      }
      if (c->empty()) {
        eof_ = true;
        return false;
      }
      chunk_ = *c;
      i_ = 0;
    }
    return true;
  }
  int peek() { return fill() ? static_cast<unsigned char>(chunk_[i_]) : -1; }
  void advance() {
    if (chunk_[i_] == '\n') {
      ++at_.line;
      at_.column = 1;
    } else {
      ++at_.column;
    }
    ++i_;
  }

  Error fail(std::string message, At where) {
    if (source_error_) return *source_error_;
    return Error::not_index(message + " at line " + std::to_string(where.line) + " column " +
                            std::to_string(where.column));
  }
  Error fail(std::string message) { return fail(std::move(message), at_); }
  Error eof_error(std::string_view what) { return fail("EOF while parsing " + std::string(what)); }

  void ws() {
    for (int c = peek(); c == ' ' || c == '\t' || c == '\n' || c == '\r'; c = peek()) advance();
  }

  std::string_view kind_at(int c) {
    switch (c) {
      case '"': return "a string";
      case '{': return "an object";
      case '[': return "an array";
      case 't':
      case 'f': return "a boolean";
      case 'n': return "null";
      default: return (c == '-' || (c >= '0' && c <= '9')) ? "a number" : "a value";
    }
  }
  Error wrong_type(std::string_view what) {
    const int c = peek();
    if (c < 0) return eof_error("a value");
    if (kind_at(c) == std::string_view("a value")) return fail("expected value");
    return fail("invalid type: " + std::string(kind_at(c)) + ", expected " + std::string(what));
  }

  std::expected<void, Error> literal(std::string_view word) {
    for (const char w : word) {
      const int c = peek();
      if (c < 0) return std::unexpected(eof_error("a value"));
      if (c != static_cast<unsigned char>(w)) return std::unexpected(fail("expected value"));
      advance();
    }
    return {};
  }

  std::optional<unsigned> hex4() {
    unsigned n = 0;
    for (int k = 0; k < 4; ++k) {
      const int c = peek();
      n <<= 4;
      if (c >= '0' && c <= '9') n |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') n |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') n |= static_cast<unsigned>(c - 'A' + 10);
      else return std::nullopt;
      advance();
    }
    return n;
  }

  // At the opening quote. `out` null: the string is checked but not kept.
  std::expected<void, Error> string(std::string* out) {
    const At start = at_;
    advance();
    std::string raw;  // unescaped bytes since the last escape, checked as UTF-8 when flushed
    auto flush = [&] {
      const bool ok = quorsel_core::utf8::is_valid(raw);
      if (ok && out) out->append(raw);
      raw.clear();
      return ok;
    };
    for (;;) {
      const int c = peek();
      if (c < 0) return std::unexpected(eof_error("a string"));
      if (c == '"') {
        if (!flush()) return std::unexpected(fail("invalid unicode code point", start));
        advance();
        return {};
      }
      if (c < 0x20) return std::unexpected(fail("control character while parsing a string"));
      if (c != '\\') {
        raw += static_cast<char>(c);
        advance();
        // Ignored strings are checked piecewise at code point boundaries, never held whole.
        if (!out && raw.size() >= 4096 && (static_cast<unsigned char>(raw.back()) & 0xC0) != 0x80 &&
            static_cast<unsigned char>(raw.back()) < 0x80 && !flush())
          return std::unexpected(fail("invalid unicode code point", start));
        continue;
      }
      if (!flush()) return std::unexpected(fail("invalid unicode code point", start));
      advance();
      const int e = peek();
      if (e < 0) return std::unexpected(eof_error("a string"));
      advance();
      std::string piece;
      switch (e) {
        case '"': piece = "\""; break;
        case '\\': piece = "\\"; break;
        case '/': piece = "/"; break;
        case 'b': piece = "\b"; break;
        case 'f': piece = "\f"; break;
        case 'n': piece = "\n"; break;
        case 'r': piece = "\r"; break;
        case 't': piece = "\t"; break;
        case 'u': {
          auto cp = hex4();
          if (!cp) return std::unexpected(fail("invalid escape"));
          if (*cp >= 0xDC00 && *cp <= 0xDFFF) return std::unexpected(fail("lone trailing surrogate in hex escape"));
          if (*cp >= 0xD800 && *cp <= 0xDBFF) {
            if (peek() != '\\') return std::unexpected(fail("lone leading surrogate in hex escape"));
            advance();
            if (peek() != 'u') return std::unexpected(fail("lone leading surrogate in hex escape"));
            advance();
            auto low = hex4();
            if (!low || *low < 0xDC00 || *low > 0xDFFF)
              return std::unexpected(fail("lone leading surrogate in hex escape"));
            *cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
          }
          quorsel_core::utf8::append(piece, static_cast<char32_t>(*cp));
          break;
        }
        default: return std::unexpected(fail("invalid escape"));
      }
      if (out) out->append(piece);
    }
  }

  // A number's literal, checked against the RFC grammar.
  std::expected<std::string, Error> number_text() {
    std::string t;
    auto digits = [&] {
      const std::size_t from = t.size();
      for (int c = peek(); c >= '0' && c <= '9'; c = peek()) {
        t += static_cast<char>(c);
        advance();
        if (t.size() > 400) break;  // far past any width; the value check refuses it
      }
      return t.size() > from;
    };
    if (peek() == '-') {
      t += '-';
      advance();
    }
    const int first = peek();
    if (first < 0) return std::unexpected(eof_error("a value"));
    if (first == '0') {
      t += '0';
      advance();
      const int c = peek();
      if (c >= '0' && c <= '9') return std::unexpected(fail("invalid number"));
    } else if (!digits()) {
      return std::unexpected(fail("invalid number"));
    }
    if (peek() == '.') {
      t += '.';
      advance();
      if (!digits()) return std::unexpected(fail("invalid number"));
    }
    if (peek() == 'e' || peek() == 'E') {
      t += 'e';
      advance();
      if (peek() == '+' || peek() == '-') {
        t += static_cast<char>(peek());
        advance();
      }
      if (!digits()) return std::unexpected(fail("invalid number"));
    }
    return t;
  }

  std::expected<std::uint64_t, Error> unsigned_value(std::uint64_t max) {
    const At start = at_;
    const int c = peek();
    if (!(c == '-' || (c >= '0' && c <= '9'))) return std::unexpected(wrong_type("an unsigned integer"));
    auto t = number_text();
    if (!t) return std::unexpected(t.error());
    if (t->find_first_of(".eE") != std::string::npos)
      return std::unexpected(fail("invalid type: floating point " + *t + ", expected an unsigned integer", start));
    if (t->front() == '-')
      return std::unexpected(fail("invalid value: integer " + *t + ", expected an unsigned integer", start));
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(t->data(), t->data() + t->size(), n);
    if (ec != std::errc{} || end != t->data() + t->size() || n > max)
      return std::unexpected(
          fail("invalid value: integer " + *t + ", expected at most " + std::to_string(max), start));
    return n;
  }
  std::expected<std::uint32_t, Error> u32() {
    auto n = unsigned_value(std::numeric_limits<std::uint32_t>::max());
    if (!n) return std::unexpected(n.error());
    return static_cast<std::uint32_t>(*n);
  }
  std::expected<std::uint64_t, Error> u64() { return unsigned_value(std::numeric_limits<std::uint64_t>::max()); }

  std::expected<bool, Error> boolean() {
    const int c = peek();
    if (c == 't') {
      if (auto r = literal("true"); !r) return std::unexpected(r.error());
      return true;
    }
    if (c == 'f') {
      if (auto r = literal("false"); !r) return std::unexpected(r.error());
      return false;
    }
    return std::unexpected(wrong_type("a boolean"));
  }

  std::expected<std::string, Error> text() {
    if (peek() != '"') return std::unexpected(wrong_type("a string"));
    std::string out;
    if (auto r = string(&out); !r) return std::unexpected(r.error());
    return out;
  }

  std::expected<void, Error> open(char c) {
    if (++depth_ > kMaxNesting) return std::unexpected(fail("recursion limit exceeded"));
    advance();
    (void)c;
    return {};
  }

  // Any value, skipped with an explicit stack (a counter: only the kind of the innermost
  // container matters, kept as bits).
  std::expected<void, Error> skip_value() {
    std::vector<bool> stack;  // true: object
    const std::size_t base = depth_;
    bool need_value = true;
    for (;;) {
      ws();
      int c = peek();
      if (need_value) {
        if (c < 0) return std::unexpected(eof_error("a value"));
        if (c == '{' || c == '[') {
          if (auto r = open(static_cast<char>(c)); !r) return r;
          stack.push_back(c == '{');
          ws();
          c = peek();
          const char close = stack.back() ? '}' : ']';
          if (c == close) {
            advance();
            --depth_;
            stack.pop_back();
            need_value = false;
          } else if (stack.back()) {
            if (auto r = key(nullptr); !r) return r;
          }
          if (stack.empty() && !need_value) return {};
          continue;
        }
        if (c == '"') {
          if (auto r = string(nullptr); !r) return r;
        } else if (c == 't') {
          if (auto r = literal("true"); !r) return r;
        } else if (c == 'f') {
          if (auto r = literal("false"); !r) return r;
        } else if (c == 'n') {
          if (auto r = literal("null"); !r) return r;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
          if (auto r = number_text(); !r) return std::unexpected(r.error());
        } else {
          return std::unexpected(fail("expected value"));
        }
        need_value = false;
        if (stack.empty()) return {};
        continue;
      }
      // After a value inside a container.
      const bool obj = stack.back();
      if (c < 0) return std::unexpected(eof_error(obj ? "an object" : "a list"));
      if (c == ',') {
        advance();
        ws();
        const int d = peek();
        if (d == (obj ? '}' : ']')) return std::unexpected(fail("trailing comma"));
        if (obj)
          if (auto r = key(nullptr); !r) return r;
        need_value = true;
        continue;
      }
      if (c == (obj ? '}' : ']')) {
        advance();
        --depth_;
        stack.pop_back();
        if (stack.empty()) {
          if (depth_ != base) return std::unexpected(fail("expected value"));
          return {};
        }
        continue;
      }
      return std::unexpected(fail(obj ? "expected `,` or `}`" : "expected `,` or `]`"));
    }
  }

  // A member's key and its colon; the value is next.
  std::expected<void, Error> key(std::string* out) {
    ws();
    const int c = peek();
    if (c < 0) return std::unexpected(eof_error("an object"));
    if (c != '"') return std::unexpected(fail("key must be a string"));
    if (auto r = string(out); !r) return r;
    ws();
    if (peek() != ':') return std::unexpected(peek() < 0 ? eof_error("an object") : fail("expected `:`"));
    advance();
    ws();
    return {};
  }

  // Walks an object's members; `member` reads or skips each value. `what` names it in errors.
  template <typename F>
  std::expected<void, Error> object(std::string_view what, F&& member) {
    ws();
    if (peek() != '{') return std::unexpected(wrong_type(what));
    if (auto r = open('{'); !r) return r;
    ws();
    if (peek() == '}') {
      advance();
      --depth_;
      return {};
    }
    for (;;) {
      std::string k;
      const At key_at = at_;
      if (auto r = key(&k); !r) return r;
      if (auto r = member(k, key_at); !r) return r;
      ws();
      const int c = peek();
      if (c < 0) return std::unexpected(eof_error("an object"));
      if (c == ',') {
        advance();
        ws();
        if (peek() == '}') return std::unexpected(fail("trailing comma"));
        continue;
      }
      if (c == '}') {
        advance();
        --depth_;
        return {};
      }
      return std::unexpected(fail("expected `,` or `}`"));
    }
  }

  template <typename F>
  std::expected<void, Error> array(std::string_view what, F&& item) {
    ws();
    if (peek() != '[') return std::unexpected(wrong_type(what));
    if (auto r = open('['); !r) return r;
    ws();
    if (peek() == ']') {
      advance();
      --depth_;
      return {};
    }
    for (;;) {
      ws();
      if (auto r = item(); !r) return r;
      ws();
      const int c = peek();
      if (c < 0) return std::unexpected(eof_error("a list"));
      if (c == ',') {
        advance();
        ws();
        if (peek() == ']') return std::unexpected(fail("trailing comma"));
        continue;
      }
      if (c == ']') {
        advance();
        --depth_;
        return {};
      }
      return std::unexpected(fail("expected `,` or `]`"));
    }
  }

  // Members of a record: known keys once each, others skipped; then every key must be there
  // but those from `required` on.
  template <std::size_t N, typename F>
  std::expected<void, Error> record(std::string_view what, const std::array<std::string_view, N>& keys, F&& read,
                                    std::size_t required = N) {
    std::array<bool, N> given{};
    ws();
    const At start = at_;
    auto r = object(what, [&](const std::string& k, At key_at) -> std::expected<void, Error> {
      std::size_t n = 0;
      while (n < N && keys[n] != k) ++n;
      if (n == N) return skip_value();
      if (given[n]) return std::unexpected(fail("duplicate field `" + k + "`", key_at));
      given[n] = true;
      return read(n);
    });
    if (!r) return r;
    for (std::size_t n = 0; n < std::min(N, required); ++n)
      if (!given[n]) return std::unexpected(fail("missing field `" + std::string(keys[n]) + "`", start));
    return {};
  }

  std::expected<std::vector<std::string>, Error> texts() {
    std::vector<std::string> out;
    auto r = array("a sequence", [&]() -> std::expected<void, Error> {
      auto t = text();
      if (!t) return std::unexpected(t.error());
      out.push_back(std::move(*t));
      return {};
    });
    if (!r) return std::unexpected(r.error());
    return out;
  }

  std::expected<Options, Error> options() {
    Options o;
    static constexpr std::array<std::string_view, 4> kKeys{"subfolders", "comments", "properties", "stop_words"};
    auto r = record("struct Options", kKeys, [&](std::size_t n) -> std::expected<void, Error> {
      if (n == 3) {
        auto t = texts();
        if (!t) return std::unexpected(t.error());
        o.stop_words = std::move(*t);
        return {};
      }
      auto b = boolean();
      if (!b) return std::unexpected(b.error());
      (n == 0 ? o.subfolders : n == 1 ? o.comments : o.properties) = *b;
      return {};
    });
    if (!r) return std::unexpected(r.error());
    return o;
  }

  std::expected<Status, Error> status() {
    ws();
    const int c = peek();
    if (c == '"') {
      const At start = at_;
      auto t = text();
      if (!t) return std::unexpected(t.error());
      if (*t == "Indexed") return Status::ok();
      if (*t == "Skipped") return std::unexpected(fail("invalid type: unit variant, expected newtype variant", start));
      return std::unexpected(fail("unknown variant `" + *t + "`, expected `Indexed` or `Skipped`", start));
    }
    if (c != '{') return std::unexpected(wrong_type("enum Status"));
    Status s;
    std::size_t seen = 0;
    auto r = object("enum Status", [&](const std::string& k, At key_at) -> std::expected<void, Error> {
      if (seen++) return std::unexpected(fail("expected `}`", key_at));
      if (k == "Indexed") {
        ws();
        if (peek() != 'n') return std::unexpected(wrong_type("unit variant"));
        s = Status::ok();
        return literal("null");
      }
      if (k == "Skipped") {
        auto t = text();
        if (!t) return std::unexpected(t.error());
        s = Status::skipped(std::move(*t));
        return {};
      }
      return std::unexpected(fail("unknown variant `" + k + "`, expected `Indexed` or `Skipped`", key_at));
    });
    if (!r) return std::unexpected(r.error());
    if (seen == 0) return std::unexpected(fail("invalid type: map, expected enum Status"));
    return s;
  }

  std::expected<std::optional<FileEntry>, Error> file() {
    ws();
    if (peek() == 'n') {
      if (auto r = literal("null"); !r) return std::unexpected(r.error());
      return std::nullopt;
    }
    FileEntry e;
    static constexpr std::array<std::string_view, 6> kKeys{"path", "len", "modified", "pages", "title", "status"};
    auto r = record("struct FileEntry", kKeys, [&](std::size_t n) -> std::expected<void, Error> {
      switch (n) {
        case 0:
        case 4: {
          auto t = text();
          if (!t) return std::unexpected(t.error());
          (n == 0 ? e.path : e.title) = std::move(*t);
          return {};
        }
        case 1:
        case 2: {
          auto v = u64();
          if (!v) return std::unexpected(v.error());
          (n == 1 ? e.len : e.modified) = *v;
          return {};
        }
        case 3: {
          auto v = u32();
          if (!v) return std::unexpected(v.error());
          e.pages = *v;
          return {};
        }
        default: {
          auto s = status();
          if (!s) return std::unexpected(s.error());
          e.status = std::move(*s);
          return {};
        }
      }
    });
    if (!r) return std::unexpected(r.error());
    return e;
  }

  std::expected<Posting, Error> posting() {
    Posting p;
    static constexpr std::array<std::string_view, 3> kKeys{"file", "page", "positions"};
    auto r = record("struct Posting", kKeys, [&](std::size_t n) -> std::expected<void, Error> {
      if (n == 2) {
        p.positions.clear();
        return array("a sequence", [&]() -> std::expected<void, Error> {
          auto v = u32();
          if (!v) return std::unexpected(v.error());
          p.positions.push_back(*v);
          return {};
        });
      }
      auto v = u32();
      if (!v) return std::unexpected(v.error());
      (n == 0 ? p.file : p.page) = *v;
      return {};
    });
    if (!r) return std::unexpected(r.error());
    return p;
  }

  std::expected<void, Error> terms(Terms& out, std::vector<std::pair<std::string, At>>& places) {
    return object("a map", [&](const std::string& k, At key_at) -> std::expected<void, Error> {
      std::vector<Posting> list;
      auto r = array("a sequence", [&]() -> std::expected<void, Error> {
        ws();
        auto p = posting();
        if (!p) return std::unexpected(p.error());
        list.push_back(std::move(*p));
        return {};
      });
      if (!r) return r;
      out.insert_or_assign(k, std::move(list));
      places.emplace_back(k, key_at);
      return {};
    });
  }

  Error invariant(std::string what, At where) {
    return Error::not_index(what + " at line " + std::to_string(where.line) + " column " +
                            std::to_string(where.column));
  }
  std::expected<void, Error> check(const Index& ix, const std::vector<std::pair<std::string, At>>& places);
};

// Terms and stop words of an older folding in fold_term's form; terms that fold alike share
// their postings, positions merged.
void refold_terms(Index& ix) {
  std::map<std::string, std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<std::uint32_t>>> merged;
  for (auto& [term, list] : ix.terms) {
    std::string folded = fold_term(term);
    if (folded.empty()) continue;
    auto& slot = merged[std::move(folded)];
    for (Posting& p : list) {
      auto& positions = slot[{p.file, p.page}];
      positions.insert(positions.end(), p.positions.begin(), p.positions.end());
    }
  }
  Terms terms;
  for (auto& [term, pages] : merged) {
    std::vector<Posting> list;
    list.reserve(pages.size());
    for (auto& [key, positions] : pages) {
      std::sort(positions.begin(), positions.end());
      positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
      list.push_back(Posting{key.first, key.second, std::move(positions)});
    }
    terms.emplace(term, std::move(list));
  }
  ix.terms = std::move(terms);
  std::vector<std::string> stops;
  for (const std::string& w : ix.options.stop_words)
    if (std::string f = fold_term(w); !f.empty() && std::find(stops.begin(), stops.end(), f) == stops.end())
      stops.push_back(std::move(f));
  ix.options.stop_words = std::move(stops);
  ix.folding = kFolding;
}

std::expected<Index, Error> StreamParser::document() {
  Index ix;
  ix.folding = 1;  // the folding of files written before the mark
  std::vector<std::pair<std::string, At>> places;  // where each term's list was read
  ws();
  if (peek() < 0) return std::unexpected(eof_error("a value"));
  static constexpr std::array<std::string_view, 8> kKeys{"version", "name",  "folders", "options",
                                                         "files",   "terms", "updated", "folding"};
  auto r = record("struct Index", kKeys, [&](std::size_t n) -> std::expected<void, Error> {
    switch (n) {
      case 0: {
        auto v = u32();
        if (!v) return std::unexpected(v.error());
        ix.version = *v;
        return {};
      }
      case 1: {
        auto t = text();
        if (!t) return std::unexpected(t.error());
        ix.name = std::move(*t);
        return {};
      }
      case 2: {
        auto t = texts();
        if (!t) return std::unexpected(t.error());
        ix.folders = std::move(*t);
        return {};
      }
      case 3: {
        auto o = options();
        if (!o) return std::unexpected(o.error());
        ix.options = std::move(*o);
        return {};
      }
      case 4:
        return array("a sequence", [&]() -> std::expected<void, Error> {
          auto f = file();
          if (!f) return std::unexpected(f.error());
          ix.files.push_back(std::move(*f));
          return {};
        });
      case 5: return terms(ix.terms, places);
      case 6: {
        auto v = u64();
        if (!v) return std::unexpected(v.error());
        ix.updated = *v;
        return {};
      }
      default: {
        auto v = u32();
        if (!v) return std::unexpected(v.error());
        ix.folding = *v;
        return {};
      }
    }
  }, 7);
  if (!r) return std::unexpected(r.error());
  ws();
  if (peek() >= 0) return std::unexpected(fail("trailing characters"));
  if (source_error_) return std::unexpected(*source_error_);
  if (ix.version != 1) return std::unexpected(Error::not_index("unsupported version " + std::to_string(ix.version)));
  if (auto c = check(ix, places); !c) return std::unexpected(c.error());
  if (ix.folding != kFolding) refold_terms(ix);
  return ix;
}

std::expected<void, Error> StreamParser::check(const Index& ix,
                                               const std::vector<std::pair<std::string, At>>& places) {
  // A term given twice was read at its later place; that is the list kept.
  std::map<std::string_view, At> where;
  for (const auto& [term, at] : places) where.insert_or_assign(term, at);
  for (const auto& [term, list] : ix.terms) {
    const At at = where.at(term);
    const std::string name = "term `" + term + "`";
    if (list.empty()) return std::unexpected(invariant(name + " has no postings", at));
    std::vector<std::pair<std::uint32_t, std::uint32_t>> seen;
    seen.reserve(list.size());
    for (std::size_t k = 0; k < list.size(); ++k) {
      const Posting& p = list[k];
      const std::string place = name + " posting " + std::to_string(k + 1);
      if (p.file >= ix.files.size() || !ix.files[p.file] || !ix.files[p.file]->status.indexed)
        return std::unexpected(
            invariant(place + " names file " + std::to_string(p.file) + ", which is not an indexed file", at));
      if (p.page > ix.files[p.file]->pages)
        return std::unexpected(invariant(place + " names page " + std::to_string(p.page) + " of a file of " +
                                             std::to_string(ix.files[p.file]->pages) + " pages",
                                         at));
      if (p.positions.empty()) return std::unexpected(invariant(place + " has no positions", at));
      for (std::size_t j = 1; j < p.positions.size(); ++j)
        if (p.positions[j] <= p.positions[j - 1])
          return std::unexpected(invariant(place + " has positions out of order", at));
      seen.emplace_back(p.file, p.page);
    }
    std::sort(seen.begin(), seen.end());
    if (std::adjacent_find(seen.begin(), seen.end()) != seen.end())
      return std::unexpected(invariant(name + " has two postings for one page", at));
  }
  return {};
}

}  // namespace

std::uint64_t content_limit(std::uint64_t stored) {
  const std::uint64_t guard = quorsel_core::limits::application_limits().max_stream_bytes;
  const std::uint64_t ratio = stored > kMaxContent / 64 ? kMaxContent : stored * 64;
  return std::min(kMaxContent, std::max(guard, ratio));
}

std::expected<Index, Error> Index::from_bytes(std::span<const std::uint8_t> bytes,
                                              std::optional<std::uint64_t> limit) {
  InflateSource src(bytes, std::min(kMaxContent, limit.value_or(content_limit(bytes.size()))));
  return StreamParser(src).document();
}

std::expected<Index, Error> Index::from_json(std::string_view text) {
  TextSource src(text);
  return StreamParser(src).document();
}

}  // namespace quorsel_index
