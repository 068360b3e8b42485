// The Audio & Video properties dialog, its OK, the background embedding of large media, the
// hint window and the `media:` automation words.

#include <sys/resource.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <variant>

#include <imgui.h>

#include "app/document/tabs/app.h"
#include "app/shell/commands/rows.h"
#include "app/comment/play_areas/play_areas.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "app/shell/window/ui_services.h"
#include "core/content/images.h"
#include "core/document/document.h"
#include "core/document/security.h"
#include "core/write/edit.h"
#include "core/write/limits.h"

namespace tirven::play_areas {

namespace {

namespace obj = quorsel_core::obj;
namespace fs = std::filesystem;
using quorsel_core::Error;

constexpr const char* kMediaTypes[] = {"video/mp4",  "video/x-m4v",    "video/quicktime", "video/mpeg",
                                       "video/x-msvideo", "video/x-ms-wmv", "video/webm",  "audio/mpeg",
                                       "audio/mp4",  "audio/aac",      "audio/wav",       "audio/aiff",
                                       "audio/ogg",  "audio/flac"};

std::string media_trimmed(std::string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return std::string(s.substr(a, b - a));
}

bool media_is_url(std::string_view location) { return location.find("://") != std::string_view::npos; }

// The bytes the job hands back to the window.
struct EmbeddedBytes {
  quorsel_core::document::SharedBytes bytes;
};

// A linked file inside the document's folder is written relative to it, so the pair can move.
std::string media_link_text(const tab::Tab& t, const std::string& location) {
  if (!t.path || media_is_url(location)) return location;
  std::error_code ec;
  const fs::path folder = fs::weakly_canonical(fs::absolute(t.path->parent_path(), ec), ec);
  const fs::path file = fs::weakly_canonical(fs::absolute(fs::path(location), ec), ec);
  if (ec) return location;
  const fs::path rel = file.lexically_relative(folder);
  if (rel.empty() || *rel.begin() == "..") return location;
  return rel.generic_string();
}

mediaedit::PosterChange media_poster_change(const Dialog& d, std::optional<mediaedit::Poster> picture) {
  if (picture) return *picture;
  if (d.poster_choice == PosterChoice::KeepPoster) return mediaedit::KeepPoster{};
  return mediaedit::RemovePoster{};
}

// Writes the area into the edit: a change of `target`, or a new area.
std::expected<void, Error> media_write(quorsel_core::edit::Edit& e, const Dialog& d,
                                       const std::optional<mediaedit::Source>& source,
                                       const mediaedit::PosterChange& poster) {
  if (d.target) return mediaedit::update(e, *d.target, d.props, source, poster);
  if (!source) return std::unexpected(Error::malformed("the play area has no media"));
  const auto* picture = std::get_if<mediaedit::Poster>(&poster);
  auto added = mediaedit::add_media(e, d.page, d.rect, *source, d.props,
                                    picture ? std::optional<mediaedit::Poster>(*picture) : std::nullopt);
  if (!added) return std::unexpected(std::move(added).error());
  return {};
}

void media_after_change(app::QuorselApp& app, bool changed) {
  MediaEditState& s = state(app);
  s.cache.reset();
  s.cached_pages.clear();
  app.set_status(changed ? "Changed the audio or video" : "Added audio or video");
}

std::string media_limit_refusal(const std::string& location) {
  const std::uint64_t mb = quorsel_core::limits::application_limits().max_stream_bytes / quorsel_core::limits::kMiB;
  return "\u201c" + location + "\u201d is larger than " + std::to_string(mb) +
         " MB; link it instead of embedding it.";
}

void media_dialog_window(app::QuorselApp& app, Dialog& d) {
  const char* title = d.target ? "Audio & Video Properties###media_dialog" : "Add Audio & Video###media_dialog";
  bool open = true;
  bool ok = false, cancel = false;
  ImGui::SetNextWindowSize({520, 0}, ImGuiCond_Appearing);
  if (app_a11y::begin_action_window(title, &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize)) {
    // The media's fields and its playback rows: one label column.
    const float labels = dialogs::label_column(
        {"Location:", "Content type:", "Title:", "Alternate text:", "Play:", "Repeat:", "Volume:"});
    if (dialogs::begin_form("media_fields", labels)) {
      dialogs::form_row("Location:");
      ImGui::SetNextItemWidth(260);
      const std::string hint = d.current_media.value_or("Media file or URL");
      std::string location = d.location;
      if (app_a11y::input_text_with_hint("##location", hint.c_str(), &location)) set_location(d, location);
      app_a11y::name("Location");
      ImGui::SameLine();
      if (app_a11y::button("Browse…##media")) {
        const auto chosen = app.file_dialogs->open_files(
            {{"Audio and video",
              {"mp4", "m4v", "mov", "mpg", "mpeg", "avi", "wmv", "webm", "3gp", "mp3", "m4a", "aac", "wav", "aif",
               "aiff", "ogg"}}},
            false);
        if (!chosen.empty()) set_location(d, chosen.front().string());
      }
      dialogs::form_row("Content type:");
      ImGui::SetNextItemWidth(200);
      const std::string shown = d.props.content_type.empty() ? "Automatic" : d.props.content_type;
      if (app_a11y::begin_combo("##media_ct", shown.c_str())) {
        for (const char* type : kMediaTypes)
          if (app_a11y::selectable(type, d.props.content_type == type)) d.props.content_type = type;
        app_a11y::end_combo();
      }
      app_a11y::name("Content type");
      dialogs::form_row("");
      ImGui::BeginDisabled(media_is_url(d.location));
      app_a11y::checkbox("Embed content in document", &d.embed);
      ImGui::EndDisabled();
      dialogs::form_row("Title:");
      ImGui::SetNextItemWidth(300);
      app_a11y::input_text_with_hint("##media_title", "The file name", &d.props.title);
      app_a11y::name("Title");
      dialogs::form_row("Alternate text:");
      ImGui::SetNextItemWidth(300);
      app_a11y::input_text_with_hint("##media_alt", "Describe the media for people who cannot play it", &d.props.alt);
      app_a11y::name("Alternate text");
      dialogs::end_form();
    }
    ImGui::Separator();
    app_a11y::text("Playback");
    app_a11y::checkbox("Show player controls", &d.props.controls);
    if (dialogs::begin_form("media_playback", labels)) {
      dialogs::form_row("Play:");
      if (app_a11y::radio_button("When the play area is clicked", !d.props.on_page_open)) d.props.on_page_open = false;
      ImGui::SameLine();
      if (app_a11y::radio_button("Also when the page opens", d.props.on_page_open)) d.props.on_page_open = true;
      dialogs::form_row("Repeat:");
      if (app_a11y::radio_button("Play once", d.repeat_mode == RepeatMode::Once)) d.repeat_mode = RepeatMode::Once;
      ImGui::SameLine();
      if (app_a11y::radio_button("##times", d.repeat_mode == RepeatMode::Times)) d.repeat_mode = RepeatMode::Times;
      ImGui::SameLine();
      ImGui::BeginDisabled(d.repeat_mode != RepeatMode::Times);
      int count = static_cast<int>(std::clamp<std::uint32_t>(d.repeat_count, 2, 99));
      ImGui::SetNextItemWidth(90);
      if (app_a11y::slider_int("##repeat_count", &count, 2, 99, "%d times")) d.repeat_count = static_cast<std::uint32_t>(count);
      app_a11y::name("Repeat count");
      ImGui::EndDisabled();
      ImGui::SameLine();
      if (app_a11y::radio_button("Continuously", d.repeat_mode == RepeatMode::Continuously))
        d.repeat_mode = RepeatMode::Continuously;
      int volume = static_cast<int>(std::min<std::uint32_t>(d.props.volume, 100));
      dialogs::form_row("Volume:");
      ImGui::SetNextItemWidth(200);
      if (app_a11y::slider_int("##volume", &volume, 0, 100, "%d %%")) d.props.volume = static_cast<std::uint32_t>(volume);
      app_a11y::name("Volume");
      dialogs::end_form();
    }
    ImGui::Separator();
    app_a11y::text("Poster");
    if (app_a11y::radio_button("No poster", d.poster_choice == PosterChoice::NoPoster))
      d.poster_choice = PosterChoice::NoPoster;
    if (d.target) {
      ImGui::SameLine();
      if (app_a11y::radio_button("Keep the current poster", d.poster_choice == PosterChoice::KeepPoster))
        d.poster_choice = PosterChoice::KeepPoster;
    }
    ImGui::SameLine();
    if (app_a11y::radio_button("From a picture:", d.poster_choice == PosterChoice::FromPicture))
      d.poster_choice = PosterChoice::FromPicture;
    if (d.poster_choice == PosterChoice::FromPicture) {
      ImGui::SetNextItemWidth(300);
      app_a11y::input_text_with_hint("##poster_path", "PNG or JPEG file", &d.poster_path);
      app_a11y::name("Poster picture");
      ImGui::SameLine();
      if (app_a11y::button("Browse…##poster")) {
        const auto chosen =
            app.file_dialogs->open_files({{"Picture", {"png", "jpg", "jpeg", "gif", "bmp", "webp"}}}, false);
        if (!chosen.empty()) d.poster_path = chosen.front().string();
      }
    }
    if (d.error) {
      ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.85f, 0.2f, 0.2f, 1));
      app_a11y::text_wrapped(*d.error);
      ImGui::PopStyleColor();
    }
    ImGui::Separator();
    const bool can_ok = d.target.has_value() || !media_trimmed(d.location).empty();
    app_a11y::action_row();
    ImGui::BeginDisabled(!can_ok);
    ok = window_keys::default_button("OK");
    ImGui::EndDisabled();
    ImGui::SameLine();
    cancel = window_keys::cancel_button("Cancel");
  }
  app_a11y::end_window();
  MediaEditState& s = state(app);
  if (!open || cancel) {
    s.dialog.reset();
    return;
  }
  if (ok) confirm(app);
}

}  // namespace

