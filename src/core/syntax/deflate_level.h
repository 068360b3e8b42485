#pragma once
// The zlib level of obj::Stream::deflated on the calling thread. Writers that care more for
// size than time (the optimizer) raise it around their work; everyone else gets level 6.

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

}  // namespace quorsel_core::obj
