#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "checks.h"
#include "app/view/find/find.h"
#include "core/annot/annot.h"
#include "core/attachments/attachments.h"
#include "core/attachments/portfolio.h"
#include "core/attachments/portfolioedit.h"
#include "core/annot/annot_edit.h"
#include "core/annot/appearance.h"
#include "core/document/action.h"
#include "core/document/dest.h"
#include "core/document/document.h"
#include "core/document/properties.h"
#include "core/document/security.h"
#include "core/document/trees.h"
#include "core/forms/docjs.h"
#include "core/forms/fields.h"
#include "core/measure/geo.h"
#include "core/measure/measure_scale.h"
#include "core/forms/scripts.h"
#include "core/structure/xmp.h"
#include "core/media/media.h"
#include "core/organize/impose.h"
#include "core/signatures/dss.h"
#include "core/signatures/pagingseal.h"
#include "core/signatures/revisions.h"
#include "core/signatures/signatures.h"
#include "core/structure/articles.h"
#include "core/structure/ocg.h"
#include "core/structure/outline.h"
#include "core/structure/structure.h"
#include "core/text/text.h"
#include "core/write/edit.h"
#include "core/write/limits.h"
#include "core/write/repair.h"
#include "platform/pdf/parser.h"

namespace tirven::fuzz {
namespace {

using namespace quorsel_core;

// Pages read in full; the rest of a long file adds time, not new code.
constexpr std::size_t kPagesRead = 3;
constexpr const char* kMark = "tirven-fuzz-mark";

bool starts_with(std::span<const std::uint8_t> bytes, Input prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

bool left_out_part(const limits::Finding& f) {
  return f.kind == limits::FindingKind::StreamExpansion || f.kind == limits::FindingKind::ImageSize;
}

bool same_box(const obj::Rect& a, const obj::Rect& b) {
  return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

// A document read on from the one before an edit must see the pages a fresh opening sees.
std::string check_read_on(const document::Document& onward, const document::Document& fresh) {
  if (onward.page_count() != fresh.page_count())
    return "read on from before the edit, the file has another number of pages";
  for (std::size_t i = 0; i < fresh.page_count(); ++i) {
    const document::PageInfo* a = onward.page(i);
    const document::PageInfo* b = fresh.page(i);
    if (a->ref != b->ref || !same_box(a->media_box, b->media_box) || !same_box(a->crop_box, b->crop_box) ||
        a->rotation != b->rotation)
      return "read on from before the edit, page " + std::to_string(i) + " differs from a fresh reading";
  }
  return {};
}

void read_catalog_actions(const document::Document& doc) {
  const auto root = doc.parser_root();
  if (!root) return;
  const auto catalog = doc.resolve_dict(*root);
  if (!catalog) return;
  if (const auto* open = catalog->get("OpenAction")) {
    const auto value = doc.resolve(*open);
    if (const auto* d = value.as_dict()) (void)action::parse_chain_depth(doc, *d, 0);
    else (void)dest::resolve_target(doc, value);
  }
}

// Media behind an annotation; a sound's WAV file, when one is made, must read back.
std::string read_media(const document::Document& doc, obj::ObjRef ref) {
  (void)media::for_annotation(doc, ref.num, ref.generation);
  const auto dict = doc.resolve_dict(ref);
  if (!dict) return {};
  const obj::Object* sound = dict->get("Sound");
  if (!sound || !sound->as_ref()) return {};
  auto wav = media::sound_to_wav(doc, sound->as_ref()->num, sound->as_ref()->generation);
  if (wav && !media::parse_wav(*wav)) return "a sound's WAV file does not read back";
  return {};
}

// Attached files' bytes are decoded at most this many times per input: a tree may name one
// decompression bomb under many keys, and each decode may run up to the stream limit.
constexpr std::size_t kAttachmentsDecoded = 8;

// A dictionary entry as a dictionary, directly or behind a reference.
std::optional<obj::Dict> dict_at(const edit::Edit& e, const obj::Dict& d, const char* key) {
  const obj::Object* v = d.get(key);
  if (!v) return std::nullopt;
  if (const obj::Dict* direct = v->as_dict()) return *direct;
  if (const obj::ObjRef* r = v->as_ref()) return e.dict(*r);
  return std::nullopt;
}

void read_attached(const document::Document& doc, obj::ObjRef stream, std::set<obj::ObjRef>& decoded) {
  if (decoded.size() >= kAttachmentsDecoded || !decoded.insert(stream).second) return;
  (void)attachments::data(doc, stream);
}

// The document-level attachments as the attaching edit collects them, and every attached
// file's bytes (those of file attachment annotations included).
void read_attachments(const document::Document& doc, std::set<obj::ObjRef>& decoded) {
  auto e = edit::Edit::create(doc);
  if (!e) return;
  const auto catalog = e->dict(e->update().root());
  if (!catalog) return;
  const auto names = dict_at(*e, *catalog, "Names");
  if (!names) return;
  const auto tree = dict_at(*e, *names, "EmbeddedFiles");
  if (!tree) return;
  std::vector<attachments::OwnedEntry> entries;
  attachments::collect_owned(*e, *tree, entries, 0);
  for (const auto& [key, value] : entries) {
    const obj::Object spec = doc.resolve(value);
    if (const obj::Dict* d = spec.as_dict()) {
      const auto info = annot::file_spec_info(doc, *d);
      if (info.embedded) read_attached(doc, *info.embedded, decoded);
    }
  }
}

// The portfolio as the view and the Edit Portfolio window read it, and a folder made in it.
std::string check_portfolio(const document::Document& doc) {
  const auto p = portfolio::portfolio(doc);
  const auto entries = portfolioedit::entries(doc);
  const auto folders = portfolioedit::folders(doc);
  if (!folders.empty() && folders.front().parent) return "the first folder listed is not the root";
  for (std::size_t i = 1; i < folders.size(); ++i)
    if (!folders[i].parent) return "a folder other than the first has no parent";
  if (!p) return {};
  if (p->schema.empty()) return "a portfolio without columns";
  auto items = portfolio::items(doc, *p);
  for (const auto& item : items)
    for (const auto& [key, value] : item.values) (void)value.display();
  portfolio::sort_items(items, {{p->schema.front().key, false}});
  auto saved = edit::apply(doc, [](edit::Edit& e) -> std::expected<void, Error> {
    auto id = portfolioedit::create_folder(e, "tirven-fuzz", std::nullopt);
    if (!id) return std::unexpected(id.error());
    return {};
  });
  if (!saved) return {};
  auto reopened = doc.reload(std::move(*saved));
  if (!reopened) return "file with a new portfolio folder does not open: " + std::string(reopened.error().message());
  for (const auto& f : portfolioedit::folders(*reopened))
    if (f.name == "tirven-fuzz") return {};
  return "saved portfolio does not list the folder it was given";
}

std::string read_everything(const document::Document& doc) {
  (void)document::info(doc);
  (void)document::display_title(doc);
  // The packet as the PDF/A notice reads it.
  if (const auto packet = document::xmp_metadata(doc)) {
    (void)xmp::property(*packet, "pdfaid:part");
    (void)xmp::property(*packet, "pdfaid:conformance");
  }
  (void)document::version(doc);
  (void)document::language(doc);
  (void)document::viewer_preferences(doc);
  (void)document::fonts_used(doc, kPagesRead);
  (void)document::security(doc);
  (void)document::permissions(doc);
  for (const char* tree : {"Dests", "EmbeddedFiles", "JavaScript"}) {
    (void)document::name_tree_entries(doc, tree);
  }
  (void)dest::all_named(doc);
  (void)document::page_from_label(doc, "ii");
  read_catalog_actions(doc);
  (void)outline::outline(doc);
  (void)ocg::layers(doc);
  (void)articles::articles(doc);
  const auto tagged = structure::tree(doc);

  std::set<obj::ObjRef> decoded;
  read_attachments(doc, decoded);
  // The Attachments pane's list: every annotation it names lies on a page of the document.
  for (const auto& listed : attachments::list(doc)) {
    const auto* on = std::get_if<attachments::AttachmentSource::Annotation>(&listed.source.value);
    if (on && on->page >= doc.page_count()) return "an attachment listed on a page beyond the document";
  }
  if (auto failure = check_portfolio(doc); !failure.empty()) return failure;

  const std::size_t pages = std::min(doc.page_count(), kPagesRead);
  // Small limits, so that little streams are decoded to be measured.
  limits::Limits small;
  small.max_stream_bytes = 4096;
  small.max_image_pixels = 4096;
  const auto whole = limits::assess(doc, small);
  // A walk cut short (too many objects, a value too deep ends the search of its object) may
  // miss what a page reaches another way.
  const bool complete = std::all_of(whole.begin(), whole.end(), left_out_part);
  for (std::size_t i = 0; i < pages; ++i) {
    // A page's own walk finds only parts that the walk of the whole document finds too.
    for (const auto& f : limits::assess_page(doc, i, small)) {
      if (complete && f.object && left_out_part(f) && std::find(whole.begin(), whole.end(), f) == whole.end())
        return "a page's check left out a part that the whole document's check keeps";
    }
    (void)document::page_label(doc, i);
    (void)document::page_transition(doc, i);
    (void)document::page_duration(doc, i);
    // Links come with their destinations and action chains resolved.
    for (const auto& a : annot::page_annotations(doc, i)) {
      if (a.link) {
        if (const auto* act = std::get_if<annot::LinkTarget::Action>(&a.link->value)) {
          (void)act->chain.flatten();
        }
      }
      if (a.reference) {
        if (auto failure = read_media(doc, *a.reference); !failure.empty()) return failure;
      }
      if (a.file && a.file->embedded) read_attached(doc, *a.file->embedded, decoded);
    }
    const auto page_text = text::extract(doc, i);
    if (tagged && page_text) (void)structure::page_text(*tagged, i, *page_text);
    // Stored scales and maps: whatever the numbers, a scale read measures with finite factors.
    for (const auto& s : measure_scale::page_scales(doc, i)) {
      if (!std::isfinite(s.scale.factor())) return "a stored scale read with a factor that is not finite";
      if (s.scale.precision > 9) return "a stored scale read with more than nine decimals";
      if (!(s.bbox[0] <= s.bbox[2] && s.bbox[1] <= s.bbox[3])) return "a stored scale's box is not normalised";
      (void)s.scale.ratio_text();
    }
    for (const auto& g : geo::viewports(doc, i)) {
      const auto centre = geo::page_to_geo(g, (g.bbox[0] + g.bbox[2]) / 2, (g.bbox[1] + g.bbox[3]) / 2);
      (void)geo::geo_to_page(g, centre.lat, centre.lon);
    }
  }
  return {};
}

// The find worker over the whole file, every source on, from the middle page: each page is
// reported once, hits lie inside their page's characters, then the extras once, then Done.
std::string check_find(const document::Document& doc) {
  auto [tx, rx] = tirven::find::channel<tirven::find::Msg>();
  tirven::find::Search search;
  search.query = "a";
  search.include_bookmarks = search.include_comments = search.include_attachments = true;
  search.start_page = doc.page_count() / 2;
  const std::atomic<bool> stop{false};
  tirven::find::run_search(doc, search, stop, tx);
  std::vector<bool> seen(doc.page_count(), false);
  bool extras = false, done = false;
  while (auto m = rx.try_receive()) {
    if (done) return "find sent a message after Done";
    if (const auto* page = std::get_if<tirven::find::Msg::Page>(&m->value)) {
      if (extras || page->page >= seen.size() || seen[page->page]) return "find reported a page twice or out of place";
      seen[page->page] = true;
      for (const auto& hit : page->hits)
        if (hit.page != page->page || hit.start >= hit.end) return "find made a hit outside its page";
    } else if (std::holds_alternative<tirven::find::Msg::Extras>(m->value)) {
      if (extras) return "find sent the extras twice";
      extras = true;
    } else {
      done = true;
    }
  }
  if (!done || !extras || std::ranges::find(seen, false) != seen.end()) return "find ended without every page, the extras and Done";
  return {};
}

// Form trees come from the file: each dictionary is walked once, so no field or widget
// object is listed twice however the /Kids share or loop.
std::string check_form(const document::Document& doc) {
  std::set<obj::ObjRef> fields_seen, widgets_seen;
  for (const forms::Field& f : forms::fields(doc)) {
    if (!fields_seen.insert(f.obj_ref).second) return "a form field is listed twice";
    for (const forms::Widget& w : f.widgets) {
      if (!widgets_seen.insert(w.obj_ref).second) return "a widget is listed twice";
    }
  }
  (void)forms::calculation_order(doc);
  (void)forms::document_scripts(doc);
  return {};
}

// An appearance update, when one is made, keeps the input's bytes in front (a damaged file is
// written whole) and opens without repair.
std::string check_synthesized(const document::Document& doc, Input input) {
  auto synthesized = appearance::synthesize_missing(doc);
  if (!synthesized || !*synthesized) return {};
  const auto& bytes = **synthesized;
  if (!repair::needed(doc) && !starts_with(bytes, input)) return "appearance update does not keep the input's bytes";
  auto reopened = document::Document::from_bytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
                                                 doc.password());
  if (!reopened) return "appearance update does not open";
  if (reopened->was_repaired()) return "appearance update opens only by repairing it";
  return {};
}

// Every input that opens is saved with a note added. The save appends to a sound file and
// writes a damaged one whole; either way the result opens and, once every object is read,
// needs no repair, has the input's pages from a sound tree and holds the note.
std::string check_added_annotation(const document::Document& doc, Input input) {
  if (doc.page_count() == 0) return {};
  const bool whole = repair::needed(doc);
  std::optional<obj::ObjRef> added;
  auto saved = edit::apply_shared(doc, [&](edit::Edit& e) -> std::expected<void, Error> {
    auto square = obj::Dict::typed("Annot")
                      .with("Subtype", obj::Object::name("Square"))
                      .with("Rect", obj::Object::rect({10, 10, 110, 60}))
                      .with("NM", obj::Object::string(kMark))
                      .with("Contents", obj::Object::string("checked"));
    auto ref = edit::add_annotation(e, 0, std::move(square));
    if (!ref) return std::unexpected(ref.error());
    added = *ref;
    return {};
  });
  // A refusal leaves the file as it was, which loses nothing.
  if (!saved) return {};
  if (!whole && !starts_with(**saved, input)) return "update does not keep the input's bytes in front";
  auto reopened = document::Document::from_bytes(*saved, doc.password());
  if (!reopened) return "saved file does not open: " + std::string(reopened.error().message());
  if (!reopened->pdf()->objects_in_use()) return "saved file's objects cannot be read";
  if (reopened->was_repaired()) return "saved file opens only by repairing it";
  if (reopened->pages_guessed()) return "saved file's page tree gives no page";
  if (reopened->page_count() != doc.page_count()) return "saved file has another number of pages";
  if (auto onward = doc.reload(*saved)) {
    if (auto failure = check_read_on(*onward, *reopened); !failure.empty()) return failure;
  } else {
    return "saved file does not open read on from before the edit";
  }
  for (const auto& a : annot::page_annotations(*reopened, 0)) {
    if (a.reference == added && a.unique_name == kMark && a.subtype == "Square") return {};
  }
  return "saved file does not hold the added annotation on its first page";
}

// The document's own scripts and actions as their windows list them; a script set in an edit
// is there, under its trimmed name, once the saved file is opened again.
std::string check_document_scripts(const document::Document& doc) {
  (void)docjs::scripts(doc);
  (void)docjs::document_actions(doc);
  auto saved = edit::apply(doc, [](edit::Edit& e) { return docjs::set_script(e, " tirven-fuzz ", "var x = 1;"); });
  // A refusal (no catalog to write into) leaves the file as it was.
  if (!saved) return {};
  auto reopened = doc.reload(std::move(*saved));
  if (!reopened) return "file with a document script does not open: " + std::string(reopened.error().message());
  for (const auto& [name, script] : docjs::scripts(*reopened))
    if (name == "tirven-fuzz" && script == "var x = 1;") return {};
  return "saved file does not list the document script it was given";
}

// The signature store and the paging seals, as the signature pane reads them.
std::string check_signature_data(const document::Document& doc) {
  (void)signatures::dss(doc);
  for (const auto& part : pagingseal::find(doc)) {
    if (part.page >= doc.page_count()) return "a seal strip is found on a page that does not exist";
    if (part.id.find(':') != std::string::npos) return "a seal id holds the separator";
  }
  // The changes since each signature, and since an earlier revision of any file.
  const auto summary_agrees = [](const revisions::Changes& c) { return c.is_empty() == c.summary().empty(); };
  for (const auto& f : signatures::signature_fields(doc)) {
    const auto problem = revisions::range_problem(doc, f);
    if (problem && *problem != revisions::kRangeSentence) return "a byte-range problem with another text";
    if (!f.info || f.info->byte_range.size() != 4) continue;
    const auto end = f.info->byte_range[2] + f.info->byte_range[3];
    if (!problem && end < 0) return "a sound byte range ends before the start";
    if (auto ch = revisions::changes_since(doc, static_cast<std::uint64_t>(std::max<std::int64_t>(end, 0)));
        ch && !summary_agrees(*ch))
      return "changes and their summary disagree";
  }
  const auto& bytes = *doc.data();
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (const auto eof = text.rfind("%%EOF", text.size() > 6 ? text.size() - 6 : 0); eof != std::string_view::npos) {
    if (auto ch = revisions::changes_since(doc, eof + 5); ch && !summary_agrees(*ch))
      return "changes and their summary disagree";
  }
  // The whole file compared with itself.
  if (auto same = revisions::changes_since(doc, bytes.size() + 1); same && !same->is_empty())
    return "the file differs from itself: " + same->summary().front();
  return {};
}

}  // namespace

// Imposed sheets of the first pages must make a file that opens whole with the sheets
// expected; a page the layout cannot use may fail the call, never the file.
std::string check_imposed(const document::Document& doc) {
  std::vector<std::size_t> pages(std::min(doc.page_count(), kPagesRead));
  for (std::size_t i = 0; i < pages.size(); ++i) pages[i] = i;
  auto opens = [](const obj::Bytes& bytes, std::size_t sheets) -> std::string {
    auto reopened = document::Document::from_bytes(bytes);
    if (!reopened) return "imposed file does not open: " + std::string(reopened.error().message());
    if (reopened->was_repaired()) return "imposed file opens only by repairing it";
    if (sheets && reopened->page_count() != sheets) return "imposed file has another number of sheets";
    return {};
  };
  if (auto four = impose::n_up(doc, pages, 4, true, 595.2756, 841.8898)) {
    if (auto failure = opens(four->bytes, (pages.size() + 3) / 4); !failure.empty()) return failure;
  }
  if (auto tiles = impose::poster(doc, pages, {1, 18, true, true}, 612, 792)) {
    if (auto failure = opens(tiles->bytes, 0); !failure.empty()) return failure;
  }
  return {};
}

// The quick print check, where it decides, must say what opening the file in full says.
std::string check_print_quick(const document::SharedBytes& bytes,
                              const std::expected<document::Document, Error>& doc) {
  const auto quick = document::print_allowed_quick(bytes);
  if (!quick) return {};
  if (!*quick) {
    if (doc) return "the quick print check refuses a file that opens";
    if (doc.error().kind() != quick->error().kind()) return "the quick print check fails otherwise than opening";
    return {};
  }
  if (!doc) return "the quick print check passes a file that does not open";
  if (**quick != document::permissions(*doc).print) return "the quick print check reads another print permission";
  return {};
}

// The same bytes parsed while they are still arriving (as a large file is read) give the view
// that bytes read first give: the same pages, the same repair.
std::string check_arriving(Input input, const document::Document* doc) {
  namespace pdf = tirven::platform::pdf;
  auto arriving = pdf::FileBytes::arriving(input.size() + 64, input.size(), 1,
                                           [&](std::span<std::uint8_t> piece, std::size_t at) {
                                             std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(at), piece.size(),
                                                         piece.begin());
                                             return true;
                                           });
  auto shared = std::make_shared<const pdf::FileBytes>(std::move(arriving.bytes));
  auto view = pdf::View::open(shared, nullptr, nullptr, arriving.arrival.get());
  arriving.join();
  if (!std::equal(shared->begin(), shared->end(), input.begin(), input.end())) return "arriving: the bytes differ";
  if (!doc) return {};
  const auto plain = pdf::View::open(doc->data(), nullptr);
  if (!view || !plain) return view.has_value() == plain.has_value() ? std::string() : "arriving: opens differently";
  if ((*view)->pages().size() != (*plain)->pages().size()) return "arriving: another page count";
  if ((*view)->was_repaired() != (*plain)->was_repaired()) return "arriving: repaired differently";
  // Read while arriving, every page dictionary is parsed whole; from all the bytes, plain ones
  // are read from their text. Both must find the same pages.
  const auto same = [](const pdf::Box& a, const pdf::Box& b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
  };
  for (std::size_t i = 0; i < (*plain)->pages().size(); ++i) {
    const pdf::Page& a = (*view)->pages()[i];
    const pdf::Page& b = (*plain)->pages()[i];
    const bool same_ref = a.ref.has_value() == b.ref.has_value() &&
                          (!a.ref || (a.ref->num == b.ref->num && a.ref->gen == b.ref->gen));
    if (!same_ref || !same(a.media_box, b.media_box) || !same(a.crop_box, b.crop_box) || a.rotation != b.rotation)
      return "page " + std::to_string(i) + " read from its text differs from its dictionary parsed whole";
  }
  return {};
}

std::string check_document(Input input) {
  const auto bytes = document::share_bytes(std::vector<std::uint8_t>(input.begin(), input.end()));
  auto doc = document::Document::from_bytes(bytes);
  if (auto failure = check_arriving(input, doc ? &*doc : nullptr); !failure.empty()) return failure;
  if (auto failure = check_print_quick(bytes, doc); !failure.empty()) return failure;
  if (!doc) return {};
  if (auto failure = read_everything(*doc); !failure.empty()) return failure;
  if (auto failure = check_find(*doc); !failure.empty()) return failure;
  if (auto failure = check_form(*doc); !failure.empty()) return failure;
  if (auto failure = check_signature_data(*doc); !failure.empty()) return failure;
  if (auto failure = check_imposed(*doc); !failure.empty()) return failure;
  if (auto failure = check_document_scripts(*doc); !failure.empty()) return failure;
  // The parser repairs a file when it first meets a broken object: reading every object now
  // settles whether the saves below write the file whole.
  (void)doc->pdf()->objects_in_use();
  if (auto failure = check_synthesized(*doc, input); !failure.empty()) return failure;
  return check_added_annotation(*doc, input);
}

}  // namespace tirven::fuzz