std::string media_file_name(std::string_view location) {
  const std::size_t slash = location.find_last_of("/\\");
  std::string name(slash == std::string_view::npos ? location : location.substr(slash + 1));
  // Names are written as text strings; bytes that are not UTF-8 become "?".
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    const std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool valid = len != 0 && i + len <= name.size();
    for (std::size_t k = 1; valid && k < len; ++k) valid = (static_cast<unsigned char>(name[i + k]) >> 6) == 2;
    if (valid) {
      out.append(name, i, len);
      i += len;
    } else {
      out.push_back('?');
      ++i;
    }
  }
  return out.empty() ? std::string("media") : out;
}

void set_location(Dialog& d, std::string text) {
  d.location = std::move(text);
  // The type of what OK will use: surrounding spaces are not part of the name.
  if (!d.location.empty()) d.props.content_type = mediaedit::content_type_for(media_trimmed(d.location));
}

void open_add(app::QuorselApp& app, std::size_t page, const obj::Rect& rect) {
  const tab::Tab* t = app.active_tab();
  if (!t) return;
  Dialog d;
  d.props.content_type.clear();
  d.tab = t->id;
  d.page = page;
  d.rect = rect;
  state(app).dialog = std::move(d);
}

void open_properties(app::QuorselApp& app, std::size_t page, obj::ObjRef annot) {
  const tab::Tab* t = app.active_tab();
  if (!t || !t->doc) return;
  const auto back = mediaedit::read(*t->doc, annot);
  if (!back) {
    app.dialogs.error = std::string("The play area's media settings could not be read.");
    return;
  }
  Dialog d;
  d.props = back->props;
  d.tab = t->id;
  d.page = page;
  d.rect = back->rect;
  d.target = annot;
  if (!back->media_name.empty()) d.current_media = back->media_name + (back->embedded ? " (embedded)" : " (linked)");
  d.embed = back->embedded;
  d.repeat_count = back->props.repeat >= 2 ? back->props.repeat : 2;
  d.repeat_mode = back->props.repeat == 0   ? RepeatMode::Continuously
                  : back->props.repeat == 1 ? RepeatMode::Once
                                            : RepeatMode::Times;
  d.poster_choice = back->poster ? PosterChoice::KeepPoster : PosterChoice::NoPoster;
  state(app).dialog = std::move(d);
}

