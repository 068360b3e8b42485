#include <algorithm>

#include "core/document/document.h"
#include "core/formedit/props.h"
#include "core/formedit/tree.h"
#include "core/forms/fields.h"
#include "core/forms/values.h"
#include "core/gallery/gallery.h"
#include "core/syntax/textstr.h"
#include "core/syntax/try.h"
#include "core/write/builder.h"
#include "core/write/edit.h"

namespace quorsel_core::gallery {

namespace {

constexpr std::array<std::string_view, 12> kMonthNames = {"January", "February", "March",     "April",
                                                          "May",     "June",     "July",      "August",
                                                          "September", "October", "November", "December"};

const forms::Field* gallery_field(const std::vector<forms::Field>& list, std::string_view name) {
  for (const forms::Field& f : list)
    if (f.name == name) return &f;
  return nullptr;
}

// The fields made, then dressed as the specs say; their looks are redrawn by formedit::apply.
std::expected<std::vector<std::uint8_t>, Error> with_fields(std::vector<std::uint8_t> bytes, const std::vector<Spec>& specs) {
  auto doc = TRY(document::Document::from_bytes(std::move(bytes)));
  auto created = TRY(formedit::apply(doc, [&](edit::Edit& e, std::vector<obj::ObjRef>& touched) -> std::expected<void, Error> {
    for (const Spec& s : specs) touched.push_back(TRY(formedit::create(e, 0, s.rect, s.kind, s.name)));
    return {};
  }));
  doc = TRY(doc.reload(std::move(created)));
  auto dressed = TRY(formedit::apply(doc, [&](edit::Edit& e, std::vector<obj::ObjRef>& touched) -> std::expected<void, Error> {
    const auto list = forms::fields(e.document());
    for (const Spec& s : specs) {
      const forms::Field* f = gallery_field(list, s.name);
      if (!f || f->widgets.empty()) continue;
      const obj::ObjRef widget = f->widgets.front().obj_ref;
      formedit::FieldProps props = formedit::properties(e.document(), *f, widget);
      props.border_color.reset();
      if (s.on_band) {
        props.fill_color.reset();
        props.text_color = kWhite;
      } else {
        props.fill_color = kFieldBackground;
      }
      props.font_size = s.font_size;
      props.alignment = s.alignment;
      props.multiline = s.multiline;
      props.read_only = s.read_only;
      props.format = s.format;
      props.calculation = s.calculation;
      if (!s.tooltip.empty()) props.tooltip = s.tooltip;
      props.default_text = s.value;
      if (!s.options.empty()) {
        props.options.clear();
        for (const std::string& o : s.options) props.options.emplace_back(o, o);
      }
      TRY(formedit::set_properties(e, *f, widget, props));
      touched.push_back(widget);
    }
    return {};
  }));
  const bool any_value = std::any_of(specs.begin(), specs.end(), [](const Spec& s) { return !s.value.empty(); });
  if (!any_value) return dressed;
  doc = TRY(doc.reload(std::move(dressed)));
  return edit::apply(doc, [&](edit::Edit& e) -> std::expected<void, Error> {
    const auto list = forms::fields(e.document());
    for (const Spec& s : specs) {
      if (s.value.empty()) continue;
      if (const forms::Field* f = gallery_field(list, s.name)) TRY(forms::set_value(e, *f, forms::FieldValue::of_text(s.value)));
    }
    return {};
  });
}

}  // namespace

std::expected<std::vector<std::uint8_t>, Error> build(std::string_view id, const BuildOptions& options) {
  const Design* d = design(id);
  if (!d) return std::unexpected(Error::malformed("unknown template " + std::string(id)));
  auto [w, h] = paper_size(options.paper);
  if (d->landscape) std::swap(w, h);
  const auto [year, month] = options.month.value_or(current_month());
  Canvas canvas(w, h);
  draw(d->id, canvas, year, month);

  builder::PdfBuilder pdf;
  const std::string& text = canvas.content();
  pdf.add_page(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), builder::helvetica_resources(), w, h);
  std::string title(d->title);
  if (d->id == "calendar") title = std::string(kMonthNames[std::clamp<std::uint32_t>(month, 1, 12) - 1]) + " " + std::to_string(year);
  obj::Dict info;
  info.set("Title", obj::Object::string(textstr::encode(title)));
  auto bytes = TRY(std::move(pdf).finish_with(obj::Dict(), std::move(info), std::nullopt));
  if (canvas.fields().empty()) return bytes;
  return with_fields(std::move(bytes), canvas.fields());
}

}  // namespace quorsel_core::gallery
