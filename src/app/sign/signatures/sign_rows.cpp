// The certificate commands: signing, time-stamping, validating.

#include "app/document/tabs/app.h"
#include "app/shell/commands/rows.h"
#include "app/sign/signatures/sign_run.h"

namespace tirven::signing {

namespace {

using commands::Cmd;
using commands::Windows;
using app::QuorselApp;

void sign(QuorselApp& app, Windows&, const Cmd&) { open_sign_dialog(app); }
void timestamp(QuorselApp& app, Windows&, const Cmd&) { timestamp_document(app); }
void validate(QuorselApp& app, Windows&, const Cmd&) {
  commands::show_pane(app, static_cast<std::uint8_t>(commands::Pane::Signatures), false);
}

constexpr ext::CommandRow kRows[] = {
    {.id = "sign.digital", .category = "Certificates", .title = "Digitally Sign\u2026", .keywords = "signature certificate digital id", .needs = 1, .act = sign,
     .palette = "Sign Digitally\u2026"},
    {.id = "sign.timestamp", .category = "Certificates", .title = "Timestamp Document", .keywords = "time stamp tsa", .needs = 1,
     .act = timestamp,
     .palette = "Timestamp Document"},
    {.id = "sign.validate", .category = "Certificates", .title = "Validate All Signatures", .keywords = "verify signature", .needs = 1,
     .act = validate,
     .palette = "Validate All Signatures"},
};

}  // namespace

RowSpan rows() { return kRows; }

}  // namespace tirven::signing
