#pragma once
// The parser's view of a whole file, read as the application reads a file it opens: one
// buffer of the file's size. Null, with the reason on standard error, when it cannot be had.

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "core/document/document.h"
#include "platform/pdf/parser.h"

namespace tirven::bench {

inline std::shared_ptr<const tirven::platform::pdf::View> open_view(const std::string& path) {
  auto read = quorsel_core::document::read_file(path);
  if (!read) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), read.error().message().c_str());
    return nullptr;
  }
  auto view = tirven::platform::pdf::View::open(tirven::platform::pdf::share_bytes(std::move(*read)), nullptr);
  if (!view) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), view.error().text.c_str());
    return nullptr;
  }
  return *view;
}

}  // namespace tirven::bench
