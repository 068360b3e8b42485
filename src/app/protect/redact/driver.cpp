#include <optional>
#include <utility>

#include "app/document/tabs/app.h"
#include "app/protect/redact/find.h"
#include "app/protect/redact/redact.h"
#include "app/protect/policies/state.h"

namespace tirven::protect::redact {

namespace detail_pages {
bool pages_window(app::QuorselApp& app, PagesDialog& d);
}
namespace detail_props {
bool props_window(app::QuorselApp& app, PropsDialog& d);
}
namespace detail_codes {
bool codes_window(app::QuorselApp& app, CodesDialog& d);
}
namespace detail_apply {
bool apply_window(app::QuorselApp& app, ApplyDialog& d);
bool report_window(app::QuorselApp& app, Report& r);
}
namespace detail_whiteout {
void whiteout_frame(app::QuorselApp& app);
}

namespace {

// Each step takes its record out while it runs, so a window it opens lands in its own field.
template <class Record, class Step>
void drive_step(std::optional<Record>& field, Step step) {
  if (!field) return;
  Record record = std::move(*field);
  field.reset();
  if (step(record)) field = std::move(record);
}

}  // namespace

void frame(app::QuorselApp& app) {
  ProtectState& st = state(app);
  drive_step(st.search, [&](SearchDialog& d) { return detail_find::search_window(app, d); });
  drive_step(st.smart, [&](SmartDialog& d) { return detail_find::smart_window(app, d); });
  drive_step(st.pages, [&](PagesDialog& d) { return detail_pages::pages_window(app, d); });
  drive_step(st.props, [&](PropsDialog& d) { return detail_props::props_window(app, d); });
  drive_step(st.codes, [&](CodesDialog& d) { return detail_codes::codes_window(app, d); });
  drive_step(st.apply, [&](ApplyDialog& d) { return detail_apply::apply_window(app, d); });
  drive_step(st.report, [&](Report& r) { return detail_apply::report_window(app, r); });
  detail_whiteout::whiteout_frame(app);
}

}  // namespace tirven::protect::redact
