// tirven-bench: whole-operation timings on real files, one line of figures per run.
//   tirven-bench <command> <args...>     (tirven-bench without arguments lists the commands)

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "app/tools/index/index.h"
#include "app/document/precheck/isolation.h"
#include "index/index.h"
#include "index/search.h"
#include "app/comment/tools/comments_io.h"
#include "app/document/tabs/app.h"
#include "app/document/jobs/jobs.h"
#include "app/sign/fill_sign/forms_extra.h"
#include "app/document/files/open.h"
#include "app/forms/fill/form_fill.h"
#include "app/forms/scripts/script_host.h"
#include "app/shell/dialogs/native_dialogs.h"
#include "open_view.h"
#include "quiet_toolkit.h"
#include "app/document/settings/prefs.h"
#include "app/document/tabs/tab.h"
#include "app/view/find/find.h"
#include "app/view/find/folder.h"
#include "core/annot/annot.h"
#include "core/annot/annot_edit.h"
#include "core/annot/flatten.h"
#include "core/attachments/attachments.h"
#include "core/content/render.h"
#include "core/contentedit/scan.h"
#include "core/document/document.h"
#include "core/document/trees.h"
#include "core/fdf/comments.h"
#include "core/fdf/data_write.h"
#include "core/fdf/xml.h"
#include "core/formedit/detect.h"
#include "core/organize/impose.h"
#include "core/gallery/gallery.h"
#include "core/recovery/recovery.h"
#include "core/redact/apply.h"
#include "core/redact/sanitize.h"
#include "core/signatures/prepare.h"
#include "core/signatures/revisions.h"
#include "core/signatures/signatures.h"
#include "core/forms/synthesis.h"
#include "core/structure/outline.h"
#include "core/syntax/textstr.h"
#include "core/syntax/writer.h"
#include "core/text/text.h"
#include "core/textblocks/outlines.h"
#include "core/write/edit.h"
#include "core/write/builder.h"
#include "core/xfa/layout.h"
#include "core/xfa/merge.h"
#include "core/xfa/render.h"
#include "core/xfa/writeback.h"
#include "core/xfa/template.h"
#include "core/write/persist.h"
#include "core/write/save.h"
#include "platform/pdf/interp.h"
#include "platform/pdf/parser.h"
#include "platform/pdf/render.h"
#include "sign/ids/digital_id.h"
#include "sign/verify/verify.h"
#include "app/view/find/search_highlight.h"
#include "core/redact/sensitive.h"

