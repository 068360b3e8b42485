#include "core/xfa/merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/xfa/packets.h"
#include "xfa_fixture.h"

namespace quorsel_core::xfa {
namespace {

std::string path_text(const DataPath& p) {
  std::string out;
  for (const Step& s : p) {
    if (!out.empty()) out += '.';
    out += s.name + "[" + std::to_string(s.index) + "]";
  }
  return out;
}

// One line per instance in pre-order, indented by depth: name @path = "value" (or -).
void flatten(const std::vector<Inst>& insts, std::size_t depth, std::vector<std::string>& out) {
  for (const Inst& i : insts) {
    std::string line(depth * 2, ' ');
    line += i.name.empty() ? "(draw)" : i.name;
    line += " @" + path_text(i.path) + " = ";
    line += i.value ? "\"" + *i.value + "\"" : "-";
    out.push_back(std::move(line));
    flatten(i.children, depth + 1, out);
  }
}

struct Merged {
  fdf::Element data;
  Node root;
  std::expected<std::vector<Inst>, Error> insts;
};

// The merge of a template subform text with a data element text (the data root). Held on the
// heap: the instances point into the node tree.
std::unique_ptr<Merged> merged(const std::string& tmpl, const std::string& data) {
  auto m = std::make_unique<Merged>(Merged{test::xml_of(data), test::node_of(tmpl), {}});
  const Merger merger{&m->data, value_budget_for(tmpl.size() + data.size())};
  m->insts = merger.merge(m->root);
  return m;
}

std::vector<std::string> merged_lines(const std::string& tmpl, const std::string& data) {
  const auto m = merged(tmpl, data);
  EXPECT_TRUE(m->insts) << (m->insts ? "" : *m->insts.error().text());
  std::vector<std::string> out;
  if (m->insts) flatten(*m->insts, 0, out);
  return out;
}

std::string form(const std::string& inner) { return "<subform name=\"form1\">" + inner + "</subform>"; }
std::string data_of(const std::string& inner) { return "<data><form1>" + inner + "</form1></data>"; }

const std::string kRows3 = "<item><v>a</v></item><item><v>b</v></item><item><v>c</v></item>";
std::string item(const std::string& occur) {
  return "<subform name=\"item\">" + occur + "<field name=\"v\"><value><text>d</text></value></field></subform>";
}

TEST(XfaMerge, EdgeCases) {
  using Lines = std::vector<std::string>;
  struct Case {
    const char* what;
    std::string tmpl;
    std::string data;
    Lines want;
  };
  const Case cases[] = {
      {"three matches under max -1", form(item("<occur max=\"-1\"/>")), data_of(kRows3),
       {"form1[0] @form1[0] = -", "  form1[0].item[0] @form1[0].item[0] = -",
        "    form1[0].item[0].v[0] @form1[0].item[0].v[0] = \"a\"", "  form1[0].item[1] @form1[0].item[1] = -",
        "    form1[0].item[1].v[0] @form1[0].item[1].v[0] = \"b\"", "  form1[0].item[2] @form1[0].item[2] = -",
        "    form1[0].item[2].v[0] @form1[0].item[2].v[0] = \"c\""}},
      {"max 2 takes two", form(item("<occur max=\"2\"/>")), data_of(kRows3),
       {"form1[0] @form1[0] = -", "  form1[0].item[0] @form1[0].item[0] = -",
        "    form1[0].item[0].v[0] @form1[0].item[0].v[0] = \"a\"", "  form1[0].item[1] @form1[0].item[1] = -",
        "    form1[0].item[1].v[0] @form1[0].item[1].v[0] = \"b\""}},
      {"no data, min 2", form(item("<occur min=\"2\" max=\"-1\"/>")), data_of(""),
       {"form1[0] @form1[0] = -", "  form1[0].item[0] @form1[0].item[0] = -",
        "    form1[0].item[0].v[0] @form1[0].item[0].v[0] = \"d\"", "  form1[0].item[1] @form1[0].item[1] = -",
        "    form1[0].item[1].v[0] @form1[0].item[1].v[0] = \"d\""}},
      {"min 0 initial 0 without data", form(item("<occur min=\"0\" initial=\"0\" max=\"-1\"/>")), data_of(""),
       {"form1[0] @form1[0] = -"}},
      {"max 1 initial 3 without data", form(item("<occur max=\"1\" initial=\"3\"/>")), data_of(""),
       {"form1[0] @form1[0] = -", "  form1[0].item[0] @form1[0].item[0] = -",
        "    form1[0].item[0].v[0] @form1[0].item[0].v[0] = \"d\""}},
      {"no occur binds the first match", form(item("")), data_of(kRows3),
       {"form1[0] @form1[0] = -", "  form1[0].item[0] @form1[0].item[0] = -",
        "    form1[0].item[0].v[0] @form1[0].item[0].v[0] = \"a\""}},
      {"hidden field and subform",
       form("<field name=\"h\" presence=\"hidden\"/><subform name=\"s\" presence=\"hidden\"><field name=\"x\"/>"
            "</subform><draw/><field name=\"v\"/>"),
       data_of("<v>1</v>"), {"form1[0] @form1[0] = -", "  (draw) @ = -", "  form1[0].v[0] @form1[0].v[0] = \"1\""}},
      {"same-named fields and a subform",
       form("<field name=\"A\"/><field name=\"A\"/><subform name=\"S\"><field name=\"A\"/></subform>"),
       data_of("<A>1</A><A>2</A><S><A>3</A></S>"),
       {"form1[0] @form1[0] = -", "  form1[0].A[0] @form1[0].A[0] = \"1\"", "  form1[0].A[1] @form1[0].A[1] = \"2\"",
        "  form1[0].S[0] @form1[0].S[0] = -", "    form1[0].S[0].A[0] @form1[0].S[0].A[0] = \"3\""}},
      // An unnamed area shares its parent's name counters and data context.
      {"field beside and inside an unnamed area", form("<field name=\"A\"/><area><field name=\"A\"/></area>"),
       data_of("<A>1</A><A>2</A>"),
       {"form1[0] @form1[0] = -", "  form1[0].A[0] @form1[0].A[0] = \"1\"", "  form1[0] @form1[0] = -",
        "    form1[0].A[1] @form1[0].A[1] = \"2\""}},
      {"unnamed field", form("<field><value><text>d</text></value></field>"), data_of("<field>x</field>"),
       {"form1[0] @form1[0] = -", "  form1[0].#subform[0] @ = \"d\""}},
      {"global looks level by level", form("<field name=\"Total\"><bind match=\"global\"/></field>"),
       "<data><form1><a><Total>deep</Total></a></form1><Total>top</Total></data>",
       {"form1[0] @form1[0] = -", "  form1[0].Total[0] @ = \"top\""}},
      {"global without a match shows the default",
       form("<field name=\"G\"><bind match=\"global\"/><value><text>d</text></value></field>"), data_of(""),
       {"form1[0] @form1[0] = -", "  form1[0].G[0] @ = \"d\""}},
      {"$record ref", form("<field name=\"x\"><bind match=\"dataRef\" ref=\"$record.Customer.Name[1]\"/></field>"),
       data_of("<Customer><Name>n0</Name><Name>n1</Name></Customer>"),
       {"form1[0] @form1[0] = -", "  form1[0].x[0] @form1[0].Customer[0].Name[1] = \"n1\""}},
      {"[*] reads as [0]", form("<field name=\"x\"><bind match=\"dataRef\" ref=\"$.Sub[*].X\"/></field>"),
       data_of("<Sub><X>x0</X></Sub><Sub><X>x1</X></Sub>"),
       {"form1[0] @form1[0] = -", "  form1[0].x[0] @form1[0].Sub[0].X[0] = \"x0\""}},
      {"$data ref and a missing ref",
       form("<field name=\"x\"><bind match=\"dataRef\" ref=\"$data.form1.p\"/></field>"
            "<field name=\"y\"><bind match=\"dataRef\" ref=\"$.nothing\"/><value><text>d</text></value></field>"),
       data_of("<p>a</p>"),
       {"form1[0] @form1[0] = -", "  form1[0].x[0] @form1[0].p[0] = \"a\"", "  form1[0].y[0] @ = \"d\""}},
      {"dataRef without a ref binds the context", form("<field name=\"all\"><bind match=\"dataRef\"/></field>"),
       data_of("<p>a</p><q>b</q>"), {"form1[0] @form1[0] = -", "  form1[0].all[0] @form1[0] = \"ab\""}},
      {"empty element, not the default", form("<field name=\"E\"><value><text>d</text></value></field>"),
       data_of("<E/>"), {"form1[0] @form1[0] = -", "  form1[0].E[0] @form1[0].E[0] = \"\""}},
      {"match none", form("<field name=\"E\"><bind match=\"none\"/></field>"), data_of("<E>x</E>"),
       {"form1[0] @form1[0] = -", "  form1[0].E[0] @ = -"}},
      {"exclusion group",
       form("<exclGroup name=\"Choice\"><field name=\"c1\"><ui><checkButton/></ui></field>"
            "<field name=\"c2\" presence=\"hidden\"/><field name=\"c3\"/></exclGroup>"),
       data_of("<Choice>2</Choice>"),
       {"form1[0] @form1[0] = -", "  form1[0].Choice[0] @form1[0].Choice[0] = \"2\"",
        "    form1[0].Choice[0] @form1[0].Choice[0] = \"2\"", "    form1[0].Choice[0] @form1[0].Choice[0] = \"2\""}},
      {"dataRef subform",
       form("<subform name=\"sub\"><bind match=\"dataRef\" ref=\"$.Sub[1]\"/><field name=\"X\"/></subform>"),
       data_of("<Sub><X>x0</X></Sub><Sub><X>x1</X></Sub>"),
       {"form1[0] @form1[0] = -", "  form1[0].sub[0] @form1[0].Sub[1] = -",
        "    form1[0].sub[0].X[0] @form1[0].Sub[1].X[0] = \"x1\""}},
      // Match once: each data element is bound once, in order, also through unnamed subforms.
      {"same name in two unnamed subforms",
       form("<subform><field name=\"Name\"/></subform><subform><field name=\"Name\"/></subform>"),
       data_of("<Name>n0</Name><Name>n1</Name>"),
       {"form1[0] @form1[0] = -", "  form1[0].#subform[0] @form1[0] = -",
        "    form1[0].#subform[0].Name[0] @form1[0].Name[0] = \"n0\"", "  form1[0].#subform[1] @form1[0] = -",
        "    form1[0].#subform[1].Name[0] @form1[0].Name[1] = \"n1\""}},
      {"a repeating subform takes the matches left",
       form("<subform name=\"item\"><field name=\"v\"/></subform>" + item("<occur max=\"-1\"/>")), data_of(kRows3),
       {"form1[0] @form1[0] = -", "  form1[0].item[0] @form1[0].item[0] = -",
        "    form1[0].item[0].v[0] @form1[0].item[0].v[0] = \"a\"", "  form1[0].item[1] @form1[0].item[1] = -",
        "    form1[0].item[1].v[0] @form1[0].item[1].v[0] = \"b\"", "  form1[0].item[2] @form1[0].item[2] = -",
        "    form1[0].item[2].v[0] @form1[0].item[2].v[0] = \"c\""}},
      {"occurrences without data continue the count",
       form(item("<occur min=\"1\" max=\"-1\"/>") + item("<occur min=\"2\" max=\"-1\"/>")), data_of(""),
       {"form1[0] @form1[0] = -", "  form1[0].item[0] @form1[0].item[0] = -",
        "    form1[0].item[0].v[0] @form1[0].item[0].v[0] = \"d\"", "  form1[0].item[1] @form1[0].item[1] = -",
        "    form1[0].item[1].v[0] @form1[0].item[1].v[0] = \"d\"", "  form1[0].item[2] @form1[0].item[2] = -",
        "    form1[0].item[2].v[0] @form1[0].item[2].v[0] = \"d\""}},
      {"no data root at all", form("<field name=\"v\"><value><text>d</text></value></field>"), "<data/>",
       {"form1[0] @form1[0] = -", "  form1[0].v[0] @form1[0].v[0] = \"d\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(merged_lines(c.tmpl, c.data), c.want);
  }
}

TEST(XfaMerge, ResolveRefAndChildData) {
  const fdf::Element data = test::xml_of("<data><rec><a>0</a><b/><a>1</a></rec></data>");
  const fdf::Element& rec = data.children[0];
  const auto cd = child_data(rec, "a");
  ASSERT_EQ(cd.size(), 2u);
  EXPECT_EQ(cd[0].first, &rec.children[0]);
  EXPECT_EQ(cd[1].first, &rec.children[2]);
  EXPECT_EQ(cd[1].second, 1u);
  struct Case {
    const char* ref;
    std::optional<std::string> path;
  };
  for (const Case& c : {Case{"$record.a[+1]", "rec[0].a[1]"}, Case{"$record", "rec[0]"}, Case{"$data", ""},
                        Case{"$..a[1]]]", "ctx[0].a[1]"}, Case{"a", "ctx[0].a[0]"}, Case{"a[2]", std::nullopt},
                        Case{"$record.none", std::nullopt}, Case{"a[x]", "ctx[0].a[0]"}}) {
    SCOPED_TRACE(c.ref);
    const auto got = Merger::resolve_ref(&data, &rec, DataPath{{"ctx", 0}}, c.ref);
    ASSERT_EQ(got.has_value(), c.path.has_value());
    if (got) {
      EXPECT_EQ(path_text(got->first), *c.path);
    }
  }
  EXPECT_EQ(Merger::resolve_ref(nullptr, nullptr, {}, "$data"), std::nullopt);
  EXPECT_EQ(Merger::resolve_ref(&data, nullptr, {}, "rec.a")->second, &rec.children[0]);
}

// The element a non-empty path leads to from the data root, walked here independently.
const fdf::Element* walk(const fdf::Element& root, const DataPath& path) {
  const fdf::Element* at = &root;
  for (const Step& s : path) {
    const fdf::Element* next = nullptr;
    std::uint64_t seen = 0;
    for (const fdf::Element& c : at->children)
      if (c.local_name() == s.name && seen++ == s.index) {
        next = &c;
        break;
      }
    if (!next) return nullptr;
    at = next;
  }
  return at;
}

TEST(XfaMerge, OrderFormAgainstThreeRows) {
  const std::string tmpl =
      "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"order\" layout=\"tb\">"
      "<subform name=\"header\"><field name=\"Customer\"/><field name=\"Date\"><value><date>2026-01-01</date></value>"
      "</field></subform>"
      "<exclGroup name=\"Ship\"><field name=\"air\"><ui><checkButton/></ui></field>"
      "<field name=\"sea\"><ui><checkButton/></ui></field></exclGroup>"
      "<field name=\"Gift\"><ui><checkButton/></ui><value><integer>0</integer></value></field>"
      "<draw><value><text>Items</text></value></draw>"
      "<subform name=\"Row\" layout=\"row\"><occur min=\"0\" max=\"-1\"/><field name=\"Item\"/>"
      "<field name=\"Qty\"><value><integer>1</integer></value></field><draw/></subform>"
      "<field name=\"FirstQty\"><bind match=\"dataRef\" ref=\"$.Row[2].Qty\"/></field>"
      "<field name=\"Currency\"><bind match=\"global\"/><value><text>EUR</text></value></field>"
      "<subform><field name=\"Note\"/></subform><subform><field name=\"Note\"/></subform>"
      "<area><field name=\"Note\"/></area>"
      "<field name=\"Total\"><value><decimal>0</decimal></value></field>"
      "</subform></template>";
  const std::string data =
      "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data><order>"
      "<header><Customer>ACME</Customer></header><Ship>sea</Ship><Gift>1</Gift>"
      "<Row><Item>bolt</Item><Qty>10</Qty></Row><Row><Item>nut</Item><Qty>20</Qty></Row>"
      "<Row><Item>gear</Item><Qty>3</Qty></Row>"
      "<Note>first</Note><Note>second</Note><Note>third</Note>"
      "<meta><Currency>USD</Currency></meta></order></xfa:data></xfa:datasets>";
  const fdf::Element t = test::xml_of(tmpl);
  const fdf::Element d = test::xml_of(data);
  const auto root = parse_node(*find(t, "subform"), FontStyle{});
  ASSERT_TRUE(root);
  Packets p;
  p.datasets = d.clone();
  p.text_size = tmpl.size() + data.size();
  const Merger merger = Merger::of(p);
  ASSERT_NE(merger.data_root, nullptr);
  const auto insts = merger.merge(*root);
  ASSERT_TRUE(insts);
  ASSERT_EQ(insts->size(), 1u);

  std::set<std::string> names;
  std::map<std::string, std::string> once_paths;  // path -> owner (group name for members)
  std::size_t rows = 0;
  std::size_t fields = 0;
  const fdf::Element* global = find_global(*merger.data_root, "Currency");
  ASSERT_NE(global, nullptr);
  auto visit = [&](auto& self, const Inst& i, const Inst* group) -> void {
    const Node& n = *i.node;
    if (n.kind == NodeKind::Subform && n.name == "Row") ++rows;
    const bool shares = n.kind == NodeKind::Draw || group != nullptr || (n.kind == NodeKind::Area && !n.name);
    if (!shares) {
      EXPECT_TRUE(names.insert(i.name).second) << "duplicate name " << i.name;
    }
    const bool field_like = n.kind == NodeKind::Field || n.kind == NodeKind::ExclGroup;
    const bool by_once = field_like && n.name && !n.bind;
    if (by_once && group == nullptr) {
      const auto [it, fresh] = once_paths.emplace(path_text(i.path), i.name);
      EXPECT_TRUE(fresh) << i.name << " shares " << path_text(i.path) << " with " << it->second;
    }
    if (n.kind == NodeKind::Field) {
      ++fields;
      const fdf::Element* e = i.path.empty() ? nullptr : walk(*merger.data_root, i.path);
      if (n.bind && n.bind->match_kind == "global") {
        EXPECT_EQ(i.value, global->all_text()) << i.name;
      } else if (e) {
        EXPECT_EQ(i.value, e->all_text()) << i.name;
      } else if (group) {
        EXPECT_EQ(i.value, group->value) << i.name;
      } else {
        EXPECT_EQ(i.value, n.value) << i.name;
      }
    }
    for (const Inst& c : i.children) self(self, c, n.kind == NodeKind::ExclGroup ? &i : nullptr);
  };
  visit(visit, insts->front(), nullptr);
  EXPECT_EQ(rows, 3u);
  // Customer, Date, air, sea, Gift, 3 x (Item, Qty), FirstQty, Currency, 3 x Note, Total.
  EXPECT_EQ(fields, 17u);
  // Spot checks of what the rules above leave open.
  std::vector<std::string> lines;
  flatten(*insts, 0, lines);
  for (const char* want : {"  order[0].Gift[0] @order[0].Gift[0] = \"1\"",
                           "  order[0].FirstQty[0] @order[0].Row[2].Qty[0] = \"3\"",
                           "  order[0].Currency[0] @ = \"USD\"", "    order[0].#subform[1].Note[0] @order[0].Note[1] = \"second\"",
                           "    order[0].Note[0] @order[0].Note[2] = \"third\"",
                           "  order[0].Total[0] @order[0].Total[0] = \"0\"",
                           "    order[0].header[0].Date[0] @order[0].header[0].Date[0] = \"2026-01-01\"",
                           "    order[0].Ship[0] @order[0].Ship[0] = \"sea\""}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end()) << want;
  }
}

void expect_merge_too_large(const std::unique_ptr<Merged>& m, const std::string& bound_part) {
  ASSERT_FALSE(m->insts);
  const std::string text = *m->insts.error().text();
  EXPECT_TRUE(text.starts_with("XFA form too large: ")) << text;
  EXPECT_NE(text.find(bound_part), std::string::npos) << text;
}

TEST(XfaMergeHostile, HugeOccurrenceCountsWithoutData) {
  for (const char* occur : {"<occur initial=\"4294967295\" max=\"-1\"/>", "<occur min=\"4294967295\" max=\"-1\"/>"}) {
    SCOPED_TRACE(occur);
    expect_merge_too_large(merged(form(item(occur)), data_of("")), "more than 100000 instances");
  }
}

TEST(XfaMergeHostile, TwoHundredThousandRows) {
  std::string rows;
  for (int i = 0; i < 200'000; ++i) rows += "<item/>";
  for (const char* occur : {"<occur max=\"-1\"/>", "<occur max=\"4294967295\"/>"}) {
    SCOPED_TRACE(occur);
    expect_merge_too_large(merged(form(item(occur)), data_of(rows)), "more than 100000 instances");
  }
  // Under the bound the same rows all merge.
  const auto fits = merged(form(item("<occur max=\"-1\"/>")), data_of(rows.substr(0, 7 * 40'000)));
  ASSERT_TRUE(fits->insts);
  EXPECT_EQ(fits->insts->front().children.size(), 40'000u);
}

TEST(XfaMergeHostile, ManyDataRefFieldsOverLargeDataHitTheValueBudget) {
  std::string fields;
  for (int i = 0; i < 100'000; ++i) fields += "<field name=\"f\"><bind match=\"dataRef\" ref=\"$data\"/></field>";
  std::string big;
  while (big.size() < 2'000'000) big += "<p>0123456789abcdef0123456789abcdef</p>";
  expect_merge_too_large(merged(form(fields), data_of(big)), "values over");
}

TEST(XfaMergeHostile, GlobalNamesAreLookedUpOncePerMerge) {
  // Without the cache each of these fields would search all the data: 10^10 steps.
  std::string fields;
  for (int i = 0; i < 50'000; ++i) fields += "<field name=\"G\"><bind match=\"global\"/></field>";
  std::string data;
  for (int i = 0; i < 200'000; ++i) data += "<x/>";
  const auto m = merged(form(fields), data_of(data + "<G>g</G>"));
  ASSERT_TRUE(m->insts);
  ASSERT_EQ(m->insts->front().children.size(), 50'000u);
  EXPECT_EQ(m->insts->front().children.back().value, "g");
}

}  // namespace
}  // namespace quorsel_core::xfa
