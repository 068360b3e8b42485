#include "app/comment/tools/comments_io.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "app/shell/commands/ext.h"
#include "app/comment/tools/tools.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "core/annot/annot_batch.h"
#include "core/annot/appearance.h"
#include "core/document/document.h"
#include "core/document/trees.h"
#include "core/fdf/comments.h"
#include "core/syntax/textstr.h"
#include "core/syntax/utf8.h"
#include "core/text/linefont.h"
#include "core/text/metrics.h"
#include "core/text/winansi.h"
#include "core/write/builder.h"
#include "core/write/edit.h"
#include "core/write/persist.h"

namespace tirven::comments_io {

namespace {

namespace obj = quorsel_core::obj;
namespace annot = quorsel_core::annot;
namespace fdf = quorsel_core::fdf;
namespace metrics = quorsel_core::metrics;
namespace unifont = quorsel_core::unifont;

constexpr const char* kImportFailed = "The comments could not be imported: ";
constexpr const char* kSummaryPrefix = "Summary of Comments on ";
// US Letter, text from 738 down; a comment starts on a new page below 114, a text line below 54.
constexpr double kPageWidth = 612, kPageHeight = 792, kTop = 738, kCommentFloor = 114, kLineFloor = 54;
constexpr double kTextWidth = 480;
constexpr const char* kUnicodeFont = "FU";

// Whether the WinAnsi fonts of the summary can show every character of the text.
bool winansi_text(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    if (!quorsel_core::winansi::encode(quorsel_core::utf8::next(text, pos))) return false;
  }
  return true;
}

// The summary being laid out: finished pages, the page being filled and its text position.
class SummaryLayout {
 public:
  explicit SummaryLayout(std::optional<unifont::LineFont> unicode) : unicode_(std::move(unicode)) {}

  double y() const { return y_; }
  void lower(double by) { y_ -= by; }
  void op(std::string_view text) {
    content_ += text;
    content_ += '\n';
  }
  // One line; set in the embedded font when WinAnsi cannot show it and a font covers it.
  void line(std::string_view font, std::string_view text, double size, double x) {
    if (unicode_ && !winansi_text(text)) {
      std::string shown = unicode_->show(font, text, size, x, y_);
      if (!shown.ends_with('\n')) shown += '\n';
      content_ += shown;
      y_ -= 1.35 * size;
      return;
    }
    summary_pdf(content_, y_, font, text, size, x);
  }
  std::vector<std::string> wrap(std::string_view text, double size, double width) const {
    if (unicode_ && !winansi_text(text)) return unicode_->wrap(text, size, width);
    return metrics::wrap(metrics::StdFont::Helvetica, text, size, width);
  }
  void new_page() {
    pages_.push_back(std::exchange(content_, {}));
    y_ = kTop;
  }
  std::vector<std::string> finish() && {
    pages_.push_back(std::move(content_));
    return std::move(pages_);
  }
  const std::optional<unifont::LineFont>& unicode() const { return unicode_; }

 private:
  std::optional<unifont::LineFont> unicode_;
  std::vector<std::string> pages_;
  std::string content_;
  double y_ = kTop;
};

std::string heading_of(std::size_t page, std::span<const std::string> labels) {
  if (page < labels.size() && !labels[page].empty()) return "Page: " + labels[page];
  return "Page: " + std::to_string(page + 1);
}

std::string byline_of(const annot::Annotation& a) {
  return std::string(a.display_type()) + "  Author: " + a.author.value_or("") +
         "  Date: " + (a.modified ? summary_date(*a.modified) : std::string());
}

}  // namespace

// ---- import

std::expected<std::size_t, std::string> import_bytes(app::QuorselApp& app, std::span<const std::uint8_t> bytes) {
  tab::Tab* tab = app.active_tab();
  if (!tab) return std::unexpected(std::string("no document is open"));
  return import_into(*tab, bytes);
}

