#include "app/view/media/media_player.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/document/tabs/app.h"
#include "core/document/action.h"
#include "fakes.h"
#include "headless_gui.h"
#include "pdf_fixture.h"

namespace {

using namespace tirven;
namespace fs = std::filesystem;
namespace obj = quorsel_core::obj;
namespace fixture = quorsel_core::testing;
namespace media = quorsel_core::media;
using Bytes = std::vector<std::uint8_t>;
using media::MediaSource;

std::vector<fs::path> everything_under(const fs::path& root) {
  std::vector<fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) out.push_back(e.path());
  return out;
}

// A 16-bit mono WAV file of four samples.
Bytes tiny_wav() {
  const std::vector<std::int16_t> samples{0, 100, 200, 300};
  return media::wav(samples, 8000, 1).value();
}

// ---- the folder of the document and the media folder -----------------------------------------

TEST(MediaPaths, NamesResolveAgainstTheDocumentFolder) {
  struct Row {
    std::optional<fs::path> folder;
    const char* name;
    fs::path want;
  };
  const Row rows[] = {
      {fs::path("/docs"), "clip.mp4", "/docs/clip.mp4"},
      {fs::path("/docs"), "movies/clip.mp4", "/docs/movies/clip.mp4"},
      {fs::path("/docs"), "../clip.mp4", "/docs/../clip.mp4"},
      {fs::path("/docs"), "/srv/clip.mp4", "/srv/clip.mp4"},
      {std::nullopt, "clip.mp4", "clip.mp4"},
  };
  for (const Row& r : rows) EXPECT_EQ(media_player::resolve_in_folder(r.folder, r.name), r.want) << r.name;

  EXPECT_EQ(media_player::document_folder(fs::path("/docs/a.pdf")), fs::path("/docs"));
  EXPECT_EQ(media_player::document_folder(fs::path("a.pdf")), std::nullopt);
  EXPECT_EQ(media_player::document_folder(fs::path("/docs/")), std::nullopt);
  EXPECT_EQ(media_player::document_folder(std::nullopt), std::nullopt);
}

TEST(MediaPaths, OnlySoundAndVideoNamesCount) {
  for (const char* name : {"clip.mp4", "Clip.MOV", "a.b.webm", "song.mp3", "x.OGG"})
    EXPECT_TRUE(media_player::is_media_name(name)) << name;
  for (const char* name : {"clip", "clip.", "movie.swf", "list.m3u", "clip.mp4.exe", "notes.txt", "mp4"})
    EXPECT_FALSE(media_player::is_media_name(name)) << name;
}

TEST(MediaFolder, PrivateStaysInsideAndGoesAtExit) {
  fixture::TempFile scratch{"unused"};
  fakes::AppHarness h;
  h.app.media.root = scratch.folder();
  const Bytes first{1, 2, 3}, second{4, 5};

  auto written = media_player::temp_media_file(h.app.media, "../x.mp4", first);
  ASSERT_TRUE(written) << written.error();
  ASSERT_TRUE(h.app.media.folder);
  const fs::path folder = h.app.media.folder->path();
  EXPECT_EQ(folder.parent_path(), scratch.folder());
  EXPECT_TRUE(folder.filename().string().starts_with("quorsel-media-")) << folder;
  EXPECT_EQ(fixture::mode_of(folder), 0700u);
  EXPECT_EQ(*written, folder / "x.mp4");
  EXPECT_EQ(fixture::mode_of(*written), 0600u);
  EXPECT_EQ(fixture::read_file(*written), first);
  EXPECT_FALSE(fs::exists(scratch.folder() / "x.mp4"));

  // The same name again replaces the file in the same folder; a folder-like name stays a name.
  auto again = media_player::temp_media_file(h.app.media, "sub/../../x.mp4", second);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, folder / "x.mp4");
  EXPECT_EQ(fixture::read_file(*again), second);
  auto dots = media_player::temp_media_file(h.app.media, "..", second);
  ASSERT_TRUE(dots) << dots.error();
  EXPECT_EQ(dots->parent_path(), folder);

  h.app.on_exit();
  EXPECT_FALSE(h.app.media.folder);
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(everything_under(scratch.folder()).empty());
}

