// The object view of pages built to blow up per-part copies of the graphics state: measured in
// a fresh process so that the peak resident size is that of the scan alone.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "contentedit/content_page.h"
#include "pageobjects/hostile_pages.h"
#include "core/pageobjects/pageobjects.h"
#include "pdf_fixture.h"

namespace quorsel_core::pageobjects {
namespace {

constexpr const char* kFileVar = "TIRVEN_OBJECTS_HOSTILE_FILE";
constexpr const char* kPathsVar = "TIRVEN_OBJECTS_HOSTILE_PATHS";

using fixture::peak_rss;
using hostile_pages::clips_over_paths;
using hostile_pages::nested_over_paths;
using hostile_pages::states_then_paths;

TEST(PageObjectsHostile, SharedStatesKeepThePeakSmall) {
  struct Case {
    const char* name;
    std::string content;
    int paths;
  } cases[] = {{"states then paths", states_then_paths(), 50000},
               {"clips over paths", clips_over_paths(), 20000},
               {"nested levels over paths", nested_over_paths(), 20000}};
  for (const Case& c : cases) {
    testing::ContentPage p;
    p.streams = {c.content};
    testing::TempFile file("hostile.pdf");
    file.write(p.fixture().bytes());
    auto [status, output] = fixture::run_fresh_child(
        "PageObjectsHostileChild.*", {{kFileVar, file.path().string()}, {kPathsVar, std::to_string(c.paths)}});
    EXPECT_EQ(status, 0) << c.name << ": " << output;
    const auto at = output.find("objects-hostile: peak_rss=");
    ASSERT_NE(at, std::string::npos) << c.name << ": " << output;
    const std::uint64_t peak = std::stoull(output.substr(at + 26));
    std::cout << c.name << ": peak " << peak / (1024 * 1024) << " MiB\n";
    EXPECT_LT(peak, 256u * 1024 * 1024) << c.name;
  }
}

// Every path of the gs page brought to the front would copy all 50,000 states each time: the
// change is refused, long before it is built.
TEST(PageObjectsHostile, ChangesPastTheLimitAreRefused) {
  testing::ContentPage p;
  p.streams = {states_then_paths()};
  auto doc = document::Document::from_bytes(p.fixture().bytes());
  ASSERT_TRUE(doc);
  auto o = scan(*doc, 0);
  ASSERT_TRUE(o);
  std::vector<std::size_t> all(o->objects.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  auto e = edit::Edit::create(*doc);
  ASSERT_TRUE(e);
  auto r = arrange_z(*e, *o, all, ZMove::ToFront);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), Error::Kind::Unsupported);
  EXPECT_NE(r.error().debug().find("the change is too large"), std::string::npos);
  // A few of them fit.
  auto e2 = edit::Edit::create(*doc);
  ASSERT_TRUE(e2);
  EXPECT_TRUE(arrange_z(*e2, *o, std::span(all).first(3), ZMove::ToFront));
  EXPECT_LT(peak_rss(), 1024u * 1024 * 1024);
}

// Run only by the test above, in its own process.
TEST(PageObjectsHostileChild, DISABLED_Scan) {
  const char* path = std::getenv(kFileVar);
  const char* count = std::getenv(kPathsVar);
  if (!path || !count) GTEST_SKIP() << "runs as a child of PageObjectsHostile";
  auto doc = document::Document::open_with_password(path);
  ASSERT_TRUE(doc);
  auto o = scan(*doc, 0);
  ASSERT_TRUE(o);
  ASSERT_EQ(o->objects.size(), std::stoull(count));
  const Part& last = o->objects.back().parts[0];
  // Every path sees all that came before it, shared rather than copied.
  const bool nested = last.state.levels.size() == 10001 && last.marked.size() == 10000;
  EXPECT_TRUE(last.state.ext.size() == 50000 || last.state.clips.size() == 20000 || nested);
  if (nested) {
    EXPECT_EQ(last.state.levels.back(), 10000u);
  }
  std::cout << "objects-hostile: peak_rss=" << peak_rss() << "\n";
}

}  // namespace
}  // namespace quorsel_core::pageobjects
