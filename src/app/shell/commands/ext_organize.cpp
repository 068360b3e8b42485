#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>

#include "app/shell/commands/ext_dialogs.h"
#include "app/shell/chrome/fit_text.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/shell/commands/rows.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "app/shell/style/style.h"
#include "app/organize/pages/organize_pages.h"
#include "app/print/printing/print_extra.h"
#include "core/document/document.h"
#include "core/document/security.h"
#include "core/organize/extract.h"
#include "core/organize/page_ops.h"
#include "core/organize/page_tools.h"
#include "core/structure/outline.h"
#include "core/syntax/utf8.h"
#include "core/write/builder.h"
#include "core/write/edit.h"

namespace tirven::ext::dialogs {

namespace a11y = app_a11y;
namespace form = tirven::dialogs;
namespace organize = quorsel_core::organize;
namespace pagetools = quorsel_core::pagetools;
using quorsel_core::Error;
using quorsel_core::edit::Edit;

namespace {

struct PageSize {
  const char* name;
  double width;
  double height;
};
constexpr std::size_t kCustom = 7;
constexpr std::array<PageSize, 8> kPageSizes{{{"Letter", 612, 792},
                                              {"Legal", 612, 1008},
                                              {"Tabloid", 792, 1224},
                                              {"A3", 841.89, 1190.55},
                                              {"A4", 595.28, 841.89},
                                              {"A5", 419.53, 595.28},
                                              {"B5", 498.9, 708.66},
                                              {"Custom", 0, 0}}};
constexpr double kMinSide = 36;
constexpr double kMaxSide = 14400;
constexpr float kNumberWidth = 90;
constexpr float kRangeWidth = 180;

std::size_t page_count(const app::QuorselApp& app) {
  const tab::Tab* t = app.active_tab();
  return t ? t->doc->page_count() : 0;
}

// A whole-number field kept within [lo, hi]; true when the user changed it.
bool number_field(const char* id, std::string_view name, unsigned& value, unsigned lo, unsigned hi) {
  int v = static_cast<int>(std::clamp(value, lo, hi));
  ImGui::SetNextItemWidth(kNumberWidth);
  const bool changed = ImGui::DragInt(id, &v, 0.2f, static_cast<int>(lo), static_cast<int>(hi), "%d",
                                      ImGuiSliderFlags_AlwaysClamp);
  a11y::item(a11y::Role::Slider, name, std::to_string(v));
  value = static_cast<unsigned>(std::clamp(v, static_cast<int>(lo), static_cast<int>(hi)));
  return changed;
}

void side_field(const char* id, std::string_view name, double& value) {
  ImGui::SetNextItemWidth(kNumberWidth);
  ImGui::DragScalar(id, ImGuiDataType_Double, &value, 1.0f, &kMinSide, &kMaxSide, "%.2f pt",
                    ImGuiSliderFlags_AlwaysClamp);
  a11y::item(a11y::Role::Slider, name, std::to_string(static_cast<long long>(value)));
}

void label_then(std::string_view label) { form::form_row(label); }

void error_line(const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, style::error_color());
  a11y::text_wrapped(text);
  ImGui::PopStyleColor();
}

// The action button; the one-shot confirmation counts only while the button is enabled. The
// dialog's one action is its default button, which Enter presses too.
bool action_button(const char* label, bool enabled, bool confirmed, bool is_default = false) {
  ImGui::BeginDisabled(!enabled);
  const bool pressed = is_default ? window_keys::default_button(label) : a11y::button(label);
  ImGui::EndDisabled();
  return enabled && (pressed || confirmed);
}

}  // namespace

void size_picker(unsigned& preset, double& width, double& height, bool& landscape) {
  if (preset >= kPageSizes.size()) preset = kCustom;
  label_then("Page size:");
  ImGui::SetNextItemWidth(kRangeWidth);
  const bool open = a11y::begin_combo("##ext_size", kPageSizes[preset].name);
  a11y::name("Page size");
  if (open) {
    for (unsigned i = 0; i < kPageSizes.size(); ++i)
      if (a11y::selectable(kPageSizes[i].name, i == preset)) preset = i;
    a11y::end_combo();
  }
  ImGui::SameLine();
  a11y::checkbox("Landscape", &landscape);
  if (preset != kCustom) return;
  label_then("Width");
  side_field("##ext_width", "Width", width);
  label_then("Height");
  side_field("##ext_height", "Height", height);
}

