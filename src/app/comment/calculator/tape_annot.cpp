#include "app/comment/calculator/tape_annot.h"

#include <ctime>
#include <string>
#include <utility>

#include "app/comment/tools/tools.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "core/annot/annot_edit.h"
#include "core/annot/comment_ops.h"
#include "core/syntax/textstr.h"

namespace tirven::calculator {

namespace {

namespace tobj = quorsel_core::obj;
namespace textstr = quorsel_core::textstr;

std::optional<Tape> tape_in(const tobj::Dict& d) {
  const tobj::Object* entry = d.get(kTapeKey);
  const std::string* bytes = entry != nullptr ? entry->as_string() : nullptr;
  if (bytes == nullptr) return std::nullopt;
  return read_tape(textstr::decode(*bytes));
}

std::string local_minute() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[32] = {};
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &local);
  return buf;
}

}  // namespace

bool load_tape(Calc& calc, const tab::Tab& tab, tobj::ObjRef ref) {
  if (!tab.doc) return false;
  const auto dict = tab.doc->resolve_dict(ref);
  if (!dict) return false;
  auto tape = tape_in(*dict);
  if (!tape) return false;
  calc.tape = std::move(*tape);
  calc.tape_annot = ref;
  calc.tape_tab = tab.id;
  calc.visible = true;
  calc.undo.clear();
  calc.redo.clear();
  return true;
}

std::optional<tobj::ObjRef> attach(app::QuorselApp& app, Calc& calc) {
  const std::string author = app.prefs.author;
  tab::Tab* tab = app.active_tab();
  // A tape loaded on another tab is written here as a new one.
  std::optional<tobj::ObjRef> update = calc.tape_annot;
  if (tab == nullptr || calc.tape_tab != tab->id) update.reset();
  if (calc.tape.date.empty() || !update) calc.tape.date = local_minute();
  const Tape copy = calc.tape;
  const std::string printed = Tape::text(copy);
  const std::string json = write_tape(copy);
  const BoxSize box = tape_box(printed);
  if (tab == nullptr) return std::nullopt;
  if (tools::refusal(*tab)) {
    app.set_status("This document does not allow adding comments.");
    return std::nullopt;
  }
  const std::size_t page = tab->page;
  const tobj::Rect crop = tab->doc->crop_box(page).value_or(tobj::Rect{0, 0, 612, 792});
  // An object that no longer holds a tape is not written over.
  if (update) {
    const auto d = tab->doc->resolve_dict(*update);
    if (!d || !tape_in(*d)) update.reset();
  }
  std::optional<tobj::ObjRef> written;
  const bool ok = tools::commit(*tab, app.tool_state, [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
    const auto fresh = new_tape_rect(crop.x1, crop.y1, box);
    if (update) {
      auto d = e.dict(*update);
      if (!d) return std::unexpected(quorsel_core::Error::malformed("annotation not found"));
      std::array<double, 4> r = fresh;
      if (const auto old = quorsel_core::comment_ops::rect_of(*d)) r = updated_tape_rect(old->x0, old->y1, box);
      d->set("Contents", tobj::Object::string(textstr::encode(printed)));
      d->set(kTapeKey, tobj::Object::string(textstr::encode(json)));
      d->set("Rect", tobj::Object::rect({r[0], r[1], r[2], r[3]}));
      d->set("M", tobj::Object::string(textstr::now_pdf_date()));
      quorsel_core::edit::refresh_appearance(e, *update, std::move(*d));
      written = *update;
      return {};
    }
    tobj::Dict d;
    d.set("Subtype", tobj::Object::name("FreeText"));
    d.set("Rect", tobj::Object::rect({fresh[0], fresh[1], fresh[2], fresh[3]}));
    d.set("Contents", tobj::Object::string(textstr::encode(printed)));
    d.set("DA", tobj::Object::string("/Cour 9 Tf 0 g"));
    d.set("C", tobj::Object(tobj::Array{1.0, 1.0, 0.9}));
    d.set("BS", tobj::Object(tobj::Dict().with("W", tobj::Object(std::int64_t{1}))));
    d.set("T", tobj::Object::string(textstr::encode(author)));
    d.set("Subj", tobj::Object::string(textstr::encode("Calculator Tape")));
    d.set(kTapeKey, tobj::Object::string(textstr::encode(json)));
    auto added = quorsel_core::edit::add_annotation(e, page, std::move(d));
    if (!added) return std::unexpected(added.error());
    written = *added;
    return {};
  });
  if (!ok || !written) return std::nullopt;
  tab->selected_annot = tab::AnnotSelection{page, *written};
  app.set_status(update ? std::string("Calculator tape updated")
                        : "Calculator tape added to page " + std::to_string(page + 1));
  calc.tape_annot.reset();
  calc.tape_tab.reset();
  return written;
}

}  // namespace tirven::calculator
