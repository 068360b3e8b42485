#pragma once
// A file descriptor closed when its owner goes out of scope; -1 owns nothing.

#include <unistd.h>

namespace tirven::app::detail {

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace tirven::app::detail