std::pair<double, double> resolved_size(unsigned preset, double width, double height, bool landscape) {
  double w = std::max(width, kMinSide);
  double h = std::max(height, kMinSide);
  if (preset < kCustom) {
    w = kPageSizes[preset].width;
    h = kPageSizes[preset].height;
  }
  if (landscape) std::swap(w, h);
  return {w, h};
}

std::optional<std::size_t> insertion_point(Position position, std::size_t current, std::size_t count) {
  switch (position) {
    case Position::Start: return std::nullopt;
    case Position::Before: return current == 0 ? std::nullopt : std::optional<std::size_t>(current - 1);
    case Position::After: return current;
    case Position::End: return count == 0 ? 0 : count - 1;
  }
  return count == 0 ? 0 : count - 1;
}

Outcome body(app::QuorselApp& app, InsertBlankDialog& dialog, bool confirmed) {
  if (form::begin_form("ext_blank", form::label_column({"Page size:", "Width", "Height", "Number of pages:", "Insert:"}))) {
    size_picker(dialog.preset, dialog.width, dialog.height, dialog.landscape);
    label_then("Number of pages:");
    number_field("##ext_count", "Number of pages", dialog.count, 1, 1000);
    if (!dialog.new_document) {
      label_then("Insert:");
      constexpr std::array<std::pair<Position, const char*>, 4> kPositions{{{Position::Start, "At the start"},
                                                                            {Position::Before, "Before this page"},
                                                                            {Position::After, "After this page"},
                                                                            {Position::End, "At the end"}}};
      for (const auto& [position, label] : kPositions)
        if (a11y::radio_button(label, dialog.position == position)) dialog.position = position;
    }
    form::end_form();
  }
  if (!action_button("OK", true, confirmed, true)) return Outcome::Keep;

  const auto [width, height] = resolved_size(dialog.preset, dialog.width, dialog.height, dialog.landscape);
  const std::size_t count = std::max(dialog.count, 1u);
  if (dialog.new_document) {
    quorsel_core::builder::PdfBuilder builder;
    for (std::size_t i = 0; i < count; ++i) builder.add_page({}, quorsel_core::obj::Dict{}, width, height);
    auto bytes = std::move(builder).finish_with(quorsel_core::obj::Dict{}, std::nullopt, std::nullopt);
    if (!bytes) {
      app.dialogs.error = "The new document could not be made: " + bytes.error().message();
      return Outcome::Keep;
    }
    open_untitled(app, "Untitled", std::move(*bytes));
    return Outcome::Finish;
  }
  const tab::Tab* t = app.active_tab();
  if (!t) return Outcome::Keep;
  const auto after = insertion_point(dialog.position, t->page, t->doc->page_count());
  const std::string done = "Inserted " + std::to_string(count) + " blank page(s)";
  const bool changed = apply(app, done, [&](Edit& e) { return organize::insert_blank(e, after, count, width, height); });
  return changed ? Outcome::Finish : Outcome::Keep;
}

Outcome body(app::QuorselApp& app, SwapDialog& dialog, bool confirmed) {
  const unsigned last = static_cast<unsigned>(std::max<std::size_t>(page_count(app), 1));
  if (form::begin_form("ext_swap")) {
    label_then("Swap page");
    number_field("##ext_swap_first", "Swap page", dialog.first, 1, last);
    label_then("with page");
    number_field("##ext_swap_second", "with page", dialog.second, 1, last);
    form::end_form();
  }
  if (!action_button("Swap", dialog.first != dialog.second, confirmed, true)) return Outcome::Keep;
  if (!app.active_tab()) return Outcome::Keep;
  const std::string done = "Swapped pages " + std::to_string(dialog.first) + " and " + std::to_string(dialog.second);
  const bool changed = apply(app, done, [&](Edit& e) {
    return pagetools::swap_pages(e, std::size_t{dialog.first} - 1, std::size_t{dialog.second} - 1);
  });
  return changed ? Outcome::Finish : Outcome::Keep;
}

