#include "app/sign/fill_sign/forms_extra.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>

#include "app/shell/commands/ext.h"
#include "app/shell/commands/rows.h"
#include "app/document/tabs/app.h"
#include "app/document/jobs/jobs.h"
#include "app/document/tabs/tab.h"
#include "app/document/precheck/isolation.h"
#include "core/forms/fields.h"
#include "core/forms/submission.h"
#include "core/syntax/utf8.h"
#include "core/write/persist.h"

namespace tirven::forms_extra {

namespace persist = quorsel_core::persist;

namespace {

std::string lossy_name(const std::filesystem::path& path) {
  return quorsel_core::utf8::decode_lossy(path.filename().native());
}

std::expected<void, std::string> save_sheet(const std::filesystem::path& path, const Sheet& sheet) {
  const std::string bytes = sheet_bytes(sheet);
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  auto saved = persist::save(path, std::span<const std::uint8_t>(data, bytes.size()));
  if (!saved) return std::unexpected(saved.error().message());
  return {};
}

// The active form's record, or none after telling the user why.
std::optional<Record> active_record(app::QuorselApp& app) {
  tab::Tab* t = app.active_tab();
  if (!t || !t->doc) return std::nullopt;
  Record record = form_values(*t->doc);
  if (record.empty()) {
    app.dialogs.notice = "This document has no form fields.";
    return std::nullopt;
  }
  record.insert(record.begin(), {"File", file_name_of(*t)});
  return record;
}

void write_sheet_file(app::QuorselApp& app, const std::filesystem::path& path, Sheet sheet, const Record& record) {
  sheet = append_rows(std::move(sheet), {record});
  if (auto saved = save_sheet(path, sheet); !saved) {
    app.dialogs.error = "The sheet could not be saved: " + saved.error();
    return;
  }
  app.set_status("Form data written to " + path.string());
}

void export_sheet(app::QuorselApp& app) {
  auto record = active_record(app);
  if (!record) return;
  auto path = app.file_dialogs->save_file("Form data.csv", {app::FileFilter{"CSV", {"csv"}}});
  if (!path) return;
  write_sheet_file(app, *path, {}, *record);
}

void append_sheet(app::QuorselApp& app) {
  auto record = active_record(app);
  if (!record) return;
  const auto files = app.file_dialogs->open_files({app::FileFilter{"CSV", {"csv"}}}, false);
  if (files.empty()) return;
  const std::filesystem::path& path = files.front();
  // A sheet that cannot be read is left as it is: replacing it would lose its rows.
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) {
    app.dialogs.error = "The sheet could not be read: the file cannot be opened";
    return;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    app.dialogs.error = "The sheet could not be read: the file cannot be read";
    return;
  }
  auto sheet = read_csv(text);
  if (!sheet) {
    app.dialogs.error = "The sheet could not be read: " + sheet.error();
    return;
  }
  write_sheet_file(app, path, std::move(*sheet), *record);
}

void combine_command(app::QuorselApp& app) {
  const auto files = app.file_dialogs->open_files_titled("Choose filled forms", {app::FileFilter{"PDF", {"pdf"}}}, true);
  if (files.empty()) return;
  auto out = app.file_dialogs->save_file("Combined forms.csv", {app::FileFilter{"CSV", {"csv"}}});
  if (!out) return;
  combine(app, files, *out);
}

}  // namespace

Record form_values(const quorsel_core::document::Document& doc) {
  Record out;
  for (auto& [name, value] : quorsel_core::forms::values(doc)) {
    std::string cell;
    switch (value.kind) {
      case quorsel_core::forms::FieldValue::Kind::None: break;
      case quorsel_core::forms::FieldValue::Kind::Text:
      case quorsel_core::forms::FieldValue::Kind::Name: cell = std::move(value.text); break;
      case quorsel_core::forms::FieldValue::Kind::List:
        for (std::size_t i = 0; i < value.list.size(); ++i) {
          if (i) cell += ", ";
          cell += value.list[i];
        }
        break;
    }
    out.emplace_back(std::move(name), std::move(cell));
  }
  return out;
}

std::string file_name_of(const tab::Tab& tab) {
  if (tab.path) {
    const std::filesystem::path name = tab.path->filename();
    if (!name.empty() && name != "." && name != "..") return lossy_name(*tab.path);
  }
  return tab.title;
}

