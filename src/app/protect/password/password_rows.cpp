// The security commands: protecting, compressing, flattening, redacting.

#include "app/document/tabs/app.h"
#include "app/protect/password/password.h"
#include "app/protect/redact/redact.h"
#include "app/shell/commands/rows.h"

namespace tirven::password {

namespace {

using commands::Cmd;
using commands::Windows;
using app::QuorselApp;

void compress_act(QuorselApp& app, Windows&, const Cmd&) { compress(app); }
void protect_act(QuorselApp& app, Windows&, const Cmd&) { protect_command(app); }
void flatten_act(QuorselApp& app, Windows&, const Cmd&) { flatten(app); }
void apply_act(QuorselApp& app, Windows&, const Cmd&) { apply_redactions(app); }
void remove_act(QuorselApp& app, Windows&, const Cmd&) { remove_security(app); }

constexpr ext::CommandRow kFileRows[] = {
    {.id = "file.compress", .category = "File", .title = "Compress PDF\u2026", .keywords = "smaller size", .needs = 1, .act = compress_act,
     .palette = "Compress PDF\u2026"},
    {.id = "file.protect", .category = "File", .title = "Protect Using Password\u2026", .keywords = "encrypt security", .needs = 1,
     .act = protect_act,
     .palette = "Protect Using Password\u2026"},
};

constexpr ext::CommandRow kCommentRows[] = {
    {.id = "comment.flatten", .category = "Comment", .title = "Flatten Comments", .keywords = "flatten comments fields", .needs = 1, .act = flatten_act,
     .palette = "Flatten Annotations"},
};

constexpr ext::CommandRow kToolsRows[] = {
    {.id = "tools.apply_redactions", .category = "Tools", .title = "Apply Redactions", .keywords = "redact remove", .needs = 1,
     .act = apply_act,
     .palette = "Apply Redactions", .menu_title = "Redact: Apply Redactions"},
    {.id = "tools.remove_security", .category = "Tools", .title = "Remove Security", .keywords = "decrypt password", .needs = 1, .act = remove_act,
     .palette = "Remove Security"},
};

}  // namespace

RowSpan file_rows() { return kFileRows; }
RowSpan comment_rows() { return kCommentRows; }
RowSpan tools_rows() { return kToolsRows; }

}  // namespace tirven::password

namespace tirven::protect::redact {

namespace {

// The palette's Mark for Redaction: the tool becomes current as it is, without the tool
// choice's checks.
void mark(app::QuorselApp& app, commands::Windows&, const commands::Cmd&) { app.tool = tools::Tool::MarkForRedaction; }

constexpr ext::CommandRow kUnlisted[] = {
    {.id = "tools.mark_redactions", .keywords = "redact black out", .needs = 1, .act = mark,
     .palette = "Mark for Redaction"},
};

}  // namespace

RowSpan unlisted() { return kUnlisted; }

}  // namespace tirven::protect::redact
