#include "actions/apply.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <string>
#include <variant>
#include <utility>

#include "core/annot/annot_edit.h"
#include "core/annot/flatten.h"
#include "core/document/crypt.h"
#include "core/marks/headers.h"
#include "core/marks/watermarks.h"
#include "core/organize/page_ops.h"
#include "core/redact/apply.h"
#include "core/redact/sanitize.h"
#include "core/structure/docedit.h"
#include "core/syntax/utf8.h"
#include "core/text/text.h"
#include "core/syntax/textstr.h"
#include "core/write/edit.h"
#include "core/write/save.h"
#include "ocr/recognize.h"

namespace quorsel_actions {

namespace {

namespace qc = quorsel_core;
using Bytes = std::vector<std::uint8_t>;
using Outcome = std::expected<Bytes, std::string>;

Outcome from_core(std::expected<Bytes, qc::Error> r) {
  if (!r) return std::unexpected(r.error().message());
  return std::move(*r);
}

template <class Step>
Outcome run_edit(const qc::document::Document& doc, Step&& step) {
  return from_core(qc::edit::apply(doc, std::forward<Step>(step)));
}

std::vector<std::size_t> all_pages(const qc::document::Document& doc) {
  std::vector<std::size_t> pages(doc.page_count());
  std::iota(pages.begin(), pages.end(), std::size_t{0});
  return pages;
}

const sequence::Item* plain_item(const sequence::Command& c, std::string_view name) {
  for (const auto& it : c.items) {
    if (!it.list && it.name == name) return &it;
  }
  return nullptr;
}

std::int64_t clamped(std::int64_t v, std::int64_t lo, std::int64_t hi) { return std::clamp(v, lo, hi); }

Outcome general_info(const sequence::Command& c, const qc::document::Document& doc) {
  std::vector<std::pair<std::string, std::optional<std::string>>> changes;
  for (const char* field : {"Title", "Author", "Subject", "Keywords"}) {
    const auto* it = plain_item(c, field);
    if (sequence::leave_as_is(c, field) || !it || it->kind == "null") continue;
    if (it->value && !it->value->empty()) {
      changes.emplace_back(field, *it->value);
    } else {
      changes.emplace_back(field, std::nullopt);
    }
  }
  return run_edit(doc, [&](qc::edit::Edit& e) -> std::expected<void, qc::Error> {
    e.set_info(changes);
    return {};
  });
}

// The catalog as the edit sees it, changed by `change` and stored again.
template <class Change>
Outcome change_catalog(const qc::document::Document& doc, Change&& change) {
  return run_edit(doc, [&](qc::edit::Edit& e) -> std::expected<void, qc::Error> {
    const auto root = e.update().root();
    auto catalog = e.dict(root);
    if (!catalog) return std::unexpected(qc::Error::malformed("catalog"));
    change(e, *catalog);
    e.update().set(root, qc::obj::Object(std::move(*catalog)));
    return {};
  });
}

Outcome open_info(const sequence::Command& c, const qc::document::Document& doc) {
  return change_catalog(doc, [&](qc::edit::Edit& e, qc::obj::Dict& catalog) {
    qc::obj::Dict prefs;
    if (const auto* vp = catalog.get("ViewerPreferences")) {
      if (const auto* d = vp->as_dict()) {
        prefs = *d;
      } else if (const auto ref = vp->as_ref()) {
        if (auto read = e.dict(*ref)) prefs = std::move(*read);
      }
    }
    for (const char* key : {"DisplayDocTitle", "FitWindow", "CenterWindow", "HideMenubar", "HideToolbar",
                            "HideWindowUI"}) {
      if (plain_item(c, key) && !sequence::leave_as_is(c, key)) prefs.set(key, qc::obj::Object(c.boolean(key, false)));
    }
    if (plain_item(c, "FullScreen") && !sequence::leave_as_is(c, "FullScreen")) {
      if (c.boolean("FullScreen", false)) {
        catalog.set("PageMode", qc::obj::Object::name("FullScreen"));
      } else if (catalog.get_name("PageMode") == std::optional<std::string_view>("FullScreen")) {
        catalog.remove("PageMode");
      }
    }
    catalog.set("ViewerPreferences", qc::obj::Object(std::move(prefs)));
  });
}

Outcome reading_language(const sequence::Command& c, const qc::document::Document& doc) {
  std::string lang = c.text("Language");
  if (lang.empty()) lang = "en-US";
  return change_catalog(doc, [&](qc::edit::Edit&, qc::obj::Dict& catalog) {
    catalog.set("Lang", qc::obj::Object(qc::obj::String{qc::textstr::encode(lang)}));
  });
}

Outcome tab_order(const qc::document::Document& doc) {
  return run_edit(doc, [&](qc::edit::Edit& e) -> std::expected<void, qc::Error> {
    for (std::size_t i = 0; i < e.page_count(); ++i) {
      auto page = e.page_dict(i);
      if (!page) return std::unexpected(std::move(page).error());
      page->second.set("Tabs", qc::obj::Object::name("S"));
      e.update().set(page->first, qc::obj::Object(std::move(page->second)));
    }
    return {};
  });
}

Outcome remove_hidden(const sequence::Command& c, const qc::document::Document& doc, std::vector<std::string>& notes) {
  qc::sanitize::Options options;
  for (const auto& it : c.items) {
    if (!it.list) options.set_item(it.name, it.value == std::optional<std::string>("true"));
  }
  auto r = qc::sanitize::sanitize(doc, options);
  if (!r) return std::unexpected(r.error().message());
  const auto lines = r->report.lines();
  if (!lines.empty()) {
    std::string joined;
    for (const auto& l : lines) joined += (joined.empty() ? "" : ", ") + l;
    notes.push_back("Removed " + joined);
  }
  return std::move(r->bytes);
}

int hex_digit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// A pair of hexadecimal digits, optionally "+" and one digit; 0 when it does not read.
double colour_part(std::string_view pair) {
  std::string_view digits = pair;
  if (digits.front() == '+') digits.remove_prefix(1);
  int v = 0;
  for (const char ch : digits) {
    const int d = hex_digit(ch);
    if (d < 0) return 0;
    v = v * 16 + d;
  }
  return v / 255.0;
}

std::array<double, 3> watermark_colour(std::string_view text) {
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6) return {0, 0, 0};
  return {colour_part(text.substr(0, 2)), colour_part(text.substr(2, 2)), colour_part(text.substr(4, 2))};
}

Outcome add_watermark(const sequence::Command& c, const qc::document::Document& doc) {
  qc::pagemarks::Watermark w;
  w.source = qc::pagemarks::WatermarkText{c.text("Text")};
  w.font_size = static_cast<double>(c.integer("FontSize", 72));
  w.colour = watermark_colour(c.text("Color"));
  w.opacity = static_cast<double>(clamped(c.integer("Opacity", 25), 0, 100)) / 100.0;
  w.rotation = static_cast<double>(c.integer("Rotation", 45));
  // Scale 0 lets the step's font size set the size.
  w.scale = 0;
  w.behind = c.boolean("Behind", false);
  return run_edit(doc, [&](qc::edit::Edit& e) { return qc::pagemarks::watermark(e, w, {}); });
}

qc::pagemarks::HeaderFooter marks_settings(const sequence::Command& c) {
  qc::pagemarks::HeaderFooter hf;
  const std::int64_t size = c.integer("FontSize", 9);
  hf.font_size = size < 5 ? 4.0 : static_cast<double>(size);
  hf.colour = {0, 0, 0};
  hf.top_margin = 36;
  hf.bottom_margin = 36;
  hf.left_margin = 72;
  hf.right_margin = 72;
  hf.first_page_number = 1;
  return hf;
}

Outcome head_foot(const sequence::Command& c, const qc::document::Document& doc) {
  auto hf = marks_settings(c);
  hf.header = {c.text("HeaderLeft"), c.text("HeaderCenter"), c.text("HeaderRight")};
  hf.footer = {c.text("FooterLeft"), c.text("FooterCenter"), c.text("FooterRight")};
  const auto pages = all_pages(doc);
  return run_edit(doc, [&](qc::edit::Edit& e) { return qc::pagemarks::header_footer(e, hf, pages); });
}

Outcome bates_numbers(const sequence::Command& c, const qc::document::Document& doc,
                      std::optional<std::uint64_t>& next_bates) {
  auto hf = marks_settings(c);
  const std::string position = c.text("Position");
  std::string* box = &hf.footer[2];
  if (position == "HeaderLeft") box = &hf.header[0];
  if (position == "HeaderCenter") box = &hf.header[1];
  if (position == "HeaderRight") box = &hf.header[2];
  if (position == "FooterLeft") box = &hf.footer[0];
  if (position == "FooterCenter") box = &hf.footer[1];
  *box = "<<bates>>";
  qc::pagemarks::Bates bates;
  bates.prefix = c.text("Prefix");
  bates.suffix = c.text("Suffix");
  bates.digits = static_cast<std::uint32_t>(clamped(c.integer("Digits", 6), 1, 15));
  bates.start = next_bates ? *next_bates : static_cast<std::uint64_t>(std::max<std::int64_t>(0, c.integer("Start", 1)));
  hf.bates = bates;
  // The run's numbering moves on even when this file fails later.
  next_bates = bates.start + doc.page_count();
  const auto pages = all_pages(doc);
  return run_edit(doc, [&](qc::edit::Edit& e) { return qc::pagemarks::header_footer(e, hf, pages); });
}

Outcome reduce_size(const sequence::Command& c, const qc::document::Document& doc) {
  qc::save::CompressOptions o;
  o.max_dim = static_cast<std::uint32_t>(clamped(c.integer("MaxImageSide", 2000), 64, UINT32_MAX));
  o.quality = static_cast<std::uint8_t>(clamped(c.integer("JpegQuality", 70), 10, 100));
  return from_core(qc::save::compress(doc, o));
}

Outcome doc_security(const sequence::Command& c, const qc::document::Document& doc, const RunInputs& inputs,
                     std::vector<std::string>& notes) {
  if (!inputs.password || inputs.password->empty()) return std::unexpected(std::string("no password was given"));
  const std::int64_t permissions = c.integer("Permissions", -1);
  const auto pw = qc::crypt::bytes_view(*inputs.password);
  if (permissions == -1) return from_core(qc::save::protect(doc, pw, pw, -1));
  // The run's password as the owner password too would open the file free of every
  // restriction: the owner password is one nobody learns.
  auto r = qc::save::protect(doc, pw, {}, static_cast<std::int32_t>(permissions));
  if (r) notes.emplace_back("Restrictions apply to everyone; keep the unprotected original to change them");
  return from_core(std::move(r));
}

Outcome flatten_marks(const sequence::Command& c, const qc::document::Document& doc) {
  const std::string scope = c.text("Scope");
  const std::uint8_t mode = scope == "Comments" ? 2 : scope == "FormFields" ? 1 : 0;
  return run_edit(doc, [&](qc::edit::Edit& e) -> std::expected<void, qc::Error> {
    qc::flatten::flatten(e, {}, mode);
    return {};
  });
}

Outcome rotate(const sequence::Command& c, const qc::document::Document& doc) {
  const auto pages = all_pages(doc);
  const std::int64_t degrees = c.integer("Degrees", 90);
  return run_edit(doc, [&](qc::edit::Edit& e) { return qc::organize::rotate_pages(e, pages, degrees); });
}

Bytes current_bytes(const qc::document::Document& doc) { return doc.data()->to_vector(); }

// The document's bytes written whole again, so that no earlier revision keeps what the
// redactions removed.
Outcome rewrite_from(const qc::document::Document& doc, Bytes bytes) {
  auto again = doc.reload(std::move(bytes));
  if (!again) return std::unexpected(again.error().message());
  return from_core(qc::save::rewrite(*again));
}

// Applies the marks of every page in one edit; nothing applied gives no bytes.
std::expected<std::optional<Bytes>, std::string> apply_marks(const qc::document::Document& doc) {
  std::size_t applied = 0;  // pages that held marks
  auto r = qc::edit::apply(doc, [&](qc::edit::Edit& e) -> std::expected<void, qc::Error> {
    auto report = qc::redact::apply(e, {});
    if (!report) return std::unexpected(std::move(report).error());
    applied = report->pages.size();
    return {};
  });
  if (!r) return std::unexpected(r.error().message());
  if (applied == 0) return std::optional<Bytes>();
  return std::optional<Bytes>(std::move(*r));
}

Outcome apply_redactions(const qc::document::Document& doc, std::vector<std::string>& notes) {
  auto marked = apply_marks(doc);
  if (!marked) return std::unexpected(marked.error());
  if (!*marked) {
    notes.emplace_back("No redaction marks to apply");
    return current_bytes(doc);
  }
  return rewrite_from(doc, std::move(**marked));
}

std::vector<std::string> search_terms(std::string_view text) {
  std::vector<std::string> terms;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto end = std::min(text.find('\n', start), text.size());
    const auto line = qc::utf8::trim_white_space(text.substr(start, end - start));
    if (!line.empty()) terms.emplace_back(line);
    start = end + 1;
  }
  return terms;
}

