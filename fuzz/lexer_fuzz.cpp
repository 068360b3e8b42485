// Lexes arbitrary bytes as a sequence of objects, writes them, and checks that lexing and
// writing the output again reproduces it byte for byte.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/syntax/lexer.h"
#include "core/syntax/writer.h"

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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto first = write_all(lex_all(input));
  const auto again = lex_all(view(first));
  const auto second = write_all(again);
  if (first != second) {
    std::fprintf(stderr, "round trip differs:\n%.*s\n----\n%.*s\n", static_cast<int>(first.size()),
                 reinterpret_cast<const char*>(first.data()), static_cast<int>(second.size()),
                 reinterpret_cast<const char*>(second.data()));
    std::abort();
  }
  // Searching helpers must stay inside the input whatever it holds.
  (void)lexer::raw_indirect(input, obj::ObjRef{1, 0});
  return 0;
}
