// The Scan dialog over stand-in scanners: what the search finds, what is asked of the chosen
// scanner and when, the address field, presets, and the controls the answer allows.
#include <gtest/gtest.h>

#include <fstream>

#include "core/syntax/json.h"
#include "scan_rig.h"
#include "app/shell/commands/rows.h"

namespace {

namespace su = tirven::scan;
namespace qs = quorsel_scan;
using scan_rig::Rig;

std::string dialog_file_text(const Rig& r, const char* name) {
  std::ifstream in(r.prefs.folder() / name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_dialog_file(const Rig& r, const char* name, const std::string& text) {
  std::ofstream(r.prefs.folder() / name, std::ios::binary) << text;
}

std::vector<std::string> dialog_device_names(const su::Dialog& d) {
  std::vector<std::string> out;
  for (const auto& dev : d.devices) out.push_back(dev.name);
  return out;
}

TEST(ScanDialog, CommandOpensAFreshDialogThatSearches) {
  Rig r;
  EXPECT_FALSE(tirven::ext::run_row(su::module_rows(), r.h.app, "create.other"));
  EXPECT_FALSE(r.state().dialog.has_value());
  ASSERT_TRUE(tirven::ext::run_row(su::module_rows(), r.h.app, "create.scanner"));
  ASSERT_TRUE(r.state().dialog.has_value());
  EXPECT_EQ(r.workers.size(), 1u);  // the search
  EXPECT_EQ(r.dialog().current, qs::default_presets().front());
  EXPECT_EQ(r.dialog().presets, qs::default_presets());
  r.dialog().address = "typed";
  ASSERT_TRUE(tirven::ext::run_row(su::module_rows(), r.h.app, "create.scanner"));
  EXPECT_EQ(r.dialog().address, "");
}

TEST(ScanDialog, EmptyPresetListGivesTheDefaultRecord) {
  Rig r;
  write_dialog_file(r, "scan-presets.json", "[]");
  su::open_dialog(r.h.app);
  EXPECT_TRUE(r.dialog().presets.empty());
  EXPECT_EQ(r.dialog().current, qs::Preset{});
  EXPECT_EQ(r.dialog().current.settings.dpi, 300u);
  EXPECT_TRUE(r.dialog().current.prompt_more);
  EXPECT_TRUE(r.dialog().current.optimize);
  // A list that does not read counts as absent.
  write_dialog_file(r, "scan-presets.json", "[{\"name\": 3}]");
  su::open_dialog(r.h.app);
  EXPECT_EQ(r.dialog().presets, qs::default_presets());
}

TEST(ScanDialog, FoundScannersAreMergedOnceInOrderAndWakeTheWindow) {
  Rig r;
  const auto a = qs::Device::escl("A", "http://10.0.0.1/eSCL");
  const auto b = qs::Device::sane("B", "test:0");
  const auto c = qs::Device::escl("C", "http://10.0.0.3/eSCL");
  write_dialog_file(r, "scanners.json", qs::write_devices({a}));
  su::open_dialog(r.h.app);
  r.draw();
  EXPECT_FALSE(r.dialog().searched);
  EXPECT_EQ(dialog_device_names(r.dialog()), std::vector<std::string>{"A"});

  r.discovered = {b, a, c, b};
  const int repaints = r.h.kit.repaints;
  r.run_workers();  // the search and the stored scanner's capabilities
  EXPECT_GT(r.h.kit.repaints, repaints);
  r.draw();
  EXPECT_TRUE(r.dialog().searched);
  EXPECT_EQ(dialog_device_names(r.dialog()), (std::vector<std::string>{"A", "B", "C"}));
  ASSERT_NE(r.node("Scanner"), nullptr);
  EXPECT_EQ(r.node("Scanner")->value, "A");

  // Two searches running at once: both lists arrive, nothing is removed or reordered.
  ASSERT_TRUE(r.click("Search Again"));
  EXPECT_FALSE(r.dialog().searched);
  ASSERT_TRUE(r.click("Search Again"));
  ASSERT_EQ(r.workers.size(), 2u);
  r.discovered = {qs::Device::escl("D", "http://10.0.0.4/eSCL")};
  r.workers[0]();
  r.discovered = {c, qs::Device::escl("E", "http://10.0.0.5/eSCL")};
  r.workers[1]();
  r.workers.clear();
  r.draw();
  EXPECT_EQ(dialog_device_names(r.dialog()), (std::vector<std::string>{"A", "B", "C", "D", "E"}));
}

TEST(ScanDialog, OneCapabilityRequestPerChangeOfSelection) {
  Rig r;
  su::open_dialog(r.h.app);
  r.discovered = {qs::Device::escl("A", "http://a/eSCL"), qs::Device::escl("B", "http://b/eSCL")};
  r.run_workers();
  for (int i = 0; i < 3; ++i) r.draw();
  r.run_workers();
  for (int i = 0; i < 3; ++i) r.draw();
  EXPECT_EQ(r.asked, std::vector<std::string>{"A"});
  r.dialog().selected = 1;
  r.draw();
  r.draw();
  r.dialog().selected = 0;  // back to one asked about before: asked again
  r.draw();
  r.run_workers();
  // More scanners found later do not repeat the request for the selected one.
  su::search(r.h.app, r.dialog());
  r.discovered = {qs::Device::escl("C", "http://c/eSCL")};
  r.run_workers();
  for (int i = 0; i < 3; ++i) r.draw();
  EXPECT_EQ(r.asked, (std::vector<std::string>{"A", "B", "A"}));
}

TEST(ScanDialog, AnswerForAnEarlierSelectionIsDropped) {
  Rig r;
  su::open_dialog(r.h.app);
  r.discovered = {qs::Device::escl("A", "http://a/eSCL"), qs::Device::escl("B", "http://b/eSCL")};
  r.run_workers();
  r.draw();  // asks A
  ASSERT_EQ(r.workers.size(), 1u);
  auto ask_a = std::move(r.workers[0]);
  r.workers.clear();
  r.dialog().selected = 1;
  r.draw();  // asks B
  ask_a();   // A answers late
  r.draw();
  EXPECT_NE(r.gui.find("Asking the scanner what it supports\u2026"), nullptr);
  EXPECT_EQ(r.gui.find("A model"), nullptr);
  r.run_workers();
  r.draw();
  EXPECT_NE(r.gui.find("B model"), nullptr);
}

TEST(ScanDialog, NothingFoundReadsNoneFoundAndScanDoesNothing) {
  Rig r;
  su::open_dialog(r.h.app);
  r.draw();
  ASSERT_NE(r.node("Scanner"), nullptr);
  EXPECT_EQ(r.node("Scanner")->value, "Searching\u2026");
  r.run_workers();
  r.draw();
  EXPECT_EQ(r.node("Scanner")->value, "None found");
  EXPECT_NE(r.gui.find_prefix("No scanners found yet."), nullptr);
  ASSERT_NE(r.button("Scan"), nullptr);
  EXPECT_TRUE(r.button("Scan")->disabled);
  r.h.app.ext_ok = true;
  r.draw();
  EXPECT_FALSE(r.h.app.ext_ok);
  EXPECT_TRUE(r.state().dialog.has_value());
  EXPECT_TRUE(r.h.app.jobs.jobs.empty());
}

TEST(ScanDialog, CapabilityErrorShowsItsTextAndLimitsNothing) {
  Rig r;
  r.answer = [](const qs::Device&) -> std::expected<qs::Capabilities, qs::Error> {
    return std::unexpected(qs::Error::unreachable("the scanner did not answer"));
  };
  su::open_dialog(r.h.app);
  r.discovered = {qs::Device::escl("A", "http://a/eSCL")};
  r.run_workers();
  r.draw();
  r.run_workers();
  r.draw();
  EXPECT_NE(r.gui.find_prefix(qs::Error::unreachable("the scanner did not answer").display()), nullptr);
  for (const char* label : {"Flatbed", "Document feeder"}) {
    ASSERT_NE(r.node(label), nullptr) << label;
    EXPECT_FALSE(r.node(label)->disabled) << label;
  }
  EXPECT_EQ(r.entries("Resolution"), (std::vector<std::string>{"150 dpi", "200 dpi", "300 dpi", "600 dpi"}));
  EXPECT_EQ(r.entries("Color mode"), (std::vector<std::string>{"Color", "Grayscale", "Black and white"}));
}

TEST(ScanDialog, ControlsFollowTheCapabilitiesWithoutChangingValues) {
  Rig r;
  r.answer = [](const qs::Device&) -> std::expected<qs::Capabilities, qs::Error> {
    return qs::Capabilities{"Loop", {300, 600}, {qs::ColorMode::Gray, qs::ColorMode::Color}, true, true, false};
  };
  su::open_dialog(r.h.app);
  r.dialog().current.settings.dpi = 200;
  r.dialog().current.settings.color = qs::ColorMode::BlackWhite;
  r.discovered = {qs::Device::escl("A", "http://a/eSCL")};
  r.run_workers();
  r.draw();
  r.run_workers();
  r.draw();
  ASSERT_NE(r.node("Resolution"), nullptr);
  EXPECT_EQ(r.node("Resolution")->value, "200 dpi");
  EXPECT_EQ(r.entries("Resolution"), (std::vector<std::string>{"300 dpi", "600 dpi"}));
  EXPECT_EQ(r.node("Color mode")->value, "Black and white");
  EXPECT_EQ(r.entries("Color mode"), (std::vector<std::string>{"Color", "Grayscale"}));
  EXPECT_EQ(r.entries("Paper size"), (std::vector<std::string>{"Letter", "Legal", "A4", "A5"}));
  EXPECT_EQ(r.dialog().current.settings.dpi, 200u);

  // Duplex set on the feeder stays set on the flatbed, shown on a disabled box.
  ASSERT_TRUE(r.click("Document feeder"));
  EXPECT_EQ(r.dialog().current.settings.source, qs::Source::Feeder);
  EXPECT_TRUE(r.node("Both sides")->disabled);  // this scanner has no duplex
  r.answer = [](const qs::Device&) -> std::expected<qs::Capabilities, qs::Error> {
    return qs::Capabilities{"Duplex", {}, {}, false, true, true};
  };
  r.dialog().devices.push_back(qs::Device::escl("B", "http://b/eSCL"));
  r.dialog().selected = 1;
  r.draw();
  r.run_workers();
  r.draw();
  EXPECT_TRUE(r.node("Flatbed")->disabled);
  EXPECT_FALSE(r.node("Both sides")->disabled);
  ASSERT_TRUE(r.click("Both sides"));
  EXPECT_TRUE(r.dialog().current.settings.duplex);
  r.dialog().current.settings.source = qs::Source::Flatbed;  // as chosen before on another scanner
  r.draw();
  EXPECT_TRUE(r.dialog().current.settings.duplex);
  EXPECT_TRUE(r.node("Both sides")->disabled);
  EXPECT_EQ(r.node("Both sides")->checked, std::optional<bool>(true));
}

TEST(ScanDialog, AddressRules) {
  struct Case {
    const char* typed;
    const char* url;
    const char* name;
  };
  const Case cases[] = {
      {"  http://192.168.1.20:8080/eSCL//  ", "http://192.168.1.20:8080/eSCL", "192.168.1.20:8080"},
      {"http://scanner.local", "http://scanner.local", "scanner.local"},
      {"https://host/", "https://host", "host"},
      {"http://a://b/c", "http://a://b/c", "a"},
      {"http:/x/y", "http:/x/y", "http:"},
  };
  for (const Case& c : cases) {
    const qs::Device d = su::typed_device(c.typed);
    EXPECT_EQ(d, qs::Device::escl(c.name, c.url)) << c.typed;
  }
  const std::pair<const char*, bool> enabled[] = {
      {"http", true}, {"https://x", true}, {"htt", false}, {"HTTP://x", false}, {" http://x", false}, {"", false},
  };
  for (const auto& [text, ok] : enabled) EXPECT_EQ(su::can_add(text), ok) << text;
}

TEST(ScanDialog, AddKeepsOneEntrySelectsItAndStoresNetworkScannersOnly) {
  Rig r;
  su::open_dialog(r.h.app);
  r.discovered = {qs::Device::sane("Test", "test:0"), qs::Device::escl("Found", "http://10.0.0.9/eSCL")};
  r.run_workers();
  r.draw();
  ASSERT_NE(r.node("Add"), nullptr);
  EXPECT_TRUE(r.node("Add")->disabled);
  for (int round = 0; round < 2; ++round) {
    r.dialog().address = " http://10.0.0.7/eSCL/ ";
    r.draw();
    EXPECT_TRUE(r.node("Add")->disabled);  // a space in front
    r.dialog().address = "http://10.0.0.7/eSCL/ ";
    r.draw();
    ASSERT_TRUE(r.click("Add"));
    EXPECT_EQ(r.dialog().address, "");
    EXPECT_EQ(dialog_device_names(r.dialog()), (std::vector<std::string>{"Test", "Found", "10.0.0.7"}));
    EXPECT_EQ(r.dialog().selected, 2u);
  }
  auto stored = qs::read_devices(dialog_file_text(r, "scanners.json"));
  ASSERT_TRUE(stored.has_value()) << dialog_file_text(r, "scanners.json");
  EXPECT_EQ(*stored, (std::vector<qs::Device>{qs::Device::escl("Found", "http://10.0.0.9/eSCL"),
                                               qs::Device::escl("10.0.0.7", "http://10.0.0.7/eSCL")}));
  // Reopened, the stored entries come back without a search.
  su::open_dialog(r.h.app);
  EXPECT_EQ(dialog_device_names(r.dialog()), (std::vector<std::string>{"Found", "10.0.0.7"}));
}

TEST(ScanDialog, SavePresetReplacesAndMovesToTheEnd) {
  Rig r;
  su::open_dialog(r.h.app);
  r.run_workers();
  r.draw();
  const auto defaults = qs::default_presets();
  ASSERT_GE(defaults.size(), 3u);
  const std::string gray = defaults[1].name;
  r.dialog().current = defaults[1];
  r.dialog().current.settings.dpi = 600;
  r.draw();
  ASSERT_TRUE(r.click("Save Preset"));
  ASSERT_EQ(r.dialog().presets.size(), defaults.size());
  EXPECT_EQ(r.dialog().presets.back().name, gray);
  EXPECT_EQ(r.dialog().presets.back().settings.dpi, 600u);
  EXPECT_EQ(r.dialog().presets[1], defaults[2]);
  auto stored = qs::read_presets(dialog_file_text(r, "scan-presets.json"));
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(*stored, r.dialog().presets);
  EXPECT_FALSE(r.h.app.dialogs.error.has_value());

  // Picking a preset copies all of it.
  ASSERT_TRUE(r.click("Preset"));
  ASSERT_TRUE(r.click(defaults[0].name));
  EXPECT_EQ(r.dialog().current, defaults[0]);
}

TEST(ScanDialog, FailedPresetWriteShowsTheStoreMessageAndKeepsTheList) {
  Rig r;
  // A folder where the file should be cannot be replaced by it.
  std::filesystem::create_directories(r.prefs.folder() / "scan-presets.json" / "inside");
  su::open_dialog(r.h.app);
  r.run_workers();
  r.draw();
  r.dialog().current.name = "Mine";
  r.h.app.dialogs.error = "an earlier message";
  ASSERT_TRUE(r.click("Save Preset"));
  ASSERT_TRUE(r.h.app.dialogs.error.has_value());
  EXPECT_TRUE(r.h.app.dialogs.error->starts_with("scan-presets.json could not be saved: ")) << *r.h.app.dialogs.error;
  ASSERT_TRUE(r.state().dialog.has_value());
  EXPECT_EQ(r.dialog().presets.back().name, "Mine");
}

TEST(ScanDialog, ScanClosesTheDialogAndStartsTheJobWithTheChoices) {
  Rig r;
  r.open_pages(2);
  su::open_dialog(r.h.app);
  r.discovered = {qs::Device::escl("A", "http://a/eSCL"), qs::Device::escl("B", "http://b/eSCL")};
  r.run_workers();
  r.draw();
  r.dialog().selected = 1;
  r.dialog().current.settings.dpi = 150;
  ASSERT_TRUE(r.click("Append to the open document"));
  EXPECT_TRUE(r.dialog().append);
  ASSERT_TRUE(r.press("Scan"));
  EXPECT_FALSE(r.state().dialog.has_value());
  ASSERT_EQ(r.h.app.jobs.jobs.size(), 1u);
  EXPECT_EQ(r.h.app.jobs.jobs[0].title, "Scan from B");
  r.run_jobs();
  ASSERT_EQ(r.scanned_with.size(), 1u);
  EXPECT_EQ(r.scanned_with[0].dpi, 150u);

  // Without an open document the append choice is not offered; the confirmation presses Scan.
  r.h.app.tabs.clear();
  su::open_dialog(r.h.app);
  r.run_workers();
  r.draw();
  EXPECT_TRUE(r.node("Append to the open document")->disabled);
  r.h.app.ext_ok = true;
  r.draw();
  EXPECT_FALSE(r.state().dialog.has_value());
  EXPECT_EQ(r.h.app.jobs.jobs.size(), 2u);
}

TEST(ScanDialog, CloseButtonDiscardsTheDialog) {
  Rig r;
  su::open_dialog(r.h.app);
  r.draw();
  const auto* window = r.gui.find("Scan");
  ASSERT_NE(window, nullptr);
  // The close button sits at the right end of the title bar.
  r.gui.click_at(ImVec2(window->max.x - 10, window->min.y + 9), r.drawer());
  EXPECT_FALSE(r.state().dialog.has_value());
}

}  // namespace