std::expected<void, std::string> combine_body(std::vector<CombineInput> inputs, const std::filesystem::path& out,
                                              jobs::JobCtx& ctx) {
  std::vector<Record> records;
  const std::size_t n = inputs.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Cancelled, the sheet is not written at all.
    if (ctx.cancelled()) return {};
    CombineInput& input = inputs[i];
    const std::string name = lossy_name(input.path);
    ctx.progress(i, n, name);
    if (!input.bytes) {
      ctx.item({name, input.bytes.error(), {}, false});
      continue;
    }
    auto doc = quorsel_core::document::Document::from_bytes(std::move(*input.bytes));
    if (!doc) {
      ctx.item({name, doc.error().message(), {}, false});
      continue;
    }
    Record record = form_values(*doc);
    if (record.empty()) {
      ctx.item({name, "no form fields", {}, false});
      continue;
    }
    record.insert(record.begin(), {"File", name});
    records.push_back(std::move(record));
    ctx.item({name, "", {}, true});
  }
  if (ctx.cancelled()) return {};
  ctx.progress(n, n, lossy_name(out));
  if (auto saved = save_sheet(out, append_rows({}, records)); !saved) return std::unexpected(saved.error());
  ctx.item({out.string(), std::to_string(records.size()) + " row(s)", {out}, true});
  return {};
}

CombineGate combine_gate() {
  return [](const std::filesystem::path&, const quorsel_core::document::SharedBytes& bytes) -> std::optional<std::string> {
    if (!isolation::enabled()) return std::nullopt;
    auto probe = isolation::probe(bytes ? bytes->span() : std::span<const std::uint8_t>(), isolation::GATE_LIMITS);
    if (!probe) return "could not be opened safely: " + probe.error().text();
    return std::nullopt;
  };
}

std::vector<CombineInput> read_combine_inputs(const std::vector<std::filesystem::path>& files, const CombineGate& gate,
                                              jobs::JobCtx& ctx) {
  std::vector<CombineInput> inputs;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (ctx.cancelled()) break;
    const std::filesystem::path& path = files[i];
    ctx.progress(i, files.size(), "Checking " + lossy_name(path));
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      inputs.push_back({path, std::unexpected(std::string("the file cannot be opened"))});
      continue;
    }
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto shared = quorsel_core::document::share_bytes(std::move(bytes));
    // Every document passes the gate before it is parsed; a refusal is that file's failure.
    if (gate) {
      if (auto refusal = gate(path, shared)) {
        inputs.push_back({path, std::unexpected(std::move(*refusal))});
        continue;
      }
    }
    inputs.push_back({path, std::move(shared)});
  }
  return inputs;
}

void combine(app::QuorselApp& app, const std::vector<std::filesystem::path>& files, const std::filesystem::path& out,
             CombineGate gate) {
  const std::string title = "Combine " + std::to_string(files.size()) + " form(s) to a sheet";
  // The files are read and checked (a worker process each) on the job, not in the window.
  app.jobs.spawn(nullptr, title, [files, out, gate = std::move(gate)](jobs::JobCtx& ctx) mutable {
    auto inputs = read_combine_inputs(files, gate, ctx);
    return combine_body(std::move(inputs), out, ctx);
  });
}

namespace {

bool export_sheet_command(app::QuorselApp& app) {
  export_sheet(app);
  return true;
}

bool append_sheet_command(app::QuorselApp& app) {
  append_sheet(app);
  return true;
}

bool combine_sheet_command(app::QuorselApp& app) {
  combine_command(app);
  return true;
}

bool open_page_templates(app::QuorselApp& app) {
  ext::state<TemplatesState>(app).open = true;
  return true;
}

constexpr ext::CommandRow kModuleRows[] = {
    {"forms.export_sheet", "Forms", "Export Data to Sheet (CSV)…", "csv excel spreadsheet form data export", 1, export_sheet_command},
    {"forms.append_sheet", "Forms", "Append Data to Existing Sheet…", "csv spreadsheet add row", 1, append_sheet_command},
    {"forms.combine_sheet", "Forms", "Combine Forms to a Sheet…", "csv spreadsheet collect responses many files", 0, combine_sheet_command},
    {"-", "Forms", "", "", 0},
    {"forms.templates", "Forms", "Page Templates…", "template spawn hidden page", 2, open_page_templates},
};

}  // namespace

RowSpan module_rows() { return kModuleRows; }

void frame(app::QuorselApp& app) { templates_frame(app); }

}  // namespace tirven::forms_extra
