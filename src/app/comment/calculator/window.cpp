#include "app/comment/calculator/window.h"

#include <imgui.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/comment/calculator/calculator.h"
#include "app/comment/calculator/tape_annot.h"
#include "app/shell/commands/ext.h"
#include "app/shell/commands/rows.h"
#include "app/comment/tools/comment_tools.h"
#include "app/comment/tools/tools.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/shell/window/a11y.h"
#include "app/shell/style/style.h"

namespace tirven::calculator {

namespace {

using tools::CommentKind;
using tools::Tool;

constexpr const char* kKeys[5][4] = {{"7", "8", "9", "\u00f7"},
                                     {"4", "5", "6", "\u00d7"},
                                     {"1", "2", "3", "\u2212"},
                                     {"0", ".", "\u00b1", "+"},
                                     {"C", "\u232b", "00", "="}};
constexpr Op kOps[] = {Op::Add, Op::Sub, Op::Mul, Op::Div};
constexpr Rounding kRoundings[] = {Rounding::Nearest, Rounding::Up, Rounding::Down};
constexpr const char* kRoundingLabels[] = {"Round", "Round up", "Round down"};
// What the keys that show a sign are called for those who cannot see it.
constexpr std::pair<std::string_view, const char*> kKeyNames[] = {
    {"\u00f7", "Divide"}, {"\u00d7", "Multiply"}, {"\u2212", "Subtract"}, {"+", "Add"},
    {".", "Decimal point"}, {"\u00b1", "Change sign"}, {"\u232b", "Delete last digit"}, {"=", "Equals"}};

const char* key_name(std::string_view key) {
  for (const auto& [shown, name] : kKeyNames)
    if (shown == key) return name;
  return nullptr;
}

std::string not_a_number(std::string_view text) { return "\u201c" + std::string(text) + "\u201d is not a number"; }

bool picking(const app::QuorselApp& app) {
  return app.tool == Tool::CommentTool && app.tool_state.comment == CommentKind::PickNumbers;
}

void use_tool(app::QuorselApp& app, Tool tool, CommentKind kind) {
  app.tool_state.drop_gestures();
  app.tool = tool;
  if (tool == Tool::CommentTool) app.tool_state.comment = kind;
}

// The last refusal of a typed amount; it stays until the amount field changes or an amount
// goes in, so that it is still there to read after the frame of the key press.
struct EntryMessage {
  std::optional<std::string> text;
  std::string entry;  // the field's text when it was refused
};

// What the user asked for in this frame's window, carried out after it is drawn.
struct Asked {
  bool tool_switch = false;
  bool scan = false;
  bool attach = false;
  bool closed = false;
  std::optional<std::string> failure;
};

// "=" records an Add line like "+".
std::optional<Op> key_op(std::string_view key) {
  if (key == "+" || key == "=") return Op::Add;
  if (key == "\u2212") return Op::Sub;
  if (key == "\u00d7") return Op::Mul;
  if (key == "\u00f7") return Op::Div;
  return std::nullopt;
}

void keypad(Calc& calc, Asked& asked) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {4, 4});
  ImGui::PushID("calc_keys");
  for (const auto& row : kKeys) {
    for (int k = 0; k < 4; ++k) {
      if (k > 0) ImGui::SameLine();
      const bool pressed = app_a11y::button(row[k], {40, 28});
      if (const char* name = key_name(row[k])) app_a11y::name(name);
      if (pressed) {
        const std::string_view key = row[k];
        if (const auto op = key_op(key)) {
          const std::string typed = calc.entry;
          if (calc.enter(*op)) asked.failure.reset();
          else asked.failure = not_a_number(typed);
        } else {
          calc.entry_key(key);
        }
      }
    }
  }
  ImGui::PopID();
  ImGui::PopStyleVar();
}

