#include "app/automation/automation_gui.h"

#include <type_traits>

namespace tirven::automation {

namespace gui = platform::gui;

unsigned gui_mods(const Modifiers& mods) {
  unsigned bits = 0;
  if (mods.shift) bits |= gui::kModShift;
  if (mods.ctrl || mods.command) bits |= gui::kModCtrl;
  if (mods.alt) bits |= gui::kModAlt;
  if (mods.mac_cmd) bits |= gui::kModSuper;
  return bits;
}

std::vector<gui::RawEvent> to_raw_events(const InputBatch& batch, float wheel_unit) {
  std::vector<gui::RawEvent> out;
  for (const auto& event : batch) {
    std::visit(
        [&](const auto& e) {
          using T = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<T, input::PointerMoved>) {
            out.emplace_back(std::in_place_type<gui::PointerMoved>, gui::PointerMoved{e.pos.x, e.pos.y});
          } else if constexpr (std::is_same_v<T, input::ModifiersChanged>) {
            out.emplace_back(std::in_place_type<gui::ModifiersChanged>, gui::ModifiersChanged{gui_mods(e.mods)});
          } else if constexpr (std::is_same_v<T, input::PointerButton>) {
            // The button event itself has no position or modifiers: both are set first, which
            // the window applies in the same frame.
            out.emplace_back(std::in_place_type<gui::PointerMoved>, gui::PointerMoved{e.pos.x, e.pos.y});
            out.emplace_back(std::in_place_type<gui::ModifiersChanged>, gui::ModifiersChanged{gui_mods(e.mods)});
            out.emplace_back(std::in_place_type<gui::ButtonChanged>, gui::ButtonChanged{e.button == Button::Primary ? 0 : 1, e.pressed});
          } else if constexpr (std::is_same_v<T, input::Wheel>) {
            out.emplace_back(std::in_place_type<gui::WheelMoved>, gui::WheelMoved{e.dx / wheel_unit, e.dy / wheel_unit});
          } else if constexpr (std::is_same_v<T, input::Key>) {
            const unsigned mods = gui_mods(e.mods);
            out.emplace_back(std::in_place_type<gui::KeyChanged>, gui::KeyChanged{e.key, e.pressed, mods});
            // A harness key's modifiers hold for that key only, but the window layer keeps a
            // key event's modifiers in force: without this, Ctrl would stay held after
            // "key ctrl+s" and later typed text would be taken for shortcuts.
            if (!e.pressed && mods != 0)
              out.emplace_back(std::in_place_type<gui::ModifiersChanged>, gui::ModifiersChanged{0});
          } else {
            out.emplace_back(std::in_place_type<gui::TextTyped>, gui::TextTyped{e.text});
          }
        },
        event);
  }
  return out;
}

}  // namespace tirven::automation