bool confirm(app::QuorselApp& app) {
  MediaEditState& s = state(app);
  if (!s.dialog) return false;
  Dialog& d = *s.dialog;
  tab::Tab* t = app.active_tab();
  if (!t || !t->doc || t->id != d.tab) {
    s.dialog.reset();
    return true;
  }
  if (!quorsel_core::document::permissions(t->rights()).modify) {
    app.dialogs.error = std::string(kMediaRefused);
    return false;
  }
  d.error.reset();
  d.props.repeat = d.repeat_mode == RepeatMode::Once    ? 1
                   : d.repeat_mode == RepeatMode::Times ? std::max<std::uint32_t>(d.repeat_count, 2)
                                                        : 0;

  std::optional<mediaedit::Poster> picture;
  if (d.poster_choice == PosterChoice::FromPicture) {
    const std::string path = media_trimmed(d.poster_path);
    auto bytes = quorsel_core::document::read_file(fs::path(path));
    if (!bytes) {
      d.error = "The poster \u201c" + path + "\u201d could not be read: " + bytes.error().message();
      return false;
    }
    auto decoded = quorsel_core::images::decode_file(*bytes);
    if (!decoded) {
      d.error = "\u201c" + path + "\u201d is not a picture that can be used as a poster.";
      return false;
    }
    picture = mediaedit::Poster{std::move(decoded->pixels), decoded->width, decoded->height};
  }
  const mediaedit::PosterChange poster = media_poster_change(d, std::move(picture));

  const std::string location = media_trimmed(d.location);
  std::optional<mediaedit::Source> source;
  if (location.empty()) {
    if (!d.target) return false;
  } else if (d.embed && !media_is_url(location)) {
    std::error_code ec;
    const std::uint64_t size = fs::file_size(fs::path(location), ec);
    if (ec) {
      d.error = "\u201c" + location + "\u201d could not be read: " + ec.message();
      return false;
    }
    // A stream past the limit would make the saved file look hostile when it is next opened.
    if (size > quorsel_core::limits::application_limits().max_stream_bytes) {
      d.error = media_limit_refusal(location);
      return false;
    }
    if (size > kEmbedInFrameLimit) {
      embed_in_background(app, d, location, poster);
      s.dialog.reset();
      return true;
    }
    auto bytes = quorsel_core::document::read_file(fs::path(location));
    if (!bytes) {
      d.error = "\u201c" + location + "\u201d could not be read: " + bytes.error().message();
      return false;
    }
    source = mediaedit::Source{mediaedit::Source::Embedded{media_file_name(location), std::move(*bytes)}};
  } else {
    source = mediaedit::Source{mediaedit::Source::Linked{media_link_text(*t, location)}};
  }

  auto written = quorsel_core::edit::apply_shared(
      *t->doc, [&](quorsel_core::edit::Edit& e) { return media_write(e, d, source, poster); });
  std::expected<void, Error> installed;
  if (written) installed = t->apply_edit(std::move(*written));
  if (!written || !installed) {
    const Error& err = written ? installed.error() : written.error();
    app.dialogs.error = "The audio or video could not be changed: " + err.message();
    return false;
  }
  const bool changed = d.target.has_value();
  s.dialog.reset();
  media_after_change(app, changed);
  s.generation = t->generation;
  return true;
}