void left_column(app::QuorselApp& app, Calc& calc, Asked& asked) {
  ImGui::SetNextItemWidth(176);
  if (std::exchange(calc.focus_entry, false)) ImGui::SetKeyboardFocusHere();
  if (app_a11y::input_text_with_hint("##calc_entry", "Amount", &calc.entry, ImGuiInputTextFlags_EnterReturnsTrue)) {
    const std::string typed = calc.entry;
    if (calc.enter(Op::Add)) asked.failure.reset();
    else asked.failure = not_a_number(typed);
    calc.focus_entry = true;
  }
  keypad(calc, asked);
  ImGui::Dummy({0, 4});
  app_a11y::text("Picked numbers:");
  const char* op_labels[] = {"+", "\u2212", "\u00d7", "\u00f7"};
  // A row of its own under the keypad, its buttons on the keypad's columns.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {4, 4});
  for (int i = 0; i < 4; ++i) {
    if (i > 0) ImGui::SameLine();
    const Op op = kOps[i];
    const bool on = calc.pick_op.value_or(Op::Add) == op;
    ImGui::PushID(i);
    if (dialogs::choice_button(op_labels[i], on, {40, 0})) calc.pick_op = op;
    app_a11y::name(std::string(key_name(op_labels[i])) + " picked numbers");
    ImGui::PopID();
  }
  ImGui::PopStyleVar();
  if (dialogs::choice_button("Pick Numbers on the Page", picking(app))) asked.tool_switch = true;
  app_a11y::tooltip("Click numbers, or drag around them");
  if (app_a11y::button("Add Numbers in Selected Text")) asked.scan = true;
}

void tape_column(Calc& calc) {
  // The row of buttons wraps at the window's edge.
  if (app_a11y::button("Add Line")) calc.add_line();
  dialogs::beside_if_fits(dialogs::button_width("Delete Line"));
  ImGui::BeginDisabled(!calc.selected.has_value());
  if (app_a11y::button("Delete Line")) calc.delete_line();
  ImGui::EndDisabled();
  dialogs::beside_if_fits(dialogs::button_width("Clear Tape"));
  if (app_a11y::button("Clear Tape")) calc.clear_tape();
  dialogs::beside_if_fits(dialogs::button_width("Undo"));
  ImGui::BeginDisabled(calc.undo.empty());
  if (app_a11y::button("Undo")) calc.undo_step();
  ImGui::EndDisabled();
  dialogs::beside_if_fits(dialogs::button_width("Redo"));
  ImGui::BeginDisabled(calc.redo.empty());
  if (app_a11y::button("Redo")) calc.redo_step();
  ImGui::EndDisabled();

  Tape& tape = calc.tape;
  const float rows_height = 24.0f * static_cast<float>(tape.lines.size() + 1) + 8;
  if (app_a11y::begin_child("##calc_tape_area", {0, std::min(230.0f, rows_height)})) {
    if (ImGui::BeginTable("calc_tape", 5, ImGuiTableFlags_SizingFixedFit)) {
      ImGui::TableNextRow();
      for (const char* head : {"#", "Amount", "Op", "Running total", "Comment"}) {
        ImGui::TableNextColumn();
        app_a11y::text(head);
      }
      const std::vector<double> totals = running_totals(tape.lines);
      for (std::size_t i = 0; i < tape.lines.size(); ++i) {
        Line& line = tape.lines[i];
        ImGui::TableNextRow();
        ImGui::PushID(static_cast<int>(i));
        ImGui::TableNextColumn();
        const bool is_sel = calc.selected == i;
        if (app_a11y::selectable(std::to_string(i + 1).c_str(), is_sel)) {
          if (is_sel) calc.selected.reset();
          else calc.selected = i;
        }
        ImGui::TableNextColumn();
        ImGui::SetNextItemWidth(110);
        ImGui::DragScalar("##amount", ImGuiDataType_Double, &line.amount, 0.01f);
        app_a11y::name("Amount " + std::to_string(i + 1));
        ImGui::TableNextColumn();
        ImGui::SetNextItemWidth(36);
        const std::string combo_id = "##calc_op" + std::to_string(i);
        if (app_a11y::begin_combo(combo_id.c_str(), std::string(op_screen_symbol(line.op)).c_str())) {
          for (const Op op : kOps)
            if (app_a11y::selectable(std::string(op_screen_symbol(op)).c_str(), op == line.op)) line.op = op;
          app_a11y::end_combo();
        }
        ImGui::TableNextColumn();
        app_a11y::text(format_amount(tape.decimals, tape.rounding, totals[i]));
        ImGui::TableNextColumn();
        ImGui::SetNextItemWidth(110);
        app_a11y::input_text("##comment", &line.comment);
        ImGui::PopID();
      }
      ImGui::EndTable();
    }
  }
  app_a11y::end_child();
  ImGui::Separator();
  const Summary s = Tape::summary(tape.lines);
  app_a11y::text("Total  " + format_amount(tape.decimals, tape.rounding, s.total));
  app_a11y::text("Count " + std::to_string(s.count) + "   Sum " + format_amount(tape.decimals, tape.rounding, s.sum) +
                 "   Average " + format_amount(tape.decimals, tape.rounding, s.average));
}

