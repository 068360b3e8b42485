#include "app/print/printing/print_extra.h"

#include <imgui.h>
#include <stdlib.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

#include "app/share/mail/mail.h"
#include "app/shell/commands/commands.h"
#include "app/shell/commands/ext.h"
#include "app/shell/commands/rows.h"
#include "app/document/tabs/app.h"
#include "app/document/jobs/jobs.h"
#include "app/document/tabs/tab.h"
#include "app/print/printing/dialog.h"
#include "app/print/printing/settings.h"
#include "app/protect/certificates/cert.h"
#include "app/shell/window/a11y.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/shell/window/window_keys.h"
#include "app/shell/window/ui_services.h"
#include "core/document/crypt.h"
#include "core/document/security.h"
#include "core/organize/extract.h"
#include "core/organize/page_ops.h"
#include "core/syntax/try.h"
#include "core/syntax/utf8.h"
#include "core/write/edit.h"
#include "core/write/pagetools.h"
#include "core/write/persist.h"
#include "core/write/save.h"
#include "platform/os/opener.h"
#include "platform/os/printing.h"
#include "platform/os/process.h"

namespace tirven::print_extra {

namespace a11y = app_a11y;

namespace {

namespace qc = quorsel_core;
namespace fs = std::filesystem;
using qc::Error;
using qc::document::Document;

// The Print command needs a window list only for quitting, which it never asks for.
class PrintOnlyWindows : public commands::Windows {
 public:
  void request_quit() override {}
};

std::string extra_trimmed(std::string_view s) { return std::string(qc::utf8::trim_white_space(s)); }

std::string tool_text(std::string_view s) { return extra_trimmed(qc::utf8::decode_lossy(s)); }

bool has_encryption(const Document& doc) { return doc.trailer().encrypt.has_value(); }

std::string file_name_text(const fs::path& path) { return qc::utf8::decode_lossy(path.filename().string()); }

void print_portion(app::QuorselApp& app, tab::Tab& t) {
  if (auto why = tab::lost_refusal(t)) {
    app.set_status(std::move(*why));
    return;
  }
  if (!qc::document::permissions(*t.doc).print) {
    app.set_status(kPrintForbidden);
    return;
  }
  // The view lays out every page; only one that reaches into the view is on screen.
  const auto laid = std::find_if(app.visible_pages.begin(), app.visible_pages.end(), [&](const geom::PageXf& p) {
    return p.page == t.page && p.rect.intersects(app.doc_area);
  });
  if (laid == app.visible_pages.end()) {
    app.set_status("Scroll the page into view first.");
    return;
  }
  const auto rect = visible_portion(*laid, app.doc_area);
  if (!rect) {
    app.set_status(rect.error());
    return;
  }
  auto bytes = portion_bytes(*t.doc, t.page, *rect);
  if (!bytes) {
    app.set_status("The area could not be prepared for printing: " + bytes.error().message());
    return;
  }
  const std::string label = t.page < t.page_labels.size() ? t.page_labels[t.page] : std::string();
  std::optional<std::string> password;
  if (has_encryption(*t.doc)) password = t.doc->password().value_or(std::string());
  print_bytes(app, std::move(*bytes), "Portion of page " + label, std::move(password));
}

void send_by_mail(app::QuorselApp& app, const tab::Tab& t) {
  auto copy = write_mail_copy(t);
  if (!copy) {
    app.set_status("The document could not be prepared: " + copy.error());
    return;
  }
  const fs::path file = copy->file;
  State& state = ext::state<State>(app);
  state.mail_copies.push_back(std::move(copy->folder));
  // xdg-email, and then the mailto address, may each be waited for seconds: a job waits.
  state.mail_jobs.push_back(
      app.jobs.spawn(nullptr, kMailJob, [file](jobs::JobCtx& ctx) -> std::expected<void, std::string> {
        ctx.progress(0, 1, "Opening the mail program");
        if (auto sent = compose_mail(file); !sent)
          return std::unexpected("No e-mail program could be opened (" + sent.error() + "). The document is at " +
                                 file.string());
        ctx.progress(1, 1, kMailOpened);
        return {};
      }));
  app.set_status("Opening the mail program\u2026");
}

// The status line tells how each mail job ended, once.
void mail_outcomes(app::QuorselApp& app, State& state) {
  std::erase_if(state.mail_jobs, [&app](std::uint64_t id) {
    const auto* job = app.jobs.find(id);
    if (!job) return true;
    const auto ended = job->state();
    if (!ended.finished()) return false;
    if (ended.ended_well())
      app.set_status(kMailOpened);
    else if (ended.kind == jobs::JobState::Kind::Failed)
      app.set_status(ended.error);
    return true;
  });
}

void start_batch(app::QuorselApp& app, Batch batch) {
  BatchJob job;
  job.printer = batch.printers[printer_index(batch)];
  job.paths = std::move(batch.paths);
  job.copies = batch.copies;
  job.two_sided = batch.two_sided;
  std::string title = job_title(job.paths.size(), job.printer);
  app.jobs.spawn(nullptr, std::move(title),
                 [job = std::move(job)](jobs::JobCtx& ctx) { return print_files(ctx, job); });
}

}  // namespace

// ---- the visible portion

std::expected<qc::obj::Rect, std::string> visible_portion(const geom::PageXf& page, const geom::Rect& view) {
  const float x0 = std::max(page.rect.x0, view.x0), y0 = std::max(page.rect.y0, view.y0);
  const float x1 = std::min(page.rect.x1, view.x1), y1 = std::min(page.rect.y1, view.y1);
  if (x1 - x0 < 4 || y1 - y0 < 4) return std::unexpected(std::string("No part of the current page is visible."));
  const geom::DPoint a = page.s2u({x0, y0});
  const geom::DPoint b = page.s2u({x1, y1});
  return qc::obj::Rect{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

std::expected<std::vector<std::uint8_t>, Error> portion_bytes(const Document& doc, std::size_t page,
                                                              const qc::obj::Rect& rect) {
  const std::size_t pages[] = {page};
  auto one = TRY(qc::organize::extract(doc, pages, qc::organize::ExtractOptions{}));
  const Document single = TRY(Document::from_bytes(std::move(one), doc.password()));
  const std::size_t first[] = {0};
  auto cropped = TRY(qc::edit::apply(single, [&](qc::edit::Edit& e) { return qc::organize::crop_pages(e, first, rect); }));
  if (!has_encryption(doc)) return cropped;
  // The copy may be no more open than its source.
  const Document made = TRY(Document::from_bytes(std::move(cropped)));
  const std::string password = doc.password().value_or(std::string());
  return qc::save::protect(made, qc::crypt::bytes_view(password), {}, qc::document::p_value(doc));
}

void print_bytes(app::QuorselApp& app, std::vector<std::uint8_t> bytes, std::string_view title,
                 std::optional<std::string> password) {
  const std::size_t before = app.tabs.size();
  std::optional<std::uint64_t> back_to;
  if (const tab::Tab* current = app.active_tab()) back_to = current->id;
  if (password) {
    auto doc = Document::from_bytes(std::move(bytes), std::move(password));
    if (!doc) {
      app.dialogs.error = "The new document could not be opened: " + doc.error().message();
      return;
    }
    tab::Tab& t = app.tabs.emplace_back(std::move(*doc), app.prefs);
    t.title = std::string(title);
    t.modified = true;
    app.active = app.tabs.size() - 1;
  } else {
    ext::open_untitled(app, title, std::move(bytes));
  }
  if (app.tabs.size() == before) return;
  const tab::Tab* opened = app.active_tab();
  if (!opened) return;
  const std::uint64_t id = opened->id;
  PrintOnlyWindows windows;
  commands::run(app, windows, commands::cmd("file.print"));
  if (app.dialogs.print && app.dialogs.print->tab_id == id)
    ext::state<State>(app).print_only = State::PrintOnly{id, back_to, false};
}

// ---- batch printing

std::vector<fs::path> folder_pdfs(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return found;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code kind_ec;
    if (it->is_directory(kind_ec)) continue;
    std::string ext = it->path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".pdf") found.push_back(it->path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::size_t printer_index(const Batch& batch) {
  if (batch.printers.empty()) return 0;
  return std::min(batch.selected, batch.printers.size() - 1);
}

std::vector<std::string> lp_arguments(const std::string& printer, std::uint32_t copies, bool two_sided,
                                      const fs::path& file) {
  std::vector<std::string> args{"-d", printer, "-n", std::to_string(copies)};
  if (two_sided) {
    args.emplace_back("-o");
    args.emplace_back("sides=two-sided-long-edge");
  }
  args.push_back(file.string());
  return args;
}

std::optional<std::string> refusal(const fs::path& file) {
  auto bytes = qc::document::read_file(file);
  if (!bytes) return bytes.error().message();
  auto shared = qc::document::share_bytes(std::move(*bytes));
  // Opened in full, as Open does: a look at the first pages misses damage further on, and
  // such a file would be counted as printed.
  auto doc = Document::from_bytes(std::move(shared));
  if (!doc) {
    if (doc.error().kind() == Error::Kind::PasswordRequired) return std::string(kNeedsPassword);
    return doc.error().message();
  }
  if (!qc::document::permissions(*doc).print) return std::string(kPrintForbidden);
  return std::nullopt;
}

std::string job_title(std::size_t files, std::string_view printer) {
  return "Print " + std::to_string(files) + " file(s) on " + std::string(printer);
}

std::expected<void, std::string> print_files(jobs::JobCtx& ctx, const BatchJob& job) {
  const std::uint64_t total = job.paths.size();
  for (std::size_t i = 0; i < job.paths.size(); ++i) {
    if (ctx.cancelled()) break;
    const fs::path& path = job.paths[i];
    const std::string name = file_name_text(path);
    ctx.progress(i, total, name);
    // lp queues a file its filter cannot open and prints one that forbids printing.
    if (auto refused = refusal(path)) {
      ctx.item({name, std::move(*refused), {}, false});
      continue;
    }
    platform::os::SpawnOptions lp;
    lp.argv.push_back(platform::os::printing::tool_path("lp"));
    for (auto& arg : lp_arguments(job.printer, job.copies, job.two_sided, path)) lp.argv.push_back(std::move(arg));
    lp.env = platform::os::printing::tool_environment();
    platform::os::Watch watch;
    watch.timeout = job.lp_limit;
    // lp is done in a few milliseconds; the default poll would be most of each file's time.
    watch.poll = std::chrono::milliseconds(2);
    const auto ran = platform::os::run(lp, watch);
    if (!ran) {
      ctx.item({name, ran.error(), {}, false});
    } else if (ran->outcome != platform::os::RunResult::Outcome::Exited) {
      ctx.item({name, "The system print command did not answer in time.", {}, false});
    } else if (ran->status.signaled || ran->status.code != 0) {
      ctx.item({name, tool_text(ran->err), {}, false});
    } else {
      ctx.item({name, tool_text(ran->out), {}, true});
    }
  }
  ctx.progress(total, total, {});
  return {};
}

// ---- e-mail

std::string mail_file_name(const tab::Tab& tab) {
  std::string name = tab.title;
  if (tab.path && !tab.path->filename().empty()) name = qc::utf8::decode_lossy(tab.path->stem().string());
  return qc::pagetools::safe_file_stem(name) + ".pdf";
}

std::string percent_encoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~';
    if (plain) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// A received file's name may hold line breaks.
std::string mail_subject(const fs::path& file) {
  return share::mail::header_value(qc::utf8::decode_lossy(file.stem().string()));
}

std::string mailto_address(const fs::path& file) { return "mailto:?subject=" + percent_encoded(mail_subject(file)); }

std::expected<MailTools, std::string> system_mail_tools() {
  MailTools tools;
  tools.email = TRY(platform::os::xdg_email_path());
  tools.open = TRY(platform::os::xdg_open_path());
  return tools;
}

std::expected<void, std::string> compose_mail(const fs::path& file) {
  const auto tools = system_mail_tools();
  if (!tools) return std::unexpected(tools.error());
  return compose_mail(file, *tools);
}

std::expected<void, std::string> compose_mail(const fs::path& file, const MailTools& tools) {
  const std::string subject = mail_subject(file);
  const auto mailed = TRY(platform::os::new_mail_message(tools.email, subject, file, tools.limit));
  // Still running: it is showing the message, or the mail program it started is.
  if (!mailed || *mailed == 0) return {};
  const std::string failed = fs::path(tools.email).filename().string() + " ended with status " + std::to_string(*mailed);
  // The message without the attachment, from the address alone.
  const auto opened = platform::os::run_awhile({tools.open, mailto_address(file)}, tools.limit);
  if (!opened) return std::unexpected(failed + "; " + opened.error());
  if (*opened && **opened != 0)
    return std::unexpected(failed + "; " + fs::path(tools.open).filename().string() + " ended with status " +
                           std::to_string(**opened));
  return {};
}

std::expected<MailCopy, std::string> write_mail_copy(const tab::Tab& tab, const fs::path& root) {
  if (auto why = tab::lost_refusal(tab)) return std::unexpected(std::move(*why));
  // A certificate-protected tab leaves memory only as its protecting save writes it.
  auto disk = protect::cert::for_disk(*tab.doc, tab.bytes());
  if (!disk) return std::unexpected(disk.error());
  auto folder = platform::os::PrivateFolder::create(root, "tirven-mail-");
  if (!folder) return std::unexpected(folder.error());
  auto file = folder->write_file(mail_file_name(tab), disk->bytes->span());
  if (!file) return std::unexpected(file.error());
  return MailCopy{std::move(*folder), std::move(*file)};
}

// ---- commands and the window

namespace {

bool open_batch_print(app::QuorselApp& app) {
  Batch batch;
  batch.printers = print::list_printers();
  ext::state<State>(app).batch = std::move(batch);
  return true;
}

bool print_visible_portion(app::QuorselApp& app) {
  if (tab::Tab* t = app.active_tab()) print_portion(app, *t);
  return true;
}

bool send_by_mail_command(app::QuorselApp& app) {
  if (tab::Tab* t = app.active_tab()) send_by_mail(app, *t);
  return true;
}

constexpr ext::CommandRow kModuleRows[] = {
    {"print.portion", "Organize", "Print Visible Portion of Page…", "print area region part", 1, print_visible_portion},
    {"print.batch", "Organize", "Batch Print…", "print many files folder", 0, open_batch_print},
    {"share.email", "Share", "Send by E-mail…", "mail attach send share", 1, send_by_mail_command},
};

// The tab opened only to print goes with its Print window when nothing was printed or saved
// from it: it holds nothing of the user's.
void print_only_step(app::QuorselApp& app, State& state) {
  if (!state.print_only) return;
  State::PrintOnly& p = *state.print_only;
  if (app.dialogs.print && app.dialogs.print->tab_id == p.tab) {
    if (app.dialogs.print->job) p.used = true;
    return;
  }
  const State::PrintOnly done = p;
  state.print_only.reset();
  if (done.used) return;
  const auto at = std::ranges::find(app.tabs, done.tab, &tab::Tab::id);
  if (at == app.tabs.end()) return;
  app.close_tab(static_cast<std::size_t>(at - app.tabs.begin()), true);
  if (!done.back_to) return;
  const auto back = std::ranges::find(app.tabs, *done.back_to, &tab::Tab::id);
  if (back != app.tabs.end()) app.active = static_cast<std::size_t>(back - app.tabs.begin());
}

}  // namespace

RowSpan module_rows() { return kModuleRows; }

void frame(app::QuorselApp& app) {
  State& state = ext::state<State>(app);
  mail_outcomes(app, state);
  print_only_step(app, state);
  if (!state.batch) return;
  Batch& b = *state.batch;
  bool open = true;
  bool start = false;
  ImGui::SetNextWindowSize({460, 330}, ImGuiCond_FirstUseEver);
  if (a11y::begin_action_window("Batch Print", &open)) {
    if (a11y::button("Add Files\u2026")) {
      const auto chosen = app.file_dialogs->open_files({app::FileFilter{"PDF", {"pdf"}}}, true);
      b.paths.insert(b.paths.end(), chosen.begin(), chosen.end());
    }
    ImGui::SameLine();
    if (a11y::button("Add Folder\u2026")) {
      if (const auto folder = app.file_dialogs->choose_folder("Add Folder")) {
        const auto found = folder_pdfs(*folder);
        b.paths.insert(b.paths.end(), found.begin(), found.end());
      }
    }
    if (!b.paths.empty()) {
      ImGui::SameLine();
      if (a11y::button("Clear")) b.paths.clear();
    }
    const float rows = static_cast<float>(b.paths.size()) * ImGui::GetTextLineHeightWithSpacing();
    if (a11y::begin_child("##batch_files", {0, std::min(140.0f, rows + ImGui::GetStyle().WindowPadding.y * 2)}, true))
      for (const auto& path : b.paths) a11y::text(path.string());
    a11y::end_child();
    if (b.printers.empty()) a11y::text_wrapped("No printers are set up on this computer.");
    if (dialogs::begin_form("batch_form", dialogs::label_column({"Printer:", "Copies:"}))) {
      if (!b.printers.empty()) {
        const std::size_t shown = printer_index(b);
        dialogs::form_row("Printer:");
        if (a11y::begin_combo("##batch_printer", b.printers[shown].c_str())) {
          for (std::size_t i = 0; i < b.printers.size(); ++i) {
            ImGui::PushID(static_cast<int>(i));
            if (a11y::selectable(b.printers[i].c_str(), i == shown)) b.selected = i;
            ImGui::PopID();
          }
          a11y::end_combo();
        }
      }
      // The field carries the label's name, so that a click on "Copies:" reaches the field.
      dialogs::form_row("Copies:");
      std::string copies = std::to_string(b.copies);
      ImGui::SetNextItemWidth(dialogs::field_width());
      if (a11y::input_text("##batch_copies", &copies, ImGuiInputTextFlags_CharsDecimal)) {
        unsigned typed = 0;
        const auto [end, ec] = std::from_chars(copies.data(), copies.data() + copies.size(), typed);
        // A field being cleared or holding a sign keeps the count it had.
        if (ec == std::errc{} && end == copies.data() + copies.size())
          b.copies = std::clamp(typed, 1u, 100u);
        else if (ec == std::errc::result_out_of_range)
          b.copies = 100;
      }
      a11y::name("Copies:");
      ImGui::SameLine();
      a11y::checkbox("Two-sided", &b.two_sided);
      dialogs::end_form();
    }
    a11y::action_row();
    ImGui::BeginDisabled(b.paths.empty() || b.printers.empty());
    start = window_keys::default_button("Print");
    ImGui::EndDisabled();
  }
  a11y::end_window();
  if (start) {
    Batch taken = std::move(*state.batch);
    state.batch.reset();
    start_batch(app, std::move(taken));
    return;
  }
  if (!open) state.batch.reset();
}

}  // namespace tirven::print_extra