Outcome body(app::QuorselApp& app, PageRangeDialog& dialog, bool confirmed) {
  const std::size_t pages = page_count(app);
  if (form::begin_form("ext_pages", form::label_column({"Pages:", "Copies of each page:", "Page size:", "Width", "Height"}))) {
    label_then("Pages:");
    ImGui::SetNextItemWidth(kRangeWidth);
    const std::string hint = "all (1\u2013" + std::to_string(pages) + "), or e.g. 1-3, 5";
    a11y::input_text_with_hint("##ext_range", hint.c_str(), &dialog.range);
    a11y::name("Pages");
    if (dialog.kind == PageRangeKind::Duplicate) {
      label_then("Copies of each page:");
      number_field("##ext_copies", "Copies of each page", dialog.copies, 1, 100);
    } else if (dialog.kind == PageRangeKind::Resize) {
      size_picker(dialog.preset, dialog.width, dialog.height, dialog.landscape);
    }
    form::end_form();
  }
  if (dialog.kind == PageRangeKind::Reverse)
    chrome::fit::note("The selected pages are put in the opposite order; other pages stay where they are.");
  if (dialog.kind == PageRangeKind::Resize) {
    if (a11y::radio_button("Scale content to fit the new size", dialog.scale)) dialog.scale = true;
    if (a11y::radio_button("Keep content size, centred", !dialog.scale)) dialog.scale = false;
  }
  const auto parsed = parse_range(dialog.range, pages);
  if (!parsed) error_line(parsed.error());
  if (!action_button("OK", parsed.has_value(), confirmed, true)) return Outcome::Keep;
  if (!app.active_tab()) return Outcome::Keep;

  const std::vector<std::size_t>& chosen = *parsed;
  const std::string n = std::to_string(chosen.size());
  bool changed = false;
  switch (dialog.kind) {
    case PageRangeKind::Reverse:
      changed = apply(app, "Reversed " + n + " page(s)", [&](Edit& e) { return pagetools::reverse_pages(e, chosen); });
      break;
    case PageRangeKind::Duplicate:
      changed = apply(app, "Duplicated " + n + " page(s)", [&](Edit& e) -> std::expected<void, Error> {
        auto made = pagetools::duplicate_pages(e, chosen, std::max(dialog.copies, 1u));
        if (!made) return std::unexpected(made.error());
        return {};
      });
      break;
    case PageRangeKind::Resize: {
      const auto [width, height] = resolved_size(dialog.preset, dialog.width, dialog.height, dialog.landscape);
      changed = apply(app, "Resized " + n + " page(s)",
                      [&](Edit& e) { return pagetools::resize_pages(e, chosen, !dialog.scale, width, height); });
      break;
    }
  }
  return changed ? Outcome::Finish : Outcome::Keep;
}

Outcome body(app::QuorselApp& app, InterleaveDialog& dialog, bool confirmed) {
  a11y::text_wrapped(
      "Combine this document with another one by alternating their pages, for example front and back sides "
      "scanned separately.");
  if (a11y::button("Choose second document\u2026")) {
    const auto chosen = app.file_dialogs->open_files({{"PDF", {"pdf"}}}, false);
    dialog.other = chosen.empty() ? std::nullopt : std::optional<std::filesystem::path>(chosen.front());
  }
  ImGui::SameLine();
  a11y::text(dialog.other ? quorsel_core::utf8::decode_lossy(dialog.other->filename().native()) : "none");
  a11y::checkbox("Take the second document's pages in reverse order", &dialog.reverse);
  if (!action_button("Interleave", dialog.other.has_value(), confirmed, true)) return Outcome::Keep;
  const tab::Tab* t = app.active_tab();
  if (!t) return Outcome::Finish;
  if (auto why = tab::lost_refusal(*t)) {
    app.dialogs.error = std::move(*why);
    return Outcome::Keep;
  }

  const std::string failed = "The pages could not be interleaved: ";
  auto read = quorsel_core::document::read_file(*dialog.other);
  if (!read) {
    app.dialogs.error = failed + read.error().message();
    return Outcome::Keep;
  }
  auto bytes = quorsel_core::document::share_bytes(std::move(*read));
  // The second document is parsed here like any opened one, so it passes the same check; a
  // refusal has already been reported by it.
  if (app.pre_check && !app.pre_check(*dialog.other, bytes)) return Outcome::Keep;
  auto other = quorsel_core::document::Document::from_bytes(bytes);
  if (!other) {
    app.dialogs.error = failed + other.error().message();
    return Outcome::Keep;
  }
  auto combined = pagetools::interleave(*t->doc, *other, dialog.reverse);
  if (!combined) {
    app.dialogs.error = failed + combined.error().message();
    return Outcome::Keep;
  }
  open_untitled(app, "Interleaved", std::move(*combined));
  return Outcome::Finish;
}

