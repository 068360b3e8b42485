// Play areas as other readers see them: qpdf checks the file and gives back the embedded
// media's bytes; mutool and poppler both draw the panel with its symbol, and the poster
// stretched corner to corner.

#include "core/mediaedit/mediaedit.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "contentedit/render_check.h"
#include "core/write/edit.h"
#include "pdf_fixture.h"

namespace {

namespace fixture = quorsel_core::testing;
namespace me = quorsel_core::mediaedit;

// Page 1 (612 x 792): a video area without poster at 100,100-420,280, a sound area at
// 100,400-200,440, and a video area at 300,500-500,700 whose poster is red on the left and blue
// on the right.
const std::vector<std::uint8_t> kPeerClip{'c', 'l', 'i', 'p', 0, 1, 2, 3, 4, 5};

std::vector<std::uint8_t> media_peer_file() {
  const auto blank = fixture::page_document(1).bytes();
  return fixture::edited(blank, [](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
    for (const auto& [rect, source] : std::vector<std::pair<quorsel_core::obj::Rect, me::Source>>{
             {{100, 100, 420, 280}, me::Source{me::Source::Embedded{"clip.mp4", kPeerClip}}},
             {{100, 400, 200, 440}, me::Source{me::Source::Linked{"talk.wav"}}}}) {
      auto added = me::add_media(e, 0, rect, source, {});
      if (!added) return std::unexpected(added.error());
    }
    const std::vector<std::uint8_t> poster{255, 0, 0, 255, 0, 0, 255, 255};
    auto added = me::add_media(e, 0, {300, 500, 500, 700}, me::Source{me::Source::Linked{"poster.mp4"}}, {},
                               me::Poster{poster, 2, 1});
    if (!added) return std::unexpected(added.error());
    return {};
  });
}

fixture::Image media_peer_ppm(const std::string& text) {
  fixture::Image img;
  std::istringstream in(text);
  std::string magic;
  int max = 0;
  in >> magic >> img.w >> img.h >> max;
  in.get();
  if (magic != "P6" || img.w <= 0 || img.h <= 0) return {};
  img.rgb.resize(static_cast<std::size_t>(img.w) * static_cast<std::size_t>(img.h) * 3);
  in.read(reinterpret_cast<char*>(img.rgb.data()), static_cast<std::streamsize>(img.rgb.size()));
  return img;
}

void expect_colour(const fixture::Image& img, double ux, double uy, std::array<int, 3> want, const char* what) {
  const int x = static_cast<int>(ux), y = static_cast<int>(792 - uy);
  ASSERT_LT(x, img.w);
  ASSERT_LT(y, img.h);
  for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(img.at(x, y, ch), want[static_cast<std::size_t>(ch)], 3) << what << " channel " << ch;
}

TEST(MediaEditPeers, CheckedShownAndDrawnAlike) {
  if (!fixture::have({"qpdf", "mutool", "pdftoppm"})) GTEST_SKIP() << "qpdf, mutool or pdftoppm missing";
  const auto pdf = media_peer_file();
  ASSERT_FALSE(pdf.empty());

  const std::string objects = fixture::tool_text(pdf, {"sh", "-c", "mutool show \"$0\" grep"});
  EXPECT_NE(objects.find("/Subtype/Screen"), std::string::npos) << objects;
  EXPECT_NE(objects.find("/S/Rendition"), std::string::npos);
  EXPECT_NE(objects.find("/S/MR"), std::string::npos);
  EXPECT_NE(objects.find("/CT(video/mp4)"), std::string::npos);
  EXPECT_NE(objects.find("/CT(audio/wav)"), std::string::npos);

  // The embedded file stream, as qpdf decodes it, holds the clip.
  auto doc = quorsel_core::document::Document::from_bytes(pdf);
  ASSERT_TRUE(doc);
  const auto areas = me::play_areas(*doc, 0);
  ASSERT_EQ(areas.size(), 3u);
  std::optional<std::uint32_t> stream;
  for (std::uint32_t n = 1; n < 200 && !stream; ++n)
    if (const auto d = doc->resolve_dict({n, 0}); d && d->get_name("Type") == "EmbeddedFile") stream = n;
  ASSERT_TRUE(stream);
  const std::string data =
      fixture::tool_text(pdf, {"qpdf", "--show-object=" + std::to_string(*stream), "--filtered-stream-data"});
  EXPECT_EQ(data, std::string(kPeerClip.begin(), kPeerClip.end()));

  const auto mutool = fixture::render(pdf, 72);
  ASSERT_FALSE(mutool.empty());
  const auto poppler = media_peer_ppm(fixture::tool_text(pdf, {"pdftoppm", "-r", "72", "-f", "1", "-l", "1"}));
  ASSERT_GT(poppler.w, 0);
  for (const fixture::Image* img : {&mutool[0], &poppler}) {
    expect_colour(*img, 105, 110, {46, 51, 61}, "video panel");
    expect_colour(*img, 262, 190, {237, 237, 237}, "play triangle");
    expect_colour(*img, 105, 405, {46, 51, 61}, "sound panel");
    expect_colour(*img, 151, 420, {237, 237, 237}, "loudspeaker");
    expect_colour(*img, 305, 505, {255, 0, 0}, "poster left");
    expect_colour(*img, 495, 695, {0, 0, 255}, "poster right");
  }
}

}  // namespace