// ---- playing a document's media ---------------------------------------------------------------

// Documents holding embedded files, opened as tabs of an application whose media folder goes
// under a test folder.
struct MediaApp : ::testing::Test {
  fixture::TempFile first{"first.pdf"};
  fixture::TempFile second{"second.pdf"};
  fixture::TempFile scratch{"unused"};
  fixture::PdfFixture doc = fixture::page_document(1);
  std::unique_ptr<fakes::AppHarness> h = std::make_unique<fakes::AppHarness>();

  MediaApp() { h->app.media.root = scratch.folder(); }

  MediaSource embed(std::string name, const Bytes& contents) {
    const obj::ObjRef ref = doc.add(obj::Object(obj::Stream::deflated(obj::Dict::typed("EmbeddedFile"), contents)));
    return MediaSource{MediaSource::Embedded{std::move(name), ref, std::nullopt}};
  }
  static MediaSource external(std::string target) {
    return MediaSource{MediaSource::External{std::move(target), std::nullopt}};
  }
  // Opens the document as one tab, or as two tabs of two files with the second active.
  void open(bool two = false) {
    first.write(doc.bytes());
    h->app.open_path(first.path());
    if (two) {
      second.write(doc.bytes());
      h->app.open_path(second.path());
    }
    ASSERT_EQ(h->app.tabs.size(), two ? 2u : 1u);
  }
  std::string status() { return h->app.visible_status().value_or(""); }
  std::string error() const { return h->app.dialogs.error.value_or(""); }
};

TEST_F(MediaApp, AskedOncePerTabThenOpenedFromThePrivateFolder) {
  const Bytes clip{0, 0, 0, 0x18, 'f', 't', 'y', 'p'};
  const MediaSource source = embed("clip.mp4", clip);
  open(true);
  auto& app = h->app;
  const std::uint64_t second_id = app.tabs[1].id;

  app.play_media(source);
  ASSERT_TRUE(app.media.pending);
  EXPECT_EQ(app.media.pending->tab_id, second_id);
  EXPECT_TRUE(h->system_opened.empty());
  ASSERT_TRUE(app.media.folder);
  const fs::path written = app.media.folder->path() / "clip.mp4";
  EXPECT_EQ(app.media.pending->path, written);
  EXPECT_EQ(fixture::read_file(written), clip);

  media_player::answer(app, media_player::Answer::Always);
  EXPECT_FALSE(app.media.pending);
  ASSERT_EQ(h->system_opened, std::vector<fs::path>{written});
  EXPECT_EQ(status(), "Opened clip.mp4 in the system media player");

  // The same tab plays at once; the other tab asks again, and Once allows nothing more.
  app.play_media(source);
  EXPECT_FALSE(app.media.pending);
  EXPECT_EQ(h->system_opened.size(), 2u);
  app.active = 0;
  app.play_media(source);
  ASSERT_TRUE(app.media.pending);
  EXPECT_EQ(app.media.pending->tab_id, app.tabs[0].id);
  media_player::answer(app, media_player::Answer::Once);
  EXPECT_EQ(h->system_opened.size(), 3u);
  app.play_media(source);
  EXPECT_TRUE(app.media.pending);
  media_player::answer(app, media_player::Answer::Cancel);
  EXPECT_FALSE(app.media.pending);
  EXPECT_EQ(h->system_opened.size(), 3u);
  EXPECT_FALSE(app.dialogs.error) << error();
}

TEST_F(MediaApp, ClosingATabDropsItsQuestionAndItsPermission) {
  const MediaSource source = embed("clip.webm", {1, 2, 3});
  open(true);
  auto& app = h->app;
  app.media.allowed_tabs.insert(app.tabs[0].id);
  app.play_media(source);
  ASSERT_TRUE(app.media.pending);
  app.media.player = media_player::Player{"other", std::make_shared<media_player::Progress>(), app.tabs[0].id, {}};
  app.close_tab(1, true);
  EXPECT_FALSE(app.media.pending);
  EXPECT_TRUE(app.media.player) << "the sound of another tab plays on";
  app.close_tab(0, true);
  EXPECT_FALSE(app.media.player);
  EXPECT_TRUE(app.media.allowed_tabs.empty());
}

