// Form scripts against MuPDF's own: one generated form filled through our form filler with the
// real script host and through a `mutool run` script (enableJS, setTextValue, update, save).
// Both saved files must hold the same calculated values and show the same text.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "app/forms/fill/form_fill.h"
#include "app/forms/scripts/script_host.h"
#include "forms/form_fixture.h"
#include "forms/fill/forms_fill_rig.h"
#include "pdf_fixture.h"

namespace tirven {
namespace {

namespace obj = quorsel_core::obj;

struct PeerField {
  std::string name;
  std::string value;  // filled in; empty: calculated
  std::vector<std::pair<std::string, std::string>> aa;
};

std::vector<PeerField> peer_fields() {
  const auto calc = [](const char* fn) { return "AFSimple_Calculate(\"" + std::string(fn) + "\", \"in1, in2, in3\");"; };
  const auto number = [](int sep, int neg, const std::string& cur, bool front) {
    return "AFNumber_Format(2, " + std::to_string(sep) + ", " + std::to_string(neg) + ", 0, \"" + cur + "\", " +
           (front ? "true" : "false") + ");";
  };
  std::vector<PeerField> out = {
      {"in1", "1234.5", {}},
      {"in2", "-2", {}},
      {"in3", "3.25", {}},
  };
  for (const char* fn : {"SUM", "PRD", "AVG", "MIN", "MAX"}) {
    std::string name = fn;
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    out.push_back({name, "", {{"C", calc(fn)}, {"F", number(0, 0, "", true)}}});
  }
  for (int neg = 0; neg <= 3; ++neg)
    out.push_back({"neg" + std::to_string(neg), "-1234.5", {{"F", number(0, neg, "$", true)}}});
  for (int sep = 0; sep <= 3; ++sep)
    out.push_back({"sep" + std::to_string(sep), "1234567.891", {{"F", number(sep, 0, "", true)}}});
  out.push_back({"behind", "99.5", {{"F", number(0, 0, " EUR", false)}}});
  out.push_back({"date", "2024-03-14", {{"F", "AFDate_FormatEx(\"yyyy-mm-dd\");"}}});
  const char* special[] = {"12345", "123456789", "1234567890", "123456789"};
  for (int k = 0; k <= 3; ++k)
    out.push_back({"special" + std::to_string(k), special[k], {{"F", "AFSpecial_Format(" + std::to_string(k) + ");"}}});
  return out;
}

// One text field per entry, top to bottom; a name "g.x" is the field x under a parent g.
std::vector<std::uint8_t> peer_form(const std::vector<PeerField>& fields) {
  quorsel_core::fixture::FormFixture form;
  std::map<std::string, std::pair<obj::ObjRef, obj::Array>> parents;
  std::vector<std::string> parent_order;
  obj::Array order;
  double y = 760;
  for (const PeerField& f : fields) {
    obj::Dict d = quorsel_core::fixture::FormFixture::widget({20, y, 400, y + 18})
                      .with("FT", obj::Object::name("Tx"))
                      .with("P", obj::Object(quorsel_core::fixture::FormFixture::page_ref(0)))
                      .with("DA", obj::Object::string("/Helv 10 Tf 0 g"));
    y -= 24;
    if (!f.aa.empty()) {
      obj::Dict aa;
      for (const auto& [k, js] : f.aa) aa.set(k, obj::Object(forms_rig::js_action(js)));
      d.set("AA", obj::Object(std::move(aa)));
    }
    const auto dot = f.name.find('.');
    if (dot == std::string::npos) {
      d.set("T", obj::Object::string(f.name));
      const obj::ObjRef r = form.add_widget(std::move(d), 0);
      form.top(r);
      if (std::any_of(f.aa.begin(), f.aa.end(), [](const auto& a) { return a.first == "C"; })) order.emplace_back(r);
      continue;
    }
    const std::string parent = f.name.substr(0, dot);
    auto it = parents.find(parent);
    if (it == parents.end()) {
      it = parents.emplace(parent, std::pair{form.reserve(), obj::Array{}}).first;
      parent_order.push_back(parent);
      form.top(it->second.first);
    }
    d.set("T", obj::Object::string(f.name.substr(dot + 1)));
    d.set("Parent", obj::Object(it->second.first));
    // mutool's script finds widgets by label, which is the /TU when there is one.
    d.set("TU", obj::Object::string(f.name));
    it->second.second.emplace_back(form.add_widget(std::move(d), 0));
  }
  for (const std::string& name : parent_order) {
    auto& [ref, kids] = parents.at(name);
    form.put(ref, obj::Dict{}.with("T", obj::Object::string(name)).with("Kids", obj::Object(kids)));
  }
  form.form.set("CO", obj::Object(std::move(order)));
  form.form.set("DA", obj::Object::string("/Helv 0 Tf 0 g"));
  return form.finish().bytes();
}

constexpr const char* kMutoolFill = R"(var doc = new PDFDocument(scriptArgs[0]);
doc.enableJS();
var values = JSON.parse(scriptArgs[2]);
for (var i = 0; i < doc.countPages(); ++i) {
  var page = doc.loadPage(i);
  var widgets = page.getWidgets();
  for (var k = 0; k < widgets.length; ++k) {
    var name = widgets[k].getLabel();
    if (values.hasOwnProperty(name)) { widgets[k].setTextValue(values[name]); widgets[k].update(); }
  }
  page.update();
}
doc.save(scriptArgs[1], "incremental");
)";

std::map<std::string, std::string> values_of(const std::filesystem::path& path) {
  std::map<std::string, std::string> out;
  auto doc = quorsel_core::document::Document::open_with_password(path, std::nullopt);
  if (!doc) return out;
  for (const auto& f : quorsel_core::forms::fields(*doc)) out[f.name] = f.value.as_text();
  return out;
}

// The page's text lines, sorted: the two writers lay out the same text in their own order.
std::vector<std::string> shown_lines(const std::filesystem::path& path) {
  const auto text = quorsel_core::fixture::program_output({"mutool", "draw", "-q", "-F", "txt", "-o", "-", path.string()});
  std::vector<std::string> lines;
  if (!text) return lines;
  std::istringstream in(*text);
  for (std::string l; std::getline(in, l);) {
    const auto b = l.find_first_not_of(' ');
    if (b == std::string::npos) continue;
    lines.push_back(l.substr(b, l.find_last_not_of(' ') - b + 1));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

struct PeerRun {
  std::map<std::string, std::string> ours, theirs;  // field values as saved
  std::vector<std::string> ours_shown, theirs_shown;
};

// Fills the form of `fields` both ways and reads back both saved files.
void fill_both(const std::vector<PeerField>& fields, PeerRun& run) {
  const auto bytes = peer_form(fields);
  quorsel_core::fixture::TempFile form("form.pdf");
  form.write(bytes);
  const auto folder = form.folder();

  std::string json = "{";
  for (const PeerField& f : fields) {
    if (f.value.empty()) continue;
    if (json.size() > 1) json += ',';
    json += "\"" + f.name + "\":\"" + f.value + "\"";
  }
  json += "}";
  quorsel_core::fixture::write_text(folder / "fill.js", kMutoolFill);
  ASSERT_EQ(quorsel_core::fixture::run_program(
                {"mutool", "run", (folder / "fill.js").string(), form.path().string(), (folder / "mupdf.pdf").string(), json}),
            0);

  // Ours: one fill of every value, as `fill:` does, then saved.
  fakes::AppHarness h;
  js_host::ScriptHost host(h.app);
  h.app.js_host = &host;
  auto doc = quorsel_core::document::Document::from_bytes(bytes);
  ASSERT_TRUE(doc);
  h.app.tabs.emplace_back(std::move(*doc), h.app.prefs);
  h.app.active = 0;
  form_fill::ValuePairs values;
  for (const PeerField& f : fields)
    if (!f.value.empty()) values.emplace_back(f.name, quorsel_core::forms::FieldValue::of_text(f.value));
  ASSERT_TRUE(form_fill::apply_values(h.app, values, {}));
  ASSERT_TRUE(h.app.tabs[0].save_checked(folder / "ours.pdf", true));

  run.ours = values_of(folder / "ours.pdf");
  run.theirs = values_of(folder / "mupdf.pdf");
  run.ours_shown = shown_lines(folder / "ours.pdf");
  run.theirs_shown = shown_lines(folder / "mupdf.pdf");
  ASSERT_EQ(run.ours.size(), fields.size());
  ASSERT_EQ(run.theirs.size(), fields.size());
}

bool shows(const std::vector<std::string>& lines, const std::string& text) {
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

TEST(ScriptPeer, CalculatedValuesAndShownTextMatchMuPdfs) {
  if (!quorsel_core::fixture::have_program("mutool")) GTEST_SKIP() << "mutool is not installed";
  const auto fields = peer_fields();
  PeerRun run;
  ASSERT_NO_FATAL_FAILURE(fill_both(fields, run));
  // MuPDF keeps every digit of a calculated mean; ours rounds it to ten decimals.
  const std::map<std::string, std::string> departs = {{"avg", "411.9166666667"}};
  for (const PeerField& f : fields) {
    if (const auto d = departs.find(f.name); d != departs.end()) EXPECT_EQ(run.ours.at(f.name), d->second);
    else EXPECT_EQ(run.ours.at(f.name), run.theirs.at(f.name)) << f.name;
  }
  EXPECT_EQ(run.ours.at("sum"), "1235.75");
  EXPECT_EQ(run.ours_shown, run.theirs_shown);
  for (const char* text : {"-$1,234.50", "(123) 456-7890", "12345-6789", "1.234.567,89", "99.50 EUR"})
    EXPECT_TRUE(shows(run.ours_shown, text)) << text;
}

// Where MuPDF 1.21 formats or sums otherwise, ours keeps its own rules; the filled values are
// stored alike on both sides.
TEST(ScriptPeer, WhereMuPdfDepartsOursKeepsItsOwnRules) {
  if (!quorsel_core::fixture::have_program("mutool")) GTEST_SKIP() << "mutool is not installed";
  const std::vector<PeerField> fields = {
      {"sep4", "1234567.891", {{"F", "AFNumber_Format(2, 4, 0, 0, \"\", true);"}}},
      {"tie", "0.125", {{"F", "AFNumber_Format(2, 0, 0, 0, \"\", true);"}}},
      {"tiny", "-0.004", {{"F", "AFNumber_Format(2, 0, 0, 0, \"$\", true);"}}},
      {"pct", "0.125", {{"F", "AFPercent_Format(1, 0);"}}},
      {"g.a", "10", {}},
      {"g.b", "2.5", {}},
      // MuPDF reads a group's own (empty) value; ours sums the group's fields.
      {"group", "", {{"C", "AFSimple_Calculate(\"SUM\", \"g\");"}}},
  };
  PeerRun run;
  ASSERT_NO_FATAL_FAILURE(fill_both(fields, run));
  for (const PeerField& f : fields) {
    if (f.name == "group") continue;
    EXPECT_EQ(run.ours.at(f.name), run.theirs.at(f.name)) << f.name;
  }
  EXPECT_EQ(run.ours.at("group"), "12.5");
  for (const char* text : {"1'234'567.89", "0.13", "$0.00", "12.5%"}) EXPECT_TRUE(shows(run.ours_shown, text)) << text;
}

}  // namespace
}  // namespace tirven
