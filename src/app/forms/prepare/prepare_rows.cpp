// The form authoring commands.

#include <string>

#include "app/document/tabs/app.h"
#include "app/forms/prepare/prepare.h"
#include "app/shell/commands/rows.h"
#include "core/formedit/create.h"

namespace tirven::prepare {

namespace {

using commands::Cmd;
using commands::Windows;
using app::QuorselApp;

void prepare_form(QuorselApp& app, Windows&, const Cmd&) { app.toggle_prepare_form(); }

// Any field kind: scripts name the others with the same command.
void add_field(QuorselApp& app, Windows&, const Cmd& cmd) {
  if (!app.prepare) app.toggle_prepare_form();
  if (app.prepare && cmd.value <= static_cast<std::uint8_t>(quorsel_core::formedit::NewKind::Signature))
    app.prepare->place_kind = cmd.value;
}

void detect_fields(QuorselApp& app, Windows&, const Cmd&) {
  const tab::Tab* t = app.active_tab();
  if (const auto n = detect(app, true, t ? t->page : 0)) app.set_status("Detected " + std::to_string(*n) + " form fields");
}

void arrange(QuorselApp& app, Windows&, const Cmd& cmd) { arrange_selected(app, cmd.value); }

constexpr ext::CommandRow kRows[] = {
    {.id = "forms.prepare", .category = "Forms", .title = "Prepare Form", .needs = 1, .act = prepare_form, .words = "prepareform"},
    {.id = "forms.text_field", .category = "Forms", .title = "Add Text Field", .needs = 1, .act = add_field,
     .value = 0, .value_words = "field:text field:date field:checkbox field:radio field:combo field:list field:button field:signature"},
    {.id = "forms.detect", .category = "Forms", .title = "Detect Form Fields", .needs = 1, .act = detect_fields, .words = "detectfields"},
};

// Arranging the selected fields, which the form toolbar and scripts ask for with an
// arrangement; no menu or palette row offers it.
constexpr ext::CommandRow kUnlisted[] = {
    {.id = "forms.arrange", .act = arrange, .value_words = "arrange:left arrange:right arrange:top arrange:bottom arrange:centerh arrange:centerv arrange:distributeh arrange:distributev arrange:width arrange:height arrange:size"},
};

}  // namespace

RowSpan rows() { return kRows; }
RowSpan unlisted() { return kUnlisted; }

}  // namespace tirven::prepare
