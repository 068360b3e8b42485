#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "checks.h"
#include "core/syntax/lexer.h"
#include "core/syntax/writer.h"

namespace tirven::fuzz {
namespace {

using namespace quorsel_core;

std::vector<obj::Object> lex_all(std::string_view input) {
  std::vector<obj::Object> out;
  lexer::Lexer lx(input);
  while (!lx.at_end()) {
    const std::size_t before = lx.pos();
    if (auto o = lx.value_with_ref()) {
      out.push_back(std::move(*o));
    } else if (lx.pos() == before) {
      lx.set_pos(before + 1);
    }
  }
  return out;
}

writer::Buffer write_all(const std::vector<obj::Object>& objects) {
  writer::Buffer out;
  for (const auto& o : objects) {
    writer::write_object(out, o);
    out.push_back('\n');
  }
  return out;
}

std::string_view view(const writer::Buffer& b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

}  // namespace

std::string check_lexer(Input bytes) {
  const std::string_view input(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const auto first = write_all(lex_all(input));
  const auto second = write_all(lex_all(view(first)));
  // Searching helpers must stay inside the input whatever it holds.
  (void)lexer::raw_indirect(input, obj::ObjRef{1, 0});
  if (first != second) {
    return "round trip differs:\n" + std::string(view(first)) + "\n----\n" + std::string(view(second));
  }
  return {};
}

}  // namespace tirven::fuzz