TEST_F(MediaApp, OutsideFilesResolveBesideTheDocument) {
  open();
  auto& app = h->app;
  fixture::write_text(first.folder() / "movie.mp4", "not really a movie");
  app.play_media(external("movie.mp4"));
  ASSERT_TRUE(app.media.pending) << error();
  EXPECT_EQ(app.media.pending->path, first.folder() / "movie.mp4");
  EXPECT_FALSE(app.media.folder) << "nothing is extracted for an outside file";
  app.media.pending.reset();

  app.play_media(external("missing.mp4"));
  EXPECT_EQ(error(), "The media file \u201cmissing.mp4\u201d could not be found.");
  EXPECT_FALSE(app.media.pending);

  // An address goes to the link policy (its answer shows in the status line or the link
  // question), never to the media player.
  app.dialogs.error.reset();
  app.play_media(external("https://example.org/clip.mp4"));
  EXPECT_FALSE(app.media.pending);
  EXPECT_TRUE(h->system_opened.empty());
  EXPECT_TRUE(!status().empty() || app.dialogs.uri_confirm);
}

TEST_F(MediaApp, RefusalsWriteNothing) {
  struct Row {
    const char* name;
    Bytes bytes;
    const char* error;
  };
  const Row rows[] = {
      {"setup.exe", {'M', 'Z'}, "\u201csetup.exe\u201d may contain programs, so Tirven will not open it."},
      {"clip.mp4", {0x7f, 'E', 'L', 'F'}, "\u201cclip.mp4\u201d may contain programs, so Tirven will not open it."},
      {"notes.txt", {'h', 'i'}, "\u201cnotes.txt\u201d is not a sound or video file, so Tirven will not open it."},
      {"movie.swf", {'F', 'W', 'S'}, "\u201cmovie.swf\u201d is not a sound or video file, so Tirven will not open it."},
  };
  std::vector<MediaSource> sources;
  for (const Row& r : rows) sources.push_back(embed(r.name, r.bytes));
  open();
  auto& app = h->app;
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    app.dialogs.error.reset();
    app.play_media(sources[i]);
    EXPECT_EQ(error(), rows[i].error);
    EXPECT_FALSE(app.media.pending) << rows[i].name;
  }
  EXPECT_TRUE(everything_under(scratch.folder()).empty());
  EXPECT_TRUE(h->system_opened.empty());
}

TEST_F(MediaApp, SoundsPlayInTheApplicationUnlessMultimediaIsOff) {
  const MediaSource wav = embed("Clip.WAV", tiny_wav());
  const MediaSource broken = embed("broken.wav", {'R', 'I', 'F', 'F'});
  open();
  auto& app = h->app;
  const fixture::ScopedEnv no_device("QUORSEL_AUDIO_OUTPUT", "tirven_no_such_output");
  app.play_media(wav);
  EXPECT_EQ(error(), "The sound could not be played: no audio output device is available");
  EXPECT_FALSE(app.media.player);
  EXPECT_FALSE(app.media.pending);
  EXPECT_FALSE(app.media.folder) << "a sound is not extracted";

  app.dialogs.error.reset();
  app.play_media(broken);
  EXPECT_TRUE(error().starts_with("The sound could not be played: ")) << error();
  EXPECT_NE(error().find("WAV"), std::string::npos) << error();

  app.dialogs.error.reset();
  app.prefs.enable_multimedia = false;
  app.play_media(wav);
  EXPECT_FALSE(app.dialogs.error) << error();
  EXPECT_EQ(status(), "Multimedia is turned off in Preferences > Multimedia & 3D.");
}