std::expected<std::size_t, std::string> import_into(tab::Tab& tab, std::span<const std::uint8_t> bytes) {
  if (!tab.doc) return std::unexpected(std::string("no document is open"));
  // Documents that forbid comments, or whose certification forbids them, stay as they are.
  if (auto refused = tools::refusal(tab, tools::Needs::Annotate)) return std::unexpected(std::move(*refused));
  auto comments = fdf::parse_comments(bytes);
  // The reader's own words ("XFDF has no <annots>") say more than the kind of error.
  if (!comments) {
    const std::string* text = comments.error().text();
    return std::unexpected(text ? *text : comments.error().message());
  }

  // The names already in the document, each with the first annotation bearing it in page order.
  std::unordered_set<std::string> present;
  std::unordered_map<std::string, obj::ObjRef> present_refs;
  const std::size_t page_count = tab.doc->page_count();
  for (std::size_t p = 0; p < page_count; ++p) {
    const auto annots = tab.annotations(p);
    for (const annot::Annotation& a : *annots) {
      if (!a.unique_name) continue;
      present.insert(*a.unique_name);
      if (a.reference) present_refs.try_emplace(*a.unique_name, *a.reference);
    }
  }

  auto edit = quorsel_core::edit::Edit::create(*tab.doc);
  if (!edit) return std::unexpected(edit.error().message());

  // Parents first, so that a reply listed before the comment it answers still finds it.
  std::vector<const fdf::ImportedComment*> order;
  order.reserve(comments->size());
  for (const auto& c : *comments)
    if (!c.in_reply_to) order.push_back(&c);
  for (const auto& c : *comments)
    if (c.in_reply_to) order.push_back(&c);

  // One batch: a file of many comments for one page lists them there in one write.
  quorsel_core::edit::AnnotationBatch batch(*edit);
  std::unordered_map<std::string, obj::ObjRef> added_refs;
  std::size_t added = 0;
  for (const fdf::ImportedComment* c : order) {
    if (c->page >= edit->page_count()) continue;
    if (c->name && present.contains(*c->name)) continue;
    obj::Dict dict = c->dict;
    if (c->in_reply_to) {
      if (auto it = added_refs.find(*c->in_reply_to); it != added_refs.end()) {
        dict.set("IRT", obj::Object(it->second));
      } else if (auto old = present_refs.find(*c->in_reply_to); old != present_refs.end()) {
        dict.set("IRT", obj::Object(old->second));
      }
    }
    auto ref = batch.add(c->page, std::move(dict));
    if (!ref) return std::unexpected(ref.error().message());
    // A later comment of the same name takes over its replies.
    if (c->name) added_refs.insert_or_assign(*c->name, *ref);
    ++added;
  }
  if (added == 0) return std::size_t{0};
  batch.finish();
  auto written = std::move(*edit).finish_shared();
  if (!written) return std::unexpected(written.error().message());
  if (auto installed = tab.apply_edit(std::move(*written)); !installed)
    return std::unexpected(installed.error().message());
  return added;
}

void import(app::QuorselApp& app) {
  // Reached from the palette or a script with nothing open: say so before asking for a file.
  if (!app.active_tab()) {
    app.dialogs.notice = "Open a document first.";
    return;
  }
  const auto chosen = app.file_dialogs->open_files({{"Comments", {"xfdf", "fdf"}}}, false);
  if (chosen.empty()) return;
  auto bytes = quorsel_core::document::read_file(chosen.front());
  if (!bytes) {
    const auto source = bytes.error().source();
    app.dialogs.error = "\u201c" + app::shown(chosen.front()) + "\u201d could not be read: " +
                        (source ? source->message() : bytes.error().message());
    return;
  }
  auto added = import_bytes(app, *bytes);
  if (!added) {
    app.dialogs.error = kImportFailed + added.error();
    return;
  }
  app.set_status("Imported " + std::to_string(*added) + " comment(s)");
}