void embed_in_background(app::QuorselApp& app, const Dialog& d, const std::string& location,
                         const mediaedit::PosterChange& poster) {
  const tab::Tab* t = app.active_tab();
  if (!t || !t->doc) return;
  const std::string name = media_file_name(location);
  const std::uint64_t tab_id = t->id, revision = t->revision;
  const bool changed = d.target.has_value();
  app.jobs.spawn_then<EmbeddedBytes>(
      nullptr, "Embed " + name,
      [doc = t->doc, d, location, poster, name](jobs::JobCtx& ctx) -> std::expected<void, std::string> {
        // Below the window's threads: reading and compressing a large file must not cost frames.
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
        ctx.progress(0, 2, "reading the file");
        auto bytes = quorsel_core::document::read_file(fs::path(location));
        if (!bytes) return std::unexpected(bytes.error().message());
        if (ctx.cancelled()) return {};
        ctx.progress(1, 2, "embedding");
        const std::optional<mediaedit::Source> source =
            mediaedit::Source{mediaedit::Source::Embedded{name, std::move(*bytes)}};
        auto written = quorsel_core::edit::apply_shared(
            *doc, [&](quorsel_core::edit::Edit& e) { return media_write(e, d, source, poster); });
        if (!written) return std::unexpected(written.error().message());
        ctx.progress(2, 2, "embedding");
        ctx.set_result(EmbeddedBytes{std::move(*written)});
        return {};
      },
      [tab_id, revision, changed](app::QuorselApp& a, EmbeddedBytes result) {
        tab::Tab* now = a.active_tab();
        if (!now || now->id != tab_id || now->revision != revision) {
          a.dialogs.error = std::string("The document changed while the media was being embedded; add it again.");
          return;
        }
        if (auto installed = now->apply_edit(std::move(result.bytes)); !installed) {
          a.dialogs.error = "The audio or video could not be added: " + installed.error().message();
          return;
        }
        media_after_change(a, changed);
      });
}

