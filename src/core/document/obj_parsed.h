#pragma once
// Editable copies of the parser's objects. The parser's view hands an object out as a walk
// (platform/pdf/parser.h); the builder here turns that walk into an Object, copying each
// string, name and stream data once. Conversion never fails: every parser value maps to
// some Object.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/syntax/obj.h"
#include "platform/pdf/parser.h"

namespace quorsel_core::obj {

// The text of a name or key: its bytes when they are valid UTF-8, else "{non-ascii key}".
std::string name_from_parsed(std::span<const std::uint8_t> bytes);
// A parser reference: a negative number becomes 0, the generation is clamped to 0..65535.
ObjRef ref_from_parsed(int num, int gen) noexcept;
// A parser real: NaN becomes Int 0 and the infinities the extreme Int values; finite stays Real.
Object real_from_parsed(double value) noexcept;

// Builds one Object from one walk. A stream's Length is set to the length of the copied data
// (in place when present, appended when not), whatever the parser's dictionary said.
class ParsedBuilder final : public tirven::platform::pdf::ObjectVisitor {
 public:
  ParsedBuilder();
  ~ParsedBuilder() override;

  void null() override;
  void boolean(bool value) override;
  void integer(std::int64_t value) override;
  void real(double value) override;
  void string(tirven::platform::pdf::ByteSpan bytes) override;
  void name(tirven::platform::pdf::ByteSpan bytes) override;
  void reference(int num, int gen) override;
  void begin_array(std::size_t size) override;
  void end_array() override;
  void begin_dict(std::size_t size) override;
  void key(tirven::platform::pdf::ByteSpan bytes) override;
  void end_dict() override;
  void stream(tirven::platform::pdf::ByteSpan raw_data) override;

  // The object built; Null when the walk reported nothing.
  Object take() &&;

 private:
  struct Frame;
  void put(Object value);

  std::vector<Frame> stack_;
  Object result_;
};

// The object that `walk(visitor)` reports; nothing when the walk returns false (the parser
// has no such object).
template <class Walk>
std::optional<Object> from_parsed(Walk&& walk) {
  ParsedBuilder builder;
  if (!std::forward<Walk>(walk)(builder)) return std::nullopt;
  return std::move(builder).take();
}

// The dictionary that the walk reports: a dictionary itself, or a stream's dictionary;
// nothing for any other kind.
template <class Walk>
std::optional<Dict> dict_from_parsed(Walk&& walk) {
  auto o = from_parsed(std::forward<Walk>(walk));
  if (!o) return std::nullopt;
  if (Dict* d = o->as_dict()) return std::move(*d);
  if (Stream* s = o->as_stream()) return std::move(s->dict);
  return std::nullopt;
}

}  // namespace quorsel_core::obj