// ---- export

std::string proposed_name(const tab::Tab& tab) {
  std::string stem;
  if (tab.path) {
    const std::filesystem::path name = tab.path->filename();
    if (!name.empty() && name != "." && name != "..") stem = quorsel_core::utf8::decode_lossy(name.stem().native());
  }
  if (stem.empty()) stem = "comments";
  return stem + ".xfdf";
}

bool wants_fdf(const std::filesystem::path& target) {
  std::string ext = target.extension().native();
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext == ".fdf";
}

std::size_t written_count(std::span<const annot::Annotation> comments, bool fdf_format) {
  std::size_t n = 0;
  std::set<obj::ObjRef> seen;
  for (const annot::Annotation& a : comments) {
    if (!fdf::subtype_to_xfdf(a.subtype)) continue;
    if (fdf_format) {
      // The FDF writer copies annotations by reference, each once.
      if (!a.reference) continue;
      if (!seen.insert(*a.reference).second) continue;
    }
    ++n;
  }
  return n;
}

void export_comments(app::QuorselApp& app) {
  const tab::Tab* tab = app.active_tab();
  if (!tab || !tab->doc) return;
  if (auto why = tab::lost_refusal(*tab)) {
    app.dialogs.error = std::move(*why);
    return;
  }
  const auto target = app.file_dialogs->save_file(proposed_name(*tab), {{"XFDF", {"xfdf"}}, {"FDF", {"fdf"}}});
  if (!target) return;
  const std::vector<annot::Annotation> comments = annot::comments(*tab->doc);
  const bool as_fdf = wants_fdf(*target);
  std::vector<std::uint8_t> bytes;
  if (as_fdf) {
    bytes = fdf::comments_to_fdf(*tab->doc, comments, tab->doc->file_name());
  } else {
    const std::string text = fdf::comments_to_xfdf(*tab->doc, comments);
    bytes.assign(text.begin(), text.end());
  }
  if (auto saved = quorsel_core::persist::save(*target, bytes, quorsel_core::persist::user_document()); !saved) {
    const auto source = saved.error().source();
    app.dialogs.error = source ? source->message() : saved.error().message();
    return;
  }
  app.set_status("Exported " + std::to_string(written_count(comments, as_fdf)) + " comment(s)");
}

// ---- summary

void summary_pdf(std::string& content, double& y, std::string_view font, std::string_view text, double size,
                 double x) {
  namespace appearance = quorsel_core::appearance;
  content += "BT /";
  content += font;
  content += ' ' + appearance::fmt(size) + " Tf " + appearance::fmt(x) + ' ' + appearance::fmt(y) + " Td (" +
             quorsel_core::builder::pdf_text(text) + ") Tj ET\n";
  y -= 1.35 * size;
}

std::string summary_date(std::string_view pdf_date) {
  const auto date = quorsel_core::textstr::parse_date(pdf_date);
  if (!date) return {};
  // The wall-clock time the date was written in, its own offset applied.
  const auto local = date->instant + std::chrono::seconds(date->offset_seconds);
  const auto day = std::chrono::floor<std::chrono::days>(local);
  const std::chrono::year_month_day ymd{day};
  const std::chrono::hh_mm_ss<std::chrono::seconds> time{local - day};
  const long hours = time.hours().count();
  const long twelve = hours % 12 == 0 ? 12 : hours % 12;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%u/%u/%d %ld:%02ld:%02ld %s", static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()), static_cast<int>(ymd.year()), twelve,
                static_cast<long>(time.minutes().count()), static_cast<long>(time.seconds().count()),
                hours < 12 ? "AM" : "PM");
  return buffer;
}

