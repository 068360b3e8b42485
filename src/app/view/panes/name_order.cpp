#include "app/view/panes/name_order.h"

#include <algorithm>
#include <cstddef>

namespace tirven::panes {

namespace {

bool order_digit(char c) { return c >= '0' && c <= '9'; }

// -1, 0 or 1 as `a` sorts before, with or after `b`, digit runs by value.
int natural_compare(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (order_digit(a[i]) && order_digit(b[j])) {
      std::size_t ie = i, je = j;
      while (ie < a.size() && order_digit(a[ie])) ++ie;
      while (je < b.size() && order_digit(b[je])) ++je;
      std::size_t is = i, js = j;
      while (is + 1 < ie && a[is] == '0') ++is;
      while (js + 1 < je && b[js] == '0') ++js;
      const std::string_view x = a.substr(is, ie - is), y = b.substr(js, je - js);
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
      if (const int c = x.compare(y); c != 0) return c < 0 ? -1 : 1;
      i = ie;
      j = je;
      continue;
    }
    if (a[i] != b[j])
      return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

}  // namespace

bool natural_less(std::string_view a, std::string_view b) {
  const int c = natural_compare(a, b);
  return c != 0 ? c < 0 : a < b;
}

}  // namespace tirven::panes
