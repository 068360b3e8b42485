#include "app/print/printing/job.h"

#include <algorithm>
#include <utility>

#include "core/annot/annot.h"
#include "core/annot/annot_edit.h"
#include "core/annot/flatten.h"
#include "core/document/security.h"
#include "core/organize/extract.h"
#include "core/organize/impose.h"
#include "core/organize/organize.h"
#include "core/syntax/try.h"
#include "core/write/builder.h"
#include "core/write/edit.h"
#include "core/write/save.h"

namespace tirven::print {

namespace {

namespace qc = quorsel_core;
using qc::Error;
using qc::document::Document;

bool kept_by(Markups m, std::string_view subtype) {
  switch (m) {
    case Markups::DocumentAndMarkups: return true;
    case Markups::Document:
    case Markups::FormFieldsOnly: return subtype == "Widget";
    case Markups::DocumentAndStamps: return subtype == "Stamp";
  }
  return true;
}

// Deletes, in one edit, every indirect annotation for which `drop` says so.
template <class Drop>
std::expected<std::optional<qc::obj::Bytes>, Error> drop_annotations(const Document& doc, Drop drop) {
  std::vector<qc::obj::ObjRef> doomed;
  for (std::size_t p = 0; p < doc.page_count(); ++p)
    for (const auto& a : qc::annot::page_annotations(doc, p))
      if (a.reference && drop(a)) doomed.push_back(*a.reference);
  if (doomed.empty()) return std::optional<qc::obj::Bytes>{};
  auto bytes = TRY(qc::edit::apply(doc, [&](qc::edit::Edit& e) -> std::expected<void, Error> {
    return qc::edit::delete_annotations(e, doomed);
  }));
  return std::optional<qc::obj::Bytes>(std::move(bytes));
}

bool encrypted(const Document& doc) { return doc.trailer().encrypt.has_value(); }

// Each page at the custom scale, centred on a sheet of the paper.
std::expected<qc::impose::Imposed, Error> custom_sheets(const Document& doc, const std::vector<std::size_t>& pages,
                                                        const PrintDialog& d) {
  const Paper& sheet_paper = paper(d.paper);
  const double s = std::clamp(static_cast<double>(d.scale), 1.0, 400.0) / 100.0;
  qc::builder::PdfBuilder out;
  qc::organize::Copier copier(doc);
  qc::impose::Imposed result;
  for (std::size_t page : pages) {
    const auto placed = TRY(qc::impose::place(out, doc, copier, page));
    if (placed.content_missing) result.incomplete_pages.push_back(page + 1);
    const bool landscape =
        d.orientation == 2 || (d.orientation == 0 && placed.width > placed.height);
    const double w = landscape ? sheet_paper.height : sheet_paper.width;
    const double h = landscape ? sheet_paper.width : sheet_paper.height;
    const std::string content = qc::impose::draw(placed.transform, "P0", s, (w - s * placed.width) / 2,
                                                 (h - s * placed.height) / 2);
    const std::pair<std::string, qc::obj::ObjRef> forms[] = {{"P0", placed.form}};
    qc::impose::sheet(out, content, forms, w, h);
  }
  std::sort(result.incomplete_pages.begin(), result.incomplete_pages.end());
  result.incomplete_pages.erase(std::unique(result.incomplete_pages.begin(), result.incomplete_pages.end()),
                                result.incomplete_pages.end());
  result.bytes = TRY(std::move(out).finish_with(qc::obj::Dict(), std::nullopt, std::nullopt));
  return result;
}

}  // namespace

std::expected<Job, Error> job_bytes(const Document& doc, const PrintDialog& d, JobFor target) {
  // Step 1: comments and forms.
  Document marked = doc;
  if (d.markups != Markups::DocumentAndMarkups) {
    auto bytes = TRY(drop_annotations(doc, [&](const qc::annot::Annotation& a) { return !kept_by(d.markups, a.subtype); }));
    if (bytes) marked = TRY(doc.reload(std::move(*bytes)));
  }

  Job job;
  if (!composed(d.sizing) && !d.reordered()) {
    if (target == JobFor::Printer && encrypted(marked)) {
      job.bytes = TRY(qc::save::rewrite(marked));
    } else {
      const auto& data = marked.data();
      job.bytes.assign(data->begin(), data->end());
    }
    return job;
  }

  job.selection_inside = true;
  const auto pages = d.selected_pages();
  if (d.reordered()) {
    job.bytes = TRY(qc::organize::extract(marked, pages, qc::organize::ExtractOptions{}));
  } else {
    // What the printer would leave out stays out of the sheets; the rest is drawn into the
    // page content so that it travels with it.
    Document source = marked;
    if (auto bytes = TRY(drop_annotations(source, [](const qc::annot::Annotation& a) { return (a.flags & 4u) == 0; })))
      source = TRY(source.reload(std::move(*bytes)));
    auto flat = TRY(qc::edit::apply(source, [](qc::edit::Edit& e) -> std::expected<void, Error> {
      qc::flatten::flatten(e, {}, 0);
      return {};
    }));
    source = TRY(source.reload(std::move(flat)));
    const Paper& p = paper(d.paper);
    qc::impose::Imposed imposed;
    switch (d.sizing) {
      case Sizing::Booklet: imposed = TRY(qc::impose::booklet(source, pages, p.width, p.height)); break;
      case Sizing::Poster: {
        qc::impose::PosterOptions o;
        o.scale = static_cast<double>(d.tile_scale) / 100.0;
        o.overlap = static_cast<double>(d.overlap) * 72.0;
        o.cut_marks = d.cut_marks;
        o.labels = d.labels;
        imposed = TRY(qc::impose::poster(source, pages, o, p.width, p.height));
        break;
      }
      case Sizing::Multiple:
        imposed = TRY(qc::impose::n_up(source, pages, d.per_sheet, d.page_border, p.width, p.height));
        break;
      default: imposed = TRY(custom_sheets(source, pages, d)); break;
    }
    job.bytes = std::move(imposed.bytes);
    job.incomplete_pages = std::move(imposed.incomplete_pages);
  }
  if (target == JobFor::File && encrypted(doc)) {
    // A new file made from a protected document is protected like it.
    const auto made = TRY(Document::from_bytes(std::move(job.bytes)));
    const std::string& password = doc.password() ? *doc.password() : std::string();
    job.bytes = TRY(qc::save::protect(made, qc::crypt::bytes_view(password), {}, qc::document::p_value(doc)));
  }
  return job;
}

std::string incomplete_note(const std::vector<std::size_t>& pages) {
  if (pages.empty()) return {};
  std::string list;
  for (std::size_t p : pages) {
    if (!list.empty()) list += ", ";
    list += std::to_string(p);
  }
  return "Content of page(s) " + list + " could not be read; they print incomplete.";
}

}  // namespace tirven::print