void settings_row(Tape& tape) {
  // Each row wraps at the window's edge.
  const ImGuiStyle& st = ImGui::GetStyle();
  if (!dialogs::begin_form("calc_settings")) return;
  dialogs::form_row("Tape name:");
  ImGui::SetNextItemWidth(160);
  app_a11y::input_text_with_hint("##calc_name", "e.g. Travel expenses", &tape.name);
  dialogs::beside_if_fits(dialogs::marked_width("Date and time"));
  app_a11y::checkbox("Date and time", &tape.show_date);
  // The field of the step buttons holds a few digits beside its two buttons.
  const float decimals_width = 6 * ImGui::GetFontSize() + 2 * (ImGui::GetFrameHeight() + st.ItemInnerSpacing.x);
  dialogs::form_row("Decimals:");
  int decimals = static_cast<int>(std::min(tape.decimals, kMaxDecimals));
  ImGui::SetNextItemWidth(decimals_width);
  app_a11y::name_next("Decimals");
  if (app_a11y::input_int("##calc_decimals", &decimals)) tape.decimals = static_cast<std::uint32_t>(std::clamp(decimals, 0, 6));
  const auto r = static_cast<std::size_t>(tape.rounding);
  float round_width = 0;
  for (const char* label : kRoundingLabels) round_width = std::max(round_width, ImGui::CalcTextSize(label).x);
  round_width += 2 * st.FramePadding.x + ImGui::GetFrameHeight();
  dialogs::beside_if_fits(round_width);
  ImGui::SetNextItemWidth(round_width);
  app_a11y::name_next("Rounding");
  if (app_a11y::begin_combo("##calc_round", kRoundingLabels[r])) {
    for (std::size_t i = 0; i < 3; ++i)
      if (app_a11y::selectable(kRoundingLabels[i], i == r)) tape.rounding = kRoundings[i];
    app_a11y::end_combo();
  }
  dialogs::end_form();
}

void draw_window(app::QuorselApp& app, Calc& calc, Asked& asked) {
  bool open = true;
  ImGui::SetNextWindowSize({560, 0}, ImGuiCond_FirstUseEver);
  if (app_a11y::begin_window("Accounting Calculator", &open, ImGuiWindowFlags_NoCollapse)) {
    settings_row(calc.tape);
    ImGui::Separator();
    ImGui::BeginGroup();
    left_column(app, calc, asked);
    ImGui::EndGroup();
    ImGui::SameLine(0, 12);
    ImGui::BeginGroup();
    tape_column(calc);
    ImGui::EndGroup();
    if (asked.failure) {
      ImGui::PushStyleColor(ImGuiCol_Text, style::error_color());
      app_a11y::text(*asked.failure);
      ImGui::PopStyleColor();
    }
    ImGui::Separator();
    ImGui::BeginDisabled(calc.tape.lines.empty());
    if (app_a11y::button(calc.tape_annot ? "Complete###tape" : "Create Tape###tape")) asked.attach = true;
    ImGui::EndDisabled();
    app_a11y::tooltip("Attach the tape to the page as a text box comment");
  }
  app_a11y::end_window();
  asked.closed = !open;
}