Outcome search_and_redact(const sequence::Command& c, const qc::document::Document& doc,
                          std::vector<std::string>& notes) {
  const auto terms = search_terms(c.text("Terms"));
  if (terms.empty()) return std::unexpected(std::string("no search terms"));
  qc::text::FindOptions find;
  find.case_sensitive = c.boolean("CaseSensitive", false);
  find.whole_words = c.boolean("WholeWords", true);
  find.fold_diacritics = false;
  std::uint64_t marks = 0;
  auto marked = qc::edit::apply(doc, [&](qc::edit::Edit& e) -> std::expected<void, qc::Error> {
    for (std::size_t page = 0; page < doc.page_count(); ++page) {
      auto text = qc::text::extract(doc, page);
      if (!text) return std::unexpected(std::move(text).error());
      for (const auto& term : terms) {
        for (const auto& match : qc::text::find_in_chars(text->chars, term, find)) {
          for (const auto& box : text->rects(match.start, match.end)) {
            const auto user = qc::docedit::display_to_user(doc, page, qc::obj::Rect{box.x0, box.y0, box.x1, box.y1});
            qc::obj::Dict annot;
            annot.set("Type", qc::obj::Object::name("Annot"));
            annot.set("Subtype", qc::obj::Object::name("Redact"));
            annot.set("Rect", qc::obj::Object(qc::obj::Array{qc::obj::Object(user.x0), qc::obj::Object(user.y0),
                                                             qc::obj::Object(user.x1), qc::obj::Object(user.y1)}));
            annot.set("IC", qc::obj::Object(qc::obj::Array{qc::obj::Object(0.0), qc::obj::Object(0.0),
                                                           qc::obj::Object(0.0)}));
            auto added = qc::edit::add_annotation(e, page, std::move(annot));
            if (!added) return std::unexpected(std::move(added).error());
            ++marks;
          }
        }
      }
    }
    return {};
  });
  if (!marked) return std::unexpected(marked.error().message());
  if (marks == 0) {
    notes.emplace_back("No occurrences of the search terms");
    return current_bytes(doc);
  }
  notes.push_back("Redacted " + std::to_string(marks) + " occurrence(s)");
  auto reopened = doc.reload(std::move(*marked));
  if (!reopened) return std::unexpected(reopened.error().message());
  auto applied = qc::edit::apply(*reopened, [&](qc::edit::Edit& e) -> std::expected<void, qc::Error> {
    auto report = qc::redact::apply(e, {});
    if (!report) return std::unexpected(std::move(report).error());
    return {};
  });
  if (!applied) return std::unexpected(applied.error().message());
  return rewrite_from(*reopened, std::move(*applied));
}

