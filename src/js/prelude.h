#pragma once
// The prelude: the form object model scripts run against, evaluated once per runtime.

namespace quorsel_js {
extern const char* const kPrelude;
}