std::expected<std::vector<std::uint8_t>, std::string> summary_document(std::string_view title,
                                                                       std::span<const annot::Annotation> comments,
                                                                       std::span<const std::string> labels) {
  const std::string heading = kSummaryPrefix + std::string(title);
  std::vector<const annot::Annotation*> listed;
  for (const annot::Annotation& a : comments)
    if (a.subtype != "Popup") listed.push_back(&a);

  // One embedded font for every line WinAnsi cannot show, chosen to cover all of them.
  std::string foreign;
  const auto note = [&](std::string_view text) {
    if (!winansi_text(text)) {
      foreign += text;
      foreign += ' ';
    }
  };
  note(heading);
  for (const annot::Annotation* a : listed) {
    note(heading_of(a->page, labels));
    note(byline_of(*a));
    if (a->contents) note(*a->contents);
  }
  std::optional<unifont::LineFont> unicode;
  if (!foreign.empty()) {
    auto font = unifont::LineFont::for_text(metrics::StdFont::Helvetica, foreign, kUnicodeFont);
    if (font.is_embedded()) unicode.emplace(std::move(font));
  }

  SummaryLayout layout(std::move(unicode));
  layout.line("F2", heading, 18, 54);
  layout.lower(6);
  if (listed.empty()) layout.line("F1", "This document has no comments.", 11, 54);
  std::optional<std::size_t> last_page;
  for (const annot::Annotation* a : listed) {
    if (layout.y() < kCommentFloor) layout.new_page();
    if (last_page != a->page) {
      layout.lower(6);
      layout.line("F2", heading_of(a->page, labels), 13, 54);
      last_page = a->page;
    }
    layout.op("0.2 0.3 0.6 rg");
    layout.line("F1", byline_of(*a), 10, 64);
    layout.op("0 g");
    if (a->contents && !a->contents->empty()) {
      for (const std::string& text : layout.wrap(*a->contents, 10, kTextWidth)) {
        if (layout.y() < kLineFloor) layout.new_page();
        layout.line("F1", text, 10, 78);
      }
    }
    layout.lower(4);
  }

  // The embedded font is made after all drawing, so that its subset holds every glyph used.
  obj::Dict fonts;
  const obj::Dict resources = quorsel_core::builder::helvetica_resources();
  if (const obj::Object* standard = resources.get("Font")) {
    if (const obj::Dict* d = standard->as_dict()) fonts = *d;
  }
  if (layout.unicode()) {
    if (auto embedded = layout.unicode()->resources())
      for (auto& [name, dict] : *embedded) fonts.set(name, obj::Object(std::move(dict)));
  }
  const std::vector<std::string> pages = std::move(layout).finish();

  quorsel_core::builder::PdfBuilder builder;
  const obj::ObjRef fonts_ref = builder.add(std::move(fonts));
  for (const std::string& content : pages) {
    builder.add_page(std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()),
                     obj::Dict().with("Font", obj::Object(fonts_ref)), kPageWidth, kPageHeight);
  }
  obj::Dict info;
  info.set("Title", obj::Object::string(quorsel_core::textstr::encode(heading)));
  auto bytes = std::move(builder).finish_with(obj::Dict(), std::move(info), std::nullopt);
  if (!bytes) return std::unexpected(bytes.error().message());
  return std::move(*bytes);
}

void summarize(app::QuorselApp& app) {
  tab::Tab* tab = app.active_tab();
  if (!tab || !tab->doc) return;
  if (auto why = tab::lost_refusal(*tab)) {
    app.dialogs.error = std::move(*why);
    return;
  }
  const std::vector<annot::Annotation> comments = annot::comments(*tab->doc);
  const std::vector<std::string> labels = quorsel_core::document::page_labels(*tab->doc);
  auto bytes = summary_document(tab->title, comments, labels);
  if (!bytes) {
    app.dialogs.error = "The summary could not be made: " + bytes.error();
    return;
  }
  // A new tab without a path: nothing is written until the user saves it somewhere.
  ext::open_untitled(app, kSummaryPrefix + tab->title, std::move(*bytes));
}

}  // namespace tirven::comments_io