TEST_F(MediaApp, ScreenAnnotationsAndMediaActions) {
  namespace act = quorsel_core::action;
  const MediaSource clip = embed("clip.mp4", {0, 0, 0, 0x18});
  const auto& e = std::get<MediaSource::Embedded>(clip.value);
  const obj::ObjRef spec = doc.add(obj::Object(
      obj::Dict::typed("Filespec")
          .with("F", obj::Object::string("clip.mp4"))
          .with("EF", obj::Object(obj::Dict().with("F", obj::Object(e.stream))))));
  const obj::Dict rendition =
      obj::Dict()
          .with("S", obj::Object::name("MR"))
          .with("C", obj::Object(obj::Dict().with("S", obj::Object::name("MCD")).with("D", obj::Object(spec))));
  const obj::ObjRef screen = doc.add(obj::Object(
      obj::Dict::typed("Annot")
          .with("Subtype", obj::Object::name("Screen"))
          .with("Rect", obj::Object::rect({0, 0, 100, 100}))
          .with("A", obj::Object(obj::Dict().with("S", obj::Object::name("Rendition")).with("R", obj::Object(rendition))))));
  const obj::ObjRef square = doc.add(obj::Object(
      obj::Dict::typed("Annot").with("Subtype", obj::Object::name("Square")).with("Rect", obj::Object::rect({0, 0, 1, 1}))));
  open();
  auto& app = h->app;

  app.play_annotation_media(static_cast<int>(screen.num), screen.generation);
  ASSERT_TRUE(app.media.pending);
  EXPECT_EQ(app.media.pending->source.name(), "clip.mp4");
  app.media.pending.reset();
  app.play_annotation_media(static_cast<int>(square.num), 0);
  EXPECT_EQ(status(), "This media annotation has no playable content.");
  app.play_annotation_media(-1, 0);
  EXPECT_EQ(status(), "This media annotation has no playable content.");
  EXPECT_FALSE(app.media.pending);

  // Rendition: stop and pause end the sound; a media source plays; an annotation plays its
  // media; neither gives the status.
  for (std::int64_t op : {1, 2}) {
    app.media.player = media_player::Player{"s", std::make_shared<media_player::Progress>(), 0, {}};
    app.perform_media(act::Action{act::Action::Rendition{op, std::nullopt, clip}});
    EXPECT_FALSE(app.media.player) << op;
    EXPECT_FALSE(app.media.pending) << op;
  }
  app.perform_media(act::Action{act::Action::Rendition{0, std::nullopt, clip}});
  EXPECT_TRUE(app.media.pending);
  app.media.pending.reset();
  app.perform_media(act::Action{act::Action::Rendition{0, screen, std::nullopt}});
  EXPECT_TRUE(app.media.pending);
  app.media.pending.reset();
  app.perform_media(act::Action{act::Action::Rendition{0, std::nullopt, std::nullopt}});
  EXPECT_EQ(status(), "This rendition has no playable media.");

  app.perform_media(act::Action{act::Action::Movie{screen}});
  EXPECT_TRUE(app.media.pending);
  app.media.pending.reset();
  app.perform_media(act::Action{act::Action::Movie{square}});
  EXPECT_EQ(status(), "This media annotation has no playable content.");
  app.perform_media(act::Action{act::Action::Movie{std::nullopt}});
  EXPECT_TRUE(status().ends_with(" actions are not supported")) << status();
  app.perform_media(act::Action{act::Action::Sound{std::nullopt}});
  EXPECT_TRUE(status().ends_with(" actions are not supported")) << status();
  // A Sound action plays its stream in the application: a dictionary is no sound.
  app.perform_media(act::Action{act::Action::Sound{square}});
  EXPECT_TRUE(error().starts_with("The sound could not be played: ")) << error();
}

TEST_F(MediaApp, ScriptAnswersNeedAQuestionAndAKnownWord) {
  const MediaSource source = embed("clip.mp4", {0, 0, 0, 0x18});
  open();
  auto& app = h->app;
  EXPECT_FALSE(media_player::script_answer(app, "once"));
  app.play_media(source);
  ASSERT_TRUE(app.media.pending);
  EXPECT_FALSE(media_player::script_answer(app, "sometimes"));
  EXPECT_EQ(app.media.scripted, media_player::Answer::None);
  EXPECT_TRUE(media_player::script_answer(app, "always"));
  EXPECT_EQ(app.media.scripted, media_player::Answer::Always);
}

}  // namespace

// ---- the windows -------------------------------------------------------------------------------

