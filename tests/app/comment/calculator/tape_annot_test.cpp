#include "app/comment/calculator/tape_annot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "core/annot/annot_edit.h"
#include "core/syntax/textstr.h"
#include "core/write/edit.h"
#include "fakes.h"
#include "pdf_fixture.h"

namespace {

namespace calc = tirven::calculator;
namespace tobj = quorsel_core::obj;
namespace tfakes = tirven::fakes;
namespace textstr = quorsel_core::textstr;

class TapeAnnotation : public ::testing::Test {
 protected:
  tfakes::AppHarness h;

  tirven::tab::Tab& open(std::size_t pages = 1) {
    h.app.tabs.emplace_back(tfakes::pages(pages), h.app.prefs);
    h.app.active = h.app.tabs.size() - 1;
    return h.app.tabs.back();
  }
  static std::vector<quorsel_core::annot::Annotation> annots(tirven::tab::Tab& t, std::size_t page = 0) {
    return *t.annotations(page);
  }
  static tobj::Dict dict(tirven::tab::Tab& t, tobj::ObjRef ref) { return t.doc->resolve_dict(ref).value_or(tobj::Dict{}); }
  static std::string text(const tobj::Dict& d, const char* key) {
    const auto* o = d.get(key);
    return o && o->as_string() ? textstr::decode(*o->as_string()) : "<none>";
  }
  static std::vector<double> rect(const tobj::Dict& d) {
    std::vector<double> out;
    for (const auto& v : *d.get("Rect")->as_array()) {
      if (const double* r = v.as_real()) out.push_back(*r);
      else if (const std::int64_t* i = v.as_int()) out.push_back(static_cast<double>(*i));
    }
    return out;
  }
  std::string status() { return h.app.visible_status().value_or(""); }
};

calc::Calc two_lines() {
  calc::Calc c;
  c.push(calc::Op::Add, "", 12.5);
  c.push(calc::Op::Add, "", 1234.5);
  return c;
}

TEST_F(TapeAnnotation, NewTapeIsAFreeTextCarryingItsJson) {
  h.app.prefs.author = "Checker";
  auto& t = open(3);
  t.page = 2;
  calc::Calc c = two_lines();
  const auto ref = calc::attach(h.app, c);
  ASSERT_TRUE(ref);
  EXPECT_EQ(status(), "Calculator tape added to page 3");
  ASSERT_EQ(annots(t, 2).size(), 1u);
  EXPECT_EQ(t.selected_annot, (tirven::tab::AnnotSelection{2, *ref}));
  const tobj::Dict d = dict(t, *ref);
  EXPECT_EQ(*d.get("Subtype")->as_name(), "FreeText");
  EXPECT_EQ(*d.get("DA")->as_string(), "/Cour 9 Tf 0 g");
  EXPECT_EQ(text(d, "Subj"), "Calculator Tape");
  EXPECT_EQ(text(d, "T"), "Checker");
  EXPECT_EQ(text(d, "Contents"), calc::Tape::text(c.tape));
  EXPECT_NE(text(d, "Contents").find("1,247.00 T"), std::string::npos);
  EXPECT_EQ(calc::read_tape(text(d, calc::kTapeKey)), c.tape);
  EXPECT_TRUE(d.get("AP"));
  EXPECT_EQ(c.tape.date.size(), 16u);  // "%Y-%m-%d %H:%M"
  const auto box = calc::tape_box(calc::Tape::text(c.tape));
  const auto want = calc::new_tape_rect(612, 792, box);
  const auto got = rect(d);
  ASSERT_EQ(got.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1e-3) << i;
}

TEST_F(TapeAnnotation, LoadedTapeIsUpdatedWhereTheUserMovedIt) {
  auto& t = open();
  calc::Calc c = two_lines();
  const auto ref = calc::attach(h.app, c);
  ASSERT_TRUE(ref);
  // The user drags the tape to (100, 500) at its top left.
  auto moved = quorsel_core::edit::apply(*t.doc, [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
    auto d = *e.dict(*ref);
    d.set("Rect", tobj::Object::rect({100, 400, 200, 500}));
    quorsel_core::edit::refresh_appearance(e, *ref, std::move(d));
    return {};
  });
  ASSERT_TRUE(moved);
  ASSERT_TRUE(t.apply_edit(std::move(*moved)));

  calc::Calc edit;
  ASSERT_TRUE(calc::load_tape(edit, t, *ref));
  EXPECT_TRUE(edit.visible);
  EXPECT_EQ(edit.tape, c.tape);
  const std::string date = edit.tape.date;
  edit.entry = "3";
  ASSERT_TRUE(edit.enter(calc::Op::Add));
  ASSERT_EQ(calc::attach(h.app, edit), ref);
  EXPECT_EQ(status(), "Calculator tape updated");
  EXPECT_FALSE(edit.tape_annot);
  ASSERT_EQ(annots(t).size(), 1u);
  const tobj::Dict d = dict(t, *ref);
  EXPECT_NE(text(d, "Contents").find("1,250.00 T"), std::string::npos);
  EXPECT_EQ(calc::read_tape(text(d, calc::kTapeKey))->lines.size(), 3u);
  EXPECT_EQ(edit.tape.date, date);  // a loaded tape keeps its date
  const auto box = calc::tape_box(calc::Tape::text(edit.tape));
  const auto got = rect(d);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_NEAR(got[0], 100, 1e-3);
  EXPECT_NEAR(got[3], 500, 1e-3);
  EXPECT_NEAR(got[2], 100 + box.width, 1e-3);
  EXPECT_NEAR(got[1], 500 - box.height, 1e-3);
}

TEST_F(TapeAnnotation, OnlyTapesLoad) {
  auto& t = open();
  calc::Calc c = two_lines();
  // A FreeText without the key, and a stamp.
  auto added = quorsel_core::edit::apply(*t.doc, [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
    for (const char* subtype : {"FreeText", "Stamp"}) {
      tobj::Dict d;
      d.set("Subtype", tobj::Object::name(subtype));
      d.set("Rect", tobj::Object::rect({10, 10, 50, 50}));
      d.set("Contents", tobj::Object::string("12"));
      if (auto r = quorsel_core::edit::add_annotation(e, 0, std::move(d)); !r) return std::unexpected(r.error());
    }
    return {};
  });
  ASSERT_TRUE(added);
  ASSERT_TRUE(t.apply_edit(std::move(*added)));
  const auto list = annots(t);
  ASSERT_EQ(list.size(), 2u);
  const calc::Tape before = c.tape;
  for (const auto& a : list) {
    EXPECT_FALSE(calc::load_tape(c, t, *a.reference)) << a.subtype;
    EXPECT_EQ(c.tape, before);
    EXPECT_FALSE(c.tape_annot);
  }
  EXPECT_FALSE(calc::load_tape(c, t, tobj::ObjRef{9999, 0}));
}

TEST_F(TapeAnnotation, TapeFromAnotherTabIsAddedAsANewOne) {
  auto& first = open();
  calc::Calc c = two_lines();
  const auto ref = calc::attach(h.app, c);
  ASSERT_TRUE(ref);
  ASSERT_TRUE(calc::load_tape(c, first, *ref));
  const auto first_bytes = tfakes::bytes_of(first);
  auto& second = open();
  ASSERT_EQ(h.app.active_tab(), &second);
  const auto written = calc::attach(h.app, c);
  ASSERT_TRUE(written);
  EXPECT_EQ(status(), "Calculator tape added to page 1");
  EXPECT_EQ(annots(second).size(), 1u);
  EXPECT_EQ(tfakes::bytes_of(h.app.tabs.front()), first_bytes);
}

TEST_F(TapeAnnotation, NoTabNoChange) {
  calc::Calc c = two_lines();
  EXPECT_FALSE(calc::attach(h.app, c));
}

TEST_F(TapeAnnotation, PeerToolsReadTheSavedTape) {
  namespace fixture = quorsel_core::testing;
  if (!fixture::have_program("qpdf") || !fixture::have_program("mutool") || !fixture::have_program("python3"))
    GTEST_SKIP() << "qpdf, mutool or python3 missing";
  auto& t = open();
  calc::Calc c = two_lines();
  const auto ref = calc::attach(h.app, c);
  ASSERT_TRUE(ref);
  const auto bytes = tfakes::bytes_of(t);
  EXPECT_EQ(fixture::qpdf_check(bytes), 0);
  std::string dir = (std::filesystem::temp_directory_path() / "tape-peer-XXXXXX").string();
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  const std::filesystem::path pdf = std::filesystem::path(dir) / "c.pdf";
  fixture::write_text(pdf, fixture::text_of(bytes));
  const auto shown = fixture::program_output({"mutool", "show", pdf.string(), std::to_string(ref->num)});
  const auto drawn = fixture::program_output({"mutool", "draw", "-q", "-F", "txt", "-o", "-", pdf.string(), "1"});
  // python3's json reads the stored tape (as qpdf decodes the string) back to its lines.
  const char* reader =
      "import json, subprocess, sys\n"
      "out = subprocess.run(['qpdf', '--json=2', '--json-key=qpdf', sys.argv[1]], capture_output=True, check=True)\n"
      "s = json.loads(out.stdout)['qpdf'][1]['obj:' + sys.argv[2] + ' 0 R']['value']['/QuorselCalculatorTape']\n"
      "tape = json.loads(s[2:] if s.startswith('u:') else s)\n"
      "total = sum(l['amount'] if l['op'] == 'Add' else -l['amount'] for l in tape['lines'])\n"
      "print(' '.join('%s:%g' % (l['op'], l['amount']) for l in tape['lines']), 'total=%.2f' % total)\n";
  const auto peer_json = fixture::program_output({"python3", "-c", reader, pdf.string(), std::to_string(ref->num)});
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(peer_json);
  EXPECT_EQ(*peer_json, "Add:12.5 Add:1234.5 total=1247.00\n");
  ASSERT_TRUE(shown && drawn);
  EXPECT_NE(shown->find("/Subtype /FreeText"), std::string::npos) << *shown;
  EXPECT_NE(shown->find("/DA (/Cour 9 Tf 0 g)"), std::string::npos) << *shown;
  EXPECT_NE(shown->find("/QuorselCalculatorTape"), std::string::npos) << *shown;
  EXPECT_NE(drawn->find("1,247.00 T"), std::string::npos) << *drawn;
}

}  // namespace
