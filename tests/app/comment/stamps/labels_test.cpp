#include "app/comment/stamps/labels.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "app/comment/stamps/library.h"
#include "pdf_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace sl = tirven::stamp_library;
namespace fixture = quorsel_core::testing;
using namespace std::chrono;

// The UTC instant of a local date and time at the given offset.
sl::LocalTime local_at(int y, unsigned m, unsigned d, int hh, int mm, int offset_minutes) {
  const sys_seconds local = sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm};
  return {local - minutes{offset_minutes}, offset_minutes * 60};
}

TEST(StampTemplates, PlaceholdersAreFilledInTheirOrder) {
  const sl::LocalTime morning = local_at(2024, 12, 1, 9, 5, 60);
  const sl::LocalTime afternoon = local_at(2025, 3, 5, 15, 7, -300);
  struct Row {
    const char* tmpl;
    const char* author;
    const char* org;
    sl::LocalTime when;
    const char* want;
  };
  const Row rows[] = {
      {"By <author> at <datetime>", "QA Team", "", morning, "By QA Team at 9:05 AM, Dec 1, 2024"},
      {"<datetime>", "", "", afternoon, "3:07 PM, Mar 5, 2025"},
      {"<date><time>", "", "", afternoon, "Mar 5, 20253:07 PM"},
      {"no placeholders <x>", "A", "O", morning, "no placeholders <x>"},
      {"<Date> <DATE>", "A", "O", morning, "<Date> <DATE>"},
      {"[<author>|<organization>]", "", "", morning, "[|]"},
      {"<author>", "<organization>", "Acme", morning, "Acme"},
      {"<organization>", "Bo", "<author>", morning, "<author>"},
      {"<time>", "", "", local_at(2024, 1, 1, 0, 0, 0), "12:00 AM"},
      {"<time>", "", "", local_at(2024, 1, 1, 12, 30, 0), "12:30 PM"},
      // No author: "By" goes with the empty slot.
      {"By <author> at <time>", "", "", afternoon, "at 3:07 PM"},
      {"Checked by <author> on <date>", "", "", afternoon, "Checked on Mar 5, 2025"},
  };
  for (const Row& row : rows) EXPECT_EQ(sl::expand_template(row.tmpl, row.author, row.org, row.when), row.want) << row.tmpl;
}

TEST(StampLabels, ToolNamesGiveTheirLabels) {
  std::string tmpl = (fs::temp_directory_path() / "stamp-labels-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const fs::path dir = tmpl;
  sl::Library lib;
  const std::string id = lib.add("Company Seal", "", sl::DynamicKind{"SEAL", "", {}}, 1);
  ASSERT_TRUE(lib.save(dir).has_value());
  struct Row {
    std::string name;
    const char* want;
  };
  {
    fixture::ScopedEnv env("QUORSEL_STAMPS_DIR", dir.c_str());
    const Row rows[] = {
        {"lib:" + id, "Company Seal"},  {"lib:nothere", "Custom stamp"}, {"dyn:Approved", "APPROVED"},
        {"dyn:dyn:Approved", "APPROVED"}, {"Approved", "APPROVED"},      {"SignHere", "SIGN HERE"},
        {"img:/x/logo.png", "IMG:/X/LOGO.PNG"},
    };
    for (const Row& row : rows) EXPECT_EQ(sl::label(row.name), row.want) << row.name;
  }
  // Without any library folder every library name is the generic one.
  fixture::ScopedEnv env("QUORSEL_STAMPS_DIR", nullptr);
  fixture::ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
  fixture::ScopedEnv home("HOME", (dir / "nohome").c_str());
  EXPECT_EQ(sl::label("lib:" + id), "Custom stamp");
  fs::remove_all(dir);
}

}  // namespace