std::string bookmark_row(const pagetools::BookmarkRange& range) {
  std::string row;
  for (std::size_t level = 1; level < range.path.size(); ++level) row += "    ";
  return row + range.title + "   (pages " + std::to_string(range.first + 1) + "\u2013" + std::to_string(range.end) + ")";
}

// The buttons act in the frame they are pressed; the dialog's confirmation plays no part.
Outcome body(app::QuorselApp& app, BookmarkPagesDialog& dialog, bool) {
  const tab::Tab* t = app.active_tab();
  const std::vector<pagetools::BookmarkRange> ranges =
      t ? pagetools::bookmark_ranges(*t->doc) : std::vector<pagetools::BookmarkRange>{};
  if (ranges.empty()) {
    a11y::text_wrapped("This document has no bookmarks that lead to pages.");
    return Outcome::Keep;
  }
  a11y::text_wrapped("Choose bookmarks; each covers its page up to the next bookmark at the same or a higher level.");
  const float rows = static_cast<float>(ranges.size()) * ImGui::GetFrameHeightWithSpacing();
  if (a11y::begin_child("##bookmark_ranges", {0, std::min(260.0f, rows + ImGui::GetStyle().WindowPadding.y * 2)})) {
    // Only the visible rows are drawn: an outline may hold a hundred thousand bookmarks.
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(ranges.size()));
    while (clipper.Step())
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        const auto& range = ranges[static_cast<std::size_t>(i)];
        const auto found = std::find(dialog.selected.begin(), dialog.selected.end(), range.path);
        bool ticked = found != dialog.selected.end();
        ImGui::PushID(i);
        // The rows cannot wrap (only the visible ones are drawn, a line each): a long title
        // ends in an ellipsis and shows whole on hover.
        const float room = ImGui::GetContentRegionAvail().x - ImGui::GetFrameHeight() - ImGui::GetStyle().ItemInnerSpacing.x;
        const chrome::fit::Fitted shown = chrome::fit::fit(bookmark_row(range), room);
        if (a11y::checkbox(shown.shown.c_str(), &ticked)) {
          if (ticked) dialog.selected.push_back(range.path);
          else std::erase(dialog.selected, range.path);
        }
        chrome::fit::explain(shown);
        ImGui::PopID();
      }
  }
  a11y::end_child();

  const bool any = !dialog.selected.empty();
  const bool erase = action_button("Delete Pages", any, false);
  ImGui::SameLine();
  const bool take = action_button("Extract Pages", any, false);
  ImGui::SameLine();
  const bool print = action_button("Print Pages\u2026", any, false);
  // On a row of its own: beside the others it would leave the window's default width.
  const bool organize = action_button("Go to Organize with Pages Selected", any, false);
  if (organize) {
    const std::vector<std::size_t> chosen = pagetools::pages_for_bookmarks(*t->doc, dialog.selected);
    auto& view = state<organize_pages::OrganizeState>(app);
    view.selected = std::set<std::size_t>(chosen.begin(), chosen.end());
    view.anchor.reset();
    app.organize_view = true;
    return Outcome::Finish;
  }
  if (!erase && !take && !print) return Outcome::Keep;

  const std::vector<std::size_t> pages = pagetools::pages_for_bookmarks(*t->doc, dialog.selected);
  if (erase)
    return apply(app, "Deleted " + std::to_string(pages.size()) + " page(s)",
                 [&](Edit& e) { return organize::delete_pages(e, pages); })
               ? Outcome::Finish
               : Outcome::Keep;
  // The new tab would carry the zeros where the file lost bytes.
  if (auto why = tab::lost_refusal(*t)) {
    app.dialogs.error = std::move(*why);
    return Outcome::Keep;
  }
  // The copy would carry none of the source's restrictions.
  if (print && !quorsel_core::document::permissions(*t->doc).print) {
    app.dialogs.error = print_extra::kPrintForbidden;
    return Outcome::Keep;
  }
  auto bytes = organize::extract(*t->doc, pages, organize::ExtractOptions{!print, true});
  if (!bytes) {
    app.dialogs.error = bytes.error().message();
    return Outcome::Keep;
  }
  if (print) print_extra::print_bytes(app, std::move(*bytes), "Pages of bookmarks");
  else open_untitled(app, "Extracted Pages", std::move(*bytes));
  return Outcome::Finish;
}

}  // namespace tirven::ext::dialogs

