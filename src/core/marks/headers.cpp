#include "core/marks/headers.h"

#include <vector>

#include "core/syntax/try.h"
#include "core/text/linefont.h"
#include "core/text/metrics.h"

namespace quorsel_core::pagemarks {

namespace {

using obj::Dict;
using obj::Object;
using obj::ObjRef;

bool blank(std::string_view text) {
  for (const char c : text)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') return false;
  return true;
}

Dict helvetica() {
  return Dict::typed("Font")
      .with("Subtype", Object::name("Type1"))
      .with("BaseFont", Object::name("Helvetica"))
      .with("Encoding", Object::name("WinAnsiEncoding"));
}

}  // namespace

std::expected<void, Error> header_footer(edit::Edit& edit, const HeaderFooter& settings,
                                         std::span<const std::size_t> pages) {
  const document::Document& doc = edit.document();
  const std::vector<std::size_t> list = page_list(doc, pages);
  const std::uint64_t shown_count = doc.page_count() + settings.first_page_number - 1;
  const Bates* bates = settings.bates ? &*settings.bates : nullptr;
  // One date for the whole call, so that a mark made across midnight does not mix two.
  const std::string date = substitute("<<date>>", 0, 0, nullptr);
  const auto texts_of = [&](std::size_t index, auto&& each) {
    const std::uint64_t number = index + settings.first_page_number;
    for (const auto* band : {&settings.header, &settings.footer})
      for (std::size_t box = 0; box < 3; ++box)
        each(band == &settings.header, box, (*band)[box],
             substitute_on((*band)[box], number, shown_count, bates, date));
  };

  std::string joined;
  std::vector<ObjRef> refs;
  for (const std::size_t index : list) {
    texts_of(index, [&](bool, std::size_t, const std::string&, const std::string& text) {
      if (!joined.empty()) joined += ' ';
      joined += text;
    });
    if (index < doc.page_count())
      if (auto ref = doc.page_ref(index)) refs.push_back(*ref);
  }
  // Refused before anything is written: no installed face would draw some of the text.
  TRY(unifont::LineFont::require_faces(joined));
  const Object helv_value(helvetica());
  const std::string helv_name = free_name(edit, refs, "Font", "QrsHelv", &helv_value);
  const std::string embedded_name = free_name(edit, refs, "Font", "QrsHF", nullptr);
  unifont::LineFont font = unifont::LineFont::for_text(metrics::StdFont::Helvetica, joined, embedded_name);

  const double size = settings.font_size;
  std::vector<std::pair<ObjRef, std::string>> marks;
  for (const std::size_t index : list) {
    auto [ref, dict] = TRY(mark_page(edit, index));
    const DisplaySpace space = display_space(dict);
    std::string ops = artifact_line("Header", space) + " " + num(settings.colour[0]) + " " +
                      num(settings.colour[1]) + " " + num(settings.colour[2]) + " rg\n";
    texts_of(index, [&](bool header, std::size_t box, const std::string& typed, const std::string& text) {
      if (blank(typed)) return;
      const double y = header ? space.height - settings.top_margin - 0.8 * size : settings.bottom_margin;
      const double tw = font.width(text, size);
      const double x = box == 0   ? settings.left_margin
                       : box == 1 ? (space.width - tw) * 0.5
                                  : space.width - settings.right_margin - tw;
      ops += font.show(helv_name, text, size, x, y);
    });
    ops += "Q EMC\n";
    marks.emplace_back(ref, std::move(ops));
  }

  // The subset is made after every page is drawn, so that it holds every glyph of the call.
  std::vector<std::pair<std::string, Object>> used{{helv_name, helv_value}};
  if (font.is_embedded()) {
    auto resources = font.resources();
    if (!resources) return std::unexpected(Error::malformed("font"));
    used.clear();
    for (auto& [name, dict] : *resources) {
      const ObjRef font_ref = edit.update().alloc();
      edit.update().set(font_ref, Object(std::move(dict)));
      used.emplace_back(name, Object(font_ref));
    }
  }
  for (auto& [ref, ops] : marks) {
    for (const auto& [name, value] : used) TRY(add_resource(edit, ref, "Font", name, value));
    if (font.is_embedded()) TRY(add_resource(edit, ref, "Font", helv_name, helv_value));
    TRY(add_content(edit, ref, std::nullopt, ops));
  }
  return {};
}

}  // namespace quorsel_core::pagemarks
