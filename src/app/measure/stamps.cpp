#include "app/measure/stamps.h"

#include "core/annot/annot_edit.h"

namespace tirven::stamps {

namespace obj = quorsel_core::obj;

bool place(tab::Tab& tab, const prefs::Prefs& prefs, tools::ToolState& state, std::size_t page,
           std::string_view name, const geom::DRect& rect) {
  std::string standard(name);
  if (standard.starts_with("dyn:")) standard.erase(0, 4);
  obj::Dict d = tools::base_markup(prefs, "Stamp", state.props_for(prefs, tools::Tool::Stamp));
  d.set("Rect", obj::Object(obj::Array{rect.x0, rect.y0, rect.x1, rect.y1}));
  d.set("Name", obj::Object::name(standard));
  return tools::commit(tab, state, [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
    auto added = quorsel_core::edit::add_annotation(e, page, d);
    if (!added) return std::unexpected(added.error());
    return {};
  });
}

}  // namespace tirven::stamps