Outcome export_step(const sequence::Command& c, const qc::document::Document& doc, const RunInputs& inputs,
                    std::vector<ExtraOutput>& extra_outputs) {
  const std::string format = c.text("Format");
  const auto ext = export_extension(format);
  if (!ext) return std::unexpected("unknown export format " + format);
  if (!inputs.exporter) return std::unexpected(std::string(kExportUnavailable));
  ExportRequest request;
  request.extension = *ext;
  auto files = inputs.exporter->export_document(doc, request);
  if (!files) return std::unexpected(files.error());
  for (auto& f : *files) extra_outputs.push_back(ExtraOutput{f.name + "." + *ext, std::move(f.bytes)});
  return current_bytes(doc);
}

// The step's languages: codes joined by "+", "," or spaces; English when none is named.
std::vector<std::string> ocr_languages(const sequence::Command& c) {
  std::vector<std::string> out;
  std::string code;
  for (const char ch : c.text("Languages") + " ") {
    if (ch == '+' || ch == ',' || ch == ' ' || ch == '\t') {
      if (!code.empty() && std::ranges::find(out, code) == out.end()) out.push_back(code);
      code.clear();
    } else {
      code += ch;
    }
  }
  if (out.empty()) out.push_back("eng");
  return out;
}

// Every page without text recognised, as the Recognize Text dialog does with its defaults.
Outcome recognize(const sequence::Command& c, const qc::document::Document& doc, const RunInputs& inputs,
                  std::vector<std::string>& notes) {
  if (!inputs.ocr) return std::unexpected(std::string(kNoOcrEngine));
  quorsel_ocr::Options options;
  options.languages = ocr_languages(c);
  options.dpi = static_cast<float>(std::clamp<std::int64_t>(c.integer("Resolution", 300), 72, 600));
  auto result = quorsel_ocr::recognize_document(doc, {}, *inputs.ocr, options, [](std::size_t, std::size_t) { return true; });
  if (!result) return std::unexpected(result.error().message());
  for (const auto& [page, outcome] : result->outcomes)
    if (const auto* failed = std::get_if<quorsel_ocr::Failed>(&outcome))
      notes.push_back("page " + std::to_string(page + 1) + " could not be recognised: " + failed->message);
  return std::move(result->bytes);
}

