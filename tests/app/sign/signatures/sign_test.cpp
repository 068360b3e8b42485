// The "signx:" steps: closing the signing windows, the first signature's level, and the
// failure of a step nobody knows.

#include "app/sign/signatures/sign.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/sign/signatures/sigcheck.h"
#include "fakes.h"
#include "sigcheck_fixture.h"

namespace sign_extra_test {

namespace fx = sigcheck_fixture;
namespace se = tirven::sign;

struct Case {
  const char* label;
  std::optional<std::vector<std::uint8_t>> (*file)();  // none: no tab
  const char* step;
  bool failed;
  const char* text;
};

std::optional<std::vector<std::uint8_t>> approval() { return fx::sign(fx::base_document(), {}); }
std::optional<std::vector<std::uint8_t>> timestamp_then_untrusted() {
  return fx::sign(fx::sign(fx::base_document(), fx::doc_timestamp()), fx::by_leaf("untrusted"));
}

const Case kCases[] = {
    {"no tab", [] { return std::optional<std::vector<std::uint8_t>>(); }, "assert-sig:valid", true, "no document"},
    {"no signed field", [] { return std::optional(fx::base_document()); }, "assert-sig:valid", true,
     "the document has no signature"},
    {"matching level", approval, "assert-sig:valid", false, "signature ok: Signature is VALID"},
    {"argument not trimmed", approval, "assert-sig: valid", true,
     "signature is valid (Signature is VALID), expected  valid"},
    {"no colon: an empty argument", approval, "assert-sig", true, "signature is valid (Signature is VALID), expected "},
    {"another level", approval, "assert-sig:untrusted", true,
     "signature is valid (Signature is VALID), expected untrusted"},
    {"only the first signed field counts", timestamp_then_untrusted, "assert-sig:valid", false,
     "signature ok: Document timestamp is VALID"},
    {"close with nothing open", approval, "close", false, "closed the signing windows"},
    {"unknown step", approval, "frobnicate:x:y", true, "unknown step signx:frobnicate:x:y"},
    {"a step name is compared whole", approval, "closed", true, "unknown step signx:closed"},
};

class SignSteps : public ::testing::TestWithParam<Case> {};

TEST_P(SignSteps, AnswerAsTheyShould) {
  const Case& c = GetParam();
  tirven::fakes::AppHarness h;
  h.app.prefs.trusted_certs = {fx::pki().ca()};
  h.app.prefs.trust_system_roots = false;
  if (auto file = c.file()) {
    h.app.tabs.emplace_back(fx::open(*file), h.app.prefs);
    h.app.active = 0;
  }
  auto r = se::automation(h.app, c.step);
  // A verdict not yet known is worked out by a job; a script asks again until it is in.
  if (r.pending) {
    ASSERT_TRUE(tirven::fakes::finish_jobs(h));
    r = se::automation(h.app, c.step);
  }
  EXPECT_FALSE(r.pending);
  EXPECT_EQ(r.failed, c.failed);
  EXPECT_EQ(r.text, c.text);
}

INSTANTIATE_TEST_SUITE_P(Steps, SignSteps, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string n;
  for (const char* p = info.param.label; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
});

// The check behind assert-sig runs on a job's thread, once however often the step asks while
// it runs; the window's thread only reads the verdict the job filed.
TEST(SignSteps, TheSignatureIsCheckedOnAJobsThreadOnce) {
  tirven::sigcheck::clear_cache();
  std::mutex mutex;
  std::vector<std::thread::id> engine_threads;
  tirven::sigcheck::set_engine_hook([&] {
    std::lock_guard lock(mutex);
    engine_threads.push_back(std::this_thread::get_id());
  });
  tirven::fakes::AppHarness h;
  h.app.prefs.trusted_certs = {fx::pki().ca()};
  h.app.prefs.trust_system_roots = false;
  h.app.tabs.emplace_back(fx::open(*approval()), h.app.prefs);
  h.app.active = 0;
  const bool window_was_open = h.app.jobs.window_open;
  EXPECT_TRUE(se::automation(h.app, "assert-sig:valid").pending);
  EXPECT_TRUE(se::automation(h.app, "assert-sig:valid").pending);
  ASSERT_EQ(h.app.jobs.jobs.size(), 1u);
  EXPECT_EQ(h.app.jobs.window_open, window_was_open) << "a check is not something the user asked to watch";
  ASSERT_TRUE(tirven::fakes::finish_jobs(h));
  const auto r = se::automation(h.app, "assert-sig:valid");
  tirven::sigcheck::set_engine_hook(nullptr);
  EXPECT_FALSE(r.pending);
  EXPECT_FALSE(r.failed);
  EXPECT_EQ(r.text, "signature ok: Signature is VALID");
  std::lock_guard lock(mutex);
  ASSERT_EQ(engine_threads.size(), 1u);
  EXPECT_NE(engine_threads.front(), std::this_thread::get_id());
}

TEST(SignSteps, CloseClearsTheJobsWindowFlag) {
  tirven::fakes::AppHarness h;
  h.app.jobs.window_open = true;
  EXPECT_FALSE(se::automation(h.app, "close").failed);
  EXPECT_FALSE(h.app.jobs.window_open);
}

}  // namespace sign_extra_test
