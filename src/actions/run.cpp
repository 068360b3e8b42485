#include "actions/run.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>

#include "actions/catalogue.h"
#include "core/document/security.h"
#include "core/syntax/utf8.h"
#include "core/write/pagetools.h"
#include "core/write/persist.h"

namespace quorsel_actions {

namespace {

namespace qc = quorsel_core;
std::vector<const sequence::Command*> commands_of(const sequence::Sequence& s) {
  std::vector<const sequence::Command*> out;
  for (const auto& g : s.groups) {
    for (const auto& step : g.steps) {
      if (const auto* c = std::get_if<sequence::Command>(&step)) out.push_back(c);
    }
  }
  return out;
}

std::expected<std::vector<std::uint8_t>, std::string> read_input(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return std::unexpected(std::make_error_code(std::errc::is_a_directory).message());
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const int err = errno;
    return std::unexpected(std::error_code(err ? err : ENOENT, std::generic_category()).message());
  }
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected(std::make_error_code(std::errc::io_error).message());
  return bytes;
}

std::string file_label(const std::filesystem::path& path) { return path.filename().string(); }

std::string joined(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += sep;
    out += p;
  }
  return out;
}

}  // namespace

std::string Problem::display() const {
  switch (kind) {
    case Kind::UnknownCommand: return "\u201C" + name + "\u201D is not a known command and will be skipped";
    case Kind::Unavailable:
      return "\u201C" + command_title(name) + "\u201D is not available when running actions and will be skipped";
    case Kind::StepProblem: return name + ": " + message;
    case Kind::FileProblem: return file_label(name) + ": " + message;
  }
  return {};
}

bool recognizes(const sequence::Command& c) {
  return c.name == "Tirven:OCR" || c.name == "Cpt:CapturePages" || (c.name == "Scan:OPT" && c.boolean("doOCR", true));
}

bool needs_ocr(const sequence::Sequence& sequence) {
  return std::ranges::any_of(commands_of(sequence), [](const sequence::Command* c) { return recognizes(*c); });
}

std::vector<Problem> preflight(const sequence::Sequence& sequence, const std::vector<std::filesystem::path>& paths,
                               const RunInputs& inputs) {
  std::vector<Problem> out;
  for (const auto* c : commands_of(sequence)) {
    const CommandInfo* row = find_command(c->name);
    if (!row) {
      out.push_back(Problem{Problem::Kind::UnknownCommand, c->name, {}});
    } else if (!row->runnable) {
      out.push_back(Problem{Problem::Kind::Unavailable, c->name, {}});
    }
    if (c->name == "DocSecurity" && (!inputs.password || inputs.password->empty())) {
      out.push_back(Problem{Problem::Kind::StepProblem, "Encrypt with Password", "a password is needed when the action runs"});
    }
    if (recognizes(*c) && !inputs.ocr)
      out.push_back(Problem{Problem::Kind::StepProblem, "Recognize Text", std::string(kNoOcrEngine)});
  }
  for (const auto& path : paths) {
    const auto bytes = read_input(path);
    if (!bytes) {
      out.push_back(Problem{Problem::Kind::FileProblem, path.string(), "cannot be read: " + bytes.error()});
      continue;
    }
    auto doc = qc::document::Document::from_bytes(*bytes);
    if (!doc) {
      if (doc.error().kind() == qc::Error::Kind::PasswordRequired) {
        out.push_back(Problem{Problem::Kind::FileProblem, path.string(), "is password protected and will be skipped"});
      } else {
        out.push_back(Problem{Problem::Kind::FileProblem, path.string(),
                              "is not a readable PDF (" + doc.error().message() + ") and will be skipped"});
      }
      continue;
    }
    if (qc::document::security(*doc).encrypted) {
      const auto p = qc::document::permissions(*doc);
      if (!p.modify && !p.assemble) out.push_back(Problem{Problem::Kind::FileProblem, path.string(), "does not allow changes"});
    }
  }
  return out;
}

