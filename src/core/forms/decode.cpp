#include "core/forms/decode.h"

#include "core/write/limits.h"

namespace quorsel_core::forms {

std::optional<obj::Bytes> decode_stream(const obj::Stream& stream) {
  const obj::Object* filter = stream.dict.get("Filter");
  if (!filter) return stream.data;
  const std::string* name = filter->as_name();
  if (!name || *name != "FlateDecode") return std::nullopt;
  // A few hundred bytes can inflate to gigabytes; past the limit the data counts as damaged.
  return limits::flate_decode_whole(stream.data, limits::application_limits().max_stream_bytes);
}

}  // namespace quorsel_core::forms
