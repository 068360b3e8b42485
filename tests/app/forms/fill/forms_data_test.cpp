#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/document/tabs/app.h"
#include "forms_fill_rig.h"
#include "platform/net/http.h"
#include "core/syntax/base64.h"

namespace {

using namespace tirven;
using forms_rig::form_bytes;
using forms_rig::make_field;
using quorsel_core::forms::FieldValue;
namespace fs = std::filesystem;
namespace obj = quorsel_core::obj;

struct DataDir {
  fs::path path;
  DataDir() {
    char name[] = "/tmp/forms_data_test_XXXXXX";
    path = mkdtemp(name);
  }
  ~DataDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path put(const std::string& name, const std::string& text) const {
    std::ofstream(path / name, std::ios::binary) << text;
    return path / name;
  }
  fs::path put(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    std::ofstream(path / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                      static_cast<std::streamsize>(bytes.size()));
    return path / name;
  }
};

std::vector<std::uint8_t> two_fields() {
  return form_bytes({make_field("Name").rect(obj::Rect{10, 700, 200, 720}), make_field("City").rect(obj::Rect{10, 660, 200, 680})});
}

std::string fdf_naming(const std::string& target, const std::string& value) {
  return "%FDF-1.2\n1 0 obj\n<</FDF <</Fields [<</T (Name) /V (" + value + ")>>] /F (" + target +
         ")>>>>\nendobj\ntrailer\n<</Root 1 0 R>>\n%%EOF\n";
}

std::string value_of(const tab::Tab& t, const std::string& name) {
  for (const auto& f : quorsel_core::forms::fields(*t.doc))
    if (f.name == name) return f.value.as_text();
  return "(none)";
}

// Data that does not parse and imports nothing is an error, not "nothing to import".
TEST(FormsDataFiles, UnreadableDataIsAnError) {
  DataDir dir;
  forms_rig::FormApp h(two_fields());
  const fs::path bad = dir.put("bad.xfdf", std::string("<xfdf><fields a='x></xfdf>"));
  h.app.open_data_file(bad);
  ASSERT_TRUE(h.app.dialogs.error);
  EXPECT_EQ(*h.app.dialogs.error, "\u201C" + bad.string() + "\u201D could not be read: invalid XML");
  EXPECT_TRUE(h.tab().undo_list.empty());
  h.app.dialogs.error.reset();
  h.app.open_data_file(dir.put("empty.xfdf", std::string("<xfdf><fields/></xfdf>")));
  EXPECT_FALSE(h.app.dialogs.error);
  EXPECT_EQ(h.app.status.text, "Nothing to import from " + (dir.path / "empty.xfdf").string());
}

// An FDF's target is found among the open tabs by its path, not by its file name alone.
TEST(FormsDataFiles, TargetsAreMatchedByPath) {
  DataDir dir;
  fs::create_directories(dir.path / "a");
  fs::create_directories(dir.path / "b");
  const fs::path a = dir.put("a/form.pdf", two_fields());
  const fs::path b = dir.put("b/form.pdf", two_fields());
  fakes::AppHarness h;
  h.app.open_path(a);
  h.app.open_path(b);
  ASSERT_EQ(h.app.tabs.size(), 2u);
  ASSERT_EQ(h.app.active, 1u);
  h.app.open_data_file(dir.put("a/data.fdf", fdf_naming("form.pdf", "Ann")));
  EXPECT_EQ(h.app.active, 0u);
  EXPECT_EQ(value_of(h.app.tabs[0], "Name"), "Ann");
  EXPECT_EQ(value_of(h.app.tabs[1], "Name"), "");
  EXPECT_EQ(h.app.status.text, "Imported 1 field value(s) from " + (dir.path / "a/data.fdf").string());
  // A target that is not there leaves the active tab to take the data.
  h.app.active = 1;
  h.app.open_data_file(dir.put("lost.fdf", fdf_naming("missing.pdf", "Bea")));
  EXPECT_EQ(value_of(h.app.tabs[1], "Name"), "Bea");
  EXPECT_EQ(h.app.tabs.size(), 2u);
}

// The PDF inside an XDP package goes through the same gate as any opened file.
TEST(FormsDataFiles, EmbeddedPdfsPassTheGate) {
  DataDir dir;
  const std::string xdp =
      "<xdp:xdp xmlns:xdp='http://ns.adobe.com/xdp/'><xfa:datasets xmlns:xfa='http://www.xfa.org/schema/xfa-data/1.0/'>"
      "<xfa:data><form1><Name>Ada</Name></form1></xfa:data></xfa:datasets><pdf><document><chunk>" +
      quorsel_core::base64::encode(two_fields()) + "</chunk></document></pdf></xdp:xdp>";
  const fs::path path = dir.put("package.xdp", xdp);
  fakes::AppHarness h;
  int checked = 0;
  h.app.pre_check = [&](const fs::path&, const quorsel_core::document::SharedBytes&) {
    ++checked;
    return false;
  };
  h.app.open_data_file(path);
  EXPECT_EQ(checked, 1);
  EXPECT_TRUE(h.app.tabs.empty());
  h.app.pre_check = [](const fs::path&, const quorsel_core::document::SharedBytes&) { return true; };
  h.app.open_data_file(path);
  ASSERT_EQ(h.app.tabs.size(), 1u);
  EXPECT_EQ(h.app.tabs[0].title, "package");
  EXPECT_FALSE(h.app.tabs[0].path);
  EXPECT_EQ(value_of(h.app.tabs[0], "Name"), "Ada");
  EXPECT_EQ(h.app.status.text, "Opened " + path.string() + " (1 field value(s))");
}

TEST(FormsExport, NameAndFormatFollowTheFile) {
  DataDir dir;
  const fs::path pdf = dir.put("Report.PDF", two_fields());
  fakes::AppHarness h;
  h.app.open_path(pdf);
  ASSERT_EQ(h.app.tabs.size(), 1u);
  ASSERT_TRUE(form_fill::apply_values(h.app, {{"Name", FieldValue::of_text("Ann")}}, {}));
  struct Case {
    std::string file;
    std::string starts, lacks;
  };
  const std::vector<Case> cases = {{"out.FDF", "%FDF-", "<?xml"},     {"out", "<?xml", "<Name>"},
                                   {"out.xml", "<?xml", "<field name"},     {"out.txt", "Name\tCity", "<?xml"},
                                   {"out.xfdf", "<?xml", "<Name>"}};
  for (const Case& c : cases) {
    h.dialogs.save_answers.push_back(dir.path / c.file);
    form_fill::export_data(h.app);
    std::ifstream in(dir.path / c.file, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_TRUE(text.starts_with(c.starts)) << c.file << ": " << text.substr(0, 40);
    EXPECT_NE(text.find("Ann"), std::string::npos) << c.file;
    EXPECT_EQ(text.find(c.lacks), std::string::npos) << c.file;
    EXPECT_EQ(h.app.status.text, "Exported form data to " + (dir.path / c.file).string());
  }
  EXPECT_EQ(h.dialogs.proposed.front(), "Report_data.xfdf");
  // Cancelled: nothing written, nothing said.
  h.app.status.text.reset();
  form_fill::export_data(h.app);
  EXPECT_FALSE(h.app.status.text);
}

}  // namespace