namespace {

using namespace quorsel_core;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The process's peak resident memory so far.
double peak_mib() {
  struct rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

std::expected<document::Document, Error> open_timed(const std::string& path, double& ms) {
  const auto start = Clock::now();
  auto doc = document::Document::open_with_password(path);
  ms = ms_since(start);
  if (!doc) std::fprintf(stderr, "%s: %s\n", path.c_str(), doc.error().message().c_str());
  return doc;
}

// Every object of the table as an editable copy, stream data included.
int cmd_objects(std::span<const std::string> args) {
  double open_ms = 0;
  auto doc = open_timed(args[0], open_ms);
  if (!doc) return 1;
  const auto start = Clock::now();
  const std::size_t count = doc->object_count();
  std::size_t loaded = 0;
  for (std::size_t num = 1; num < count; ++num)
    if (doc->owned(obj::ObjRef{static_cast<std::uint32_t>(num), 0})) ++loaded;
  const double ms = ms_since(start);
  std::printf("objects count=%zu loaded=%zu ms=%.3f us_per_object=%.3f open_ms=%.3f\n", count, loaded, ms,
              loaded ? 1000.0 * ms / static_cast<double>(loaded) : 0.0, open_ms);
  return 0;
}

// Writes a classic file with N pages under one flat page tree, each with its own small
// content stream, as input for the commands above.
// Ends a generated classic file whose objects 1..last are at `offsets` (catalog 1) with its
// cross-reference table and trailer, and writes it to `path`.
bool finish_classic(writer::Buffer& out, const std::vector<std::size_t>& offsets, std::uint32_t last,
                    const std::string& path) {
  auto put = [&](std::string_view s) { out.insert(out.end(), s.begin(), s.end()); };
  const std::size_t xref = out.size();
  put("xref\n0 " + std::to_string(last + 1) + "\n0000000000 65535 f\r\n");
  char line[24];
  for (std::uint32_t num = 1; num <= last; ++num) {
    std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", offsets[num]);
    put(line);
  }
  put("trailer\n");
  writer::write_dict(out, obj::Dict().with("Size", last + 1).with("Root", obj::ObjRef{1, 0}));
  put("\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  return static_cast<bool>(file);
}

int cmd_make_pages(std::span<const std::string> args) {
  const long n = std::strtol(args[0].c_str(), nullptr, 10);
  if (n <= 0) return 2;
  const auto pages = static_cast<std::uint32_t>(n);
  writer::Buffer out;
  auto put = [&](std::string_view s) { out.insert(out.end(), s.begin(), s.end()); };
  put("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
  std::vector<std::size_t> offsets(3 + 2 * pages);
  auto obj = [&](std::uint32_t num, const obj::Object& o) {
    offsets[num] = out.size();
    writer::write_indirect(out, num, 0, o);
  };
  const std::uint32_t font = 2 + 2 * pages + 1;
  offsets.resize(font + 1);
  obj(1, obj::Dict::typed("Catalog").with("Pages", obj::ObjRef{2, 0}));
  obj::Array kids;
  for (std::uint32_t i = 0; i < pages; ++i) kids.push_back(obj::ObjRef{3 + 2 * i, 0});
  obj(2, obj::Dict::typed("Pages").with("Kids", std::move(kids)).with("Count", pages));
  for (std::uint32_t i = 0; i < pages; ++i) {
    obj(3 + 2 * i, obj::Dict::typed("Page")
                       .with("Parent", obj::ObjRef{2, 0})
                       .with("MediaBox", obj::Object::rect({0, 0, 612, 792}))
                       .with("Resources", obj::Dict().with("Font", obj::Dict().with("F1", obj::ObjRef{font, 0})))
                       .with("Contents", obj::ObjRef{4 + 2 * i, 0}));
    const std::string text = "BT /F1 24 Tf 72 720 Td (Page " + std::to_string(i + 1) + ") Tj ET";
    obj(4 + 2 * i, obj::Stream{obj::Dict(), obj::Bytes(text.begin(), text.end())});
  }
  obj(font, obj::Dict::typed("Font").with("Subtype", obj::Object::name("Type1")).with("BaseFont", obj::Object::name("Helvetica")));
  if (!finish_classic(out, offsets, font, args[1])) return 1;
  std::printf("make-pages pages=%u bytes=%zu\n", pages, out.size());
  return 0;
}

int usage();

// The parser's view of a whole file, for the page-text commands.
using tirven::bench::open_view;

// Only counts glyphs: the interpreter's share of an extraction.
struct CountingDevice final : tirven::platform::pdf::Device {
  std::size_t glyphs = 0;
  void glyph_run(const tirven::platform::pdf::GlyphRun& run) override { glyphs += run.glyphs.size(); }
  void begin_marked_content(std::string_view, std::optional<std::uint32_t>) override {}
  void end_marked_content() override {}
};

// Extracts every page's text, one page after another.
int cmd_text(std::span<const std::string> args) {
  const auto open_start = Clock::now();
  auto view = open_view(args[0]);
  if (!view) return 1;
  const double open_ms = ms_since(open_start);
  const auto start = Clock::now();
  std::size_t chars = 0;
  const std::size_t pages = view->pages().size();
  for (std::size_t i = 0; i < pages; ++i) {
    auto page = text::extract(*view, i);
    if (page) chars += page->chars.size();
  }
  const double ms = ms_since(start);
  std::printf("text pages=%zu chars=%zu ms=%.3f ms_per_page=%.3f open_ms=%.3f\n", pages, chars, ms,
              pages ? ms / static_cast<double>(pages) : 0.0, open_ms);
  return 0;
}

// Interprets every page with a device that only counts glyphs: the share of an extraction
// that holds the document's lock.
int cmd_text_interp(std::span<const std::string> args) {
  auto view = open_view(args[0]);
  if (!view) return 1;
  const auto start = Clock::now();
  CountingDevice counter;
  for (std::size_t i = 0; i < view->pages().size(); ++i)
    (void)tirven::platform::pdf::run_page(*view, i, tirven::platform::pdf::Matrix{}, counter);
  const double ms = ms_since(start);
  std::printf("text-interp pages=%zu glyphs=%zu ms=%.3f\n", view->pages().size(), counter.glyphs, ms);
  return 0;
}

// Writes every page's text to OUT, pages separated by a form feed.
int cmd_text_dump(std::span<const std::string> args) {
  auto view = open_view(args[0]);
  if (!view) return 1;
  std::ofstream out(args[1], std::ios::binary);
  for (std::size_t i = 0; i < view->pages().size(); ++i) {
    auto page = text::extract(*view, i);
    if (i > 0) out << '\f';
    if (page) out << page->text() << '\n';
  }
  return out ? 0 : 1;
}

// A whole-file rewrite: open, copy every page and what the catalog reaches into a new
// classic file, write it to OUT (compare with `qpdf FILE OUT`).
int cmd_rebuild(std::span<const std::string> args) {
  double open_ms = 0;
  auto doc = open_timed(args[0], open_ms);
  if (!doc) return 1;
  const auto start = Clock::now();
  auto bytes = save::rewrite(*doc);
  const double rewrite_ms = ms_since(start);
  if (!bytes) {
    std::fprintf(stderr, "%s: %s\n", args[0].c_str(), bytes.error().message().c_str());
    return 1;
  }
  std::ofstream file(args[1], std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
  file.close();
  if (!file) return 1;
  const double total_ms = ms_since(start) + open_ms;
  std::printf("rebuild pages=%zu bytes=%zu ms=%.3f open_ms=%.3f rewrite_ms=%.3f\n", doc->page_count(),
              bytes->size(), total_ms, open_ms, rewrite_ms);
  return 0;
}

// A mark over the upper half of every page applied in one edit, the result reloaded and
// rewritten whole (compare with MuPDF: a Redact annotation a page, applyRedactions(true, 2),
// saved with garbage=4,compress, in `mutool run`). With MARKS, a file of lines "PAGE X0 Y0 X1
// Y1" (pages from 1, default user space), those rectangles instead, one mark a page.
int cmd_redact(std::span<const std::string> args) {
  double open_ms = 0;
  auto doc = open_timed(args[0], open_ms);
  if (!doc) return 1;
  std::optional<std::vector<std::vector<obj::Rect>>> listed;
  if (args.size() > 2) {
    std::ifstream in(args[2]);
    if (!in) return 1;
    listed.emplace(doc->page_count());
    std::size_t page = 0;
    obj::Rect r;
    while (in >> page >> r.x0 >> r.y0 >> r.x1 >> r.y1)
      if (page >= 1 && page <= doc->page_count()) (*listed)[page - 1].push_back(r);
  }
  const auto start = Clock::now();
  std::uint64_t glyphs = 0;
  auto bytes = edit::apply(*doc, [&](edit::Edit& e) -> std::expected<void, Error> {
    for (std::size_t i = 0; i < doc->page_count(); ++i) {
      const auto* info = doc->page(i);
      if (!info) continue;
      const auto& c = info->crop_box;
      redact::Mark m;
      if (listed) {
        if ((*listed)[i].empty()) continue;
        m.rects = (*listed)[i];
      } else {
        m.rects = {{c.x0, (c.y0 + c.y1) / 2, c.x1, c.y1}};
      }
      auto n = redact::apply_page(e, i, std::span(&m, 1));
      if (!n) return std::unexpected(n.error());
      glyphs += *n;
    }
    return {};
  });
  const double apply_ms = ms_since(start);
  if (!bytes) {
    std::fprintf(stderr, "%s: %s\n", args[0].c_str(), bytes.error().message().c_str());
    return 1;
  }
  const auto rewrite_start = Clock::now();
  auto again = document::Document::from_bytes(std::move(*bytes));
  if (!again) return 1;
  auto out = save::rewrite(*again);
  const double rewrite_ms = ms_since(rewrite_start);
  if (!out) {
    std::fprintf(stderr, "%s: %s\n", args[0].c_str(), out.error().message().c_str());
    return 1;
  }
  std::ofstream file(args[1], std::ios::binary);
  file.write(reinterpret_cast<const char*>(out->data()), static_cast<std::streamsize>(out->size()));
  file.close();
  if (!file) return 1;
  const double total = apply_ms + rewrite_ms;
  const double pages = static_cast<double>(std::max<std::size_t>(doc->page_count(), 1));
  std::printf("redact pages=%zu glyphs=%llu ms=%.3f ms_per_page=%.3f apply_ms=%.3f rewrite_ms=%.3f open_ms=%.3f\n",
              doc->page_count(), static_cast<unsigned long long>(glyphs), total, total / pages, apply_ms, rewrite_ms,
              open_ms);
  return 0;
}

// Remove Hidden Information with every switch on: the cleaned file written whole (compare
// with `mutool clean -gggg IN OUT` and `qpdf IN OUT`).
int cmd_sanitize(std::span<const std::string> args) {
  double open_ms = 0;
  auto doc = open_timed(args[0], open_ms);
  if (!doc) return 1;
  const auto start = Clock::now();
  auto r = sanitize::sanitize(*doc, sanitize::Options());
  const double ms = ms_since(start);
  if (!r) {
    std::fprintf(stderr, "%s: %s\n", args[0].c_str(), r.error().message().c_str());
    return 1;
  }
  std::ofstream file(args[1], std::ios::binary);
  file.write(reinterpret_cast<const char*>(r->bytes.data()), static_cast<std::streamsize>(r->bytes.size()));
  file.close();
  if (!file) return 1;
  std::string lines;
  for (const auto& l : r->report.lines()) lines += (lines.empty() ? "" : ", ") + l;
  std::printf("sanitize pages=%zu bytes=%zu ms=%.3f open_ms=%.3f peak_mib=%.1f removed=\"%s\"\n", doc->page_count(),
              r->bytes.size(), ms, open_ms, peak_mib(), lines.c_str());
  return 0;
}

// Writes a classic file of 10 pages whose outline holds N bookmarks: chapters of 100 items,
// each chapter's first item holding the other 99, each with an XYZ destination.
int cmd_make_outline(std::span<const std::string> args) {
  const long n = std::strtol(args[0].c_str(), nullptr, 10);
  if (n <= 0 || n > 10'000'000) return 2;
  const auto items = static_cast<std::uint32_t>(n);
  constexpr std::uint32_t kPages = 10, kFirstItem = 4 + 2 * kPages;
  writer::Buffer out;
  auto put = [&](std::string_view s) { out.insert(out.end(), s.begin(), s.end()); };
  put("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
  std::vector<std::size_t> offsets(kFirstItem + items);
  auto obj = [&](std::uint32_t num, const obj::Object& o) {
    offsets[num] = out.size();
    writer::write_indirect(out, num, 0, o);
  };
  auto page_ref = [](std::uint32_t i) { return obj::ObjRef{4 + 2 * i, 0}; };
  obj(1, obj::Dict::typed("Catalog").with("Pages", obj::ObjRef{2, 0}).with("Outlines", obj::ObjRef{3, 0}));
  obj::Array kids;
  for (std::uint32_t i = 0; i < kPages; ++i) kids.push_back(page_ref(i));
  obj(2, obj::Dict::typed("Pages").with("Kids", std::move(kids)).with("Count", kPages));
  for (std::uint32_t i = 0; i < kPages; ++i) {
    obj(4 + 2 * i, obj::Dict::typed("Page")
                       .with("Parent", obj::ObjRef{2, 0})
                       .with("MediaBox", obj::Object::rect({0, 0, 612, 792}))
                       .with("Contents", obj::ObjRef{5 + 2 * i, 0}));
    obj(5 + 2 * i, obj::Stream{obj::Dict(), obj::Bytes{'0', ' ', 'g'}});
  }
  // Item k is object kFirstItem + k; chapter heads are the items at multiples of 100, and the
  // 99 after each head are its children.
  auto ref = [&](std::uint32_t k) { return obj::ObjRef{kFirstItem + k, 0}; };
  std::vector<std::uint32_t> heads;
  for (std::uint32_t k = 0; k < items; k += 100) heads.push_back(k);
  obj(3, obj::Dict::typed("Outlines").with("First", ref(heads.front())).with("Last", ref(heads.back()))
             .with("Count", static_cast<std::uint32_t>(heads.size())));
  for (std::size_t h = 0; h < heads.size(); ++h) {
    const std::uint32_t head = heads[h];
    const std::uint32_t end = std::min(items, head + 100);
    for (std::uint32_t k = head; k < end; ++k) {
      obj::Dict d = obj::Dict()
                        .with("Title", obj::Object::string((k == head ? "Chapter " : "Section ") + std::to_string(k)))
                        .with("Dest", obj::Array{page_ref(k % kPages), obj::Object::name("XYZ"), 0, 792 - (k % 700), 0});
      if (k == head) {
        d.set("Parent", obj::ObjRef{3, 0});
        if (h > 0) d.set("Prev", ref(heads[h - 1]));
        if (h + 1 < heads.size()) d.set("Next", ref(heads[h + 1]));
        if (end > head + 1) {
          d.set("First", ref(head + 1));
          d.set("Last", ref(end - 1));
          d.set("Count", static_cast<std::int64_t>(-(static_cast<std::int64_t>(end - head - 1))));
        }
      } else {
        d.set("Parent", ref(head));
        if (k > head + 1) d.set("Prev", ref(k - 1));
        if (k + 1 < end) d.set("Next", ref(k + 1));
      }
      obj(kFirstItem + k, std::move(d));
    }
  }
  const std::uint32_t size = kFirstItem + items;
  const std::size_t xref = out.size();
  put("xref\n0 " + std::to_string(size) + "\n0000000000 65535 f\r\n");
  char line[24];
  for (std::uint32_t num = 1; num < size; ++num) {
    std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", offsets[num]);
    put(line);
  }
  put("trailer\n");
  writer::write_dict(out, obj::Dict().with("Size", size).with("Root", obj::ObjRef{1, 0}));
  put("\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
  std::ofstream file(args[1], std::ios::binary);
  file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  if (!file) return 1;
  std::printf("make-outline items=%u bytes=%zu\n", items, out.size());
  return 0;
}

// The whole outline read into items, destinations resolved (compare with
// `mutool show FILE outline`).
int cmd_outline(std::span<const std::string> args) {
  double open_ms = 0;
  auto doc = open_timed(args[0], open_ms);
  if (!doc) return 1;
  const auto start = Clock::now();
  const auto items = outline::outline(*doc);
  const double ms = ms_since(start);
  std::printf("outline items=%zu top=%zu ms=%.3f open_ms=%.3f\n", outline::count(items), items.size(), ms,
              open_ms);
  return 0;
}

// A form's default resources: Helvetica as /Helv.
obj::Dict helv_form_resources() {
  return obj::Dict().with("Font", obj::Dict().with("Helv", obj::Dict::typed("Font")
                                                              .with("Subtype", obj::Object::name("Type1"))
                                                              .with("BaseFont", obj::Object::name("Helvetica"))
                                                              .with("Encoding", obj::Object::name("WinAnsiEncoding"))));
}

// Letter pages 4, 6, … (their empty contents 5, 7, …) holding per_page of the widgets
// first_field… each, under page tree 2; `put` writes one indirect object.
template <class Put>
void put_form_pages(Put& put, std::uint32_t pages, std::uint32_t per_page, std::uint32_t fields,
                    std::uint32_t first_field) {
  for (std::uint32_t i = 0; i < pages; ++i) {
    obj::Array annots;
    for (std::uint32_t k = 0; k < per_page && i * per_page + k < fields; ++k)
      annots.emplace_back(obj::ObjRef{first_field + i * per_page + k, 0});
    const std::uint32_t num = 4 + 2 * i;
    put(num, obj::Dict::typed("Page")
                 .with("Parent", obj::ObjRef{2, 0})
                 .with("MediaBox", obj::Object::rect({0, 0, 612, 792}))
                 .with("Contents", obj::ObjRef{num + 1, 0})
                 .with("Annots", std::move(annots)));
    put(num + 1, obj::Stream{obj::Dict(), obj::Bytes{}});
  }
}

// Writes a form of N fields, 50 to a page unless PER_PAGE says otherwise (more than 50 are laid
// out as 12-point boxes, 40 to a row), alternately text fields and combo boxes, each with a
// value and no appearance, under NeedAppearances true: input for synthesize-form.
int cmd_make_form(std::span<const std::string> args) {
  const long n = std::strtol(args[0].c_str(), nullptr, 10);
  const long per_page = args.size() > 2 ? std::strtol(args[2].c_str(), nullptr, 10) : 50;
  if (n <= 0 || per_page <= 0 || per_page > 2000) return 2;
  const auto kPerPage = static_cast<std::uint32_t>(per_page);
  const bool small = kPerPage > 50;
  const auto fields = static_cast<std::uint32_t>(n);
  const std::uint32_t pages = (fields + kPerPage - 1) / kPerPage;
  // 1 catalog, 2 pages, 3 AcroForm, then per page: page and content, then the fields.
  auto page_num = [](std::uint32_t i) { return 4 + 2 * i; };
  const std::uint32_t first_field = 4 + 2 * pages;
  const std::uint32_t last = first_field + fields - 1;
  writer::Buffer out;
  auto put = [&](std::string_view s) { out.insert(out.end(), s.begin(), s.end()); };
  put("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
  std::vector<std::size_t> offsets(last + 1);
  auto obj = [&](std::uint32_t num, const obj::Object& o) {
    offsets[num] = out.size();
    writer::write_indirect(out, num, 0, o);
  };
  obj(1, obj::Dict::typed("Catalog").with("Pages", obj::ObjRef{2, 0}).with("AcroForm", obj::ObjRef{3, 0}));
  obj::Array kids, all;
  for (std::uint32_t i = 0; i < pages; ++i) kids.emplace_back(obj::ObjRef{page_num(i), 0});
  for (std::uint32_t f = 0; f < fields; ++f) all.emplace_back(obj::ObjRef{first_field + f, 0});
  obj(2, obj::Dict::typed("Pages").with("Kids", std::move(kids)).with("Count", pages));
  obj(3, obj::Dict()
             .with("Fields", std::move(all))
             .with("NeedAppearances", true)
             .with("DA", obj::Object::string("/Helv 0 Tf 0 g"))
             .with("DR", helv_form_resources()));
  put_form_pages(obj, pages, kPerPage, fields, first_field);
  for (std::uint32_t f = 0; f < fields; ++f) {
    const std::uint32_t k = f % kPerPage;
    const double x = small ? 6 + 15.0 * (k % 40) : 36 + 280.0 * (k % 2);
    const double y = small ? 772 - 15.0 * (k / 40) : 740 - 28.0 * (k / 2);
    const double w = small ? 12 : 260, h = small ? 12 : 20;
    const std::string name = "field" + std::to_string(f);
    obj::Dict d = obj::Dict::typed("Annot")
                      .with("Subtype", obj::Object::name("Widget"))
                      .with("Rect", obj::Object::rect({x, y, x + w, y + h}))
                      .with("P", obj::ObjRef{page_num(f / kPerPage), 0})
                      .with("F", 4)
                      .with("T", obj::Object::string(name))
                      .with("MK", obj::Dict().with("BC", obj::Array{obj::Object(0.0)}));
    if (f % 2 == 0) {
      d.set("FT", obj::Object::name("Tx"));
      d.set("V", obj::Object::string("Value of " + name));
    } else {
      d.set("FT", obj::Object::name("Ch"));
      d.set("Ff", 0x20000);
      d.set("Opt", obj::Array{obj::Array{obj::Object::string("a"), obj::Object::string("First choice")},
                              obj::Array{obj::Object::string("b"), obj::Object::string("Second choice")}});
      d.set("V", obj::Object::string("b"));
    }
    obj(first_field + f, d);
  }
  if (!finish_classic(out, offsets, last, args[1])) return 1;
  std::printf("make-form fields=%u pages=%u bytes=%zu\n", fields, pages, out.size());
  return 0;
}

// Open, write every widget's appearance as one update (as a tab's display copy does), save.
// The total is the whole job, open to written file.
int cmd_synthesize_form(std::span<const std::string> args) {
  const auto total_start = Clock::now();
  double open_ms = 0;
  auto doc = open_timed(args[0], open_ms);
  if (!doc) return 1;
  const auto start = Clock::now();
  auto out = forms::synthesize_widget_appearances(*doc);
  const double synth_ms = ms_since(start);
  if (!out) {
    std::fprintf(stderr, "synthesize: %s\n", out.error().message().c_str());
    return 1;
  }
  const std::span<const std::uint8_t> bytes = *out ? std::span<const std::uint8_t>(**out) : doc->data()->span();
  std::ofstream file(args[1], std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!file) return 1;
  std::printf("synthesize-form changed=%d bytes=%zu open_ms=%.3f synthesize_ms=%.3f total_ms=%.3f peak_mib=%.1f\n",
              *out ? 1 : 0, bytes.size(), open_ms, synth_ms, ms_since(total_start), peak_mib());
  return 0;
}

// An XFDF file of N fields, each holding a value of about 170 characters with text to escape
// (200,000 fields make about 50 MB).
int cmd_make_xfdf(std::span<const std::string> args) {
  const long n = std::strtol(args[0].c_str(), nullptr, 10);
  if (n <= 0) return 2;
  fdf::FieldPairs pairs;
  pairs.reserve(static_cast<std::size_t>(n));
  std::string filler;
  while (filler.size() < 142) filler += "Lorem ipsum dolor <sit> amet & co, \"quoted\" text; ";
  filler.resize(142);
  for (long i = 0; i < n; ++i) {
    pairs.emplace_back("section" + std::to_string(i % 100) + ".field" + std::to_string(i),
                       forms::FieldValue::of_text(std::to_string(i) + " " + filler));
  }
  const std::string text = fdf::fields_to_xfdf(pairs, "form.pdf");
  std::ofstream file(args[1], std::ios::binary);
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!file) return 1;
  std::printf("make-xfdf fields=%ld bytes=%zu\n", n, text.size());
  return 0;
}

// The element tree read from a file, then the root's whole text.
int cmd_xml(std::span<const std::string> args) {
  const auto total_start = Clock::now();
  std::ifstream file(args[0], std::ios::binary | std::ios::ate);
  if (!file) return 1;
  std::string text(static_cast<std::size_t>(file.tellg()), '\0');
  file.seekg(0);
  if (!file.read(text.data(), static_cast<std::streamsize>(text.size()))) return 1;
  const auto start = Clock::now();
  const auto root = fdf::parse_xml(text);
  const double parse_ms = ms_since(start);
  if (!root) {
    std::fprintf(stderr, "xml: %s\n", fdf::refusal_text("invalid XML", root.error()).c_str());
    return 1;
  }
  const auto text_start = Clock::now();
  const std::size_t chars = root->all_text().size();
  std::printf("xml bytes=%zu text_bytes=%zu parse_ms=%.3f all_text_ms=%.3f total_ms=%.3f peak_mib=%.1f\n",
              text.size(), chars, parse_ms, ms_since(text_start), ms_since(total_start), peak_mib());
  return 0;
}

bool write_whole(const std::string& path, std::span<const std::uint8_t> bytes);

// Export Comments' work on a file: open it, list its comments, write them as XFDF to
// OUT.xfdf and as FDF to OUT.fdf.
int cmd_comments_export(std::span<const std::string> args) {
  const auto total_start = Clock::now();
  double open_ms = 0;
  auto doc = open_timed(args[0], open_ms);
  if (!doc) return 1;
  auto start = Clock::now();
  const std::vector<annot::Annotation> comments = annot::comments(*doc);
  const double list_ms = ms_since(start);
  start = Clock::now();
  const std::string xfdf = fdf::comments_to_xfdf(*doc, comments);
  const double xfdf_ms = ms_since(start);
  start = Clock::now();
  const std::vector<std::uint8_t> fdf_bytes = fdf::comments_to_fdf(*doc, comments, doc->file_name());
  const double fdf_ms = ms_since(start);
  if (!write_whole(args[1] + ".xfdf", std::span(reinterpret_cast<const std::uint8_t*>(xfdf.data()), xfdf.size())) ||
      !write_whole(args[1] + ".fdf", fdf_bytes))
    return 1;
  std::printf("comments-export comments=%zu xfdf_bytes=%zu fdf_bytes=%zu open_ms=%.3f list_ms=%.3f xfdf_ms=%.3f "
              "fdf_ms=%.3f total_ms=%.3f peak_mib=%.1f\n",
              comments.size(), xfdf.size(), fdf_bytes.size(), open_ms, list_ms, xfdf_ms, fdf_ms,
              ms_since(total_start), peak_mib());
  return 0;
}

// Import Comments' work: the comments of an FDF or XFDF file added to the file opened as a
// tab, as one undoable step, and the new bytes written to OUT.pdf.
int cmd_comments_import(std::span<const std::string> args) {
  const auto total_start = Clock::now();
  double open_ms = 0;
  auto doc = open_timed(args[0], open_ms);
  if (!doc) return 1;
  const tirven::prefs::Prefs prefs;
  tirven::tab::Tab tab(std::move(*doc), prefs, std::filesystem::path(args[0]));
  auto start = Clock::now();
  auto comments = document::read_file(args[1]);
  if (!comments) {
    std::fprintf(stderr, "%s: %s\n", args[1].c_str(), comments.error().message().c_str());
    return 1;
  }
  const double read_ms = ms_since(start);
  start = Clock::now();
  auto added = tirven::comments_io::import_into(tab, *comments);
  const double import_ms = ms_since(start);
  if (!added) {
    std::fprintf(stderr, "import: %s\n", added.error().c_str());
    return 1;
  }
  if (!write_whole(args[2], tab.bytes()->span())) return 1;
  std::printf("comments-import added=%zu bytes=%zu open_ms=%.3f read_ms=%.3f import_ms=%.3f total_ms=%.3f "
              "peak_mib=%.1f\n",
              *added, tab.bytes()->size(), open_ms, read_ms, import_ms, ms_since(total_start), peak_mib());
  return 0;
}

// The form-data sheet job's body over the files (read here, outside the timing), run on this
// thread: every form's values into one sheet saved as OUT.csv.
int cmd_combine_sheet(std::span<const std::string> args) {
  std::vector<tirven::forms_extra::CombineInput> inputs;
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::ifstream in(args[i], std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    inputs.push_back({args[i], quorsel_core::document::share_bytes(std::move(bytes))});
  }
  const std::size_t files = inputs.size();
  tirven::jobs::BasicJobs<int> jobs;
  jobs.start_thread = [](const std::string&, std::move_only_function<void()> body) -> std::expected<void, std::string> {
    body();
    return {};
  };
  std::expected<void, std::string> result;
  const auto start = Clock::now();
  const auto id = jobs.spawn(nullptr, "combine", [&](tirven::jobs::JobCtx& ctx) {
    result = tirven::forms_extra::combine_body(std::move(inputs), args[0], ctx);
    return result;
  });
  const double ms = ms_since(start);
  if (!result) {
    std::fprintf(stderr, "combine-sheet: %s\n", result.error().c_str());
    return 1;
  }
  const auto items = jobs.find(id)->items();
  std::printf("combine-sheet files=%zu items=%zu total_ms=%.3f per_file_ms=%.3f peak_mib=%.1f\n", files, items.size(), ms,
              files ? ms / static_cast<double>(files) : 0.0, peak_mib());
  return 0;
}

struct Command {
  const char* name;
  const char* usage;
  std::size_t args;
  int (*run)(std::span<const std::string>);
  std::size_t optional_args = 0;  // further arguments the command may take
};

// Later commands join this table.
// One user change saved: open, add a note with the edit transaction, save atomically over a
// copy of the file (conflict check on, validation off), then validation on its own. OUT is
// overwritten. The memcpy figure is one plain copy of the file's bytes, the floor of apply.
int cmd_annotate_save(std::span<const std::string> args) {
  double open_ms = 0;
  auto doc = open_timed(args[0], open_ms);
  if (!doc) return 1;
  const auto& bytes = *doc->data();

  auto start = Clock::now();
  std::vector<std::uint8_t> copy(bytes.size());
  std::copy(bytes.begin(), bytes.end(), copy.begin());
  const double memcpy_ms = ms_since(start);

  start = Clock::now();
  auto updated = edit::apply(*doc, [](edit::Edit& e) -> std::expected<void, Error> {
    obj::Dict note = obj::Dict()
                         .with("Subtype", obj::Object::name("Text"))
                         .with("Rect", obj::Object::rect({72, 72, 96, 96}))
                         .with("Contents", obj::Object::string("timed note"));
    auto added = edit::add_annotation(e, 0, std::move(note));
    if (!added) return std::unexpected(added.error());
    return {};
  });
  const double apply_ms = ms_since(start);
  if (!updated) {
    std::fprintf(stderr, "apply: %s\n", updated.error().message().c_str());
    return 1;
  }

  // The target holds the original, as when a tab saves over the file it opened.
  if (auto placed = persist::save(args[1], bytes); !placed) {
    std::fprintf(stderr, "%s\n", placed.error().message().c_str());
    return 1;
  }
  const auto expected = persist::Fingerprint::of_file(args[1]);
  if (!expected) return 1;
  start = Clock::now();
  auto saved = persist::save(args[1], *updated, persist::SaveOptions{.expected = *expected});
  const double save_ms = ms_since(start);
  if (!saved) {
    std::fprintf(stderr, "%s\n", saved.error().message().c_str());
    return 1;
  }
  start = Clock::now();
  auto valid = persist::validate_pdf(*updated, std::nullopt, !doc->was_repaired());
  const double validate_ms = ms_since(start);
  // A repaired file is written whole, often shorter than it was: its growth is then no append.
  const bool incremental =
      updated->size() >= bytes.size() && std::equal(bytes.begin(), bytes.end(), updated->begin());
  std::printf(
      "annotate-save bytes=%zu %s=%zu open_ms=%.3f memcpy_ms=%.3f apply_ms=%.3f save_ms=%.3f "
      "validate_ms=%.3f valid=%d\n",
      bytes.size(), incremental ? "appended" : "rewritten", incremental ? updated->size() - bytes.size() : updated->size(),
      open_ms, memcpy_ms, apply_ms, save_ms, validate_ms, valid ? 1 : 0);
  return 0;
}

// The application's own Save of one added note, as a user's Save runs it: open the file as a
// tab does, add the note with the edit transaction and land it in the tab, then the tab's
// save over the file it was opened from (conflict check, temporary file, sync, read-back,
// validation). FILE is changed: the note is appended to it.
int cmd_save(std::span<const std::string> args) {
  const std::filesystem::path path = args[0];
  auto start = Clock::now();
  auto read = tirven::app::read_document_file(path);
  if (!read) {
    std::fprintf(stderr, "%s: %s\n", args[0].c_str(), read.error().message().c_str());
    return 1;
  }
  const double read_ms = ms_since(start);

  start = Clock::now();
  auto opened = document::Document::from_bytes(read->bytes, std::nullopt);
  if (!opened) {
    std::fprintf(stderr, "%s: %s\n", args[0].c_str(), opened.error().message().c_str());
    return 1;
  }
  const double parse_ms = ms_since(start);
  start = Clock::now();
  auto fingerprint = persist::Fingerprint::of_bytes(*read->bytes, read->modified);
  const double fingerprint_ms = ms_since(start);
  read->bytes.reset();  // the document holds them
  const tirven::prefs::Prefs prefs;
  tirven::tab::Tab tab(std::move(*opened), prefs, path, fingerprint);

  start = Clock::now();
  auto updated = edit::apply_shared(*tab.doc, [](edit::Edit& e) -> std::expected<void, Error> {
    obj::Dict note = obj::Dict()
                         .with("Subtype", obj::Object::name("Text"))
                         .with("Rect", obj::Object::rect({72, 72, 96, 96}))
                         .with("Contents", obj::Object::string("timed note"));
    auto added = edit::add_annotation(e, 0, std::move(note));
    if (!added) return std::unexpected(added.error());
    return {};
  });
  if (!updated) {
    std::fprintf(stderr, "edit: %s\n", updated.error().message().c_str());
    return 1;
  }
  if (auto landed = tab.apply_edit(std::move(*updated)); !landed) {
    std::fprintf(stderr, "edit: %s\n", landed.error().message().c_str());
    return 1;
  }
  const double edit_ms = ms_since(start);

  persist::StepTimes steps;
  start = Clock::now();
  {
    const persist::StepTimer timer(steps);
    auto saved = tab.save_checked(std::nullopt, false);
    if (!saved) {
      std::fprintf(stderr, "save: %s\n", saved.error().message().c_str());
      return 1;
    }
  }
  const double save_ms = ms_since(start);
  std::printf(
      "save bytes=%zu read_ms=%.3f parse_ms=%.3f fingerprint_ms=%.3f edit_ms=%.3f save_ms=%.3f "
      "check_ms=%.3f validate_ms=%.3f write_ms=%.3f sync_ms=%.3f verify_ms=%.3f rename_ms=%.3f "
      "peak_mib=%.1f\n",
      tab.doc->data()->size(), read_ms, parse_ms, fingerprint_ms, edit_ms, save_ms, steps.check,
      steps.validate, steps.write, steps.sync, steps.verify, steps.rename, peak_mib());
  return 0;
}

// Writes a classic file with N pages, each with a content stream and 20 Square annotations
// whose appearances are streams of their own: the input of the flatten command.
int cmd_make_annotated(std::span<const std::string> args) {
  const long n = std::strtol(args[0].c_str(), nullptr, 10);
  if (n <= 0) return 2;
  constexpr std::uint32_t kPerPage = 20;
  const auto pages = static_cast<std::uint32_t>(n);
  const std::uint32_t per_page = 2 + 2 * kPerPage;  // page, content, annotations, appearances
  const std::uint32_t font = 3 + per_page * pages;
  writer::Buffer out;
  auto put = [&](std::string_view s) { out.insert(out.end(), s.begin(), s.end()); };
  put("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
  std::vector<std::size_t> offsets(font + 1);
  auto obj = [&](std::uint32_t num, const obj::Object& o) {
    offsets[num] = out.size();
    writer::write_indirect(out, num, 0, o);
  };
  auto page_num = [&](std::uint32_t i) { return 3 + per_page * i; };
  obj(1, obj::Dict::typed("Catalog").with("Pages", obj::ObjRef{2, 0}));
  obj::Array kids;
  for (std::uint32_t i = 0; i < pages; ++i) kids.push_back(obj::ObjRef{page_num(i), 0});
  obj(2, obj::Dict::typed("Pages").with("Kids", std::move(kids)).with("Count", pages));
  const std::string square = "1 0 0 RG 0 0 1 rg 1 w 0.5 0.5 19 19 re B";
  for (std::uint32_t i = 0; i < pages; ++i) {
    const std::uint32_t p = page_num(i);
    obj::Array annots;
    for (std::uint32_t k = 0; k < kPerPage; ++k) {
      const std::uint32_t a = p + 2 + 2 * k, ap = a + 1;
      annots.emplace_back(obj::ObjRef{a, 0});
      const double x = 72 + 100.0 * (k % 4), y = 100 + 110.0 * (k / 4);
      obj(a, obj::Dict::typed("Annot")
                 .with("Subtype", obj::Object::name("Square"))
                 .with("Rect", obj::Object::rect({x, y, x + 20, y + 20}))
                 .with("P", obj::ObjRef{p, 0})
                 .with("F", 4)
                 .with("AP", obj::Dict().with("N", obj::ObjRef{ap, 0})));
      obj(ap, obj::Stream{obj::Dict::typed("XObject")
                              .with("Subtype", obj::Object::name("Form"))
                              .with("BBox", obj::Object::rect({0, 0, 20, 20})),
                          obj::Bytes(square.begin(), square.end())});
    }
    obj(p, obj::Dict::typed("Page")
               .with("Parent", obj::ObjRef{2, 0})
               .with("MediaBox", obj::Object::rect({0, 0, 612, 792}))
               .with("Resources", obj::Dict().with("Font", obj::Dict().with("F1", obj::ObjRef{font, 0})))
               .with("Contents", obj::ObjRef{p + 1, 0})
               .with("Annots", std::move(annots)));
    const std::string text = "BT /F1 24 Tf 72 720 Td (Page " + std::to_string(i + 1) + ") Tj ET";
    obj(p + 1, obj::Stream{obj::Dict(), obj::Bytes(text.begin(), text.end())});
  }
  obj(font, obj::Dict::typed("Font").with("Subtype", obj::Object::name("Type1")).with("BaseFont", obj::Object::name("Helvetica")));
  if (!finish_classic(out, offsets, font, args[1])) return 1;
  std::printf("make-annotated pages=%u annotations=%u bytes=%zu\n", pages, pages * kPerPage, out.size());
  return 0;
}

// Flattens every annotation but links and pop-ups on every page (mode 0) as one incremental
// update and writes the result; the total is what a user waits for, open to written file.
int cmd_flatten(std::span<const std::string> args) {
  const auto total_start = Clock::now();
  double open_ms = 0;
  auto doc = open_timed(args[0], open_ms);
  if (!doc) return 1;
  std::size_t count = 0;
  auto start = Clock::now();
  auto updated = edit::apply(*doc, [&](edit::Edit& e) -> std::expected<void, Error> {
    count = flatten::flatten(e, {}, 0);
    return {};
  });
  const double apply_ms = ms_since(start);
  if (!updated) {
    std::fprintf(stderr, "apply: %s\n", updated.error().message().c_str());
    return 1;
  }
  start = Clock::now();
  std::ofstream file(args[1], std::ios::binary);
  file.write(reinterpret_cast<const char*>(updated->data()), static_cast<std::streamsize>(updated->size()));
  file.close();
  if (!file) return 1;
  const double write_ms = ms_since(start);
  std::printf("flatten pages=%zu flattened=%zu bytes=%zu open_ms=%.3f apply_ms=%.3f write_ms=%.3f total_ms=%.3f\n",
              doc->page_count(), count, updated->size(), open_ms, apply_ms, write_ms, ms_since(total_start));
  return 0;
}

bool write_whole(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  file.close();
  return static_cast<bool>(file);
}

// Writes a one-page file with a document-level attachment NAME of MB MiB, attached by the
// library's own attaching edit: the input of the attachment command. The data is text-like
// (compresses about as well as logs or CSV), so decoding does real work.
int cmd_make_attachment(std::span<const std::string> args) {
  const long mb = std::strtol(args[0].c_str(), nullptr, 10);
  if (mb <= 0) return 2;
  std::vector<std::uint8_t> data(static_cast<std::size_t>(mb) << 20);
  std::uint32_t x = 2463534242u;
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (i % 64 == 63) {
      data[i] = '\n';
      continue;
    }
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    data[i] = static_cast<std::uint8_t>('a' + (x % 16));
  }
  writer::Buffer out;
  auto put = [&](std::string_view s) { out.insert(out.end(), s.begin(), s.end()); };
  put("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
  std::vector<std::size_t> offsets(4);
  auto obj = [&](std::uint32_t num, const obj::Object& o) {
    offsets[num] = out.size();
    writer::write_indirect(out, num, 0, o);
  };
  obj(1, obj::Dict::typed("Catalog").with("Pages", obj::ObjRef{2, 0}));
  obj(2, obj::Dict::typed("Pages").with("Kids", obj::Array{obj::ObjRef{3, 0}}).with("Count", 1));
  obj(3, obj::Dict::typed("Page").with("Parent", obj::ObjRef{2, 0}).with("MediaBox", obj::Object::rect({0, 0, 612, 792})));
  const std::string base = args[2] + ".base";
  if (!finish_classic(out, offsets, 3, base)) return 1;
  auto opened = document::Document::open_with_password(base);
  std::filesystem::remove(base);
  if (!opened) return 1;
  const auto start = Clock::now();
  auto updated = edit::apply(*opened, [&](edit::Edit& e) {
    return attachments::add_document_attachment(e, args[1], data);
  });
  const double attach_ms = ms_since(start);
  if (!updated || !write_whole(args[2], *updated)) return 1;
  std::printf("make-attachment data_bytes=%zu file_bytes=%zu attach_ms=%.3f\n", data.size(), updated->size(), attach_ms);
  return 0;
}

// Extracts the document-level attachment NAME (its key or its file name) to OUT, as the
// application's Save of an attachment reads it (compare with `pdfdetach -savefile NAME -o OUT
// IN`).
int cmd_attachment(std::span<const std::string> args) {
  const auto total_start = Clock::now();
  double open_ms = 0;
  auto doc = open_timed(args[0], open_ms);
  if (!doc) return 1;
  auto start = Clock::now();
  std::optional<obj::ObjRef> stream;
  for (const auto& entry : document::name_tree_entries(*doc, "EmbeddedFiles")) {
    const obj::Dict* spec = entry.value.as_dict();
    if (!spec) continue;
    const auto info = annot::file_spec_info(*doc, *spec);
    if (info.embedded && (textstr::decode(entry.key) == args[1] || info.file_name == args[1])) {
      stream = info.embedded;
      break;
    }
  }
  const double find_ms = ms_since(start);
  if (!stream) {
    std::fprintf(stderr, "%s: no attachment named %s\n", args[0].c_str(), args[1].c_str());
    return 1;
  }
  start = Clock::now();
  auto bytes = attachments::data(*doc, *stream);
  const double data_ms = ms_since(start);
  if (!bytes) {
    std::fprintf(stderr, "%s\n", bytes.error().message().c_str());
    return 1;
  }
  start = Clock::now();
  if (!write_whole(args[2], *bytes)) return 1;
  const double write_ms = ms_since(start);
  std::printf("attachment bytes=%zu open_ms=%.3f find_ms=%.3f data_ms=%.3f write_ms=%.3f total_ms=%.3f peak_mib=%.1f\n",
              bytes->size(), open_ms, find_ms, data_ms, write_ms, ms_since(total_start), peak_mib());
  return 0;
}

// A one-page file of side x side boxes 8 units wide, 20 apart, each with a one-letter label to
// its right, as input for field detection.
std::vector<std::uint8_t> box_page(int side) {
  std::string content = "BT /F1 6 Tf ET\n";
  for (int row = 0; row < side; ++row) {
    for (int col = 0; col < side; ++col) {
      const std::string x = std::to_string(10 + col * 20), y = std::to_string(10 + row * 20);
      content += x + " " + y + " 8 8 re S BT /F1 6 Tf " + std::to_string(10 + col * 20 + 10) + " " + y +
                 " Td (x) Tj ET\n";
    }
  }
  const double extent = 20.0 + side * 20;
  writer::Buffer out;
  auto put = [&](std::string_view t) { out.insert(out.end(), t.begin(), t.end()); };
  put("%PDF-1.7\n");
  std::vector<std::size_t> offsets(6);
  auto obj = [&](std::uint32_t num, const obj::Object& o) {
    offsets[num] = out.size();
    writer::write_indirect(out, num, 0, o);
  };
  obj(1, obj::Dict::typed("Catalog").with("Pages", obj::ObjRef{2, 0}));
  obj(2, obj::Dict::typed("Pages").with("Kids", obj::Array{obj::ObjRef{3, 0}}).with("Count", 1));
  obj(3, obj::Dict::typed("Page")
             .with("Parent", obj::ObjRef{2, 0})
             .with("MediaBox", obj::Object::rect({0, 0, extent, extent}))
             .with("Resources", obj::Dict().with("Font", obj::Dict().with("F1", obj::ObjRef{5, 0})))
             .with("Contents", obj::ObjRef{4, 0}));
  obj(4, obj::Stream{obj::Dict(), obj::Bytes(content.begin(), content.end())});
  obj(5, obj::Dict::typed("Font").with("Subtype", obj::Object::name("Type1")).with("BaseFont", obj::Object::name("Helvetica")));
  const std::size_t xref = out.size();
  put("xref\n0 6\n0000000000 65535 f \n");
  char line[32];
  for (std::size_t i = 1; i < 6; ++i) {
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offsets[i]);
    put(line);
  }
  put("trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
  return out;
}

// The counts given on the command line, else the defaults.
std::vector<long> counts_or(std::span<const std::string> args, std::vector<long> defaults) {
  if (args.empty()) return defaults;
  std::vector<long> counts;
  for (const std::string& a : args) counts.push_back(std::strtol(a.c_str(), nullptr, 10));
  return counts;
}

// The layout and rendering benchmarks' order form: a body of repeated Rows of ten fields.
std::string order_form_template() {
  std::string tmpl = "<template><subform name=\"form1\" layout=\"tb\"><subform name=\"Body\" layout=\"tb\">"
                     "<subform name=\"Row\" layout=\"row\"><occur min=\"0\" max=\"-1\"/>";
  for (int f = 0; f < 10; ++f)
    tmpl.append("<field name=\"c").append(std::to_string(f)).append("\" w=\"0.5in\"><font size=\"9pt\"/></field>");
  tmpl += "</subform></subform></subform></template>";
  return tmpl;
}

// Its datasets with n Rows.
std::string order_form_data(long n) {
  std::string data = "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data><form1><Body>";
  for (long r = 0; r < n; ++r) {
    data += "<Row>";
    // Appended piece by piece: g++ 12 at -O3 reports false overlaps in joined temporaries.
    for (int f = 0; f < 10; ++f) {
      const std::string field = std::to_string(f);
      data.append("<c").append(field).append(">v").append(std::to_string(r)).append("</c").append(field).append(">");
    }
    data += "</Row>";
  }
  data += "</Body></form1></xfa:data></xfa:datasets>";
  return data;
}

// Field detection on generated pages of 10,000 and 40,000 labelled boxes (or the counts given,
// rounded down to squares): the time of each and the growth from the first to the last.
int cmd_detect_fields(std::span<const std::string> args) {
  const std::vector<long> counts = counts_or(args, {10000, 40000});
  std::vector<double> times;
  for (long n : counts) {
    const int side = static_cast<int>(std::sqrt(static_cast<double>(std::max(n, 1L))));
    auto doc = document::Document::from_bytes(box_page(side));
    if (!doc) {
      std::fprintf(stderr, "%s\n", doc.error().message().c_str());
      return 1;
    }
    const auto start = Clock::now();
    const auto found = formedit::detect(*doc, 0);
    const double ms = ms_since(start);
    if (!found) {
      std::fprintf(stderr, "%s\n", found.error().message().c_str());
      return 1;
    }
    times.push_back(ms);
    std::printf("detect-fields boxes=%d proposals=%zu ms=%.3f peak_mib=%.1f\n", side * side, found->size(), ms,
                peak_mib());
  }
  if (times.size() >= 2 && times.front() > 0)
    std::printf("detect-fields growth=%.2f\n", times.back() / times.front());
  return 0;
}

// A one-page PDF holding the form's template and datasets packets.
std::optional<document::Document> order_form_document(const std::string& tmpl, const std::string& data) {
  builder::PdfBuilder b;
  const std::string content = "BT ET";
  b.add_page(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()),
             obj::Dict(), 612, 792);
  obj::Array packets;
  for (const auto& [name, text] : {std::pair<std::string, const std::string*>{"template", &tmpl}, {"datasets", &data}}) {
    const std::vector<std::uint8_t> bytes(text->begin(), text->end());
    packets.push_back(obj::Object::string(name));
    packets.push_back(obj::Object(b.add(obj::Stream::deflated(obj::Dict(), bytes))));
  }
  obj::Dict extra;
  extra.set("AcroForm", obj::Object(b.add(obj::Dict().with("XFA", obj::Object(std::move(packets))))));
  auto pdf = std::move(b).finish_with(extra, std::nullopt, std::nullopt);
  if (!pdf) return std::nullopt;
  auto doc = document::Document::from_bytes(*pdf);
  if (!doc) return std::nullopt;
  return std::move(*doc);
}

// The XFA merge on generated order forms of N Rows of ten fields plus five global fields (1,000
// and 8,000 Rows without arguments): parse, nodes and merge timed apart, and the growth of the
// merge from the first count to the last.
int cmd_xfa_merge(std::span<const std::string> args) {
  const std::vector<long> counts = counts_or(args, {1000, 8000});
  std::string tmpl = "<template><subform name=\"form1\" layout=\"tb\"><subform name=\"Row\" layout=\"row\">"
                     "<occur min=\"0\" max=\"-1\"/>";
  for (int f = 0; f < 10; ++f)
    tmpl += "<field name=\"c" + std::to_string(f) + "\" w=\"1in\"><font size=\"9pt\"/><value><text>d</text></value></field>";
  tmpl += "</subform>";
  for (int g = 0; g < 5; ++g) tmpl += "<field name=\"g" + std::to_string(g) + "\"><bind match=\"global\"/></field>";
  tmpl += "</subform></template>";
  std::vector<double> times;
  for (long n : counts) {
    std::string data = "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data><form1>";
    for (long r = 0; r < n; ++r) {
      data += "<Row>";
      for (int f = 0; f < 10; ++f) data += "<c" + std::to_string(f) + ">v" + std::to_string(r) + "</c" + std::to_string(f) + ">";
      data += "</Row>";
    }
    data += "<totals><g0>1</g0><g1>2</g1><g2>3</g2><g3>4</g3><g4>5</g4></totals></form1></xfa:data></xfa:datasets>";
    auto start = Clock::now();
    const auto t = fdf::parse_xml(tmpl);
    const auto d = fdf::parse_xml(data);
    const double parse_ms = ms_since(start);
    if (!t || !d) {
      std::fprintf(stderr, "xfa-merge: the generated XML does not read\n");
      return 1;
    }
    start = Clock::now();
    const auto root = xfa::parse_node(t->children.front(), xfa::FontStyle{});
    const double nodes_ms = ms_since(start);
    if (!root) return 1;
    const xfa::Merger merger{d->child("data"), xfa::value_budget_for(tmpl.size() + data.size())};
    start = Clock::now();
    const auto insts = merger.merge(*root);
    const double merge_ms = ms_since(start);
    if (!insts) {
      std::fprintf(stderr, "%s\n", insts.error().message().c_str());
      return 1;
    }
    std::size_t count = 0;
    auto walk = [&](auto& self, const std::vector<xfa::Inst>& v) -> void {
      for (const xfa::Inst& i : v) {
        ++count;
        self(self, i.children);
      }
    };
    walk(walk, *insts);
    times.push_back(merge_ms);
    std::printf("xfa-merge rows=%ld instances=%zu parse_ms=%.3f nodes_ms=%.3f merge_ms=%.3f peak_mib=%.1f\n", n, count,
                parse_ms, nodes_ms, merge_ms, peak_mib());
  }
  if (times.size() >= 2 && times.front() > 0) std::printf("xfa-merge growth=%.2f\n", times.back() / times.front());
  return 0;
}

// Layout and write-back of generated order forms of N Rows of ten fields (1,000 and 8,000
// without arguments): the merge laid out into pages, then every value written back into a
// generated PDF holding the packets; both timed, with the growth from the first count to the last.
int cmd_xfa_layout(std::span<const std::string> args) {
  const std::vector<long> counts = counts_or(args, {1000, 8000});
  const std::string tmpl = order_form_template();
  std::vector<double> layout_times, write_times;
  for (long n : counts) {
    const std::string data = order_form_data(n);
    const auto t = fdf::parse_xml(tmpl);
    const auto d = fdf::parse_xml(data);
    if (!t || !d) return 1;
    const auto root = xfa::parse_node(t->children.front(), xfa::FontStyle{});
    if (!root) return 1;
    const xfa::Merger merger{d->child("data"), xfa::value_budget_for(tmpl.size() + data.size())};
    const auto insts = merger.merge(*root);
    if (!insts) return 1;
    auto start = Clock::now();
    xfa::Layouter lay(xfa::page_areas(t->children.front()));
    auto laid = lay.new_page();
    for (const xfa::Inst& i : *insts)
      if (laid) laid = lay.flow(i.children);
    const double layout_ms = ms_since(start);
    if (!laid) {
      std::fprintf(stderr, "%s\n", laid.error().message().c_str());
      return 1;
    }
    std::size_t widgets = 0;
    for (const xfa::OutPage& p : lay.pages) widgets += p.fields.size();

    auto doc = order_form_document(tmpl, data);
    if (!doc) return 1;
    std::vector<xfa::Binding> bindings;
    xfa::walk_bindings(*insts, bindings);
    std::vector<std::pair<std::string, std::string>> values;
    values.reserve(bindings.size());
    for (const xfa::Binding& bd : bindings) values.emplace_back(bd.first, std::string("w").append(std::to_string(values.size())));
    start = Clock::now();
    const auto written = xfa::write_back(*doc, bindings, values, true);
    const double write_ms = ms_since(start);
    if (!written) {
      std::fprintf(stderr, "%s\n", written.error().message().c_str());
      return 1;
    }
    layout_times.push_back(layout_ms);
    write_times.push_back(write_ms);
    std::printf("xfa-layout rows=%ld pages=%zu widgets=%zu layout_ms=%.3f write_back_ms=%.3f bytes=%zu peak_mib=%.1f\n", n,
                lay.pages.size(), widgets, layout_ms, write_ms, written->size(), peak_mib());
  }
  if (layout_times.size() >= 2 && layout_times.front() > 0 && write_times.front() > 0)
    std::printf("xfa-layout layout_growth=%.2f write_back_growth=%.2f\n", layout_times.back() / layout_times.front(),
                write_times.back() / write_times.front());
  return 0;
}

// The rendered form and its write-back on generated order forms of N Rows of ten fields
// (1,000 and 8,000 without arguments): a PDF holding the packets rendered as the tab renders
// it, then every field's value written back into it; both timed, with the growth from the
// first count to the last.
int cmd_xfa(std::span<const std::string> args) {
  const std::vector<long> counts = counts_or(args, {1000, 8000});
  const std::string tmpl = order_form_template();
  std::vector<double> render_times, write_times;
  for (long n : counts) {
    const std::string data = order_form_data(n);
    auto doc = order_form_document(tmpl, data);
    if (!doc) return 1;
    auto start = Clock::now();
    const auto rendered = xfa::render(*doc);
    const double render_ms = ms_since(start);
    if (!rendered) {
      std::fprintf(stderr, "%s\n", rendered.error().message().c_str());
      return 1;
    }
    std::vector<std::pair<std::string, std::string>> values;
    values.reserve(rendered->bindings.size());
    for (const xfa::Binding& bd : rendered->bindings)
      values.emplace_back(bd.first, std::string("w").append(std::to_string(values.size())));
    start = Clock::now();
    const auto written = xfa::write_back(*doc, rendered->bindings, values, true);
    const double write_ms = ms_since(start);
    if (!written) {
      std::fprintf(stderr, "%s\n", written.error().message().c_str());
      return 1;
    }
    render_times.push_back(render_ms);
    write_times.push_back(write_ms);
    std::printf("xfa rows=%ld widgets=%zu render_ms=%.3f rendered_bytes=%zu write_back_ms=%.3f peak_mib=%.1f\n", n,
                rendered->bindings.size(), render_ms, rendered->bytes.size(), write_ms, peak_mib());
  }
  if (render_times.size() >= 2 && render_times.front() > 0 && write_times.front() > 0)
    std::printf("xfa render_growth=%.2f write_back_growth=%.2f\n", render_times.back() / render_times.front(),
                write_times.back() / write_times.front());
  return 0;
}

// One page of N glyphs of Helvetica: paragraphs of ten lines of 100 characters at 4 points.
int cmd_make_glyphs(std::span<const std::string> args) {
  const long n = std::strtol(args[0].c_str(), nullptr, 10);
  if (n <= 0) return 2;
  writer::Buffer out;
  auto put = [&](std::string_view s) { out.insert(out.end(), s.begin(), s.end()); };
  put("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
  std::vector<std::size_t> offsets(6);
  auto obj = [&](std::uint32_t num, const obj::Object& o) {
    offsets[num] = out.size();
    writer::write_indirect(out, num, 0, o);
  };
  const long lines = (n + 99) / 100;
  const double height = 40.0 + static_cast<double>(lines) * 5 + static_cast<double>(lines / 10) * 5;
  obj(1, obj::Dict::typed("Catalog").with("Pages", obj::ObjRef{2, 0}));
  obj(2, obj::Dict::typed("Pages").with("Kids", obj::Array{obj::ObjRef{3, 0}}).with("Count", 1));
  obj(3, obj::Dict::typed("Page")
             .with("Parent", obj::ObjRef{2, 0})
             .with("MediaBox", obj::Object::rect({0, 0, 280, height}))
             .with("Resources", obj::Dict().with("Font", obj::Dict().with("F1", obj::ObjRef{5, 0})))
             .with("Contents", obj::ObjRef{4, 0}));
  static constexpr std::string_view kWords[] = {"outline", "glyph", "path", "of", "text", "a", "page", "curve", "fill"};
  std::string text;
  long left = n;
  unsigned seed = 7;
  double y = height - 20;
  for (long line = 0; line < lines; ++line) {
    if (line % 10 == 0) {
      if (line) text += "ET\n";
      y -= 5;
      text += "BT /F1 4 Tf 5 TL 20 " + std::to_string(y) + " Td\n";
    }
    std::string chars;
    while (static_cast<long>(chars.size()) < std::min<long>(100, left)) {
      seed = seed * 1103515245u + 12345u;
      chars += kWords[(seed >> 16) % std::size(kWords)];
      chars += ' ';
    }
    chars.resize(static_cast<std::size_t>(std::min<long>(100, left)));
    left -= static_cast<long>(chars.size());
    text += "(" + chars + ") Tj T*\n";
    y -= 5;
  }
  text += "ET\n";
  obj(4, obj::Stream::deflated(obj::Dict(), std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
  obj(5, obj::Dict::typed("Font").with("Subtype", obj::Object::name("Type1")).with("BaseFont", obj::Object::name("Helvetica"))
             .with("Encoding", obj::Object::name("WinAnsiEncoding")));
  if (!finish_classic(out, offsets, 5, args[1])) return 1;
  std::printf("make-glyphs glyphs=%ld bytes=%zu\n", n, out.size());
  return 0;
}

// Every block of one page (the first unless given) turned into outlines, written to OUT.
int cmd_outlines(std::span<const std::string> args) {
  const auto total_start = Clock::now();
  double open_ms = 0;
  auto doc = open_timed(args[0], open_ms);
  if (!doc) return 1;
  const std::size_t page = args.size() > 2 ? std::strtoul(args[2].c_str(), nullptr, 10) : 0;
  auto start = Clock::now();
  const auto content = contentedit::scan(*doc, page);
  const double scan_ms = ms_since(start);
  if (!content) {
    std::fprintf(stderr, "%s\n", content.error().message().c_str());
    return 1;
  }
  std::vector<std::size_t> blocks(content->blocks.size());
  for (std::size_t i = 0; i < blocks.size(); ++i) blocks[i] = i;
  textblocks::ShapesReport report;
  start = Clock::now();
  auto bytes = edit::apply(*doc, [&](edit::Edit& e) -> std::expected<void, Error> {
    auto r = textblocks::to_shapes(e, page, blocks);
    if (!r) return std::unexpected(r.error());
    report = std::move(*r);
    return {};
  });
  const double convert_ms = ms_since(start);
  if (!bytes) {
    std::fprintf(stderr, "%s\n", bytes.error().message().c_str());
    return 1;
  }
  if (!write_whole(args[1], *bytes)) return 1;
  std::printf("outlines blocks=%zu converted=%zu skipped=%zu open_ms=%.3f scan_ms=%.3f convert_ms=%.3f total_ms=%.3f "
              "peak_mib=%.1f\n",
              blocks.size(), report.converted, report.skipped.size(), open_ms, scan_ms, convert_ms, ms_since(total_start),
              peak_mib());
  return 0;
}

// A recovery copy of FILE's bytes, as the checkpoint thread writes it: the copy through the
// atomic writer (write, sync, read back and hash) and then its record. The first run creates
// the copy, the later ones replace it, as a tab's later checkpoints do. The store sits in a
// fresh folder below FOLDER (default: the temporary folder), removed afterwards.
int cmd_checkpoint(std::span<const std::string> args) {
  auto read = document::read_file(args[0]);
  if (!read) {
    std::fprintf(stderr, "%s: %s\n", args[0].c_str(), read.error().message().c_str());
    return 1;
  }
  const std::vector<std::uint8_t> bytes = std::move(*read);
  const std::filesystem::path parent = args.size() > 1 ? std::filesystem::path(args[1])
                                                        : std::filesystem::temp_directory_path();
  const std::filesystem::path folder = parent / ("tirven-bench-recovery-" + std::to_string(::getpid()));
  auto store = recovery::RecoveryStore::open(folder);
  if (!store) {
    std::fprintf(stderr, "%s\n", store.error().message().c_str());
    return 1;
  }
  constexpr int kRuns = 5;
  std::vector<double> runs;
  persist::StepTimes steps;
  for (int i = 0; i < kRuns; ++i) {
    const persist::StepTimer timer(steps);
    const auto start = Clock::now();
    auto written = store->checkpoint("bench", recovery::RecordData{"bench", args[0], std::nullopt, 1}, bytes);
    runs.push_back(ms_since(start));
    if (!written) {
      std::fprintf(stderr, "checkpoint: %s\n", written.error().message().c_str());
      std::filesystem::remove_all(folder);
      return 1;
    }
  }
  std::filesystem::remove_all(folder);
  const double first = runs.front();
  std::sort(runs.begin(), runs.end());
  // Step times summed over the runs (each the record's write too), shown per run.
  std::printf(
      "checkpoint bytes=%zu runs=%d first_ms=%.3f median_ms=%.3f min_ms=%.3f write_ms=%.3f sync_ms=%.3f "
      "verify_ms=%.3f rename_ms=%.3f peak_mib=%.1f\n",
      bytes.size(), kRuns, first, runs[kRuns / 2], runs.front(), steps.write / kRuns, steps.sync / kRuns,
      steps.verify / kRuns, steps.rename / kRuns, peak_mib());
  return 0;
}

// An invisible signature, the whole way: open, read the ID, prepare, CMS over the signed
// ranges, finalize, write. The password is the first line of a file, not an argument.
int cmd_sign(std::span<const std::string> args) {
  const auto total_start = Clock::now();
  double open_ms = 0;
  auto doc = open_timed(args[0], open_ms);
  if (!doc) return 1;
  std::string password;
  {
    std::ifstream pw(args[2]);
    std::getline(pw, password);
  }
  std::ifstream p12(args[1], std::ios::binary);
  const std::vector<std::uint8_t> id_file{std::istreambuf_iterator<char>(p12), std::istreambuf_iterator<char>()};
  auto start = Clock::now();
  auto id = quorsel_sign::DigitalId::from_pkcs12(id_file, password);
  const double id_ms = ms_since(start);
  if (!id) {
    std::fprintf(stderr, "%s\n", id.error().message().c_str());
    return 1;
  }
  start = Clock::now();
  signatures::SignRequest request;
  request.name = id->info().name;
  auto prepared = signatures::prepare(*doc, request);
  const double prepare_ms = ms_since(start);
  if (!prepared) {
    std::fprintf(stderr, "%s\n", prepared.error().message().c_str());
    return 1;
  }
  start = Clock::now();
  auto cms = id->sign_cms(prepared->signed_data(), quorsel_sign::kIdData, false);
  const double cms_ms = ms_since(start);
  if (!cms) {
    std::fprintf(stderr, "%s\n", cms.error().message().c_str());
    return 1;
  }
  auto done = std::move(*prepared).finalize(*cms);
  if (!done) {
    std::fprintf(stderr, "%s\n", done.error().message().c_str());
    return 1;
  }
  start = Clock::now();
  std::ofstream out(args[3], std::ios::binary);
  out.write(reinterpret_cast<const char*>(done->data()), static_cast<std::streamsize>(done->size()));
  out.close();
  const double write_ms = ms_since(start);
  std::printf("sign bytes=%zu open_ms=%.3f id_ms=%.3f prepare_ms=%.3f cms_ms=%.3f write_ms=%.3f total_ms=%.3f peak_mib=%.1f\n",
              done->size(), open_ms, id_ms, prepare_ms, cms_ms, write_ms, ms_since(total_start), peak_mib());
  return out ? 0 : 1;
}

// Find as the window runs it: a worker from the start page to the end, then from the first
// page, drained by polls every millisecond as frames drain it (compare with
// `mutool draw -F txt -o - FILE | grep -i -m1 QUERY` and `grep -i -c`, and `pdftotext FILE - |
// grep -i -c`). --from PAGE (1-based) is the page shown; --list adds each hit's page and context.
int cmd_find(std::span<const std::string> args) {
  std::size_t from = 0;
  bool list = false;
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--list") {
      list = true;
    } else if (args[i] == "--from" && i + 1 < args.size()) {
      const long n = std::strtol(args[++i].c_str(), nullptr, 10);
      if (n <= 0) return usage();
      from = static_cast<std::size_t>(n - 1);
    } else {
      return usage();
    }
  }
  double open_ms = 0;
  auto opened = open_timed(args[0], open_ms);
  if (!opened) return 1;
  auto doc = std::make_shared<const document::Document>(std::move(*opened));
  const std::size_t pages = doc->page_count();
  from = std::min(from, pages == 0 ? 0 : pages - 1);
  tirven::find::FindState find;
  find.query = args[1];
  const auto start = Clock::now();
  if (auto started = find.start({1, 1}, doc, from); !started) {
    std::fprintf(stderr, "%s\n", started.error().c_str());
    return 1;
  }
  double first_ms = -1, selected_ms = -1;
  while (find.running) {
    find.poll();
    if (first_ms < 0 && !find.hits.empty()) first_ms = ms_since(start);
    if (selected_ms < 0 && find.current) selected_ms = ms_since(start);
    if (find.running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const double ms = ms_since(start);
  if (list)
    for (const auto& hit : find.hits) std::printf("%zu: %s\n", hit.page + 1, hit.context.c_str());
  const std::size_t selected_page = find.current ? find.hits[*find.current].page + 1 : 0;
  std::printf("find pages=%zu from=%zu hits=%zu first_ms=%.3f selected_ms=%.3f selected_page=%zu ms=%.3f "
              "pages_per_s=%.1f open_ms=%.3f peak_mib=%.1f\n",
              pages, from + 1, find.hits.size(), first_ms, selected_ms, selected_page, ms,
              ms > 0 ? static_cast<double>(pages) * 1000.0 / ms : 0.0, open_ms, peak_mib());
  return 0;
}

// Folder search as the Advanced Search window runs it (compare with `pdfgrep -r -i -c QUERY
// FOLDER`); --list adds each file with hits and its count, as pdfgrep -c prints them.
int cmd_folder_search(std::span<const std::string> args) {
  bool list = false;
  if (args.size() == 3) {
    if (args[2] != "--list") return usage();
    list = true;
  }
  tirven::find::FolderSearch search;
  // pdfgrep -i: case ignored, as the window's default options do.
  const auto start = Clock::now();
  if (auto started = search.start(args[0], args[1], {}); !started) {
    std::fprintf(stderr, "%s\n", started.error().c_str());
    return 1;
  }
  while (search.running) {
    search.poll();
    if (search.running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const double ms = ms_since(start);
  std::vector<std::pair<std::string, std::size_t>> per_file;
  for (const auto& [path, hit] : search.results) {
    if (per_file.empty() || per_file.back().first != path.string()) per_file.emplace_back(path.string(), 0);
    ++per_file.back().second;
  }
  if (list)
    for (const auto& [path, n] : per_file) std::printf("%s:%zu\n", path.c_str(), n);
  std::printf("folder-search files=%zu files_with_hits=%zu hits=%zu ms=%.3f peak_mib=%.1f\n", search.files_done,
              per_file.size(), search.results.size(), ms, peak_mib());
  return 0;
}

// Checking every signature of a file as the signature pane does before revocation: open,
// the fields, the byte-range test, the signed bytes, the CMS check against the anchors in
// CA.pem.
int cmd_check(std::span<const std::string> args) {
  const auto total_start = Clock::now();
  double open_ms = 0;
  auto doc = open_timed(args[0], open_ms);
  if (!doc) return 1;
  std::ifstream ca(args[1], std::ios::binary);
  const std::vector<std::uint8_t> ca_file{std::istreambuf_iterator<char>(ca), std::istreambuf_iterator<char>()};
  quorsel_sign::TrustStore store;
  store.add_file(ca_file);
  auto start = Clock::now();
  const auto fields = signatures::signature_fields(*doc);
  const double fields_ms = ms_since(start);
  double range_ms = 0, data_ms = 0, verify_ms = 0;
  int valid = 0, checked = 0;
  for (const auto& f : fields) {
    if (!f.info) continue;
    ++checked;
    start = Clock::now();
    const bool range_ok = !revisions::range_problem(*doc, f);
    range_ms += ms_since(start);
    start = Clock::now();
    const auto data = f.info->signed_pieces(*doc->data());
    data_ms += ms_since(start);
    if (!data) continue;
    start = Clock::now();
    const std::string& c = f.info->contents;
    const auto v = quorsel_sign::verify_pieces(std::vector<std::uint8_t>(c.begin(), c.end()), *data, store);
    verify_ms += ms_since(start);
    if (range_ok && v && v->digest_ok && v->signature_ok && !v->identity_unknown) ++valid;
  }
  std::printf("check signatures=%d valid=%d open_ms=%.3f fields_ms=%.3f range_ms=%.3f data_ms=%.3f verify_ms=%.3f "
              "total_ms=%.3f peak_mib=%.1f\n",
              checked, valid, open_ms, fields_ms, range_ms, data_ms, verify_ms, ms_since(total_start), peak_mib());
  return checked > 0 && valid == checked ? 0 : 1;
}

// Imposition of every page on A4 as the print dialog asks for it: 4-up with borders, a
// booklet, or a poster at scale 2 with overlap 18 and marks (compare with `qpdf --empty
// --pages IN -- OUT`, which copies each page once, and `mutool poster -x 2 -y 2 IN OUT`).
int cmd_impose(std::span<const std::string> args) {
  const std::string& layout = args[0];
  if (layout != "nup" && layout != "booklet" && layout != "poster") return usage();
  double open_ms = 0;
  auto doc = open_timed(args[1], open_ms);
  if (!doc) return 1;
  std::vector<std::size_t> pages(doc->page_count());
  for (std::size_t i = 0; i < pages.size(); ++i) pages[i] = i;
  constexpr double w = 595.2756, h = 841.8898;
  const auto start = Clock::now();
  auto r = layout == "nup"       ? impose::n_up(*doc, pages, 4, true, w, h)
           : layout == "booklet" ? impose::booklet(*doc, pages, w, h)
                                 : impose::poster(*doc, pages, {2, 18, true, true}, w, h);
  const double impose_ms = ms_since(start);
  if (!r) {
    std::fprintf(stderr, "%s: %s\n", args[1].c_str(), r.error().message().c_str());
    return 1;
  }
  std::ofstream file(args[2], std::ios::binary);
  file.write(reinterpret_cast<const char*>(r->bytes.data()), static_cast<std::streamsize>(r->bytes.size()));
  file.close();
  if (!file) return 1;
  std::printf("impose layout=%s pages=%zu bytes=%zu incomplete=%zu impose_ms=%.3f open_ms=%.3f total_ms=%.3f "
              "peak_mib=%.1f\n",
              layout.c_str(), pages.size(), r->bytes.size(), r->incomplete_pages.size(), impose_ms, open_ms,
              ms_since(start) + open_ms, peak_mib());
  return 0;
}

// Each gallery design built on both papers and its first page drawn at the preview size (220
// pixels on the long side). With FOLDER, each file is written there as ID-PAPER.pdf, so that
// `mutool draw -w W -h H -o /dev/null FILE` can be timed beside it.
int cmd_gallery(std::span<const std::string> args) {
  double build_total = 0, render_total = 0;
  for (const gallery::Design& d : gallery::designs())
    for (const gallery::Paper paper : {gallery::Paper::Letter, gallery::Paper::A4}) {
      const char* paper_name = paper == gallery::Paper::A4 ? "a4" : "letter";
      auto start = Clock::now();
      auto bytes = gallery::build(d.id, {paper, std::pair{2024, 2u}});
      const double build_ms = ms_since(start);
      if (!bytes) {
        std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(d.id.size()), d.id.data(), bytes.error().debug().c_str());
        return 1;
      }
      if (!args.empty()) {
        const auto path = std::filesystem::path(args[0]) / (std::string(d.id) + "-" + paper_name + ".pdf");
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
      }
      const std::size_t size = bytes->size();
      auto doc = document::Document::from_bytes(std::move(*bytes));
      if (!doc) return 1;
      const auto page = doc->page_size(0);
      const float longer = page ? std::max(page->first, page->second) : 841.8898f;
      start = Clock::now();
      auto bitmap = render::render_page(*doc->pdf(), 0, render::RenderOptions{.scale = 220.0f / longer});
      const double render_ms = ms_since(start);
      if (!bitmap) return 1;
      build_total += build_ms;
      render_total += render_ms;
      std::printf("gallery %.*s %s bytes=%zu build_ms=%.3f render_ms=%.3f pixels=%ux%u\n", static_cast<int>(d.id.size()),
                  d.id.data(), paper_name, size, build_ms, render_ms, bitmap->width, bitmap->height);
    }
  std::printf("gallery total build_ms=%.3f render_ms=%.3f\n", build_total, render_total);
  return 0;
}

// One batch of values into every field of a form (text fields "Filled N", choice fields their
// first option), as an import does: one apply_values, then the incremental save.
int cmd_fill(std::span<const std::string> args) {
  double open_ms = 0;
  auto doc = open_timed(args[0], open_ms);
  if (!doc) return 1;
  tirven::bench::QuietToolkit kit;
  tirven::app::ScriptedDialogs dialogs;
  tirven::app::QuorselApp app(kit, dialogs, dialogs);
  app.tabs.emplace_back(std::move(*doc), app.prefs, std::filesystem::path(args[0]));
  app.active = 0;
  auto start = Clock::now();
  tirven::form_fill::ValuePairs values;
  for (const auto& f : quorsel_core::forms::fields(*app.tabs[0].doc)) {
    if (f.kind == quorsel_core::forms::FieldKind::Text)
      values.emplace_back(f.name, quorsel_core::forms::FieldValue::of_text("Filled " + f.name));
    else if (!f.options.empty())
      values.emplace_back(f.name, quorsel_core::forms::FieldValue::of_list({f.options.front().first}));
  }
  const double read_ms = ms_since(start);
  start = Clock::now();
  if (!tirven::form_fill::apply_values(app, values, {})) {
    std::fprintf(stderr, "fill: %s\n", app.status.text.value_or("failed").c_str());
    return 1;
  }
  const double apply_ms = ms_since(start);
  start = Clock::now();
  auto saved = app.tabs[0].save_checked(std::filesystem::path(args[1]), true);
  if (!saved) {
    std::fprintf(stderr, "fill: %s\n", saved.error().message().c_str());
    return 1;
  }
  const double save_ms = ms_since(start);
  std::printf("fill values=%zu open_ms=%.3f fields_ms=%.3f apply_ms=%.3f save_ms=%.3f peak_mib=%.1f\n", values.size(),
              open_ms, read_ms, apply_ms, save_ms, peak_mib());
  return 0;
}

// Writes a form of N number inputs in0.. (value 0) and N calculated fields sum0.., each the sum
// of two inputs (in_i and in_i+1, wrapping) shown with two decimals, 50 fields to a page, the
// sums in calculation order: input for form-calc.
int cmd_make_calc_form(std::span<const std::string> args) {
  const long n = std::strtol(args[0].c_str(), nullptr, 10);
  if (n <= 0) return 2;
  constexpr std::uint32_t kPerPage = 50;
  const auto inputs = static_cast<std::uint32_t>(n);
  const std::uint32_t fields = 2 * inputs;
  const std::uint32_t pages = (fields + kPerPage - 1) / kPerPage;
  auto page_num = [](std::uint32_t i) { return 4 + 2 * i; };
  const std::uint32_t first_field = 4 + 2 * pages;
  const std::uint32_t last = first_field + fields - 1;
  writer::Buffer out;
  auto put = [&](std::string_view s) { out.insert(out.end(), s.begin(), s.end()); };
  put("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
  std::vector<std::size_t> offsets(last + 1);
  auto obj = [&](std::uint32_t num, const obj::Object& o) {
    offsets[num] = out.size();
    writer::write_indirect(out, num, 0, o);
  };
  obj(1, obj::Dict::typed("Catalog").with("Pages", obj::ObjRef{2, 0}).with("AcroForm", obj::ObjRef{3, 0}));
  obj::Array kids, all, order;
  for (std::uint32_t i = 0; i < pages; ++i) kids.emplace_back(obj::ObjRef{page_num(i), 0});
  for (std::uint32_t f = 0; f < fields; ++f) all.emplace_back(obj::ObjRef{first_field + f, 0});
  for (std::uint32_t f = inputs; f < fields; ++f) order.emplace_back(obj::ObjRef{first_field + f, 0});
  obj(2, obj::Dict::typed("Pages").with("Kids", std::move(kids)).with("Count", pages));
  obj(3, obj::Dict()
             .with("Fields", std::move(all))
             .with("CO", std::move(order))
             .with("DA", obj::Object::string("/Helv 0 Tf 0 g"))
             .with("DR", helv_form_resources()));
  put_form_pages(obj, pages, kPerPage, fields, first_field);
  const auto js = [](const std::string& script) {
    return obj::Dict::typed("Action").with("S", obj::Object::name("JavaScript")).with("JS", obj::Object::string(script));
  };
  for (std::uint32_t f = 0; f < fields; ++f) {
    const std::uint32_t k = f % kPerPage;
    const double x = 36 + 280.0 * (k % 2), y = 740 - 28.0 * (k / 2);
    const bool sum = f >= inputs;
    const std::uint32_t i = sum ? f - inputs : f;
    const std::string name = (sum ? "sum" : "in") + std::to_string(i);
    obj::Dict d = obj::Dict::typed("Annot")
                      .with("Subtype", obj::Object::name("Widget"))
                      .with("FT", obj::Object::name("Tx"))
                      .with("Rect", obj::Object::rect({x, y, x + 260, y + 20}))
                      .with("P", obj::ObjRef{page_num(f / kPerPage), 0})
                      .with("F", 4)
                      .with("T", obj::Object::string(name))
                      .with("DA", obj::Object::string("/Helv 10 Tf 0 g"))
                      .with("V", obj::Object::string("0"));
    const std::string shown = "AFNumber_Format(2, 0, 0, 0, \"\", true);";
    if (sum) {
      const std::string sources = "in" + std::to_string(i) + ", in" + std::to_string((i + 1) % inputs);
      d.set("AA", obj::Dict()
                      .with("C", js("AFSimple_Calculate(\"SUM\", \"" + sources + "\");"))
                      .with("F", js(shown)));
    } else {
      d.set("AA", obj::Dict().with("K", js("AFNumber_Keystroke(2, 0, 0, 0, \"\", true);")).with("F", js(shown)));
    }
    obj(first_field + f, d);
  }
  if (!finish_classic(out, offsets, last, args[1])) return 1;
  std::printf("make-calc-form inputs=%u fields=%u pages=%u bytes=%zu\n", inputs, fields, pages, out.size());
  return 0;
}

// One value into a form whose scripts calculate (make-calc-form), the calculations run in
// order with the real script host, then saved incrementally.
int cmd_form_calc(std::span<const std::string> args) {
  const auto eq = args[1].find('=');
  if (eq == std::string::npos) return 2;
  double open_ms = 0;
  auto doc = open_timed(args[0], open_ms);
  if (!doc) return 1;
  tirven::bench::QuietToolkit kit;
  tirven::app::ScriptedDialogs dialogs;
  tirven::app::QuorselApp app(kit, dialogs, dialogs);
  tirven::js_host::ScriptHost host(app);
  app.js_host = &host;
  app.tabs.emplace_back(std::move(*doc), app.prefs, std::filesystem::path(args[0]));
  app.active = 0;
  // With --split, the parts measured apart (a runtime of its own, the state made once more),
  // which a whole-process timing must leave out.
  const bool split = args.size() > 3 && args[3] == "--split";
  if (args.size() > 3 && !split) return 2;
  double prelude_ms = 0, state_ms = 0;
  std::size_t record_count = 0, state_bytes = 0;
  auto start = Clock::now();
  if (split) {
    // The runtime's own cost: a context with the prelude evaluated.
    { quorsel_js::Runtime probe; }
    prelude_ms = ms_since(start);
    // The state of every field as one run hands it in.
    start = Clock::now();
    const auto records = tirven::js_host::field_data(quorsel_core::forms::fields(*app.tabs[0].doc));
    const std::string state = quorsel_js::state_json(tirven::js_host::doc_data(app.tabs[0]), records, {});
    state_ms = ms_since(start);
    record_count = records.size();
    state_bytes = state.size();
  }
  start = Clock::now();
  const tirven::form_fill::ValuePairs values = {
      {args[1].substr(0, eq), quorsel_core::forms::FieldValue::of_text(args[1].substr(eq + 1))}};
  if (!tirven::form_fill::apply_values(app, values, {})) {
    std::fprintf(stderr, "form-calc: %s\n", app.status.text.value_or("failed").c_str());
    return 1;
  }
  const double apply_ms = ms_since(start);
  start = Clock::now();
  auto saved = app.tabs[0].save_checked(std::filesystem::path(args[2]), true);
  if (!saved) {
    std::fprintf(stderr, "form-calc: %s\n", saved.error().message().c_str());
    return 1;
  }
  const double save_ms = ms_since(start);
  if (split)
    std::printf("form-calc fields=%zu state_bytes=%zu prelude_ms=%.3f state_ms=%.3f ", record_count, state_bytes,
                prelude_ms, state_ms);
  else
    std::printf("form-calc ");
  std::printf("open_ms=%.3f apply_ms=%.3f save_ms=%.3f peak_mib=%.1f\n", open_ms, apply_ms, save_ms, peak_mib());
  return 0;
}
}  // namespace
namespace tirven::bench_ocr {
int cmd_make_ocr_words(std::span<const std::string> args);
int cmd_ocr_layer(std::span<const std::string> args);
}  // namespace tirven::bench_ocr
namespace tirven::bench_ocr_recognize {
int cmd_ocr(std::span<const std::string> args);
}  // namespace tirven::bench_ocr_recognize

namespace tirven::bench_plugins {
int cmd_plugin_run(std::span<const std::string> args);
int cmd_plugin_digest(std::span<const std::string> args);
int cmd_plugin_install(std::span<const std::string> args);
}  // namespace tirven::bench_plugins
namespace tirven::bench_searchreplace {
int cmd_searchreplace_find(std::span<const std::string> args);
}  // namespace tirven::bench_searchreplace
namespace tirven::bench_replace {
int cmd_replace(std::span<const std::string> args);
}
namespace tirven::bench_print {
int cmd_print(std::span<const std::string> args);
}
namespace tirven::bench_render {
int cmd_render(std::span<const std::string> args);
}
namespace tirven::bench_open {
int cmd_open(std::span<const std::string> args);
}
namespace tirven::bench_optimize {
int cmd_optimize(std::span<const std::string> args);
int cmd_audit(std::span<const std::string> args);
}
namespace tirven::bench_protect {
int cmd_make_noise(std::span<const std::string> args);
int cmd_protect(std::span<const std::string> args);
int cmd_unprotect(std::span<const std::string> args);
}
namespace tirven::bench_redact_pages {
int cmd_redact_pages(std::span<const std::string> args);
}
namespace tirven::bench_compare {
int cmd_compare_text(std::span<const std::string> args);
int cmd_compare(std::span<const std::string> args);
int cmd_compare_stop(std::span<const std::string> args);
}
namespace tirven::bench_redact_find {
int cmd_redact_find(std::span<const std::string> args);
int cmd_redact_detect(std::span<const std::string> args);
}
namespace tirven::bench_release {
int cmd_release(std::span<const std::string> args);
int cmd_leak_check(std::span<const std::string> args);
int cmd_whiteout(std::span<const std::string> args);
}
namespace tirven::bench_cert_save {
int cmd_cert_save(std::span<const std::string> args);
}
namespace tirven::bench_batch_print {
int cmd_batch_print(std::span<const std::string> args);
}
namespace tirven::bench_validate {
int cmd_validate(std::span<const std::string> args);
}
namespace tirven::bench_actions {
int cmd_actions(std::span<const std::string> args);
}  // namespace tirven::bench_actions
namespace tirven::bench_layout {
int cmd_layout(std::span<const std::string> args);
}  // namespace tirven::bench_layout
namespace tirven::bench_export {
int cmd_export(std::span<const std::string> args);
}  // namespace tirven::bench_export
namespace tirven::bench_portfolio {
int cmd_portfolio_create(std::span<const std::string> args);
int cmd_portfolio_items(std::span<const std::string> args);
}  // namespace tirven::bench_portfolio
namespace tirven::bench_tags {
int cmd_tags(std::span<const std::string> args);
int cmd_autotag(std::span<const std::string> args);
int cmd_artifacts(std::span<const std::string> args);
int cmd_a11y_check(std::span<const std::string> args);
}  // namespace tirven::bench_tags

namespace tirven::bench_xmldsig {
int cmd_xmldsig(std::span<const std::string> args);
int cmd_c14n(std::span<const std::string> args);
}
namespace tirven::bench_convert {
int cmd_convert(std::span<const std::string> args);
int cmd_capture(std::span<const std::string> args);
}  // namespace tirven::bench_convert

namespace tirven::bench_ai {
int cmd_ai(std::span<const std::string> args);
}  // namespace tirven::bench_ai
namespace tirven::bench_scan {
int cmd_scan_escl(std::span<const std::string> args);
int cmd_scan_assemble(std::span<const std::string> args);
int cmd_scan_sane(std::span<const std::string> args);
}  // namespace tirven::bench_scan
namespace tirven::bench_spell {
int cmd_make_spell_doc(std::span<const std::string> args);
int cmd_spell(std::span<const std::string> args);
}  // namespace tirven::bench_spell
namespace tirven::bench_media {
int cmd_play_buffer(std::span<const std::string> args);
}  // namespace tirven::bench_media
namespace tirven::bench_review {
int cmd_review_copy(std::span<const std::string> args);
int cmd_review_publish(std::span<const std::string> args);
int cmd_review_merge(std::span<const std::string> args);
int cmd_review_mail(std::span<const std::string> args);
int cmd_review_check(std::span<const std::string> args);
}  // namespace tirven::bench_review
namespace tirven::bench_dav {
int cmd_dav_get(std::span<const std::string> args);
int cmd_dav_list(std::span<const std::string> args);
int cmd_dav_put(std::span<const std::string> args);
}  // namespace tirven::bench_dav

namespace tirven::bench_trustlist {
int cmd_trustlist(std::span<const std::string> args);
int cmd_trustlist_import(std::span<const std::string> args);
}
namespace tirven::bench_c2pa {
int cmd_c2pa(std::span<const std::string> args);
int cmd_make_c2pa(std::span<const std::string> args);
int cmd_make_c2pa_doc(std::span<const std::string> args);
}
namespace {
// Search & Highlight's seven patterns and detect's nine categories over every page; the text is
// extracted first and timed apart. --list prints every match and suggestion with its page.
int cmd_patterns(std::span<const std::string> args) {
  namespace sh = tirven::search_highlight;
  const bool list = args.size() > 1 && args[1] == "--list";
  auto view = open_view(args[0]);
  if (!view) return 1;
  auto start = Clock::now();
  std::vector<text::TextPage> pages;
  for (std::size_t i = 0; i < view->pages().size(); ++i) {
    auto page = text::extract(*view, i);
    pages.push_back(page ? std::move(*page) : text::TextPage{});
  }
  std::printf("patterns pages=%zu extract_ms=%.3f\n", pages.size(), ms_since(start));
  // Each page's UTF-8 text, built once for every pattern (what grep reads from pdftotext).
  start = Clock::now();
  std::vector<sh::PageText> texts;
  for (const auto& page : pages) texts.push_back(sh::PageText::of(page.chars));
  std::printf("patterns text_ms=%.3f\n", ms_since(start));
  for (std::size_t p = 0; p + 1 < sh::kPatternCount; ++p) {
    const auto pattern = static_cast<sh::Pattern>(p);
    auto query = sh::pattern_query(pattern, "", false);
    if (!query) return 1;
    start = Clock::now();
    std::size_t count = 0, stopped = 0;
    for (std::size_t i = 0; i < pages.size(); ++i) {
      const auto found = query->find(texts[i], pages[i].chars);
      count += found.ranges.size();
      stopped += found.complete ? 0 : 1;
      if (list)
        for (const auto& r : found.ranges)
          std::printf("  page %zu %s: %s\n", i + 1, std::string(sh::label(pattern)).c_str(),
                      pages[i].text_in(r.start, r.end).c_str());
    }
    std::printf("pattern \"%s\" matches=%zu stopped_pages=%zu ms=%.3f expr=%s\n",
                std::string(sh::label(pattern)).c_str(), count, stopped, ms_since(start),
                std::string(sh::expression(pattern)).c_str());
  }
  const auto all = quorsel_core::sensitive::all_categories();
  const std::vector<quorsel_core::sensitive::Category> cats(all.begin(), all.end());
  start = Clock::now();
  std::size_t suggestions = 0, stopped = 0;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const auto found = quorsel_core::sensitive::detect(pages[i].chars, i, cats);
    suggestions += found.suggestions.size();
    stopped += found.stopped.empty() ? 0 : 1;
    if (list)
      for (const auto& s : found.suggestions)
        std::printf("  page %zu %s: %s\n", i + 1, std::string(quorsel_core::sensitive::label(s.category)).c_str(),
                    s.text.c_str());
  }
  std::printf("detect suggestions=%zu stopped_pages=%zu ms=%.3f\n", suggestions, stopped, ms_since(start));
  return 0;
}

// A full-text index built over a folder and saved (compare with pdftotext over the same files);
// with --checked every file first passes the window's separate-process check.
int cmd_index_build(std::span<const std::string> args) {
  const bool checked = args.size() > 2 && args[2] == "--checked";
  if (args.size() > 2 && !checked) return 2;
  auto ix = quorsel_index::Index::create("bench", {args[0]}, quorsel_index::Options{true, true, true, {}});
  const auto start = Clock::now();
  const auto report = ix.update({}, checked ? tirven::index::outside_file_check() : quorsel_index::FileCheck{});
  const double build_ms = ms_since(start);
  const auto save_start = Clock::now();
  if (auto saved = ix.save(args[1]); !saved) {
    std::fprintf(stderr, "index-build: %s\n", saved.error().message().c_str());
    return 1;
  }
  std::size_t pages = 0;
  for (const auto& [n, e] : ix.entries()) pages += e->pages;
  std::printf("index-build checked=%d files=%zu pages=%zu terms=%zu skipped=%zu build_ms=%.3f save_ms=%.3f "
              "bytes=%ju peak_mib=%.1f\n",
              checked ? 1 : 0, ix.entries().size(), pages, ix.terms.size(), report.skipped.size(), build_ms,
              ms_since(save_start), static_cast<std::uintmax_t>(std::filesystem::file_size(args[1])), peak_mib());
  for (const auto& [path, reason] : report.skipped) std::printf("  skipped %s: %s\n", path.c_str(), reason.c_str());
  return 0;
}

// A table of queries on a loaded index (compare with grep -l -i over the pages as text files);
// with --list WORD, that one query and each hit's file and page.
int cmd_index_query(std::span<const std::string> args) {
  const bool list = args.size() > 1 && args[1] == "--list";
  if (args.size() > 1 && (!list || args.size() != 3)) return 2;
  const auto load_start = Clock::now();
  auto ix = quorsel_index::Index::load(args[0]);
  if (!ix) {
    std::fprintf(stderr, "index-query: %s\n", ix.error().message().c_str());
    return 1;
  }
  const double load_ms = ms_since(load_start);
  if (list) {
    const auto start = Clock::now();
    const auto hits = ix->search(args[2], quorsel_index::SearchOptions{std::numeric_limits<std::size_t>::max(), false});
    const double ms = ms_since(start);
    for (const auto& h : hits)
      std::printf("  hit %s %s\n", h.path.c_str(), h.page ? std::to_string(*h.page + 1).c_str() : "-");
    std::printf("index-query query=%s hits=%zu ms=%.3f load_ms=%.3f\n", args[2].c_str(), hits.size(), ms, load_ms);
    return 0;
  }
  static constexpr std::string_view kQueries[] = {"outline", "glyph path", "\"of text\"", "pa*", "curve OR fill",
                                                  "text -page", "page"};
  for (const auto q : kQueries) {
    const auto start = Clock::now();
    const auto hits = ix->search(q, quorsel_index::SearchOptions{500, false});
    std::printf("index-query query=%.*s hits=%zu ms=%.3f\n", static_cast<int>(q.size()), q.data(), hits.size(),
                ms_since(start));
  }
  std::printf("index-query load_ms=%.3f peak_mib=%.1f\n", load_ms, peak_mib());
  return 0;
}

constexpr Command kCommands[] = {
    {"open", "FILE.pdf", 1, tirven::bench_open::cmd_open},
    {"objects", "FILE.pdf", 1, cmd_objects},
    {"make-pages", "N OUT.pdf", 2, cmd_make_pages},
    {"text", "FILE.pdf", 1, cmd_text},
    {"text-interp", "FILE.pdf", 1, cmd_text_interp},
    {"text-dump", "FILE.pdf OUT.txt", 2, cmd_text_dump},
    {"rebuild", "FILE.pdf OUT.pdf", 2, cmd_rebuild},
    {"redact", "IN.pdf OUT.pdf [MARKS] (a mark over the upper half of each page, or MARKS, applied, rewritten)", 2,
     cmd_redact, 1},
    {"redact-pages", "IN.pdf OUT.pdf (a page-sized Redact mark on every page, one incremental update)", 2,
     tirven::bench_redact_pages::cmd_redact_pages},
    {"compare-text", "OLD.pdf NEW.pdf (the word difference of the two texts)", 2,
     tirven::bench_compare::cmd_compare_text},
    {"compare", "OLD.pdf NEW.pdf OUT.pdf (pages compared, text and graphics, report written)", 3,
     tirven::bench_compare::cmd_compare},
    {"compare-stop", "[WORDS] [CHANGES] (the word search whole, then stopped halfway: the stop's delay)", 0,
     tirven::bench_compare::cmd_compare_stop, 2},
    {"redact-find", "IN.pdf TERM [MARKS] (Search & Redact's job over every page; its areas written to MARKS)", 2,
     tirven::bench_redact_find::cmd_redact_find, 1},
    {"redact-detect", "IN.pdf (Smart Redact's job over every page, all nine kinds)", 1,
     tirven::bench_redact_find::cmd_redact_detect},
    {"release", "IN.pdf OUT.pdf (the redacted-copy job over a mark on the upper half of each page)", 2,
     tirven::bench_release::cmd_release},
    {"leak-check", "IN.pdf FIRST LAST [PLANT] (pages marked whole and applied, the copy checked; PLANT: a sentence planted)",
     3, tirven::bench_release::cmd_leak_check, 4},
    {"whiteout", "IN.pdf OUT.pdf (one area on page 50 erased, the document written anew)", 2,
     tirven::bench_release::cmd_whiteout},
    {"sanitize", "IN.pdf OUT.pdf (every Remove Hidden Information switch, written whole)", 2, cmd_sanitize},
    {"impose", "nup|booklet|poster IN.pdf OUT.pdf", 3, cmd_impose},
    {"annotate-save", "FILE.pdf OUT.pdf", 2, cmd_annotate_save},
    {"save", "FILE.pdf (changed: one note is appended)", 1, cmd_save},
    {"checkpoint", "FILE [FOLDER] (a recovery copy of FILE's bytes, stored below FOLDER)", 1, cmd_checkpoint, 1},
    {"render", "FILE.pdf [--threads N]", 1, tirven::bench_render::cmd_render, 2},
    {"make-outline", "N OUT.pdf", 2, cmd_make_outline},
    {"outline", "FILE.pdf", 1, cmd_outline},
    {"make-annotated", "N OUT.pdf", 2, cmd_make_annotated},
    {"flatten", "IN.pdf OUT.pdf", 2, cmd_flatten},
    {"make-attachment", "MB NAME OUT.pdf", 3, cmd_make_attachment},
    {"attachment", "IN.pdf NAME OUT", 3, cmd_attachment},
    {"make-form", "N OUT.pdf [PER_PAGE]", 2, cmd_make_form, 1},
    {"fill", "FORM.pdf OUT.pdf (every field given a value, saved incrementally)", 2, cmd_fill},
    {"make-calc-form", "N OUT.pdf (N inputs, N sums of two of them)", 2, cmd_make_calc_form},
    {"form-calc",
     "IN.pdf NAME=VALUE OUT.pdf [--split] (one value in, calculated by the form's scripts, saved; --split also "
     "times the prelude and the state apart)",
     3, cmd_form_calc, 1},
    {"sign", "IN.pdf ID.p12 PASSWORD-FILE OUT.pdf", 4, cmd_sign},
    {"check", "SIGNED.pdf CA.pem", 2, cmd_check},
    {"validate", "FILE.pdf [CA.pem] (every verdict, cold cache; then cached Signatures page frames)", 1,
     tirven::bench_validate::cmd_validate, 1},
    {"synthesize-form", "IN.pdf OUT.pdf", 2, cmd_synthesize_form},
    {"make-glyphs", "N OUT.pdf", 2, cmd_make_glyphs},
    {"outlines", "FILE.pdf OUT.pdf [PAGE]", 2, cmd_outlines, 1},
    {"make-xfdf", "N OUT.xfdf", 2, cmd_make_xfdf},
    {"combine-sheet", "OUT.csv FORM.pdf... (the form-data sheet job over the forms)", 2, cmd_combine_sheet, 100000},
    {"xml", "FILE", 1, cmd_xml},
    {"comments-export", "IN.pdf OUT (writes OUT.xfdf and OUT.fdf)", 2, cmd_comments_export},
    {"comments-import", "IN.pdf COMMENTS.xfdf|.fdf OUT.pdf", 3, cmd_comments_import},
    {"find", "FILE.pdf QUERY [--from PAGE] [--list]", 2, cmd_find, 3},
    {"folder-search", "FOLDER QUERY [--list]", 2, cmd_folder_search, 1},
    {"gallery", "[FOLDER] (every design on both papers, built and drawn as a preview)", 0, cmd_gallery, 1},
    {"print", "FILE.pdf [QUEUE] (with CUPS_SERVER: Print and lp FILE to the queue)", 1, tirven::bench_print::cmd_print, 1},
    {"batch-print", "FOLDER [QUEUE] (with CUPS_SERVER: Batch Print of the folder's PDFs and an lp loop)", 1,
     tirven::bench_batch_print::cmd_batch_print, 1},
    {"patterns", "FILE.pdf [--list]", 1, cmd_patterns, 1},
    {"plugin-run", "DIR (the plug-in folder's first command, request to answer, sandboxed)", 1,
     tirven::bench_plugins::cmd_plugin_run},
    {"plugin-digest", "DIR (the plug-in folder's content digest)", 1, tirven::bench_plugins::cmd_plugin_digest},
    {"plugin-install", "ARCHIVE (installed into QUORSEL_PLUGINS_DIR)", 1, tirven::bench_plugins::cmd_plugin_install},
    {"searchreplace-find", "FILE.pdf QUERY [PAGES] (content-stream search of the first PAGES pages)", 2,
     tirven::bench_searchreplace::cmd_searchreplace_find, 1},
    {"replace", "FILE.pdf FIND WITH [--pages RANGE] [--case] [--whole] (find, then Replace All as a tab's edit)", 3,
     tirven::bench_replace::cmd_replace, 4},
    {"index-build", "FOLDER OUT.tirvenindex [--checked]", 2, cmd_index_build, 1},
    {"index-query", "INDEX.tirvenindex [--list WORD]", 1, cmd_index_query, 2},
    {"detect-fields", "[N1 N2 ...] (generated pages of N boxes; 10000 40000 without)", 0, cmd_detect_fields, 8},
    {"xfa-merge", "[N1 N2 ...] (generated XFA forms of N Rows of ten fields; 1000 8000 without)", 0, cmd_xfa_merge, 8},
    {"xfa-layout", "[N1 N2 ...] (layout and write-back of XFA forms of N Rows; 1000 8000 without)", 0, cmd_xfa_layout, 8},
    {"xfa", "[N1 N2 ...] (rendering and write-back of XFA forms of N Rows; 1000 8000 without)", 0, cmd_xfa, 8},
    {"make-noise", "N OUT.pdf (N pages of 50 KB of incompressible data each)", 2, tirven::bench_protect::cmd_make_noise},
    {"optimize", "IN.pdf OUT.pdf standard|mobile|hq", 3, tirven::bench_optimize::cmd_optimize},
    {"audit", "FILE.pdf (the space audit, timed without the open)", 1, tirven::bench_optimize::cmd_audit},
    {"protect", "IN.pdf OUT.pdf USER OWNER (AES-256)", 4, tirven::bench_protect::cmd_protect},
    {"unprotect", "IN.pdf OUT.pdf OWNER", 3, tirven::bench_protect::cmd_unprotect},
    {"xmldsig", "FILE.xml (a trusted list's enveloped signature checked)", 1, tirven::bench_xmldsig::cmd_xmldsig},
    {"c14n", "FILE.xml [exc] (the whole document's canonical form)", 1, tirven::bench_xmldsig::cmd_c14n, 1},
    {"cert-save", "IN.pdf OUT.pdf (Save of a certificate-protected tab)", 2, tirven::bench_cert_save::cmd_cert_save},
    {"actions", "SEQU FOLDER OUT (the sequence over the folder's PDFs in path order)", 3,
     tirven::bench_actions::cmd_actions},
    {"trustlist", "FILE.xml (one trusted list read and its signature checked)", 1, tirven::bench_trustlist::cmd_trustlist},
    {"trustlist-import", "LOTL.xml (the EU import over file:// pointers, first use)", 1,
     tirven::bench_trustlist::cmd_trustlist_import},
    {"make-ocr-words", "IN.pdf OUT.json [PER_PAGE] (a stored word list per page, 300 words without)", 2,
     tirven::bench_ocr::cmd_make_ocr_words, 1},
    {"ocr-layer", "IN.pdf WORDS.json OUT.pdf (every page's text layer in one edit, saved incrementally)", 3,
     tirven::bench_ocr::cmd_ocr_layer},
    {"ocr", "IN.pdf OUT.pdf [--engine builtin|tesseract] [--dpi D] [--jobs N] [--editable] (every page recognised)", 2,
     tirven::bench_ocr_recognize::cmd_ocr, 7},
    {"dav-get", "URL USER OUT (password on standard input)", 3, tirven::bench_dav::cmd_dav_get},
    {"dav-list", "URL USER (password on standard input)", 2, tirven::bench_dav::cmd_dav_list},
    {"dav-put", "URL USER FILE new|TAG (password on standard input)", 4, tirven::bench_dav::cmd_dav_put},
    {"c2pa", "FILE (the Content Credentials stores of a PDF, JPEG or PNG)", 1, tirven::bench_c2pa::cmd_c2pa},
    {"make-c2pa", "PAGES IMAGES IN.jpg OUT.pdf (8 x 8 JPEG images, the first with a store)", 4,
     tirven::bench_c2pa::cmd_make_c2pa},
    {"layout", "FILE.pdf (every page analysed for export, the reading order to standard output)", 1,
     tirven::bench_layout::cmd_layout},
    {"make-c2pa-doc", "MB OUT.pdf (a document store whose data hash covers MB MiB of content)", 2,
     tirven::bench_c2pa::cmd_make_c2pa_doc},
    {"make-spell-doc", "N OUT.pdf (N comments of licence words, a typo in every tenth)", 2,
     tirven::bench_spell::cmd_make_spell_doc},
    {"spell", "FILE (dictionary load and check of comments and text fields)", 1, tirven::bench_spell::cmd_spell},
    {"convert", "IN OUT.pdf (an office or HTML file, or an http(s) address, through the converters)", 2,
     tirven::bench_convert::cmd_convert},
    {"capture", "URL LEVELS LIMIT OUT.pdf (the web-capture job body over a site)", 4, tirven::bench_convert::cmd_capture},
    {"scan-escl", "URL [--feeder] OUTDIR (one eSCL scan job at the default settings; OUTDIR/page-N)", 2,
     tirven::bench_scan::cmd_scan_escl, 1},
    {"scan-sane", "ID [--feeder] OUTDIR (one scan through scanimage at the default settings; OUTDIR/page-N)", 2,
     tirven::bench_scan::cmd_scan_sane, 1},
    {"scan-assemble", "DIR (every .jpg of DIR as 300 dpi scanned pages into one PDF, plain and reduced)", 1,
     tirven::bench_scan::cmd_scan_assemble},
    {"play-buffer", "[MINUTES [DEVICE_RATE]] (a 44.1 kHz stereo WAV's playback buffer, then 10 ms output callbacks)", 0,
     tirven::bench_media::cmd_play_buffer, 2},
    {"ai", "PAGES BLOCKS (a 23 MiB PDF request body written; a reply of BLOCKS cited text blocks read)", 2,
     tirven::bench_ai::cmd_ai},
    {"review-copy", "IN OUT (the review copy made and written, its record read back)", 2,
     tirven::bench_review::cmd_review_copy},
    {"review-publish", "COPY FOLDER NAME EMAIL (my comments written into FOLDER's review as publishing does)", 4,
     tirven::bench_review::cmd_review_publish},
    {"review-merge", "COPY FOLDER OUT (every comment file of FOLDER's review read and merged; OUT when changed)", 3,
     tirven::bench_review::cmd_review_merge},
    {"review-mail", "COPY invite|participants (the invitation, copy attached, or the note to its people, composed)", 2,
     tirven::bench_review::cmd_review_mail},
    {"review-check", "[FOLDER] (20 comment files x 50 comments merged into a 50-page copy by apply_check)", 0,
     tirven::bench_review::cmd_review_check, 1},
    {"export", "IN FORMAT OUT [PAGE X0 Y0 X1 Y1] (the document or an area exported, files beside OUT)", 3,
     tirven::bench_export::cmd_export, 5},
    {"portfolio-create", "OUT N (a new portfolio of N small files; the files beside OUT in OUT.files/)", 2,
     tirven::bench_portfolio::cmd_portfolio_create},
    {"portfolio-items", "FILE (the portfolio's items read and sorted as each frame of its view does)", 1,
     tirven::bench_portfolio::cmd_portfolio_items},
    {"tags", "FILE.pdf (the structure tree read and every element's area; roles to standard output)", 1,
     tirven::bench_tags::cmd_tags},
    {"artifacts", "IN.pdf OUT.pdf (every Figure made an artifact in one edit)", 2, tirven::bench_tags::cmd_artifacts},
    {"autotag", "IN.pdf OUT.pdf [--replace] (tagged automatically; the summary, the passes' times)", 2,
     tirven::bench_tags::cmd_autotag, 1},
    {"a11y-check", "FILE.pdf (the accessibility check, every category and page; a line a rule to standard output)", 1,
     tirven::bench_tags::cmd_a11y_check},
};

int usage() {
  std::fprintf(stderr, "usage:\n");
  for (const auto& c : kCommands) std::fprintf(stderr, "  tirven-bench %s %s\n", c.name, c.usage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // The separate-process check runs this program as its worker, as it runs the application.
  if (argc >= 3 && std::string_view(argv[1]) == "--document-worker") tirven::isolation::worker_main(argv[2], argc >= 4 ? argv[3] : "");
  if (argc < 2) return usage();
  const std::string_view name = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  for (const auto& c : kCommands) {
    if (name != c.name) continue;
    if (args.size() < c.args || args.size() > c.args + c.optional_args) return usage();
    return c.run(args);
  }
  return usage();
}
