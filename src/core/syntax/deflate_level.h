#pragma once
// The zlib level of obj::Stream::deflated on the calling thread. Writers that care more for
// size than time (the optimizer) raise it around their work; everyone else gets level 6.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/syntax/obj.h"

namespace quorsel_core::obj {

// While one lives, streams deflated on this thread use `level` (0..9); the level before it
// comes back when it ends. Scopes nest.
class DeflateLevel {
 public:
  explicit DeflateLevel(int level) noexcept;
  ~DeflateLevel();
  DeflateLevel(const DeflateLevel&) = delete;
  DeflateLevel& operator=(const DeflateLevel&) = delete;

 private:
  int previous_;
};

// The level streams deflated on this thread use now.
int deflate_level() noexcept;

// A zlib stream of PDF text by libdeflate's level 7, which makes it smaller than zlib's best
// level does in about half the time (image samples it makes larger). Nothing when it would
// take more than `most` bytes, or when libdeflate cannot start. Any thread.
std::optional<Bytes> deflate_text(std::span<const std::uint8_t> data, std::size_t most = SIZE_MAX);

// Stream::deflated for PDF text (objects, content, fonts): at the best level (9) through
// deflate_text instead, at any other level as deflated does.
Stream deflated_text(Dict dict, std::span<const std::uint8_t> data);

}  // namespace quorsel_core::obj
