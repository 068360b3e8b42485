#pragma once
// Small builders for the runtime tests: fields, events and a one-call runner.

#include <string>
#include <vector>

#include "js/records.h"
#include "js/runtime.h"

namespace jstest {

inline quorsel_js::FieldData text_field(std::string name, std::string value) {
  quorsel_js::FieldData f;
  f.name = std::move(name);
  f.kind = "Text";
  f.value = std::move(value);
  return f;
}

inline quorsel_js::EventData field_event(std::string name, std::string target, std::string value = "") {
  quorsel_js::EventData e;
  e.name = std::move(name);
  e.target_name = std::move(target);
  e.value = std::move(value);
  return e;
}

inline const quorsel_js::FieldData* changed(const quorsel_js::Outcome& o, const std::string& name) {
  for (const auto& f : o.fields)
    if (f.name == name) return &f;
  return nullptr;
}

// The changed record's value as text, or "<unchanged>".
inline std::string changed_value(const quorsel_js::Outcome& o, const std::string& name) {
  const auto* f = changed(o, name);
  return f ? f->value_string() : "<unchanged>";
}

}  // namespace jstest

#include <cstdlib>
#include <ctime>
#include <functional>

namespace jstest {

// Runs `body` once in each time zone the date tests pin, then restores the zone.
inline void in_each_zone(const std::function<void(const char*)>& body) {
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  for (const char* zone : {"UTC", "America/New_York"}) {
    ::setenv("TZ", zone, 1);
    ::tzset();
    body(zone);
  }
  if (old) ::setenv("TZ", saved.c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
}

}  // namespace jstest
