#include <algorithm>
#include <string>
#include <vector>
#include <string_view>

#include "app/shell/chrome/quickbar.h"
#include "app/document/tabs/json.h"
#include "app/document/settings/settings.h"
#include "app/sign/trust_lists/trustlists.h"
#include "app/print/to_pdf/print_to_pdf.h"
#include "app/protect/policies/policy.h"
#include "app/protect/redact/redaction_files.h"
#include "app/comment/stamps/library.h"
#include "app/document/precheck/policy.h"
#include "checks.h"
#include "platform/os/speech.h"

namespace tirven::fuzz {

namespace {

// A record read back from its own writing is written the same way again.
template <class Read, class Write>
std::string round_trip(std::string_view what, std::string_view text, Read read, Write write) {
  auto first = read(text);
  if (!first) return {};
  const std::string written = write(*first);
  auto second = read(written);
  if (!second) return std::string(what) + ": its own writing does not read back: " + second.error().text();
  if (write(*second) != written) return std::string(what) + ": written twice, the texts differ";
  return {};
}

}  // namespace

std::string check_settings(Input input) {
  const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
  if (auto v = json::parse(text)) {
    const std::string compact = json::write_compact(*v);
    auto again = json::parse(compact);
    if (!again) return "json: compact writing does not read back: " + again.error().text();
    if (json::write_compact(*again) != compact) return "json: written twice, the texts differ";
  }
  std::string broken = round_trip(
      "preferences", text, [](std::string_view t) { return prefs::Prefs::deserialize(t); },
      [](const prefs::Prefs& p) { return p.serialize(); });
  if (!broken.empty()) return broken;
  // A toolbar layout, read with its own ids known, is written and read back unchanged.
  if (auto first = quickbar::parse_layout(text, {})) {
    const std::vector<std::string>& ids = first->left_out;
    auto layout = quickbar::parse_layout(text, ids);
    if (!layout) return "toolbar layout: a second read fails: " + layout.error();
    if (!layout->left_out.empty()) return "toolbar layout: a known id was left out";
    const std::string written = quickbar::write_layout(layout->layout);
    auto again = quickbar::parse_layout(written, ids);
    if (!again) return "toolbar layout: its own writing does not read back: " + again.error();
    if (again->layout.quick_access != layout->layout.quick_access ||
        again->layout.hidden_toolbar_groups != layout->layout.hidden_toolbar_groups ||
        again->layout.quick_access_below != layout->layout.quick_access_below)
      return "toolbar layout: written and read, the layout differs";
  }
  broken = round_trip(
      "stamp library", text, [](std::string_view t) { return stamp_library::Library::deserialize(t); },
      [](const stamp_library::Library& l) { return l.serialize(); });
  if (!broken.empty()) return broken;
  broken = round_trip(
      "trust lists", text, [](std::string_view t) { return sign::trustlists::deserialize(t); },
      [](const sign::trustlists::Stored& s) { return sign::trustlists::serialize(s); });
  if (!broken.empty()) return broken;
  // Typed sources come back whole, and text the reader took is text a save may write.
  if (auto stored = sign::trustlists::deserialize(text)) {
    if (auto bad = sign::trustlists::not_utf8(*stored)) return "trust lists: read text refused: " + *bad;
    auto again = sign::trustlists::deserialize(sign::trustlists::serialize(*stored));
    if (!again || *again != *stored) return "trust lists: written and read, the record differs";
  }
  broken = round_trip(
      "security policies", text, [](std::string_view t) { return protect::store::parse_policies(t); },
      [](const std::vector<protect::store::Policy>& p) { return protect::store::write_policies(p); });
  if (!broken.empty()) return broken;
  // Passwords read from the file are never written back into it.
  if (auto policies = protect::store::parse_policies(text)) {
    auto again = protect::store::parse_policies(protect::store::write_policies(*policies));
    if (!again || again->size() != policies->size()) return "security policies: written and read, the list differs";
    for (std::size_t i = 0; i < again->size(); ++i) {
      const auto& p = (*again)[i];
      if (p.id != (*policies)[i].id || p.name != (*policies)[i].name) return "security policies: an id or name changed";
      if (const auto* m = std::get_if<protect::store::PasswordMethod>(&p.method);
          m && (m->open_password || m->permissions_password))
        return "security policies: a password was written into the file";
    }
  }
  // An organization policy is read only from one object that gives no key twice: a repeated
  // key could otherwise turn a feature back on.
  if (policy::Policy::parse(text)) {
    const auto v = json::parse(text);
    if (!v || v->kind != json::Value::Kind::Object) return "organization policy: read from something not an object";
    for (std::size_t i = 0; i < v->members.size(); ++i)
      for (std::size_t j = 0; j < i; ++j)
        if (v->members[i].key == v->members[j].key) return "organization policy: a key given twice was taken";
  }
  // The speech program's voice listing: one voice a code, each code and name one word, and
  // leaving MBROLA out never brings in a code the full list lacks.
  const auto all_voices = platform::os::parse_speech_voices(text, true);
  const auto plain_voices = platform::os::parse_speech_voices(text, false);
  for (const auto* list : {&all_voices, &plain_voices})
    for (std::size_t i = 0; i < list->size(); ++i) {
      const auto& v = (*list)[i];
      if (v.code.empty() || v.name.empty()) return "voices: an empty code or name";
      for (const std::string* word : {&v.code, &v.name})
        if (word->find_first_of(" \t\n\r\f\v") != std::string::npos) return "voices: a code or name with a space";
      for (std::size_t j = 0; j < i; ++j)
        if ((*list)[j].code == v.code) return "voices: a code listed twice";
    }
  for (const auto& v : plain_voices)
    if (std::ranges::none_of(all_voices, [&](const auto& w) { return w.code == v.code; }))
      return "voices: leaving MBROLA out brought in a code";
  namespace st = protect::store;
  broken = round_trip(
      "redaction profiles", text, [](std::string_view t) { return st::parse_profiles(t); },
      [](const std::vector<st::Profile>& p) { return st::write_profiles(p); });
  if (!broken.empty()) return broken;
  broken = round_trip(
      "redaction codes", text, [](std::string_view t) { return st::parse_code_sets(t); },
      [](const std::vector<st::CodeSet>& s) { return st::write_code_sets(s); });
  if (!broken.empty()) return broken;
  broken = round_trip(
      "redaction appearance", text, [](std::string_view t) { return st::parse_appearance(t); },
      [](const quorsel_core::redact::Appearance& a) { return st::write_appearance(a); });
  if (!broken.empty()) return broken;
  // Print to PDF settings that read are written (the reader takes only UTF-8) and read back the same.
  if (auto p2p = print_to_pdf::parse_settings(text)) {
    auto written = print_to_pdf::write_settings(*p2p);
    if (!written) return "print to PDF settings: read but not written: " + written.error();
    auto again = print_to_pdf::parse_settings(*written);
    if (!again || *again != *p2p) return "print to PDF settings: written and read, the record differs";
  }
  // An imported file, whichever form it came in, is saved as a list that reads back the same.
  if (auto imported = st::parse_profile_import(text)) {
    auto again = st::parse_profiles(st::write_profiles(*imported));
    if (!again || *again != *imported) return "redaction profile import: saved and read, the list differs";
  }
  if (auto imported = st::parse_code_set_import(text)) {
    auto again = st::parse_code_sets(st::write_code_sets(*imported));
    if (!again || *again != *imported) return "redaction code import: saved and read, the list differs";
  }
  return {};
}

}  // namespace tirven::fuzz