namespace {

using tirven::testing::HeadlessGui;

TEST_F(MediaApp, PlayingWindowShowsUntilTheSoundEndsOrIsStopped) {
  open();
  auto& app = h->app;
  HeadlessGui gui;
  const auto draw = [&] { media_player::frame(app); };
  auto progress = std::make_shared<media_player::Progress>();
  progress->total = 100;
  progress->played = 40;
  app.media.player = media_player::Player{"chime.wav", progress, app.tabs[0].id, {}};
  gui.frame(draw);
  gui.frame(draw);
  EXPECT_TRUE(gui.shows("chime.wav"));
  ASSERT_TRUE(app.media.player);

  // An ended sound closes the window in the next frame without a click.
  progress->played = 100;
  gui.frame(draw);
  gui.frame(draw);
  EXPECT_FALSE(app.media.player);
  EXPECT_FALSE(gui.shows("chime.wav"));

  app.media.player = media_player::Player{"again.wav", std::make_shared<media_player::Progress>(), 0, {}};
  app.media.player->progress->total = 10;
  gui.frame(draw);
  gui.frame(draw);
  ASSERT_TRUE(gui.click("Stop", draw));
  EXPECT_FALSE(app.media.player);
}

// A recording played from the Sound Recorder opens below it, leaving the recorder's buttons in
// view; with no recorder it keeps its own place.
TEST_F(MediaApp, APlayedRecordingOpensBelowTheRecorder) {
  open();
  auto& app = h->app;
  HeadlessGui gui;
  const auto draw = [&] { media_player::frame(app); };
  media_player::open_recorder(app, app.tabs[0].id, 0, 100, 100);
  gui.frame(draw);
  gui.frame(draw);
  const app_a11y::Node* recorder = gui.find("Sound Recorder");
  ASSERT_TRUE(recorder);
  const ImVec2 top = recorder->min, bottom = recorder->max;
  app.media.player = media_player::Player{"Recording", std::make_shared<media_player::Progress>(), app.tabs[0].id, {}};
  app.media.player->progress->total = 10;
  gui.frame(draw);
  gui.frame(draw);
  const app_a11y::Node* playing = gui.find("Playing");
  ASSERT_TRUE(playing);
  EXPECT_GE(playing->min.y, bottom.y);
  EXPECT_FLOAT_EQ(playing->min.x, top.x);
  ASSERT_TRUE(gui.shows("Sound Recorder"));
}

TEST_F(MediaApp, QuestionButtonsAndEscape) {
  const MediaSource source = embed("clip.mp4", {0, 0, 0, 0x18});
  open();
  auto& app = h->app;
  HeadlessGui gui;
  const auto draw = [&] { media_player::frame(app); };

  // A window without the tab the media came from does not ask.
  app.play_media(source);
  ASSERT_TRUE(app.media.pending);
  app.media.pending->tab_id += 1000;
  gui.frame(draw);
  gui.frame(draw);
  EXPECT_FALSE(gui.find_prefix("This document wants to play"));
  app.media.pending->tab_id -= 1000;
  gui.frame(draw);
  gui.frame(draw);
  ASSERT_TRUE(gui.find_prefix("This document wants to play \u201cclip.mp4\u201d"));
  gui.press_key(256, draw);
  EXPECT_FALSE(app.media.pending);
  EXPECT_TRUE(h->system_opened.empty());

  app.play_media(source);
  gui.frame(draw);
  gui.frame(draw);
  ASSERT_TRUE(gui.click("Always Allow for This Document", draw));
  EXPECT_FALSE(app.media.pending);
  EXPECT_EQ(h->system_opened.size(), 1u);
  EXPECT_TRUE(app.media.allowed_tabs.contains(app.tabs[0].id));

  // A script's answer is taken by the question when it is next drawn.
  app.media.allowed_tabs.clear();
  app.play_media(source);
  ASSERT_TRUE(media_player::script_answer(app, "once"));
  gui.frame(draw);
  EXPECT_FALSE(app.media.pending);
  EXPECT_EQ(h->system_opened.size(), 2u);
  EXPECT_TRUE(app.media.allowed_tabs.empty());
}

}  // namespace
