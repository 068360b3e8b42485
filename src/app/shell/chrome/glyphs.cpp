#include "app/shell/chrome/glyphs.h"

#include "core/syntax/utf8.h"

namespace tirven::chrome {

std::string utf8(char32_t cp) {
  std::string out;
  quorsel_core::utf8::append(out, cp);
  return out;
}

}  // namespace tirven::chrome