Outcome scan_optimize(const sequence::Command& c, const qc::document::Document& doc, const RunInputs& inputs,
                      std::vector<std::string>& notes) {
  const qc::save::CompressOptions compress{2000, 70};
  if (!c.boolean("doOCR", true)) return from_core(qc::save::compress(doc, compress));
  auto recognised = recognize(c, doc, inputs, notes);
  if (!recognised) return recognised;
  auto again = qc::document::Document::from_bytes(std::move(*recognised));
  if (!again) return std::unexpected(again.error().message());
  return from_core(qc::save::compress(*again, compress));
}

}  // namespace

std::optional<std::string> export_extension(std::string_view format) {
  std::string f(format);
  if (f.starts_with('.')) f.erase(0, 1);
  for (char& ch : f) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  if (f == "jpeg") return "jpg";
  if (f == "tiff") return "tif";
  if (f == "htm") return "html";
  if (f == "text") return "txt";
  for (const char* known : {"docx", "xlsx", "pptx", "html", "rtf", "txt", "xml", "png", "jpg", "tif", "bmp"}) {
    if (f == known) return f;
  }
  return std::nullopt;
}

std::expected<std::vector<std::uint8_t>, std::string> apply(const sequence::Command& command,
                                                            const quorsel_core::document::Document& doc,
                                                            const RunInputs& inputs,
                                                            std::optional<std::uint64_t>& next_bates,
                                                            std::vector<ExtraOutput>& extra_outputs,
                                                            std::vector<std::string>& notes) {
  const std::string& name = command.name;
  if (name == "GeneralInfo") return general_info(command, doc);
  if (name == "OpenInfo") return open_info(command, doc);
  if (name == "SetReadingLanguage") return reading_language(command, doc);
  if (name == "SetTabOrder") return tab_order(doc);
  if (name == "RemoveHiddenInfo") return remove_hidden(command, doc, notes);
  if (name == "COMP:AddWatermark") return add_watermark(command, doc);
  if (name == "COMP:AddHeadFoot") return head_foot(command, doc);
  if (name == "Tirven:BatesNumbering") return bates_numbers(command, doc, next_bates);
  if (name == "ReduceFileSize") return reduce_size(command, doc);
  if (name == "DocSecurity") return doc_security(command, doc, inputs, notes);
  if (name == "Tirven:Flatten") return flatten_marks(command, doc);
  if (name == "Tirven:RotatePages") return rotate(command, doc);
  if (name == "Annots:Tool:ApplyRedactionsMenuItem") return apply_redactions(doc, notes);
  if (name == "Tirven:SearchAndRedact") return search_and_redact(command, doc, notes);
  if (name == "Tirven:OCR" || name == "Cpt:CapturePages") return recognize(command, doc, inputs, notes);
  if (name == "Scan:OPT") return scan_optimize(command, doc, inputs, notes);
  if (name == "Tirven:Export") return export_step(command, doc, inputs, extra_outputs);
  if (name == "WorkflowPlaybackSaveFiles") return current_bytes(doc);
  return std::unexpected(std::string("not available"));
}

}  // namespace quorsel_actions