void frame(app::QuorselApp& app) {
  check(app);
  MediaEditState& s = state(app);
  if (s.dialog) {
    const tab::Tab* t = app.active_tab();
    if (!t || t->id != s.dialog->tab)
      s.dialog.reset();
    else
      media_dialog_window(app, *s.dialog);
  }
  if (s.on && !s.dialog) {
    bool done = false;
    ImGui::SetNextWindowSize({300, 0}, ImGuiCond_Appearing);
    // The hint does not take the keyboard from the page it explains.
    if (app_a11y::begin_window("Audio & Video###media_tool_hint", nullptr,
                               ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoFocusOnAppearing)) {
      app_a11y::text("Audio & Video");
      app_a11y::text_disabled(
          "Drag a play area on the page. Click a play area to select it; double-click for its properties.");
      done = app_a11y::button("Done");
    }
    app_a11y::end_window();
    // Escape lets go of the selected area first, then ends the tool.
    if (!done && !ImGui::GetIO().WantTextInput && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
      if (s.selection || s.gesture) {
        s.selection.reset();
        s.gesture.reset();
      } else {
        done = true;
      }
    }
    if (done) ext::run_row(module_rows(), app, "edit.media");
  }
}

bool automate(app::QuorselApp& app, std::string_view text) {
  const std::size_t colon = text.find(':');
  const std::string_view key = text.substr(0, colon);
  const std::string_view value = colon == std::string_view::npos ? std::string_view{} : text.substr(colon + 1);
  MediaEditState& s = state(app);
  if (key == "select" || key == "props") {
    const tab::Tab* t = app.active_tab();
    if (!t || !t->doc) return false;
    const auto areas = mediaedit::play_areas(*t->doc, t->page);
    if (areas.empty()) return false;
    if (s.on) s.selection = Selection{t->page, areas.front().annot};
    if (key == "props") {
      if (!quorsel_core::document::permissions(t->rights()).modify) {
        app.dialogs.error = std::string(kMediaRefused);
        return true;
      }
      open_properties(app, t->page, areas.front().annot);
    }
    return true;
  }
  if (!s.dialog) return false;
  Dialog& d = *s.dialog;
  if (key == "location") {
    d.location = std::string(value);
    d.props.content_type = mediaedit::content_type_for(value);
  } else if (key == "link") {
    d.embed = false;
  } else if (key == "title") {
    d.props.title = std::string(value);
  } else if (key == "alt") {
    d.props.alt = std::string(value);
  } else if (key == "poster") {
    d.poster_choice = PosterChoice::FromPicture;
    d.poster_path = std::string(value);
  } else if (key == "repeat") {
    std::uint32_t n = 1;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (ec != std::errc() || end != value.data() + value.size()) n = 1;
    if (n == 0) {
      d.repeat_mode = RepeatMode::Continuously;
    } else if (n == 1) {
      d.repeat_mode = RepeatMode::Once;
    } else {
      d.repeat_mode = RepeatMode::Times;
      d.repeat_count = n;
    }
  } else if (key == "open") {
    d.props.on_page_open = value == "1";
  } else if (key == "controls") {
    d.props.controls = value == "1";
  } else {
    return false;
  }
  return true;
}

}  // namespace tirven::play_areas
