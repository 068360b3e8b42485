#include <imgui.h>

#include <algorithm>
#include <cfloat>

#include "actions/catalogue.h"
#include "app/tools/action_wizard/action_wizard.h"
#include "app/shell/commands/ext.h"
#include "app/shell/commands/rows.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "app/shell/style/style.h"
#include "core/write/pagetools.h"

// The Action Wizard's three windows: the list, the editor and the runner. Each notes what was
// asked for while it is drawn; the request is carried out right after the window.

namespace tirven::action_wizard {

namespace a11y = app_a11y;
namespace fs = std::filesystem;
namespace qa = quorsel_actions;

namespace {

void wiz_strong(std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, style::to_color(style::palette(style::dark_theme(), style::HIGH_CONTRAST)[10]));
  a11y::text(text);
  ImGui::PopStyleColor();
}

void wiz_small(std::string_view text) {
  ImFont* f = style::font(style::TextStyle::Small);
  if (f) ImGui::PushFont(f);
  a11y::text_wrapped(text);
  if (f) ImGui::PopFont();
}

void wiz_warning(std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, style::warn_color());
  a11y::text_wrapped(text);
  ImGui::PopStyleColor();
}

// A framed box, full width, 6 points inside its frame.
void wiz_begin_box() {
  ImGui::BeginGroup();
  ImGui::Dummy({ImGui::GetContentRegionAvail().x, 6});
  ImGui::Indent(6);
}

void wiz_end_box() {
  ImGui::Unindent(6);
  ImGui::Dummy({0, 2});
  ImGui::EndGroup();
  const ImVec2 lo = ImGui::GetItemRectMin();
  const ImVec2 hi = ImGui::GetItemRectMax();
  ImGui::GetWindowDrawList()->AddRect(lo, hi, ImGui::GetColorU32(ImGuiCol_Border), ImGui::GetStyle().FrameRounding);
}

// ---- the list

