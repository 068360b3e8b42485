#include <string>

#include "actions/sequence.h"
#include "checks.h"

namespace tirven::fuzz {

// A workflow file read: a refusal has a text; what reads is written, reads back equal and is
// written to the same text again.
std::string check_sequence(Input input) {
  namespace sq = quorsel_actions::sequence;
  const auto s = sq::parse(input);
  if (!s) {
    if (s.error().kind == sq::ParseError::Kind::Xml && s.error().message.empty()) return "an XML refusal without a message";
    return {};
  }
  const std::string text = sq::write(*s);
  const auto again = sq::parse(text);
  if (!again) return "the written file does not read: " + again.error().display();
  if (*again != *s) return "the written file reads as another sequence";
  if (sq::write(*again) != text) return "the written file changes when written again";
  return {};
}

}  // namespace tirven::fuzz
