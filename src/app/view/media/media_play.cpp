#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

#include "app/comment/tools/attachments.h"
#include "app/document/tabs/app.h"
#include "app/view/media/media_player.h"
#include "core/attachments/attachments.h"
#include "core/document/action.h"
#include "core/media/media.h"
#include "core/syntax/utf8.h"
#include "core/write/limits.h"

namespace tirven::app {

namespace {

namespace media = quorsel_core::media;
using quorsel_core::obj::ObjRef;

constexpr const char* kNoContent = "This media annotation has no playable content.";

std::string in_quotes(std::string_view text) { return "\u201c" + std::string(text) + "\u201d"; }

bool ends_with_wav(std::string_view name) {
  if (name.size() < 4) return false;
  std::string tail(name.substr(name.size() - 4));
  for (char& c : tail)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return tail == ".wav";
}

std::string not_media_message(std::string_view name) {
  return in_quotes(name) + " is not a sound or video file, so Tirven will not open it.";
}

}  // namespace

void QuorselApp::open_with_player(const std::filesystem::path& path) {
  if (!open_with_system) return;
  if (auto opened = open_with_system(path); !opened) {
    dialogs.error = "No application could play the media: " + opened.error();
    return;
  }
  set_status("Opened " + quorsel_core::utf8::decode_lossy(path.filename().native()) + " in the system media player");
}

void QuorselApp::play_media(const media::MediaSource& source) {
  if (!prefs.enable_multimedia) {
    set_status("Multimedia is turned off in Preferences > Multimedia & 3D.");
    return;
  }
  const tab::Tab* tab = active_tab();
  if (!tab || !tab->doc) return;
  const auto& doc = *tab->doc;
  const std::uint64_t tab_id = tab->id;
  const std::optional<std::filesystem::path> folder = media_player::document_folder(tab->path);
  const std::string name = source.name();

  // Sounds play in the application.
  const auto* embedded = std::get_if<media::MediaSource::Embedded>(&source.value);
  const auto* sound = std::get_if<media::MediaSource::Sound>(&source.value);
  if (sound || (embedded && ends_with_wav(embedded->name))) {
    auto wav = sound ? media::sound_to_wav(doc, sound->stream.num, sound->stream.generation)
                     : quorsel_core::attachments::data(doc, embedded->stream);
    auto player = wav ? media_player::play_in_app(*wav, name) : std::unexpected(wav.error().message());
    if (!player) {
      dialogs.error = "The sound could not be played: " + player.error();
      return;
    }
    player->tab_id = tab_id;
    media.player = std::move(*player);
    set_status("Playing " + name);
    return;
  }

  // Everything else goes to the desktop's player, never a file that could run code and only
  // sound or video files.
  if (quorsel_core::attachments::is_dangerous(name)) {
    dialogs.error = in_quotes(name) + " may contain programs, so Tirven will not open it.";
    return;
  }
  std::filesystem::path path;
  if (embedded) {
    const std::string safe = quorsel_core::limits::safe_attachment_name(name);
    if (!media_player::is_media_name(name) || !media_player::is_media_name(safe)) {
      dialogs.error = not_media_message(name);
      return;
    }
    auto bytes = quorsel_core::attachments::data(doc, embedded->stream);
    if (!bytes) {
      dialogs.error = "The media could not be extracted: " + bytes.error().message();
      return;
    }
    if (editors::refuses_to_open(name, *bytes)) {
      dialogs.error = in_quotes(name) + " may contain programs, so Tirven will not open it.";
      return;
    }
    auto written = media_player::temp_media_file(media, name, *bytes);
    if (!written) {
      dialogs.error = "The media could not be extracted: " + written.error();
      return;
    }
    path = std::move(*written);
  } else {
    const auto& external = std::get<media::MediaSource::External>(source.value);
    if (external.target.find("://") != std::string::npos) {
      open_uri(external.target);
      return;
    }
    path = media_player::resolve_in_folder(folder, external.target);
    if (!media_player::is_media_name(quorsel_core::utf8::decode_lossy(path.filename().native()))) {
      dialogs.error = not_media_message(name);
      return;
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
      dialogs.error = "The media file " + in_quotes(external.target) + " could not be found.";
      return;
    }
  }

  if (media.allowed_tabs.contains(tab_id)) {
    open_with_player(path);
    return;
  }
  media.pending = media_player::PendingPlay{std::move(path), source, tab_id};
}

void QuorselApp::play_annotation_media(int object, int generation) {
  const tab::Tab* tab = active_tab();
  if (!tab || !tab->doc) return;
  std::optional<media::MediaSource> source;
  if (object > 0 && generation >= 0 && generation <= std::numeric_limits<std::uint16_t>::max())
    source = media::for_annotation(*tab->doc, static_cast<std::uint32_t>(object),
                                   static_cast<std::uint16_t>(generation));
  if (!source) {
    set_status(kNoContent);
    return;
  }
  play_media(*source);
}

void QuorselApp::perform_media(const quorsel_core::action::Action& action) {
  namespace act = quorsel_core::action;
  const auto unsupported = [&] { set_status(act::debug(action) + " actions are not supported"); };
  std::visit(
      [&](const auto& a) {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, act::Action::Sound>) {
          if (!a.stream) return unsupported();
          play_media(media::MediaSource{media::MediaSource::Sound{*a.stream}});
        } else if constexpr (std::is_same_v<T, act::Action::Movie>) {
          if (!a.annot) return unsupported();
          if (!active_tab()) return;
          play_annotation_media(static_cast<int>(a.annot->num), a.annot->generation);
        } else if constexpr (std::is_same_v<T, act::Action::Rendition>) {
          if (a.op == 1 || a.op == 2) {
            media.player.reset();
          } else if (a.media) {
            play_media(*a.media);
          } else if (a.annot) {
            play_annotation_media(static_cast<int>(a.annot->num), a.annot->generation);
          } else {
            set_status("This rendition has no playable media.");
          }
        } else {
          unsupported();
        }
      },
      action.value);
}

}  // namespace tirven::app