void list_window(app::QuorselApp& app, State& st) {
  std::string_view request;
  bool open = true;
  ImGui::SetNextWindowPos({200, 140}, ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSize({520, 0}, ImGuiCond_FirstUseEver);
  if (a11y::begin_window("Action Wizard", &open, ImGuiWindowFlags_NoCollapse)) {
    if (a11y::button("New")) request = "new";
    ImGui::SameLine();
    if (a11y::button("Import\u2026")) request = "import";
    a11y::tooltip("Import an action file (.sequ)");
    ImGui::Separator();
    if (a11y::begin_child("##wiz_list", {-FLT_MIN, 380})) {
      for (std::size_t i = 0; i < st.entries.size(); ++i) {
        const Entry& e = st.entries[i];
        ImGui::PushID(static_cast<int>(e.id));
        wiz_begin_box();
        {
          ImGui::PushStyleColor(ImGuiCol_Text,
                                style::to_color(style::palette(style::dark_theme(), style::HIGH_CONTRAST)[10]));
          if (a11y::selectable(e.sequence.title.c_str(), st.selected == i)) st.selected = i;
          ImGui::PopStyleColor();
          if (!e.sequence.description.empty()) a11y::text_disabled(e.sequence.description);
          wiz_small(command_line(e.sequence));
          auto ask = [&](const char* label, std::string_view what) {
            if (a11y::button(label)) {
              st.selected = i;
              request = what;
            }
          };
          ask("Run\u2026", "run");
          ImGui::SameLine();
          ask("Edit", "edit");
          ImGui::SameLine();
          ask("Duplicate", "dup");
          ImGui::SameLine();
          ask("Export\u2026", "export");
          ImGui::SameLine();
          ask("Delete", "delete");
        }
        wiz_end_box();
        ImGui::PopID();
      }
    }
    a11y::end_child();
  }
  a11y::end_window();
  if (!open) st.list_open = false;
  const std::vector<app::FileFilter> filter{{"Action", {"sequ"}}};
  if (request == "new") {
    new_action(st);
  } else if (request == "edit") {
    edit_selected(st);
  } else if (request == "dup") {
    duplicate_selected(st);
  } else if (request == "delete") {
    delete_selected(st);
  } else if (request == "run") {
    open_runner(st, st.selected, app.active_tab() != nullptr);
  } else if (request == "import" && app.file_dialogs) {
    import_files(app, st, app.file_dialogs->open_files(filter, true));
  } else if (request == "export" && app.file_dialogs && st.selected < st.entries.size()) {
    const std::string name =
        quorsel_core::pagetools::safe_file_stem(st.entries[st.selected].sequence.title) + ".sequ";
    export_selected(app, st, app.file_dialogs->save_file(name, filter));
  }
}

// ---- the editor

void setting_ui(seq::Item& item, std::size_t n) {
  ImGui::PushID(static_cast<int>(n));
  a11y::text(item.name);
  ImGui::SameLine();
  if (!item.value) item.value = std::string();
  std::string& v = *item.value;
  const std::string id = "##wiz_item";
  if (item.kind == "null") {
    a11y::text_disabled("(not set)");
  } else if (item.kind == "boolean") {
    bool on = v == "true";
    if (a11y::checkbox(id.c_str(), &on)) v = on ? "true" : "false";
    a11y::name(item.name);
  } else if (item.kind == "integer") {
    std::int64_t number = integer_value(v);
    if (ImGui::DragScalar(id.c_str(), ImGuiDataType_S64, &number, 1.0f)) v = std::to_string(number);
    a11y::item(a11y::Role::Slider, item.name, std::to_string(number));
  } else if (item.name == "Terms") {
    const float h = ImGui::GetTextLineHeight() * 3 + ImGui::GetStyle().FramePadding.y * 2;
    a11y::input_text_multiline(id.c_str(), &v, {-FLT_MIN, h});
    a11y::name(item.name);
    a11y::describe("one term per line");
  } else {
    ImGui::SetNextItemWidth(-FLT_MIN);
    a11y::input_text(id.c_str(), &v);
    a11y::name(item.name);
  }
  ImGui::PopID();
}

void editor_window(app::QuorselApp& app, State& st) {
  Editor& ed = *st.editor;
  seq::Sequence& s = ed.sequence;
  bool open = true;
  bool save = false;
  struct Pending {
    std::size_t group = 0, step = 0;
    StepOp op = StepOp::Up;
  };
  std::optional<Pending> pending;
  ImGui::SetNextWindowPos({760, 140}, ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSize({520, 0}, ImGuiCond_FirstUseEver);
  if (a11y::begin_action_window("Edit Action", &open, ImGuiWindowFlags_NoCollapse)) {
    const float labels = dialogs::label_column({"Name:", "Description:", "Group:"});
    const float form_x = ImGui::GetCursorScreenPos().x;
    const float two = ImGui::GetTextLineHeight() * 2 + ImGui::GetStyle().FramePadding.y * 2;
    if (dialogs::begin_form("wiz_head", labels)) {
      dialogs::form_row("Name:");
      ImGui::SetNextItemWidth(-FLT_MIN);
      a11y::input_text("##wiz_title", &s.title);
      a11y::name("Name:");
      dialogs::form_row("Description:");
      a11y::input_text_multiline("##wiz_desc", &s.description, {-FLT_MIN, two});
      a11y::name("Description:");
      dialogs::end_form();
    }
    ImGui::Separator();
    if (s.groups.empty()) s.groups.push_back(seq::Group{"Steps", {}});
    if (a11y::begin_child("##wiz_steps", {-FLT_MIN, 340})) {
      // The list's padding moves its forms right: their label column is that much narrower,
      // so that the group fields start where Name's does.
      const float group_labels = std::max(labels - (ImGui::GetCursorScreenPos().x - form_x), 0.0f);
      for (std::size_t g = 0; g < s.groups.size(); ++g) {
        ImGui::PushID(static_cast<int>(g));
        if (dialogs::begin_form("wiz_group_row", group_labels)) {
          dialogs::form_row("Group:");
          ImGui::SetNextItemWidth(-FLT_MIN);
          a11y::input_text("##wiz_group", &s.groups[g].label);
          a11y::name("Group:");
          dialogs::end_form();
        }
        auto& steps = s.groups[g].steps;
        for (std::size_t k = 0; k < steps.size(); ++k) {
          ImGui::PushID(static_cast<int>(k));
          wiz_begin_box();
          {
            auto* c = std::get_if<seq::Command>(&steps[k]);
            if (std::holds_alternative<seq::Instruction>(steps[k])) {
              wiz_strong("Instruction");
            } else if (std::holds_alternative<seq::Separator>(steps[k])) {
              a11y::text("Separator");
            } else {
              wiz_strong(qa::command_title(c->name));
              const auto* row = qa::find_command(c->name);
              if (row && !row->runnable) {
                ImGui::SameLine();
                ImGui::PushStyleColor(ImGuiCol_Text, style::warn_color());
                a11y::text("not available in actions");
                ImGui::PopStyleColor();
              }
            }
            ImGui::SameLine();
            if (a11y::small_button("\u2715")) pending = Pending{g, k, StepOp::Delete};
            ImGui::SameLine();
            if (a11y::small_button("\u25BC")) pending = Pending{g, k, StepOp::Down};
            ImGui::SameLine();
            if (a11y::small_button("\u25B2")) pending = Pending{g, k, StepOp::Up};
            if (auto* in = std::get_if<seq::Instruction>(&steps[k])) {
              a11y::input_text_multiline("##wiz_instr", &in->label, {-FLT_MIN, two});
              a11y::name("Instruction");
              a11y::checkbox("Pause before", &in->pause_before);
            } else if (c) {
              for (std::size_t n = 0; n < c->items.size(); ++n)
                if (!c->items[n].list) setting_ui(c->items[n], n);
              bool prompt = c->prompt_user.value_or(false);
              if (a11y::checkbox("Prompt user", &prompt)) c->prompt_user = prompt;
              a11y::tooltip("Recorded in the action file; settings are asked for only when running interactively");
            }
          }
          wiz_end_box();
          ImGui::PopID();
        }
        ImGui::PopID();
      }
    }
    a11y::end_child();
    if (pending) step_op(s, pending->group, pending->step, pending->op);
    ImGui::Separator();
    const auto* chosen = qa::find_command(ed.step_choice);
    const std::string face = chosen ? std::string(chosen->title) : std::string();
    ImGui::SetNextItemWidth(220);
    const bool listing = a11y::begin_combo("##add_cmd", face.c_str(), ImGuiComboFlags_HeightLargest);
    a11y::name("Command to add");
    if (listing) {
      for (const auto& row : qa::COMMANDS) {
        if (!row.runnable) continue;
        const std::string label(row.title);
        if (a11y::selectable(label.c_str(), ed.step_choice == row.name)) ed.step_choice = std::string(row.name);
        a11y::tooltip(row.description);
      }
      a11y::end_combo();
    }
    ImGui::SameLine();
    if (a11y::button("Add Step")) add_step(ed);
    ImGui::SameLine();
    if (a11y::button("Add Instruction")) add_instruction(s);
    ImGui::SameLine();
    if (a11y::button("Add Group")) add_group(s);
    a11y::action_row();
    ImGui::PushStyleColor(ImGuiCol_Text, style::to_color(style::palette(style::dark_theme(), style::HIGH_CONTRAST)[10]));
    save = window_keys::default_button("Save");
    ImGui::PopStyleColor();
  }
  a11y::end_window();
  if (save) {
    save_editor(app, st);
  } else if (!open) {
    st.editor.reset();
  }
}

// ---- the runner

void runner_window(app::QuorselApp& app, State& st) {
  const auto at = index_of(st, st.runner->entry);
  if (!at) {
    st.runner.reset();
    return;
  }
  Runner& r = *st.runner;
  const seq::Sequence& s = st.entries[*at].sequence;
  const tab::Tab* tab = app.active_tab();
  std::optional<bool> request;  // false Start, true Retry
  bool open = true;
  std::size_t failed = 0;
  std::vector<qa::Problem> file_problems;
  {
    std::lock_guard lock(r.shared->mutex);
    for (const auto& res : r.shared->results)
      if (!res.ok) ++failed;
    file_problems = r.shared->file_problems;
  }
  ImGui::SetNextWindowPos({480, 200}, ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSize({520, 0}, ImGuiCond_FirstUseEver);
  const std::string title = "Run \u201C" + s.title + "\u201D###wiz_runner";
  if (a11y::begin_window(title.c_str(), &open, ImGuiWindowFlags_NoCollapse)) {
    std::vector<std::string> notes;
    for (const auto& g : s.groups)
      for (const auto& step : g.steps)
        if (const auto* in = std::get_if<seq::Instruction>(&step); in && !in->label.empty()) notes.push_back(in->label);
    if (!notes.empty()) {
      wiz_strong("Instructions");
      for (const auto& n : notes) a11y::text_wrapped("\u2022 " + n);
      ImGui::Separator();
    }
    wiz_strong("Files to process");
    if (tab) {
      const std::string label = "The open document \u201C" + tab->title + "\u201D";
      a11y::checkbox(label.c_str(), &r.use_document);
    }
    if (a11y::button("Add Files\u2026") && app.file_dialogs) {
      for (auto& f : app.file_dialogs->open_files({{"PDF", {"pdf"}}}, true)) r.files.push_back(std::move(f));
    }
    ImGui::SameLine();
    if (a11y::button("Add Folder\u2026") && app.file_dialogs) {
      if (auto folder = app.file_dialogs->choose_folder("Add Folder")) pdfs_in(*folder, r.files, 0);
    }
    if (!r.files.empty()) {
      ImGui::SameLine();
      if (a11y::button("Clear")) r.files.clear();
    }
    if (a11y::begin_child("##wiz_files", {-FLT_MIN, 120})) {
      for (const auto& f : r.files) wiz_small(f.string());
    }
    a11y::end_child();
    ImGui::Separator();
    const float labels =
        dialogs::label_column({"Save results in:", "Add to file names:", "Password for protection:"});
    if (dialogs::begin_form("wiz_output", labels)) {
      dialogs::form_row("Save results in:");
      const std::string out = r.output_dir ? r.output_dir->string() : std::string("Choose folder\u2026");
      if (a11y::button((out + "###wiz_out").c_str()) && app.file_dialogs) {
        if (auto folder = app.file_dialogs->choose_folder("Save results in")) r.output_dir = *folder;
      }
      dialogs::form_row("Add to file names:");
      ImGui::SetNextItemWidth(120);
      a11y::input_text_with_hint("##wiz_suffix", "e.g. _final", &r.suffix);
      a11y::name("Add to file names:");
      dialogs::end_form();
    }
    a11y::text_disabled(
        "Originals are not changed (unless the action's Save step overwrites them); results never replace existing "
        "files.");
    // The field carries the label for assistive tools, so that it is the one found by it.
    if (has_doc_security(s) && dialogs::begin_form("wiz_secure", labels)) {
      dialogs::form_row("Password for protection:");
      a11y::input_text("##wiz_password", &r.password, ImGuiInputTextFlags_Password);
      a11y::name("Password for protection:");
      dialogs::end_form();
    }
    if (!r.problems.empty() || !file_problems.empty()) {
      ImGui::Separator();
      wiz_strong("Before running");
      for (const auto& p : r.problems) wiz_warning(p.display());
      for (const auto& p : file_problems) wiz_warning(p.display());
    }
    const bool can_start = r.output_dir && (r.use_document || !r.files.empty());
    ImGui::BeginDisabled(!can_start);
    ImGui::PushStyleColor(ImGuiCol_Text, style::to_color(style::palette(style::dark_theme(), style::HIGH_CONTRAST)[10]));
    // A click, never Enter: a Save step may write over the original files.
    if (app_a11y::button("Start")) request = false;
    ImGui::PopStyleColor();
    ImGui::EndDisabled();
    if (can_start && app.ext_ok) {
      app.ext_ok = false;
      request = false;
    }
    if (failed > 0) {
      ImGui::SameLine();
      const std::string retry = "Retry " + std::to_string(failed) + " failed###retry";
      if (a11y::button(retry.c_str())) request = true;
    }
  }
  a11y::end_window();
  if (request) start_run(app, st, *request);
  if (!open) st.runner.reset();
}

State& list_opened(app::QuorselApp& app) {
  State& st = ext::state<State>(app);
  if (!st.loaded) load(st);
  st.list_open = true;
  return st;
}

bool open_list(app::QuorselApp& app) {
  list_opened(app);
  return true;
}

bool open_new(app::QuorselApp& app) {
  new_action(list_opened(app));
  return true;
}

constexpr ext::CommandRow kModuleRows[] = {
    {"-", "Edit PDF", "", "", 0},
    {"actions.open", "Edit PDF", "Action Wizard…", "batch automate sequence process files folder", 0, open_list},
    {"actions.new", "Edit PDF", "Create New Action…", "batch automate sequence", 0, open_new},
};

}  // namespace

RowSpan module_rows() { return kModuleRows; }

void frame(app::QuorselApp& app) {
  State& st = ext::state<State>(app);
  if (st.list_open) list_window(app, st);
  if (st.editor) editor_window(app, st);
  if (st.runner) runner_window(app, st);
}

}  // namespace tirven::action_wizard