FileResult run_file(const sequence::Sequence& sequence, const std::filesystem::path& path, const RunOptions& options,
                    std::optional<std::uint64_t>& next_bates, const std::atomic<bool>& cancel) {
  FileResult r;
  r.path = path;
  auto bytes = read_input(path);
  if (!bytes) {
    r.message = "cannot be read: " + bytes.error();
    return r;
  }
  const auto fingerprint = qc::persist::Fingerprint::of_bytes(*bytes);
  auto opened = qc::document::Document::from_bytes(std::move(*bytes));
  if (!opened) {
    r.message = opened.error().kind() == qc::Error::Kind::PasswordRequired
                    ? std::string("password protected; skipped")
                    : "not a readable PDF: " + opened.error().message();
    return r;
  }
  qc::document::Document doc = std::move(*opened);
  bool overwrite = false;
  std::vector<ExtraOutput> extra;
  const auto commands = commands_of(sequence);
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const auto* c = commands[i];
    if (options.before_step) options.before_step(i);
    if (cancel.load()) {
      r.message = "cancelled before finishing; nothing was saved for this file";
      return r;
    }
    const CommandInfo* row = find_command(c->name);
    if (!row) {
      r.notes.push_back("Skipped unknown command \u201C" + c->name + "\u201D");
      continue;
    }
    if (!row->runnable) {
      r.notes.push_back("Skipped \u201C" + std::string(row->title) + "\u201D");
      continue;
    }
    if (c->name == "WorkflowPlaybackSaveFiles") {
      overwrite = c->text("DocSaveDestType").find("Overwrite") != std::string::npos;
      continue;
    }
    auto next = apply(*c, doc, options.inputs, next_bates, extra, r.notes);
    if (!next) {
      r.message = std::string(row->title) + ": " + next.error();
      return r;
    }
    auto reopened = doc.reload(*next);
    // A step that encrypted the file: from here on it opens with the run's password.
    if (!reopened && reopened.error().kind() == qc::Error::Kind::PasswordRequired && options.inputs.password) {
      reopened = qc::document::Document::from_bytes(std::move(*next), options.inputs.password);
    }
    if (!reopened) {
      r.message = std::string(row->title) + ": " + reopened.error().message();
      return r;
    }
    doc = std::move(*reopened);
  }

  std::string stem = path.has_filename() ? qc::utf8::decode_lossy(path.stem().string()) : std::string("Document");
  if (stem.empty()) stem = "Document";
  qc::persist::SaveOptions save;
  save.user_document = true;
  save.validate = qc::document::security(doc).encrypted ? options.inputs.password : std::optional<std::string>();
  std::filesystem::path target;
  if (overwrite) {
    target = path;
    save.expected = fingerprint;
  } else {
    const std::vector<std::string> names = {stem + options.suffix};
    target = qc::pagetools::unique_paths(options.output_dir, names, "pdf").front();
    save.create_new = true;
  }
  auto saved = qc::persist::save(target, doc.data()->span(), save);
  if (!saved) {
    r.message = "could not be saved: " + saved.error().message();
    return r;
  }
  r.outputs.push_back(target);

  const auto folder = target.parent_path();
  for (const auto& out : extra) {
    const auto dot = out.name.rfind('.');
    const std::string base = dot == std::string::npos ? out.name : out.name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? std::string("bin") : out.name.substr(dot + 1);
    const std::vector<std::string> names = {stem + options.suffix + base};
    const auto where = qc::pagetools::unique_paths(folder, names, ext).front();
    auto written = qc::persist::save(where, out.bytes, qc::persist::user_document());
    if (!written) {
      r.notes.push_back(where.string() + " could not be saved: " + written.error().message());
      continue;
    }
    r.outputs.push_back(where);
  }
  r.ok = true;
  r.message = r.notes.empty() ? std::string("done") : joined(r.notes, "; ");
  return r;
}

}  // namespace quorsel_actions