// ---- the Organize menu's rows and what they run

namespace tirven::ext {

namespace {

std::vector<std::size_t> every_page(const quorsel_core::document::Document& doc) {
  std::vector<std::size_t> pages(doc.page_count());
  for (std::size_t i = 0; i < pages.size(); ++i) pages[i] = i;
  return pages;
}

// Every page of `docs`, in order, after the active tab's current page, as one undoable step.
// Several inserts into one edit do not add up, so the documents are joined first.
bool insert_documents(app::QuorselApp& app, std::string_view done,
                      std::vector<quorsel_core::document::Document> docs) {
  const tab::Tab* t = app.active_tab();
  if (!t || docs.empty()) return false;
  const std::size_t page = t->page;
  quorsel_core::document::Document joined = std::move(docs.front());
  for (std::size_t i = 1; i < docs.size(); ++i) {
    const auto pages = every_page(docs[i]);
    if (pages.empty()) continue;
    const std::size_t last = joined.page_count();
    auto bytes = quorsel_core::edit::apply(joined, [&](quorsel_core::edit::Edit& e) {
      return quorsel_core::organize::insert_from(e, docs[i], pages,
                                                 last ? std::optional<std::size_t>(last - 1) : std::nullopt);
    });
    auto next = bytes ? quorsel_core::document::Document::from_bytes(std::move(*bytes))
                      : std::expected<quorsel_core::document::Document, quorsel_core::Error>(std::unexpect, bytes.error());
    if (!next) {
      app.dialogs.error = "The pages could not be changed: " + next.error().message();
      return false;
    }
    joined = std::move(*next);
  }
  return apply(app, done, [&](quorsel_core::edit::Edit& e) {
    return quorsel_core::organize::insert_from(e, joined, every_page(joined), page);
  });
}

bool insert_clipboard(app::QuorselApp& app) {
  auto bytes = clipboard_pdf(app.clipboard);
  if (!bytes) {
    // An empty clipboard is nothing to do, not a failure.
    (bytes.error() == kClipboardEmpty ? app.dialogs.notice : app.dialogs.error) = std::move(bytes).error();
    return true;
  }
  auto doc = quorsel_core::document::Document::from_bytes(std::move(*bytes));
  if (!doc) {
    app.dialogs.error = doc.error().message();
    return true;
  }
  std::vector<quorsel_core::document::Document> docs;
  docs.push_back(std::move(*doc));
  insert_documents(app, "Inserted the clipboard contents", std::move(docs));
  return true;
}

bool insert_folder(app::QuorselApp& app) {
  const auto folder = app.file_dialogs->choose_folder("Insert pages from all files in a folder");
  if (!folder) return true;
  const auto paths = folder_candidates(*folder);
  if (paths.empty()) {
    app.dialogs.notice = "\u201c" + app::shown(*folder) + "\u201d has no PDF, image or text files.";
    return true;
  }
  std::vector<quorsel_core::document::Document> docs;
  std::vector<std::string> skipped;
  std::vector<std::string> refused;
  for (const auto& path : paths) {
    const std::string name = quorsel_core::utf8::decode_lossy(path.filename().native());
    auto bytes = file_to_pdf(path);
    if (!bytes) {
      skipped.push_back(name);
      continue;
    }
    if (!passes_check(app, path, *bytes, refused)) {
      skipped.push_back(name);
      continue;
    }
    auto doc = quorsel_core::document::Document::from_bytes(std::move(*bytes));
    if (!doc) {
      skipped.push_back(name);
      continue;
    }
    docs.push_back(std::move(*doc));
  }
  std::string done = "Inserted pages from ";
  done += std::to_string(docs.size());
  done += " file(s)";
  // With nothing readable there is no change to undo; only the skipped files are told.
  if (!docs.empty() && !insert_documents(app, done, std::move(docs))) return true;
  if (!skipped.empty())
    app.dialogs.error = "These files could not be read and were skipped (encrypted, damaged or unsupported):\n\n" +
                        dialogs::join_lines(skipped);
  return true;
}

// Reorders the pages after the top-level bookmarks; an order already followed adds no step.
bool bookmark_order(app::QuorselApp& app) {
  const tab::Tab* t = app.active_tab();
  if (!t) return true;
  if (quorsel_core::outline::outline(*t->doc).empty()) {
    app.dialogs.notice = "This document has no bookmarks.";
    return true;
  }
  const std::vector<std::size_t> order = quorsel_core::pagetools::bookmark_page_order(*t->doc);
  bool same = true;
  for (std::size_t i = 0; i < order.size() && same; ++i) same = order[i] == i;
  if (same) {
    app.set_status("The pages already follow the bookmark order");
    return true;
  }
  apply(app, "Pages rearranged in bookmark order",
        [&](quorsel_core::edit::Edit& e) { return quorsel_core::organize::reorder_pages(e, order); });
  return true;
}

// The dialogs start at the current page (0 without a document).
std::size_t current_page(const app::QuorselApp& app) {
  const tab::Tab* t = app.active_tab();
  return t ? t->page : 0;
}

bool insert_blank(app::QuorselApp& app) {
  InsertBlankDialog d;
  d.position = Position::After;
  app.ext.dialog = d;
  return true;
}

bool swap(app::QuorselApp& app) {
  const std::size_t page = current_page(app);
  app.ext.dialog = SwapDialog{static_cast<unsigned>(page + 1), static_cast<unsigned>(page + 2)};
  return true;
}

template <PageRangeKind Kind>
bool page_range(app::QuorselApp& app) {
  PageRangeDialog d;
  d.kind = Kind;
  if (Kind == PageRangeKind::Duplicate) d.range = std::to_string(current_page(app) + 1);
  app.ext.dialog = std::move(d);
  return true;
}

template <class D>
bool opens(app::QuorselApp& app) {
  app.ext.dialog = D{};
  return true;
}

constexpr CommandRow kOrganizeRows[] = {
    {"organize.insert_blank", "Organize", "Insert Blank Pages…", "add new page", 2, insert_blank},
    {"organize.insert_clipboard", "Organize", "Insert Pages from Clipboard", "paste image", 2, insert_clipboard},
    {"organize.insert_folder", "Organize", "Insert Pages from Folder…", "directory files", 2, insert_folder},
    {"organize.swap", "Organize", "Swap Two Pages…", "exchange", 2, swap},
    {"organize.reverse", "Organize", "Reverse Pages…", "order backwards", 2, page_range<PageRangeKind::Reverse>},
    {"organize.duplicate", "Organize", "Duplicate Pages…", "copy clone", 2, page_range<PageRangeKind::Duplicate>},
    {"organize.interleave", "Organize", "Interleave Pages…", "odd even scans merge alternate", 3, opens<InterleaveDialog>},
    {"organize.resize", "Organize", "Resize Pages…", "page size scale a4 letter", 2, page_range<PageRangeKind::Resize>},
    {"organize.bookmark_order", "Organize", "Rearrange Pages by Bookmark Order", "sort sections", 2, bookmark_order},
    {"organize.bookmark_pages", "Organize", "Pages of Bookmarks…", "delete extract select chapter", 1, opens<BookmarkPagesDialog>},
};

}  // namespace

RowSpan organize_rows() { return kOrganizeRows; }

}  // namespace tirven::ext
