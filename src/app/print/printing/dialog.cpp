#include "app/print/printing/dialog.h"

#include <imgui.h>

#include <algorithm>
#include <thread>

#include "app/document/tabs/app.h"
#include "app/document/jobs/jobs.h"
#include "app/document/tabs/tab.h"
#include "app/print/printing/job.h"
#include "app/print/printing/send.h"
#include "app/shell/window/a11y.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/shell/window/ui_services.h"
#include "app/shell/window/window_keys.h"
#include "core/content/render.h"

namespace tirven::print {

namespace {

namespace a11y = app_a11y;
using dialogs::beside_if_fits;
using dialogs::marked_width;
using quorsel_core::document::Document;

// The page's longer side as the preview scales it: a page whose box is empty counts as A4.
float longer_side(const Document& doc, std::size_t page) {
  const auto* info = doc.page(page);
  if (!info) return 841.89f;
  const auto& m = info->media_box;
  const auto& c = info->crop_box;
  const double w = std::min(c.x1, m.x1) - std::max(c.x0, m.x0);
  const double h = std::min(c.y1, m.y1) - std::max(c.y0, m.y0);
  if (!(w > 1.0 / 4096) || !(h > 1.0 / 4096)) return 841.89f;
  return static_cast<float>(std::max({w, h, 1.0}));
}

bool render_into(PreviewImage& image, const Document& doc, std::size_t page) {
  quorsel_core::render::RenderOptions options;
  options.scale = std::min(260.0f / longer_side(doc, page), 1.0f);
  options.with_annotations = true;
  auto bitmap = quorsel_core::render::render_page(*doc.pdf(), page, options);
  if (!bitmap) return false;
  image.width = bitmap->width;
  image.height = bitmap->height;
  image.rgba = std::move(bitmap->pixels);
  return true;
}

// Starts a worker for the window's current key unless it is being made or shown already.
void ask_preview(PrintWindow& w, const tab::Tab& tab) {
  const std::string key = preview_key(w.settings, tab.generation);
  if (key == w.asked) return;
  w.asked = key;
  {
    std::lock_guard lock(w.mailbox->mutex);
    w.mailbox->newest = key;
  }
  w.mailbox->running.fetch_add(1);
  auto started = w.previews.start([mailbox = w.mailbox, doc = tab.display, settings = w.settings, key,
                                   stop = w.previews.stop_flag()]() mutable {
    PreviewImage image;
    {
      std::lock_guard lock(mailbox->mutex);
      // A newer key arrived before this one started, or the window went: nothing to make.
      if (mailbox->newest != key || stop->load()) {
        mailbox->running.fetch_sub(1);
        return;
      }
    }
    image = make_preview(*doc, settings, key);
    {
      std::lock_guard lock(mailbox->mutex);
      if (mailbox->newest == key) mailbox->done = std::move(image);
    }
    mailbox->running.fetch_sub(1);
  });
  if (!started) {
    w.mailbox->running.fetch_sub(1);
    w.asked.clear();  // asked again next frame
  }
}

// Moves a finished preview into a texture.
void collect_preview(PrintWindow& w, app::QuorselApp& app) {
  std::optional<PreviewImage> done;
  {
    std::lock_guard lock(w.mailbox->mutex);
    done = std::move(w.mailbox->done);
    w.mailbox->done.reset();
  }
  if (!done) return;
  w.texture.reset();
  if (!done->rgba.empty() && app.render_pool) {
    auto& textures = app.render_pool->textures();
    if (auto id = textures.create("print-preview", done->width, done->height, done->rgba.data()))
      w.texture = std::make_shared<const render_pool::Texture>(textures, *id, done->width, done->height);
  }
  done->rgba.clear();
  done->rgba.shrink_to_fit();
  w.shown = std::move(done);
}

void preview_area(PrintWindow& w) {
  if (!w.shown || w.shown->key != w.asked) {
    if (!w.shown) {
      a11y::text_disabled("Preparing the preview\u2026");
      ImGui::Dummy({280, 280});
      return;
    }
  }
  const PreviewImage& p = *w.shown;
  if (p.count == 0) {
    a11y::text_disabled("No preview");
    ImGui::Dummy({280, 280});
    return;
  }
  const std::size_t shown_index = std::min(w.settings.preview_index, p.count - 1);
  a11y::text("Preview");
  ImGui::SameLine();
  ImGui::BeginDisabled(shown_index == 0);
  if (a11y::button("\u25C0")) w.settings.preview_index = shown_index - 1;
  a11y::name("Previous page");
  ImGui::EndDisabled();
  ImGui::SameLine();
  a11y::text(std::to_string(shown_index + 1) + " of " + std::to_string(p.count) + (p.sheets ? " sheets" : " pages"));
  ImGui::SameLine();
  ImGui::BeginDisabled(shown_index + 1 >= p.count);
  if (a11y::button("\u25B6")) w.settings.preview_index = shown_index + 1;
  a11y::name("Next page");
  ImGui::EndDisabled();
  if (w.shown->key != w.asked) {
    ImGui::SameLine();
    a11y::text_disabled("Preparing the preview\u2026");
  }
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled({at.x + 2, at.y + 2}, {at.x + 282, at.y + 282}, IM_COL32(0, 0, 0, 40));
  if (w.texture) {
    const float tw = static_cast<float>(w.texture->width()), th = static_cast<float>(w.texture->height());
    const float s = std::min(280.0f / tw, 280.0f / th);
    const float x = at.x + (280 - tw * s) / 2, y = at.y + (280 - th * s) / 2;
    draw->AddImage(w.texture->im_texture(), {x, y}, {x + tw * s, y + th * s});
  }
  ImGui::Dummy({282, 282});
}

template <class E>
void choice_combo(const char* id, E& value, std::initializer_list<E> values, std::string_view (*label)(E)) {
  if (a11y::begin_combo(id, std::string(label(value)).c_str())) {
    for (E v : values)
      if (a11y::selectable(std::string(label(v)).c_str(), v == value)) value = v;
    a11y::end_combo();
  }
}

// A number field with its - and + buttons, wide enough to show `widest` whole.
float stepped_field_width(const char* widest) {
  const ImGuiStyle& style = ImGui::GetStyle();
  return ImGui::CalcTextSize(widest).x + style.FramePadding.x * 2 +
         2 * (ImGui::GetFrameHeight() + style.ItemInnerSpacing.x);
}

void settings_grid(PrintDialog& d) {
  const float labels = dialogs::label_column({"Printer:", "Copies:", "Pages to Print", "Page Sizing & Handling",
                                              "Tile scale:", "Overlap:", "Paper:", "Orientation:", "Two-sided:",
                                              "Comments & Forms:"});
  if (!dialogs::begin_form("print", labels)) return;
  // The row's label names a control of the next column that shows no label of its own.
  const auto row = [](std::string_view label) {
    dialogs::form_row(label);
    if (label.ends_with(':')) label.remove_suffix(1);
    a11y::name_next(label);
  };

  row("Printer:");
  if (d.printers.empty()) {
    a11y::text_disabled("No printers found (CUPS)");
  } else if (a11y::begin_combo("##printer", d.printer.c_str())) {
    for (const auto& name : d.printers)
      if (a11y::selectable(name.c_str(), name == d.printer)) d.printer = name;
    a11y::end_combo();
  }

  row("Copies:");
  int copies = static_cast<int>(d.copies);
  ImGui::SetNextItemWidth(90);
  if (a11y::input_int("##copies", &copies)) d.copies = static_cast<std::uint32_t>(std::clamp(copies, 1, 999));
  beside_if_fits(marked_width("Collate"));
  a11y::checkbox("Collate", &d.collate);
  a11y::checkbox("Print in grayscale (black and white)", &d.grayscale);

  row("Pages to Print");
  const std::string all = "All (" + std::to_string(d.page_count) + " pages)";
  if (a11y::radio_button(all.c_str(), d.pages == Pages::All)) d.pages = Pages::All;
  if (a11y::radio_button("Current page", d.pages == Pages::Current)) d.pages = Pages::Current;
  if (a11y::radio_button("Pages", d.pages == Pages::Range)) d.pages = Pages::Range;
  beside_if_fits(120);
  ImGui::BeginDisabled(d.pages != Pages::Range);
  ImGui::SetNextItemWidth(120);
  a11y::input_text("##range", &d.range);
  a11y::name("Page range");
  ImGui::EndDisabled();
  static constexpr const char* k_subsets[] = {"All pages in range", "Odd pages only", "Even pages only"};
  ImGui::SetNextItemWidth(170);
  a11y::name_next("Pages of the range");
  if (a11y::begin_combo("##subset", k_subsets[std::min<std::uint32_t>(d.subset, 2)])) {
    for (std::uint32_t i = 0; i < 3; ++i)
      if (a11y::selectable(k_subsets[i], d.subset == i)) d.subset = i;
    a11y::end_combo();
  }
  beside_if_fits(marked_width("Reverse pages"));
  a11y::checkbox("Reverse pages", &d.reverse);

  row("Page Sizing & Handling");
  const auto sizing_button = [&d](Sizing s, bool same_line) {
    const std::string label(label_of(s));
    if (same_line) beside_if_fits(dialogs::button_width(label.c_str()));
    if (dialogs::choice_button(label.c_str(), d.sizing == s)) d.sizing = s;
  };
  sizing_button(Sizing::Fit, false);
  sizing_button(Sizing::ActualSize, true);
  sizing_button(Sizing::Shrink, true);
  sizing_button(Sizing::Custom, true);
  sizing_button(Sizing::Poster, false);
  sizing_button(Sizing::Multiple, true);
  sizing_button(Sizing::Booklet, true);
  switch (d.sizing) {
    case Sizing::Custom:
      a11y::name_next("Custom scale");
      a11y::slider_float("##scale", &d.scale, 1, 400, "%.0f%%");
      break;
    case Sizing::Multiple: {
      const std::string shown = std::to_string(d.per_sheet) + " pages per sheet";
      a11y::name_next("Pages per sheet");
      if (a11y::begin_combo("##nup", shown.c_str())) {
        for (std::uint32_t n : {2u, 4u, 6u, 9u, 16u}) {
          const std::string label = std::to_string(n) + " pages per sheet";
          if (a11y::selectable(label.c_str(), d.per_sheet == n)) d.per_sheet = n;
        }
        a11y::end_combo();
      }
      a11y::checkbox("Print page border", &d.page_border);
      break;
    }
    case Sizing::Booklet:
      a11y::text_wrapped("Prints two pages per side in booklet order; print two-sided, flip on short edge, then fold.");
      break;
    case Sizing::Poster: {
      // Room for the widest value and a digit more while it is typed.
      // The poster's fields are rows of the form, their labels in its column.
      const float tile_width = stepped_field_width("10000%");
      const float overlap_width = stepped_field_width("20.00 in");
      row("Tile scale:");
      ImGui::SetNextItemWidth(tile_width);
      if (a11y::input_float("##tile", &d.tile_scale, 10, 50, "%.0f%%")) d.tile_scale = std::clamp(d.tile_scale, 10.0f, 1000.0f);
      row("Overlap:");
      ImGui::SetNextItemWidth(overlap_width);
      if (a11y::input_float("##overlap", &d.overlap, 0.05f, 0.25f, "%.2f in")) d.overlap = std::clamp(d.overlap, 0.0f, 2.0f);
      dialogs::form_row("");
      a11y::checkbox("Cut marks", &d.cut_marks);
      beside_if_fits(marked_width("Labels"));
      a11y::checkbox("Labels", &d.labels);
      break;
    }
    default: break;
  }

  row("Paper:");
  if (a11y::begin_combo("##paper", std::string(paper(d.paper).name).c_str())) {
    for (std::size_t i = 0; i < kPaperCount; ++i)
      if (a11y::selectable(std::string(paper(i).name).c_str(), std::min(d.paper, kPaperCount - 1) == i)) d.paper = i;
    a11y::end_combo();
  }

  row("Orientation:");
  static constexpr const char* k_orientations[] = {"Auto portrait/landscape", "Portrait", "Landscape"};
  for (std::uint32_t i = 0; i < 3; ++i) {
    if (i) beside_if_fits(marked_width(k_orientations[i]));
    if (a11y::radio_button(k_orientations[i], d.orientation == i)) d.orientation = i;
  }

  row("Two-sided:");
  static constexpr const char* k_sides[] = {"Off", "Flip on long edge", "Flip on short edge"};
  for (std::uint32_t i = 0; i < 3; ++i) {
    if (i) beside_if_fits(marked_width(k_sides[i]));
    if (a11y::radio_button(k_sides[i], d.two_sided == i)) d.two_sided = i;
  }

  row("Comments & Forms:");
  // The column's width: its longest choice fits there at the window's narrowest.
  ImGui::SetNextItemWidth(-FLT_MIN);
  choice_combo("##markups", d.markups,
               {Markups::DocumentAndMarkups, Markups::Document, Markups::DocumentAndStamps, Markups::FormFieldsOnly},
               label_of);
  dialogs::end_form();
}

// The stages of a print job as its progress; false once the job is to stop.
Stage job_stages(jobs::JobCtx& ctx, std::uint64_t total) {
  return [&ctx, total, n = std::uint64_t{0}](std::string_view text) mutable {
    if (ctx.cancelled()) return false;
    ctx.progress(n++, total, text);
    return true;
  };
}

// Composing a long document's booklet and waiting on the print system take seconds: both run
// in a job on the document's display copy, which no one changes; the window stays drawn.
void start_print(app::QuorselApp& app, PrintWindow& w, const tab::Tab& t) {
  // Which window the result belongs to: it may have been closed and opened again meanwhile.
  auto slot = std::make_shared<std::uint64_t>(0);
  auto work = [doc = t.display, settings = w.settings](jobs::JobCtx& ctx) -> std::expected<void, std::string> {
    Sent sent = send_to_printer(*doc, settings, std::chrono::seconds(60), job_stages(ctx, 2));
    if (!sent.printed) return std::unexpected(std::move(sent.status));
    ctx.progress(2, 2, sent.status);
    ctx.set_result(std::move(sent));
    return {};
  };
  w.job = app.jobs.spawn_then<Sent>(nullptr, kPrintJob + std::string(" \u201c") + t.title + "\u201d",
                                    std::move(work), [slot](app::QuorselApp& a, Sent sent) {
                                      a.set_status(sent.status);
                                      if (a.dialogs.print && a.dialogs.print->job == *slot) a.dialogs.print.reset();
                                    });
  *slot = *w.job;
  app.set_status("Printing\u2026");
}

void start_save(app::QuorselApp& app, PrintWindow& w, const tab::Tab& t, std::filesystem::path path) {
  auto work = [doc = t.display, settings = w.settings, path](jobs::JobCtx& ctx) -> std::expected<void, std::string> {
    if (auto saved = save_job(*doc, settings, path, job_stages(ctx, 2)); !saved) return saved;
    ctx.progress(2, 2, "Saved");
    ctx.item(jobs::ItemResult{path.filename().string(), {}, {path}, true});
    return {};
  };
  w.job = app.jobs.spawn(nullptr, kSaveJob + std::string(" \u201c") + t.title + "\u201d", std::move(work));
}

// Clears the window's job once it ended; a failure's text goes to the status line (success
// was told by the job's continuation). True while it runs.
bool job_running(app::QuorselApp& app, PrintWindow& w) {
  if (!w.job) return false;
  const auto* job = app.jobs.find(*w.job);
  // Ended well but its continuation, which closes the window, not run yet: still the window's.
  if (job && (!job->state().finished() || (job->then && job->state().ended_well()))) return true;
  if (job && job->state().kind == jobs::JobState::Kind::Failed) app.set_status(job->state().error);
  w.job.reset();
  return false;
}

// What the running job is doing, for the window.
std::string job_stage(app::QuorselApp& app, const PrintWindow& w) {
  const auto* job = w.job ? app.jobs.find(*w.job) : nullptr;
  if (!job) return {};
  const auto snap = job->snapshot();
  return snap.text.empty() ? std::string("Working") : snap.text;
}

}  // namespace

PreviewImage make_preview(const Document& doc, const PrintDialog& d, std::string key) {
  PreviewImage image;
  image.key = std::move(key);
  if (!composed(d.sizing)) {
    const auto pages = d.selected_pages();
    if (pages.empty()) return image;
    const std::size_t page = pages[std::min(d.preview_index, pages.size() - 1)];
    if (!render_into(image, doc, page)) return image;
    image.count = pages.size();
    return image;
  }
  image.sheets = true;
  auto job = job_bytes(doc, d, JobFor::Printer);
  if (!job) return image;
  auto sheets = Document::from_bytes(std::move(job->bytes));
  if (!sheets || sheets->page_count() == 0) return image;
  if (!render_into(image, *sheets, std::min(d.preview_index, sheets->page_count() - 1))) return image;
  image.count = sheets->page_count();
  image.incomplete_pages = std::move(job->incomplete_pages);
  return image;
}

void open(app::QuorselApp& app) {
  tab::Tab* t = app.active_tab();
  if (!t) return;
  auto w = std::make_shared<PrintWindow>();
  w->settings = PrintDialog::open(*t);
  w->tab_id = t->id;
  app.dialogs.print = std::move(w);
}

void dialog(app::QuorselApp& app) {
  if (!app.dialogs.print) return;
  PrintWindow& w = *app.dialogs.print;
  tab::Tab* t = app.active_tab();
  bool open_flag = true;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos({viewport->WorkPos.x + 40, viewport->WorkPos.y + 20}, ImGuiCond_FirstUseEver);
  // As tall as its settings and preview, up to the screen.
  ImGui::SetNextWindowSize({520, 0}, ImGuiCond_FirstUseEver);
  // No narrower than the label column beside the widest control that cannot wrap, nor
  // wider or taller than the main window.
  const ImGuiStyle& style = ImGui::GetStyle();
  const float widest = std::max({marked_width("Print in grayscale (black and white)"),
                                 marked_width("Auto portrait/landscape"), 282.0f});
  const float min_width = std::min(150 + style.CellPadding.x * 4 + widest + style.WindowPadding.x * 2 +
                                       style.ScrollbarSize, viewport->WorkSize.x);
  ImGui::SetNextWindowSizeConstraints({min_width, std::min(240.0f, viewport->WorkSize.y)}, viewport->WorkSize);
  dialogs::keep_in_view("Print");
  if (a11y::begin_action_window("Print", &open_flag)) {
    // The settings and the preview scroll; the buttons below them stay in view.
    settings_grid(w.settings);
    ImGui::Separator();
    if (t) {
      collect_preview(w, app);
      ask_preview(w, *t);
      preview_area(w);
      if (w.mailbox->running.load() > 0 && app.toolkit) app.toolkit->request_after(std::chrono::milliseconds(50));
    }
    a11y::action_row();
    const bool busy = job_running(app, w);
    ImGui::BeginDisabled(w.settings.printers.empty() || busy);
    const bool print = window_keys::default_button("Print");
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::BeginDisabled(busy);
    const bool save = a11y::button("Save as PDF\u2026");
    ImGui::EndDisabled();
    a11y::tooltip("Save the document as it would be printed (comments per the Comments & Forms choice)");
    ImGui::SameLine();
    const bool cancel = a11y::button("Cancel");
    if (busy) {
      ImGui::SameLine();
      a11y::text_disabled("Working: " + job_stage(app, w) + "\u2026");
    }
    a11y::end_window();
    if (cancel) open_flag = false;
    // Printed or saved, the job would carry the zeros or the other program's bytes.
    std::optional<std::string> refused;
    if (t && (print || save) && !busy) refused = tab::lost_refusal(*t);
    if (refused) {
      app.dialogs.error = std::move(*refused);
    } else if (t && print && !busy) {
      if (w.settings.selected_pages().empty())
        app.set_status("No pages to print.");
      else
        start_print(app, w, *t);
    } else if (t && save && !busy) {
      if (w.settings.selected_pages().empty() && composed(w.settings.sizing)) {
        app.set_status("No pages to print.");
      } else if (auto path = app.file_dialogs->save_file("Printed.pdf", {{"PDF", {"pdf"}}})) {
        start_save(app, w, *t, std::move(*path));
      }
    }
    if (w.shown) {
      if (const auto note = incomplete_note(w.shown->incomplete_pages); !note.empty() && !print) {
        // Shown once per preview that found unreadable pages.
        if (w.shown->key != w.noted) {
          app.set_status(note);
          w.noted = w.shown->key;
        }
      }
    }
  } else {
    a11y::end_window();
  }
  if (!open_flag) app.dialogs.print.reset();
}

}  // namespace tirven::print