void load_selected(app::QuorselApp& app, Calc& calc) {
  tab::Tab* t = app.active_tab();
  if (t == nullptr) return;
  std::optional<quorsel_core::obj::ObjRef> target;
  if (auto sel = comment_tools::temp<comment_tools::MultiSel>(comment_tools::kSelection);
      sel && sel->tab == t->id && !sel->refs.empty())
    target = sel->anchor.value_or(sel->refs.front());
  else if (t->selected_annot)
    target = t->selected_annot->ref;
  if (!target || !load_tape(calc, *t, *target)) app.set_status(std::string(kNoTape));
}

}  // namespace

namespace {

bool show(app::QuorselApp& app) {
  Calc& calc = ext::state<Calc>(app);
  calc.visible = true;
  calc.focus_entry = true;
  return true;
}

bool edit_tape(app::QuorselApp& app) {
  load_selected(app, ext::state<Calc>(app));
  return true;
}

constexpr ext::CommandRow kModuleRows[] = {
    {"-", "Comment", "", "", 0},
    {"comment.calculator", "Comment", "Accounting Calculator…", "sum add tape total accountant numbers", 1, show},
    {"comment.calculator_edit", "Comment", "Edit Calculator Tape", "accounting calculator tape", 1, edit_tape},
};

}  // namespace

RowSpan module_rows() { return kModuleRows; }

void picked(app::QuorselApp& app, std::size_t page_index, std::string_view text, std::array<double, 4> rect) {
  Calc& calc = ext::state<Calc>(app);
  if (!pick(calc, page_index, text)) {
    app.set_status(not_a_number(text));
    return;
  }
  calc.visible = true;
  const tab::Tab* t = app.active_tab();
  auto list = comment_tools::temp<std::vector<comment_tools::PickedRect>>(comment_tools::kPicked)
                  .value_or(std::vector<comment_tools::PickedRect>{});
  list.push_back({t ? t->id : 0, page_index, {rect[0], rect[1], rect[2], rect[3]}});
  comment_tools::set_temp(comment_tools::kPicked, std::move(list));
}

void add_selection_numbers(app::QuorselApp& app) {
  Calc& calc = ext::state<Calc>(app);
  tab::Tab* t = app.active_tab();
  std::vector<double> found;
  if (t != nullptr && t->text_sel) found = numbers_in_text(tools::selection_text(*t, *t->text_sel));
  if (found.empty()) {
    app.set_status(std::string(kNoNumbers));
    return;
  }
  const Op op = calc.pick_op.value_or(Op::Add);
  for (const double v : found) calc.push(op, "selection", v);
  app.set_status("Added " + std::to_string(found.size()) + " number(s) from the selection");
}

void frame(app::QuorselApp& app) {
  Calc& calc = ext::state<Calc>(app);
  if (!calc.visible) return;
  Asked asked;
  asked.attach = std::exchange(app.ext_ok, false);
  EntryMessage& message = ext::state<EntryMessage>(app);
  if (message.text && calc.entry != message.entry) message.text.reset();
  asked.failure = message.text;
  draw_window(app, calc, asked);
  if (asked.failure != message.text) {
    message.text = asked.failure;
    message.entry = calc.entry;
  }
  if (asked.tool_switch) {
    if (picking(app)) use_tool(app, Tool::Select, CommentKind::PickNumbers);
    else use_tool(app, Tool::CommentTool, CommentKind::PickNumbers);
  }
  if (asked.scan) add_selection_numbers(app);
  if (!asked.closed && asked.attach && !calc.tape.lines.empty()) attach(app, calc);
  if (asked.closed) {
    calc.visible = false;
    comment_tools::set_temp(comment_tools::kPicked, std::vector<comment_tools::PickedRect>{});
    if (picking(app)) use_tool(app, Tool::Select, CommentKind::PickNumbers);
  }
}

}  // namespace tirven::calculator
