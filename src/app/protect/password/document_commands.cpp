#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>

#include "app/document/jobs/jobs.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/protect/password/password.h"
#include "app/protect/redact/redact.h"
#include "app/shell/window/ui_services.h"
#include "core/annot/flatten.h"
#include "core/document/security.h"
#include "core/redact/marks.h"
#include "core/signatures/signatures.h"
#include "core/write/edit.h"
#include "core/write/persist.h"
#include "core/write/save.h"

namespace tirven::password {

namespace {

namespace obj = quorsel_core::obj;

// The annotations of signed signature fields: the field itself when it is its own widget,
// and its kids.
std::vector<obj::ObjRef> signed_widgets(const quorsel_core::document::Document& doc) {
  std::vector<obj::ObjRef> out;
  for (const auto& f : quorsel_core::signatures::signature_fields(doc)) {
    if (!f.is_signed || !f.object) continue;
    out.push_back(*f.object);
    auto field = doc.resolve_dict(*f.object);
    if (!field) continue;
    if (const obj::Object* kids = field->get("Kids"))
      if (const obj::Array* list = kids->as_array())
        for (const obj::Object& kid : *list)
          if (const obj::ObjRef* r = kid.as_ref()) out.push_back(*r);
  }
  return out;
}

}  // namespace

void apply_redactions(app::QuorselApp& app) {
  tab::Tab* t = app.active_tab();
  if (!t) return;
  std::size_t marks = 0;
  for (std::size_t p = 0; p < t->doc->page_count(); ++p) marks += quorsel_core::redact::marks_on_page(*t->doc, p).size();
  if (marks == 0) {
    app.dialogs.notice = std::string(kNoMarks);
    return;
  }
  protect::redact::open_apply(app);
}

void flatten(app::QuorselApp& app) {
  tab::Tab* t = app.active_tab();
  if (!t) return;
  if (!quorsel_core::document::permissions(t->rights()).modify) {
    app.dialogs.error = std::string(kNoChanges);
    return;
  }
  const std::vector<obj::ObjRef> keep = signed_widgets(*t->doc);
  std::size_t count = 0;
  auto bytes = quorsel_core::edit::apply_shared(*t->doc, [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
    count = quorsel_core::flatten::flatten(e, {}, 0, keep);
    return {};
  });
  std::expected<void, quorsel_core::Error> landed =
      bytes ? t->apply_edit(std::move(*bytes)) : std::expected<void, quorsel_core::Error>(std::unexpect, bytes.error());
  if (!landed) {
    app.dialogs.error = landed.error().message();
    return;
  }
  app.set_status("Flattened " + std::to_string(count) + " comment(s) and field(s) into the page content");
}

std::string compressed_status(std::size_t before, std::size_t after) {
  char text[96];
  std::snprintf(text, sizeof text, "Compressed from %.1f KB to %.1f KB", static_cast<double>(before) / 1024.0,
                static_cast<double>(after) / 1024.0);
  return text;
}

namespace {

// What the compress job hands to the window's thread.
struct CompressedCopy {
  std::filesystem::path target;
  std::size_t before = 0;
  std::size_t after = 0;
};

}  // namespace

void compress(app::QuorselApp& app) {
  tab::Tab* t = app.active_tab();
  if (!t) return;
  if (auto why = tab::lost_refusal(*t)) {
    app.dialogs.error = std::move(*why);
    return;
  }
  const std::uint64_t tab_id = t->id;
  const std::string stem = t->path && t->path->has_filename() ? t->path->stem().string() : std::string("document");
  const auto target = app.file_dialogs->save_file(stem + "_compressed.pdf", {{"PDF", {"pdf"}}});
  if (!target) return;
  t = app.tab_by_id(tab_id);  // the dialog may have let the frame run
  if (!t) return;
  // Re-encoding large pictures takes the better part of a second and the write waits for the
  // disk: both on a job, with the document as it is now; the window only opens the copy.
  app.jobs.spawn_then<CompressedCopy>(
      nullptr, "Compress \u201c" + t->title + "\u201d",
      [doc = t->doc, target = *target](jobs::JobCtx& ctx) -> std::expected<void, std::string> {
        ctx.progress(0, 1, "Compressing");
        auto bytes = quorsel_core::save::compress(*doc, quorsel_core::save::CompressOptions{2000, 70});
        if (!bytes) return std::unexpected(bytes.error().message());
        // Atomic, so that a failed write leaves whatever was there before.
        auto options = quorsel_core::persist::user_document();
        options.source = doc->data().get();
        if (auto saved = quorsel_core::persist::save(target, *bytes, options); !saved)
          return std::unexpected(saved.error().message());
        ctx.item(jobs::ItemResult{target.filename().string(), {}, {}, true});
        ctx.set_result(CompressedCopy{target, doc->data()->size(), bytes->size()});
        return {};
      },
      [](app::QuorselApp& a, CompressedCopy copy) {
        a.open_path(copy.target);
        a.set_status(compressed_status(copy.before, copy.after));
      },
      [](app::QuorselApp& a, const std::string& text) { a.dialogs.error = text; });
}

}  // namespace tirven::password
