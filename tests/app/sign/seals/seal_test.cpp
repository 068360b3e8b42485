// The Paging Seal window on headless frames: the page choice, the picture's reduction, placing
// and removing seals as undoable edits, its script steps, and sealing and signing into a new
// file that leaves the open document as it was.

#include "app/sign/seals/seal.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <filesystem>
#include <string>
#include <vector>

#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/sign/signatures/sign.h"
#include "core/content/images.h"
#include "core/signatures/signatures.h"
#include "fakes.h"
#include "headless_gui.h"
#include "http_server.h"
#include "pdf_fixture.h"
#include "sign/signatures/sigcheck_fixture.h"
#include "sign_fixture.h"

namespace seal_test {

namespace fs = std::filesystem;
namespace ps = tirven::sign::seal;
namespace qt = quorsel_core::testing;
using quorsel_sign::testing::KeyKind;
using quorsel_sign::testing::pki;

std::vector<std::uint8_t> seal_picture(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      auto* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
      // Smooth ramps with a few hard edges, so a wrong filter or a misplaced strip shows.
      p[0] = static_cast<std::uint8_t>(x * 255 / std::max(w - 1, 1u));
      p[1] = static_cast<std::uint8_t>(y * 255 / std::max(h - 1, 1u));
      p[2] = ((x / 97 + y / 61) % 2) ? 220 : 30;
      p[3] = 255;
    }
  return px;
}

class SealTextures final : public tirven::render_pool::Textures {
 public:
  int made = 0, destroyed = 0;
  std::optional<std::uint64_t> create(const std::string& name, std::uint32_t, std::uint32_t,
                                      const std::uint8_t*) override {
    EXPECT_EQ(name, "paging-seal");
    return static_cast<std::uint64_t>(++made);
  }
  void destroy(std::uint64_t) override { ++destroyed; }
  void* im_texture(std::uint64_t id) const override { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(id)); }
  std::uint32_t max_side() const override { return 4096; }
};

struct SealRig {
  SealTextures textures;  // outlives the window's texture
  fs::path dir;
  qt::ScopedEnv prefs_env;
  tirven::testing::HeadlessGui gui;
  tirven::fakes::AppHarness h;
  fs::path own;
  std::vector<std::uint8_t> original;

