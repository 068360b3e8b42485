#include "core/structure/outline.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "pdf_fixture.h"

namespace {

namespace action = quorsel_core::action;
namespace document = quorsel_core::document;
namespace fixture = quorsel_core::testing;
namespace obj = quorsel_core::obj;
namespace outline = quorsel_core::outline;
using document::Document;
using fixture::kCatalog;
using fixture::kPage1;
using fixture::open_document;
using fixture::PdfFixture;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using outline::OutlineItem;

Dict item(std::string_view title) { return Dict().with("Title", Object::string(title)); }

// Links items given as objects into one sibling list under `parent`: First, Last, Parent,
// Next and Prev, as a writer would.
void link(PdfFixture& f, ObjRef parent, const std::vector<ObjRef>& items) {
  Dict& p = *f.objects.at(parent).as_dict();
  p.set("First", Object(items.front()));
  p.set("Last", Object(items.back()));
  for (std::size_t i = 0; i < items.size(); ++i) {
    Dict& d = *f.objects.at(items[i]).as_dict();
    d.set("Parent", Object(parent));
    if (i + 1 < items.size()) d.set("Next", Object(items[i + 1]));
    if (i > 0) d.set("Prev", Object(items[i - 1]));
  }
}

ObjRef add_outline_root(PdfFixture& f) {
  const ObjRef root = f.add(Object(Dict::typed("Outlines")));
  f.objects.at(kCatalog).as_dict()->set("Outlines", Object(root));
  return root;
}

std::vector<std::string> titles(const std::vector<OutlineItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.title);
  return out;
}

TEST(Outline, ReadsFieldsOfEachItem) {
  PdfFixture f = fixture::page_document(2);
  const ObjRef root = add_outline_root(f);
  const ObjRef a = f.add(Object(item("Line\nbreak")
                                    .with("Dest", Object(Array{Object(kPage1), Object::name("Fit")}))
                                    .with("F", Object(3))
                                    .with("Count", Object(-4))
                                    .with("C", Object(Array{Object(1), Object(0.5), Object(0)}))));
  const ObjRef b = f.add(Object(item("CR\r\nLF")
                                    .with("A", Object(Dict().with("S", Object::name("URI"))
                                                          .with("URI", Object::string("https://x.org"))))
                                    .with("F", Object(2))
                                    .with("Count", Object(2))));
  const ObjRef a1 = f.add(Object(item("child")));
  const ObjRef c = f.add(Object(Dict().with("F", Object(1)).with("C", Object(Array{Object(1)}))));
  link(f, root, {a, b, c});
  link(f, a, {a1});
  auto doc = open_document(f);
  ASSERT_TRUE(doc);
  const auto items = outline::outline(*doc);
  ASSERT_EQ(items.size(), 3u);

  EXPECT_EQ(items[0].title, "Line break");
  ASSERT_TRUE(items[0].dest);
  EXPECT_EQ(items[0].dest->page, 1u);
  EXPECT_TRUE(items[0].bold && items[0].italic);
  // Closed by a negative Count, yet its children are read.
  EXPECT_FALSE(items[0].open);
  ASSERT_EQ(items[0].children.size(), 1u);
  EXPECT_EQ(items[0].children[0].title, "child");
  EXPECT_EQ(items[0].obj, a);
  ASSERT_TRUE(items[0].color);
  EXPECT_FLOAT_EQ((*items[0].color)[1], 0.5f);

  EXPECT_EQ(items[1].title, "CR  LF");  // CR LF gives two spaces
  EXPECT_TRUE(items[1].bold);
  EXPECT_FALSE(items[1].italic);
  EXPECT_TRUE(items[1].open);
  ASSERT_TRUE(items[1].action);
  EXPECT_EQ(items[1].action->action, (action::Action{action::Action::Uri{"https://x.org"}}));
  EXPECT_FALSE(items[1].dest);

  EXPECT_EQ(items[2].title, "");
  EXPECT_TRUE(items[2].italic);
  EXPECT_FALSE(items[2].color);  // C must hold three numbers
}

// Hostile shapes: each ends quietly with every readable item listed once.
TEST(Outline, SurvivesLoopsSharingAndDirectLinks) {
  PdfFixture f = fixture::page_document(1);
  const ObjRef root = add_outline_root(f);
  const ObjRef a = f.add(Object(item("a")));
  const ObjRef b = f.add(Object(item("b")));
  const ObjRef c = f.add(Object(item("c")));
  const ObjRef shared = f.add(Object(item("shared")));
  link(f, root, {a, b, c});
  // The last item's Next leads back to the first.
  f.objects.at(c).as_dict()->set("Next", Object(a));
  // One child under two parents.
  f.objects.at(a).as_dict()->set("First", Object(shared));
  f.objects.at(b).as_dict()->set("First", Object(shared));
  // A direct First is not followed.
  f.objects.at(c).as_dict()->set("First", Object(item("direct")));
  auto doc = open_document(f);
  ASSERT_TRUE(doc);
  const auto items = outline::outline(*doc);
  EXPECT_EQ(titles(items), (std::vector<std::string>{"a", "b", "c"}));
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(titles(items[0].children), std::vector<std::string>{"shared"});
  EXPECT_TRUE(items[1].children.empty());
  EXPECT_TRUE(items[2].children.empty());
  EXPECT_EQ(outline::count(items), 4u);
}

TEST(Outline, StopsAtSixtyFiveLevels) {
  PdfFixture f = fixture::page_document(1);
  ObjRef parent = add_outline_root(f);
  for (int level = 0; level < 70; ++level) {
    const ObjRef child = f.add(Object(item("level " + std::to_string(level))));
    link(f, parent, {child});
    parent = child;
  }
  auto doc = open_document(f);
  ASSERT_TRUE(doc);
  const auto items = outline::outline(*doc);
  std::size_t levels = 0;
  const std::vector<OutlineItem>* cur = &items;
  const OutlineItem* last = nullptr;
  while (!cur->empty()) {
    ++levels;
    last = &cur->front();
    cur = &cur->front().children;
  }
  EXPECT_EQ(levels, 65u);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->title, "level 64");
  EXPECT_TRUE(last->children.empty());
}

TEST(Outline, NoOutlineAndBrokenChains) {
  PdfFixture f = fixture::page_document(1);
  {
    auto doc = open_document(f);
    ASSERT_TRUE(doc);
    EXPECT_TRUE(outline::outline(*doc).empty());
  }
  const ObjRef root = add_outline_root(f);
  const ObjRef a = f.add(Object(item("a")));
  const ObjRef b = f.add(Object(item("b")));
  link(f, root, {a, b});
  // A Next to something that is no dictionary ends the level after the items read so far.
  const ObjRef number = f.add(Object(7));
  f.objects.at(b).as_dict()->set("Next", Object(number));
  auto doc = open_document(f);
  ASSERT_TRUE(doc);
  EXPECT_EQ(titles(outline::outline(*doc)), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