  explicit SealRig(const std::string& tag, std::size_t pages = 4) : SealRig(tag, qt::page_document(pages).bytes()) {}
  SealRig(const std::string& tag, std::vector<std::uint8_t> file)
      : dir(make_dir(tag)), prefs_env("QUORSEL_PREFS", (dir / "preferences.json").string().c_str()),
        own(dir / "Contract.pdf"), original(std::move(file)) {
    quorsel_sign::testing::write_bytes(own, original);
    h.app.open_path(own);
    tirven::ext::state<ps::State>(h.app).textures_source = &textures;
  }
  ~SealRig() {
    ps::close(h.app);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  SealRig(const SealRig&) = delete;
  SealRig& operator=(const SealRig&) = delete;
  static fs::path make_dir(const std::string& tag) {
    const fs::path d = fs::temp_directory_path() / ("tirven-seal-" + tag + "-" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
  }
  fs::path png(std::uint32_t w, std::uint32_t h, const std::string& name = "seal.png") {
    const auto px = seal_picture(w, h);
    const auto file = quorsel_core::images::encode_png(px, w, h);
    EXPECT_TRUE(file.has_value());
    quorsel_sign::testing::write_bytes(dir / name, *file);
    return dir / name;
  }
  ps::Dialog* dlg() {
    auto& s = tirven::ext::state<ps::State>(h.app);
    return s.dialog ? &*s.dialog : nullptr;
  }
  std::function<void()> draw() {
    return [this] { ps::frame(h.app); };
  }
  void frame() { gui.frame(draw()); }
  std::size_t strips() { return quorsel_core::pagingseal::find(*h.app.active_tab()->doc).size(); }
  // A step waiting for a job (the picture being read) is asked again once the jobs are done,
  // as a script asks it again each frame.
  ps::StepAnswer step(std::string_view name, std::string_view arg) {
    auto answer = ps::automation(h.app, name, arg);
    if (answer.pending) {
      EXPECT_TRUE(tirven::fakes::finish_jobs(h));
      answer = ps::automation(h.app, name, arg);
    }
    EXPECT_FALSE(answer.pending);
    return answer;
  }
};

// ---- the page choice

struct SelectionCase {
  const char* label;
  std::size_t pages;
  ps::Which which;
  const char* range;
  std::vector<std::size_t> want;  // empty: an error
  const char* error;              // the error's text when it is known exactly
};

const SelectionCase kSelections[] = {
    {"one page all", 1, ps::Which::All, "", {}, "A paging seal needs at least two pages."},
    {"one page odd", 1, ps::Which::Odd, "", {}, "A paging seal needs at least two pages."},
    {"one page even", 1, ps::Which::Even, "", {}, "A paging seal needs at least two pages."},
    {"one page range", 1, ps::Which::Range, "1", {}, "A paging seal needs at least two pages."},
    {"odd of three", 3, ps::Which::Odd, "", {0, 2}, ""},
    {"even of three", 3, ps::Which::Even, "", {}, "A paging seal needs at least two pages."},
    {"range", 5, ps::Which::Range, "4-2;5", {1, 2, 3, 4}, ""},
    {"empty range is every page", 3, ps::Which::Range, "", {0, 1, 2}, ""},
    {"range past the end", 3, ps::Which::Range, "2-9", {}, nullptr},
    {"range that is no range", 3, ps::Which::Range, "x", {}, nullptr},
};

class SealSelection : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(SealSelection, NamesThePagesOrSaysWhyNot) {
  const auto& c = GetParam();
  ps::Dialog d;
  d.pages = c.which;
  d.range = c.range;
  const auto got = ps::selection(d, c.pages);
  if (c.want.empty()) {
    ASSERT_FALSE(got.has_value());
    if (c.error) {
      EXPECT_EQ(got.error(), c.error);
    } else {
      // The range parser's own text, unchanged.
      const auto parsed = tirven::ext::parse_range(c.range, c.pages);
      ASSERT_FALSE(parsed.has_value());
      EXPECT_EQ(got.error(), parsed.error());
    }
  } else {
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(*got, c.want);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SealSelection, ::testing::ValuesIn(kSelections), [](const auto& info) {
  std::string n;
  for (const char* p = info.param.label; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
});

TEST(SealModel, SaveAsAndTexts) {
  EXPECT_EQ(ps::default_save_as(fs::path("/a/b/Contract.v2.pdf")), "/a/b/Contract.v2_sealed.pdf");
  EXPECT_EQ(ps::default_save_as(fs::path("/a/.hidden")), "/a/.hidden_sealed.pdf");
  EXPECT_EQ(ps::default_save_as(fs::path("/a/b/")), "/a/b/document_sealed.pdf");
  EXPECT_EQ(ps::default_save_as(std::nullopt), "");
  EXPECT_EQ(ps::strip_text(4, 40), "4 page(s); each strip is 10.0 mm wide.");
  EXPECT_EQ(ps::strip_text(40, 40), "40 page(s); each strip is 1.0 mm wide.");
  EXPECT_EQ(ps::strip_text(3, 40), "3 page(s); each strip is 13.3 mm wide.");
  EXPECT_EQ(ps::reduced_side(1000, 3000, 1500), 500u);
  EXPECT_EQ(ps::reduced_side(1, 6000, 1500), 1u);
  EXPECT_EQ(ps::reduced_side(4001, 6000, 1500), 1000u);  // 1000.25 rounds down
  EXPECT_EQ(ps::reduced_side(4002, 6000, 1500), 1001u);  // 1000.5 rounds away from zero
}

TEST(SealModel, TheSealSettingsComeFromTheWindow) {
  ps::Dialog d;
  d.width_mm = 25.4;
  d.from_top = 30;
  d.edge = ps::Edge::Left;
  const auto o = ps::options_of(d, {1, 2}, "Ann");
  EXPECT_EQ(o.pages, (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(o.author, "Ann");
  EXPECT_NEAR(o.width, 72.0, 1e-9);
  EXPECT_NEAR(o.position, 0.3, 1e-12);
  EXPECT_TRUE(o.left_edge);
}

// The window's password does not outlive it: wiping clears the whole buffer, and a moved-from
// one keeps no copy.
TEST(SealModel, ThePasswordIsWipedInPlace) {
  ps::Secret s;
  s.assign("Zq8-seal-pw");
  const char* buf = s.text().data();
  const std::size_t cap = s.text().capacity();
  s.wipe();
  EXPECT_TRUE(s.text().empty());
  EXPECT_EQ(s.text().data(), buf);
  EXPECT_TRUE(std::all_of(buf, buf + cap, [](char c) { return c == 0; }));

  ps::Secret a;
  a.assign("Zq8-seal-pw");
  const char* small = a.text().data();
  ps::Secret b(std::move(a));
  EXPECT_EQ(b.text(), "Zq8-seal-pw");
  EXPECT_TRUE(a.text().empty());
  EXPECT_EQ(std::string_view(small, 11).find("Zq8"), std::string_view::npos);
}

// ---- the picture

TEST(SealPicture, ALargePictureIsReducedAndASmallOneKept) {
  SealRig rig("picture");
  ps::open(rig.h.app);
  ASSERT_NE(rig.dlg(), nullptr);
  ps::load_image(*rig.dlg(), rig.png(3000, 1000, "wide.png"));
  ASSERT_FALSE(rig.dlg()->error) << *rig.dlg()->error;
  EXPECT_EQ(rig.dlg()->image_width, 1500u);
  EXPECT_EQ(rig.dlg()->image_height, 500u);
  EXPECT_EQ(rig.dlg()->image->size(), 1500u * 500 * 4);
  rig.frame();
  EXPECT_TRUE(rig.gui.shows("1500 \u00d7 500 pixels"));
  EXPECT_TRUE(rig.gui.shows("4 page(s); each strip is 10.0 mm wide."));
  EXPECT_TRUE(rig.gui.shows("wide.png"));
  EXPECT_EQ(rig.textures.made, 1);
  rig.frame();
  EXPECT_EQ(rig.textures.made, 1);  // made once, kept

  ps::load_image(*rig.dlg(), rig.png(1500, 1500, "square.png"));
  EXPECT_EQ(rig.dlg()->image_width, 1500u);
  EXPECT_EQ(rig.dlg()->image_height, 1500u);
  EXPECT_EQ(*rig.dlg()->image, seal_picture(1500, 1500));
  EXPECT_EQ(rig.textures.destroyed, 1);  // a new picture drops the old texture
  rig.frame();
  EXPECT_EQ(rig.textures.made, 2);

  // An unreadable file changes nothing but the error.
  qt::write_text(rig.dir / "bad.png", "not a picture");
  ps::load_image(*rig.dlg(), rig.dir / "bad.png");
  ASSERT_TRUE(rig.dlg()->error);
  EXPECT_EQ(*rig.dlg()->error,
            "\u201c" + (rig.dir / "bad.png").string() + "\u201d is not an image that can be read (use PNG or JPEG).");
  EXPECT_EQ(rig.dlg()->image_width, 1500u);
  EXPECT_EQ(rig.dlg()->image_path, rig.dir / "square.png");
}

// Choose… reads the picture in a job: nothing lands on the window's thread until it is done,
// Apply waits for it, only the picture chosen last lands and a closed window takes none.
TEST(SealPicture, ThePictureIsReadInAJobAndTheLastChosenLands) {
  SealRig rig("picture-job");
  ps::open(rig.h.app);
  ASSERT_NE(rig.dlg(), nullptr);
  const fs::path wide = rig.png(3000, 1000, "wide.png");
  const fs::path square = rig.png(300, 300, "square.png");
  rig.h.dialogs.open_answers.push_back({wide});
  rig.frame();
  rig.frame();  // the table's columns settle in the first frame
  ASSERT_TRUE(rig.gui.click("Choose\u2026", rig.draw()));
  ASSERT_NE(rig.dlg(), nullptr);
  ASSERT_TRUE(rig.dlg()->image_job);
  EXPECT_FALSE(rig.dlg()->image);
  ps::start_loading(rig.h.app, *rig.dlg(), square);
  rig.h.app.ext_ok = true;
  rig.frame();
  EXPECT_TRUE(rig.gui.shows("Reading the image\u2026"));
  EXPECT_EQ(rig.strips(), 0u) << "no seal before its picture is read";
  ASSERT_TRUE(tirven::fakes::finish_jobs(rig.h));
  ASSERT_NE(rig.dlg(), nullptr);
  EXPECT_FALSE(rig.dlg()->image_job);
  ASSERT_TRUE(rig.dlg()->image);
  EXPECT_EQ(rig.dlg()->image_path, square);
  EXPECT_EQ(*rig.dlg()->image, seal_picture(300, 300));
  rig.frame();
  EXPECT_TRUE(rig.gui.shows("300 \u00d7 300 pixels"));

  // An unreadable picture read in the job leaves the one shown and says why.
  qt::write_text(rig.dir / "bad.png", "not a picture");
  ps::start_loading(rig.h.app, *rig.dlg(), rig.dir / "bad.png");
  ASSERT_TRUE(tirven::fakes::finish_jobs(rig.h));
  ASSERT_TRUE(rig.dlg()->error);
  EXPECT_EQ(*rig.dlg()->error,
            "\u201c" + (rig.dir / "bad.png").string() + "\u201d is not an image that can be read (use PNG or JPEG).");
  EXPECT_EQ(rig.dlg()->image_path, square);

  ps::start_loading(rig.h.app, *rig.dlg(), wide);
  ps::close(rig.h.app);
  ASSERT_TRUE(tirven::fakes::finish_jobs(rig.h));
  EXPECT_EQ(rig.dlg(), nullptr);
  ps::open(rig.h.app);
  ASSERT_NE(rig.dlg(), nullptr);
  EXPECT_FALSE(rig.dlg()->image);
}

// The reduction is a proper Lanczos one: PIL's LANCZOS reduction of the same picture differs by
// at most 2 levels per channel on average.
TEST(SealPicture, TheReductionMatchesAReferenceLanczos) {
  // The system's python, where python3-pil goes, before any other on PATH.
  const std::string py = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  if (qt::run_program({py, "-c", "import PIL"}) != 0)
    GTEST_SKIP() << "python3-pil is not installed (scripts/setup installs it)";
  SealRig rig("lanczos");
  const fs::path in = rig.png(3000, 1000, "big.png");
  const fs::path out = rig.dir / "pil.png";
  ASSERT_EQ(qt::run_program({py, "-c",
                             "import sys\nfrom PIL import Image\nImage.open(sys.argv[1]).convert('RGBA').resize((1500, 500), "
                             "Image.LANCZOS).save(sys.argv[2])",
                             in.string(), out.string()}),
            0);
  const auto ref = quorsel_core::images::decode_file(qt::read_file(out));
  ASSERT_TRUE(ref.has_value());
  ASSERT_EQ(ref->width, 1500u);
  const auto src = seal_picture(3000, 1000);
  const auto ours = ps::lanczos(src, 3000, 1000, 1500, 500);
  ASSERT_EQ(ours.size(), ref->pixels.size());
  double sum = 0;
  for (std::size_t i = 0; i < ours.size(); ++i) sum += std::abs(int(ours[i]) - int(ref->pixels[i]));
  EXPECT_LE(sum / static_cast<double>(ours.size()), 2.0);
  // A triangle filter is further off on the hard edges: the check can tell the two apart.
  const auto tri = quorsel_core::images::resample(src, 3000, 1000, 1500, 500);
  double tri_sum = 0;
  for (std::size_t i = 0; i < tri.size(); ++i) tri_sum += std::abs(int(tri[i]) - int(ref->pixels[i]));
  EXPECT_GT(tri_sum, sum);
}

// ---- the window

TEST(SealWindow, PreviewShowsAtMostSixteenPages) {
  SealRig rig("forty", 40);
  ps::open(rig.h.app);
  ps::load_image(*rig.dlg(), rig.png(300, 100));
  rig.frame();
  EXPECT_TRUE(rig.gui.shows("first 16 of 40 pages"));
  // The caption stands below the picture, clear of the strips' numbers along its foot.
  const auto* caption = rig.gui.find("first 16 of 40 pages");
  const auto* preview = rig.gui.find("Paging seal preview");
  ASSERT_TRUE(caption && preview);
  EXPECT_GE(caption->min.y, preview->max.y);
  EXPECT_TRUE(rig.gui.shows("40 page(s); each strip is 1.0 mm wide."));
  ASSERT_FALSE(rig.step("seal-set", "pages=1-16").failed);
  rig.frame();
  EXPECT_FALSE(rig.gui.shows("first 16 of 40 pages"));
}

TEST(SealWindow, ApplyPlacesOneUndoableSealAndCloses) {
  SealRig rig("apply");
  ps::open(rig.h.app);
  EXPECT_EQ(rig.dlg()->save_as, (rig.dir / "Contract_sealed.pdf").string());
  // A confirmation while no picture is loaded is dropped, not kept for later.
  rig.h.app.ext_ok = true;
  rig.frame();
  EXPECT_FALSE(rig.h.app.ext_ok);
  ps::load_image(*rig.dlg(), rig.png(300, 100));
  rig.frame();
  ASSERT_NE(rig.dlg(), nullptr);
  EXPECT_EQ(rig.strips(), 0u);

  rig.h.app.ext_ok = true;
  rig.frame();
  EXPECT_EQ(rig.dlg(), nullptr);
  EXPECT_EQ(rig.h.app.status.text, "Placed a paging seal on 4 pages");
  EXPECT_EQ(rig.strips(), 4u);
  EXPECT_EQ(rig.step("assert-seal", " +4 ").text, "seal parts ok: 4");
  rig.h.app.active_tab()->undo();
  EXPECT_EQ(rig.strips(), 0u);
  EXPECT_EQ(qt::read_file(rig.own), rig.original);
}

TEST(SealWindow, TwoSealsAreListedAndRemovedInOneUndo) {
  SealRig rig("remove");
  for (int i = 0; i < 2; ++i) {
    ps::open(rig.h.app);
    ps::load_image(*rig.dlg(), rig.png(200, 100));
    rig.h.app.ext_ok = true;
    rig.frame();
  }
  ASSERT_EQ(rig.strips(), 8u);
  ps::open(rig.h.app);
  rig.frame();
  EXPECT_TRUE(rig.gui.shows("This document already has 2 paging seal(s) on 8 page(s)."));
  ASSERT_TRUE(rig.gui.click("Remove Existing Seals", rig.draw()));
  EXPECT_EQ(rig.strips(), 0u);
  EXPECT_EQ(rig.h.app.status.text, "Removed the paging seal");
  EXPECT_NE(rig.dlg(), nullptr);  // the window stays
  rig.h.app.active_tab()->undo();
  EXPECT_EQ(rig.strips(), 8u);
}

TEST(SealWindow, SwitchingTabsClosesTheWindow) {
  SealRig rig("switch");
  const fs::path other = rig.dir / "Other.pdf";
  quorsel_sign::testing::write_bytes(other, qt::page_document(2).bytes());
  ps::open(rig.h.app);
  rig.frame();
  ASSERT_NE(rig.dlg(), nullptr);
  rig.h.app.open_path(other);
  rig.frame();
  EXPECT_EQ(rig.dlg(), nullptr);
}

// ---- script steps

struct StepCase {
  const char* label;
  const char* name;
  const char* arg;
  bool failed;
  const char* text;
};

const StepCase kSteps[] = {
    {"capitals give the right edge", "seal-set", "edge=LEFT;width=12.5", false, "seal settings edge=LEFT;width=12.5"},
    {"a width that is no number", "seal-set", "edge=left;width=wide", true, "bad width wide"},
    {"a position that is no number", "seal-set", "vertical=1x", true, "bad position 1x"},
    {"a final semicolon", "seal-set", "edge=left;", true, "bad setting "},
    {"no equals sign", "seal-set", "edge", true, "bad setting edge"},
    {"unknown key", "seal-set", "colour=red", true, "unknown setting colour"},
    {"keys are not trimmed", "seal-set", " edge=left", true, "unknown setting  edge"},
    {"seal-sign without a bar", "seal-sign", "/ids/me.p12", false, "seal signing set"},
    {"seal-sign with every part", "seal-sign", "/ids/me.p12|pw|out.pdf|more", false, "seal signing set"},
    {"bad count", "assert-seal", "four", true, "bad count four"},
    {"count kept as written", "assert-seal", " -1", true, "bad count  -1"},
    {"wrong count", "assert-seal", "3", true, "0 paging seal part(s), expected 3"},
};

class SealSteps : public ::testing::TestWithParam<StepCase> {};

TEST_P(SealSteps, AnswerAsTheyShould) {
  const auto& c = GetParam();
  SealRig rig("steps");
  ps::open(rig.h.app);
  const auto r = rig.step(c.name, c.arg);
  EXPECT_EQ(r.failed, c.failed);
  EXPECT_EQ(r.text, c.text);
}

INSTANTIATE_TEST_SUITE_P(Cases, SealSteps, ::testing::ValuesIn(kSteps), [](const auto& info) {
  std::string n;
  for (const char* p = info.param.label; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
});

TEST(SealSteps, SettingsLandInTheWindow) {
  SealRig rig("settings");
  ps::open(rig.h.app);
  EXPECT_FALSE(rig.step("seal-set", "edge=left;width=12.5").failed);
  auto& d = *rig.dlg();
  EXPECT_EQ(d.edge, ps::Edge::Left);
  EXPECT_EQ(d.width_mm, 12.5);
  // Capitals are not "left"; the earlier settings stay when a later one fails.
  EXPECT_TRUE(rig.step("seal-set", "edge=LEFT;pages=2-3;vertical=20;width=x").failed);
  EXPECT_EQ(d.edge, ps::Edge::Right);
  EXPECT_EQ(d.pages, ps::Which::Range);
  EXPECT_EQ(d.range, "2-3");
  EXPECT_EQ(d.from_top, 20);
  EXPECT_EQ(d.width_mm, 12.5);
  EXPECT_FALSE(rig.step("seal-sign", "/ids/me.p12").failed);
  EXPECT_TRUE(d.sign);
  EXPECT_EQ(d.id_path, fs::path("/ids/me.p12"));
  EXPECT_EQ(d.password.text(), "");
  EXPECT_EQ(d.save_as, "");
  EXPECT_FALSE(rig.step("seal-sign", "a.p12|Zq8-seal-pw|o.pdf|x").failed);
  EXPECT_EQ(d.password.text(), "Zq8-seal-pw");
  EXPECT_EQ(d.save_as, "o.pdf");
  // Without the window every step but the count fails the same way.
  ps::close(rig.h.app);
  EXPECT_EQ(rig.step("seal-image", "x.png").text, "the Paging Seal dialog is not open");
  EXPECT_EQ(rig.step("assert-seal", "0").text, "seal parts ok: 0");
  // The provider routes them.
  EXPECT_EQ(tirven::sign::automation(rig.h.app, "seal-set:edge=left").text, "the Paging Seal dialog is not open");
}

// The verbose log shows the seal-signing step with its password masked.
TEST(SealSteps, TheVerboseLogMasksThePassword) {
  EXPECT_EQ(ps::masked("signx:seal-sign:/a/id.p12|Zq8-seal-pw|/o/sealed.pdf"), "signx:seal-sign:/a/id.p12|***|/o/sealed.pdf");
  EXPECT_EQ(ps::masked("signx:seal-sign:/a/id.p12|Zq8-seal-pw"), "signx:seal-sign:/a/id.p12|***");
  EXPECT_EQ(ps::masked("signx:seal-sign:/a/id.p12"), "signx:seal-sign:/a/id.p12");
  EXPECT_EQ(ps::masked("signx:seal-set:pages=1|2"), "signx:seal-set:pages=1|2");
}

// ---- sealing and signing

struct SignFailCase {
  const char* label;
  bool id;
  const char* password;  // null: the right one
  const char* save_as;   // "@OWN@": the tab's own file by a relative name
  const char* prefix;
};

const SignFailCase kSignFailures[] = {
    {"no digital ID", false, nullptr, "out.pdf", "Choose a digital ID to sign with."},
    {"no output path", true, nullptr, "  ", "Choose where to save the signed document."},
    {"wrong password", true, "not-it", "out.pdf", "The digital ID could not be opened. Check the password. ("},
    {"the open file by a relative name", true, nullptr, "@OWN@", "The signed copy must be saved under another name."},
    {"a folder that does not exist", true, nullptr, "none/out.pdf", "The signed document could not be saved: "},
};

class SealSignFailures : public ::testing::TestWithParam<SignFailCase> {};

TEST_P(SealSignFailures, WriteNothingAndKeepTheWindow) {
  const auto& c = GetParam();
  SealRig rig("signfail");
  ps::open(rig.h.app);
  ps::load_image(*rig.dlg(), rig.png(200, 100));
  auto& d = *rig.dlg();
  d.sign = true;
  if (c.id) d.id_path = pki().p12(KeyKind::Rsa);
  d.password.assign(c.password ? std::string(c.password) : pki().password);
  d.save_as = std::string(c.save_as) == "@OWN@" ? std::string(" Contract.pdf ") : std::string(c.save_as);
  const std::size_t files = std::distance(fs::directory_iterator(rig.dir), fs::directory_iterator());
  rig.h.app.ext_ok = true;
  rig.frame();
  // A failure found by the job (the copy not written) comes back with its end.
  ASSERT_TRUE(tirven::fakes::finish_jobs(rig.h));
  ASSERT_NE(rig.dlg(), nullptr);
  ASSERT_TRUE(rig.dlg()->error);
  EXPECT_TRUE(rig.dlg()->error->starts_with(c.prefix)) << *rig.dlg()->error;
  EXPECT_FALSE(rig.dlg()->error->find(pki().password) != std::string::npos);
  EXPECT_EQ(std::distance(fs::directory_iterator(rig.dir), fs::directory_iterator()), static_cast<long>(files));
  EXPECT_EQ(qt::read_file(rig.own), rig.original);
  EXPECT_EQ(rig.strips(), 0u);
  EXPECT_TRUE(rig.h.app.prefs.digital_ids.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, SealSignFailures, ::testing::ValuesIn(kSignFailures), [](const auto& info) {
  std::string n;
  for (const char* p = info.param.label; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
});

TEST(SealSign, AnUntitledTabAsksWhereToSave) {
  SealRig rig("untitled");
  tirven::ext::open_untitled(rig.h.app, "Draft", qt::page_document(3).bytes());
  ASSERT_EQ(rig.h.app.tabs.size(), 2u);
  rig.h.app.active = 1;
  ps::open(rig.h.app);
  EXPECT_EQ(rig.dlg()->save_as, "");
  ps::load_image(*rig.dlg(), rig.png(200, 100));
  rig.dlg()->sign = true;
  rig.dlg()->id_path = pki().p12(KeyKind::Rsa);
  rig.h.app.ext_ok = true;
  rig.frame();
  ASSERT_NE(rig.dlg(), nullptr);
  EXPECT_EQ(rig.dlg()->error, "Choose where to save the signed document.");
}

// The copy is the tab's bytes, then the seal's update, then the signature's; the signature is
// invisible on the first sealed page; the tab keeps its bytes; a relative name is the
// document's neighbour; the ID joins the list once.
TEST(SealSign, SealsThenSignsIntoANewFile) {
  SealRig rig("sign");
  ps::open(rig.h.app);
  ASSERT_FALSE(rig.step("seal-image", rig.png(400, 100).string()).failed);
  ASSERT_FALSE(rig.step("seal-set", "pages=2-4").failed);
  ASSERT_FALSE(rig.step("seal-sign", pki().p12(KeyKind::Rsa).string() + "|" + pki().password + "|sealed.pdf").failed);
  rig.dlg()->reason = "  Agreed  ";
  rig.h.app.ext_ok = true;
  rig.frame();
  // The sealing and signing run in a job; its end closes the window.
  ASSERT_NE(rig.dlg(), nullptr);
  EXPECT_TRUE(rig.dlg()->job);
  ASSERT_TRUE(tirven::fakes::finish_jobs(rig.h));
  EXPECT_EQ(rig.dlg(), nullptr);
  ASSERT_FALSE(rig.h.app.dialogs.error) << *rig.h.app.dialogs.error;
  const fs::path out = rig.dir / "sealed.pdf";
  EXPECT_EQ(rig.h.app.status.text, "Sealed 3 pages, signed and saved " + out.string());
  ASSERT_EQ(rig.h.app.tabs.size(), 2u);
  EXPECT_EQ(qt::read_file(rig.own), rig.original);
  EXPECT_EQ(*rig.h.app.tabs[0].bytes(), rig.original);
  EXPECT_FALSE(rig.h.app.tabs[0].modified);

  const auto written = qt::read_file(out);
  ASSERT_GT(written.size(), rig.original.size());
  EXPECT_TRUE(std::equal(rig.original.begin(), rig.original.end(), written.begin()));
  const std::string text = qt::text_of(written);
  EXPECT_EQ(qt::count(text, "%%EOF"), 3u);
  const auto first_eof = text.find("%%EOF");
  const auto stamp = text.find("/Stamp", first_eof);
  const auto sig = text.find("/ByteRange");
  ASSERT_NE(stamp, std::string::npos);
  EXPECT_GT(sig, text.find("%%EOF", first_eof + 5));  // the signature's update comes last

  const auto* copy = rig.h.app.active_tab();
  ASSERT_TRUE(copy && copy->path);
  EXPECT_EQ(quorsel_core::pagingseal::find(*copy->doc).size(), 3u);
  const auto fields = quorsel_core::signatures::signature_fields(*copy->doc);
  ASSERT_EQ(fields.size(), 1u);
  ASSERT_TRUE(fields[0].is_signed);
  EXPECT_EQ(fields[0].info->reason, "Agreed");
  ASSERT_TRUE(fields[0].page);
  EXPECT_EQ(*fields[0].page, 1u);
  ASSERT_TRUE(fields[0].rect);
  EXPECT_EQ(fields[0].rect->x1 - fields[0].rect->x0, 0);
  EXPECT_EQ(qt::qpdf_check(written), 0);
  EXPECT_EQ(rig.h.app.prefs.digital_ids, (std::vector<fs::path>{pki().p12(KeyKind::Rsa)}));

  // Again with the same ID: the list stays as it is.
  rig.h.app.active = 0;
  ps::open(rig.h.app);
  ps::load_image(*rig.dlg(), rig.png(400, 100));
  rig.dlg()->sign = true;
  rig.dlg()->password.assign(pki().password);
  rig.dlg()->save_as = (rig.dir / "again.pdf").string();
  EXPECT_EQ(rig.dlg()->id_path, pki().p12(KeyKind::Rsa));  // the first listed ID
  rig.h.app.ext_ok = true;
  rig.frame();
  ASSERT_TRUE(tirven::fakes::finish_jobs(rig.h));
  ASSERT_EQ(rig.dlg(), nullptr) << rig.dlg()->error.value_or("");
  EXPECT_EQ(rig.h.app.prefs.digital_ids.size(), 1u);
}

}  // namespace seal_test

namespace seal_test {

std::vector<std::uint8_t> smooth_picture(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      auto* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
      p[0] = static_cast<std::uint8_t>(x * 255 / (w - 1));
      p[1] = static_cast<std::uint8_t>(y * 255 / (h - 1));
      p[2] = static_cast<std::uint8_t>(255 - x * 200 / (w - 1));
      p[3] = 255;
    }
  return px;
}

// The strips of a sealed three-page file, drawn by mutool and put side by side, give back the
// picture: at most 1% of the pixels inside the strips are off by more than 32 levels.
TEST(SealSign, TheDrawnStripsFormThePicture) {
  if (!qt::have_program("mutool")) GTEST_SKIP() << "mutool is not installed";
  SealRig rig("strips", 3);
  constexpr std::uint32_t kW = 600, kH = 300;
  const auto picture = smooth_picture(kW, kH);
  const auto png = quorsel_core::images::encode_png(picture, kW, kH);
  ASSERT_TRUE(png);
  quorsel_sign::testing::write_bytes(rig.dir / "smooth.png", *png);
  ps::open(rig.h.app);
  ASSERT_FALSE(rig.step("seal-image", (rig.dir / "smooth.png").string()).failed);
  ASSERT_FALSE(rig.step("seal-set", "width=60;vertical=40").failed);
  rig.h.app.ext_ok = true;
  rig.frame();
  ASSERT_EQ(rig.strips(), 3u);
  const fs::path sealed = rig.dir / "sealed-strips.pdf";
  quorsel_sign::testing::write_bytes(sealed, *rig.h.app.active_tab()->bytes());
  constexpr double kScale = 4;  // 288 dpi
  ASSERT_EQ(qt::run_program({"mutool", "draw", "-q", "-r", "288", "-o", (rig.dir / "page%d.png").string(),
                             sealed.string()}),
            0);
  const auto parts = quorsel_core::pagingseal::find(*rig.h.app.active_tab()->doc);
  std::size_t compared = 0, off = 0;
  double area = 0;
  for (const auto& part : parts) {
    const auto drawn =
        quorsel_core::images::decode_file(qt::read_file(rig.dir / ("page" + std::to_string(part.page + 1) + ".png")));
    ASSERT_TRUE(drawn);
    const double page_h = 792;
    const auto& r = part.rect;
    area += (r.x1 - r.x0) * (r.y1 - r.y0) * kScale * kScale;
    for (long py = static_cast<long>(std::ceil((page_h - r.y1) * kScale));
         py < static_cast<long>(std::floor((page_h - r.y0) * kScale)); ++py)
      for (long px = static_cast<long>(std::ceil(r.x0 * kScale)); px < static_cast<long>(std::floor(r.x1 * kScale));
           ++px) {
        const double u = ((px + 0.5) / kScale - r.x0) / (r.x1 - r.x0);
        const double v = ((py + 0.5) / kScale - (page_h - r.y1)) / (r.y1 - r.y0);
        const double along = (static_cast<double>(part.part - 1) + u) / static_cast<double>(part.count);
        const auto sx = std::min<std::size_t>(kW - 1, static_cast<std::size_t>(along * kW));
        const auto sy = std::min<std::size_t>(kH - 1, static_cast<std::size_t>(v * kH));
        const auto* want = &picture[(sy * kW + sx) * 4];
        const auto* got = &drawn->pixels[(static_cast<std::size_t>(py) * drawn->width + static_cast<std::size_t>(px)) * 4];
        ++compared;
        for (int k = 0; k < 3; ++k)
          if (std::abs(int(want[k]) - int(got[k])) > 32) {
            ++off;
            break;
          }
      }
  }
  // Nearly every pixel of the strips was looked at, and hardly any is off.
  EXPECT_GT(static_cast<double>(compared), 0.9 * area);
  EXPECT_LE(static_cast<double>(off), 0.01 * static_cast<double>(compared)) << off << " of " << compared;
}

// With a timestamp server the signing runs in a job: the window says "Signing…" with its
// buttons disabled, the frames go on, the job writes the copy too, and its end finishes.
void seal_sign_through_job(SealRig& rig, const std::string& tsa_url, const fs::path& out) {
  rig.h.app.prefs.tsa_url = tsa_url;
  rig.h.app.prefs.embed_timestamp = true;
  ps::open(rig.h.app);
  ps::load_image(*rig.dlg(), rig.png(200, 100));
  rig.dlg()->sign = true;
  rig.dlg()->id_path = pki().p12(KeyKind::Rsa);
  rig.dlg()->password.assign(pki().password);
  rig.dlg()->save_as = out.string();
  rig.h.app.ext_ok = true;
  rig.frame();
  ASSERT_NE(rig.dlg(), nullptr);
  ASSERT_TRUE(rig.dlg()->job) << rig.dlg()->error.value_or("");
  ASSERT_EQ(rig.h.app.jobs.jobs.size(), 1u);
  EXPECT_EQ(rig.h.app.jobs.jobs[0].title, ps::kSealJob);
  rig.frame();
  EXPECT_TRUE(rig.gui.shows("Signing\u2026"));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (rig.dlg() && rig.dlg()->job && std::chrono::steady_clock::now() < until) {
    tirven::jobs::poll(nullptr, rig.h.app, rig.h.app.jobs, tirven::jobs::OutputOpener<tirven::app::QuorselApp>{});
    rig.frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

TEST(SealSign, WithATimestampServerTheSigningRunsInAJob) {
  sigcheck_fixture::TsaResponder tsa;
  SealRig rig("job");
  const fs::path out = rig.dir / "stamped.pdf";
  seal_sign_through_job(rig, tsa.server.url("/tsa"), out);
  EXPECT_EQ(rig.dlg(), nullptr);
  EXPECT_EQ(rig.h.app.status.text, "Sealed 4 pages, signed and saved " + out.string());
  EXPECT_EQ(tsa.server.seen().size(), 1u);
  EXPECT_TRUE(fs::exists(out));
  EXPECT_EQ(qt::read_file(rig.own), rig.original);
}

TEST(SealSign, AFailingTimestampServerWritesNothing) {
  SealRig rig("nojob");
  const fs::path out = rig.dir / "stamped.pdf";
  quorsel_sign::testing::HttpServer closed{[](const quorsel_sign::testing::HttpSeen&) {
    quorsel_sign::testing::HttpReply r;
    r.status = 503;
    return r;
  }};
  seal_sign_through_job(rig, closed.url("/tsa"), out);
  ASSERT_NE(rig.dlg(), nullptr);
  ASSERT_TRUE(rig.dlg()->error);
  EXPECT_TRUE(rig.dlg()->error->starts_with("Signing failed: ")) << *rig.dlg()->error;
  EXPECT_FALSE(rig.dlg()->job);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_TRUE(rig.h.app.prefs.digital_ids.empty());
}

}  // namespace seal_test

namespace seal_test {

// A document whose permissions forbid changes is neither sealed, nor sealed and signed, nor
// are its seals removed; the window stays.
TEST(SealWindow, PermissionsThatForbidChangesRefuse) {
  SealRig plain("perm-plain");
  ps::open(plain.h.app);
  ps::load_image(*plain.dlg(), plain.png(200, 100));
  plain.h.app.ext_ok = true;
  plain.frame();
  ASSERT_EQ(plain.strips(), 4u);
  const auto forbidding = qt::qpdf_transform(*plain.h.app.active_tab()->bytes(),
                                             {"--encrypt", "", "0wner", "256", "--modify=none", "--"});
  SealRig rig("perm", forbidding);
  ASSERT_EQ(rig.strips(), 4u);
  for (const bool sign : {false, true}) {
    rig.h.app.dialogs.error.reset();
    ps::open(rig.h.app);
    ps::load_image(*rig.dlg(), rig.png(200, 100));
    rig.dlg()->sign = sign;
    rig.dlg()->id_path = pki().p12(KeyKind::Rsa);
    rig.dlg()->password.assign(pki().password);
    rig.dlg()->save_as = "copy.pdf";
    rig.h.app.ext_ok = true;
    rig.frame();
    EXPECT_EQ(rig.h.app.dialogs.error, "This document's security settings do not allow changing it.");
    EXPECT_NE(rig.dlg(), nullptr);
    EXPECT_FALSE(fs::exists(rig.dir / "copy.pdf"));
  }
  rig.h.app.dialogs.error.reset();
  ASSERT_TRUE(rig.gui.click("Remove Existing Seals", rig.draw()));
  EXPECT_EQ(rig.h.app.dialogs.error, "This document's security settings do not allow changing it.");
  EXPECT_EQ(rig.strips(), 4u);
  EXPECT_EQ(*rig.h.app.active_tab()->bytes(), forbidding);
}

}  // namespace seal_test
