#include "core/structure/layers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/structure/docedit.h"
#include "layer_fixture.h"

namespace {

namespace docedit = quorsel_core::docedit;
namespace edit = quorsel_core::edit;
namespace fixture = quorsel_core::testing;
namespace obj = quorsel_core::obj;
using quorsel_core::Error;
namespace layers = quorsel_core::docedit::layers;
using fixture::edited;
using fixture::LayerDoc;
using fixture::refs;
using layers::add_layer;
using layers::default_visibility;
using layers::kMaxOrderNodes;
using layers::LayerProperties;
using layers::LayerRow;
using layers::move_layer;
using layers::Oc;
using layers::oc_props_doc;
using layers::OrderNode;
using layers::parse_order;
using layers::prune_order;
using layers::RefSet;
using layers::Resolver;
using layers::set_default_state;
using layers::set_props;
using layers::unique_key;
using layers::usage_state;
using layers::write_order;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

ObjRef R(std::uint32_t n) { return ObjRef{n, 0}; }
Object L(std::uint32_t n) { return Object(R(n)); }
Object Str(std::string_view s) { return Object::string(s); }

// "L1(L2 L3) [Maps: L5] L4": layers with their children in parentheses, groups in brackets.
std::string order_tree(std::span<const OrderNode> nodes) {
  std::string out;
  for (const OrderNode& n : nodes) {
    if (!out.empty()) out += ' ';
    if (n.kind == OrderNode::Kind::Layer) {
      out += "L" + std::to_string(n.ocg.num);
      if (!n.children.empty()) out += "(" + order_tree(n.children) + ")";
    } else {
      out += "[" + (n.label.empty() ? std::string() : n.label + ":") +
             (n.children.empty() ? "" : (n.label.empty() ? "" : " ") + order_tree(n.children)) + "]";
    }
  }
  return out;
}

// An Order array in the same notation, as written.
std::string order_text(const Array& a) {
  std::string out;
  for (const Object& e : a) {
    if (!out.empty()) out += ' ';
    if (const ObjRef* r = e.as_ref()) out += "L" + std::to_string(r->num);
    if (const std::string* s = e.as_string()) out += "'" + *s + "'";
    if (const Array* sub = e.as_array()) out += "{" + order_text(*sub) + "}";
  }
  return out;
}

// Arrays nested `levels` deep, each holding a layer and the next array.
Object nested(std::uint32_t levels) {
  Object inner = Object(Array{L(100 + levels)});
  for (std::uint32_t i = levels; i-- > 0;) inner = Object(Array{L(100 + i), std::move(inner)});
  return inner;
}

std::size_t count_nodes(std::span<const OrderNode> nodes) {
  std::size_t n = nodes.size();
  for (const OrderNode& c : nodes) n += count_nodes(c.children);
  return n;
}

struct OrderCase {
  const char* name;
  Array order;
  std::string parsed;
  RefSet removed;
  std::string pruned_written;
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class LayerOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(LayerOrder, ParsesPrunesAndWrites) {
  const OrderCase& c = GetParam();
  fixture::ObjectMap objects;
  objects.add(60, Object(Array{L(7), L(8)}));  // an array reached through a reference
  const Resolver resolve = [&](ObjRef r) -> std::optional<Object> {
    auto it = objects.map.find(r);
    if (it == objects.map.end()) return std::nullopt;
    return it->second;
  };
  const auto nodes = parse_order(c.order, resolve, 0);
  EXPECT_EQ(order_tree(nodes), c.parsed);
  EXPECT_EQ(order_text(write_order(prune_order(nodes, c.removed))), c.pruned_written);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LayerOrder,
    ::testing::Values(
        OrderCase{"ListedExample",
                  Array{L(1), Object(Array{L(2), L(3)}), Object(Array{Str("Maps"), L(5)}), L(4)},
                  "L1(L2 L3) [Maps: L5] L4", {}, "L1 {L2 L3} {'Maps' L5} L4"},
        OrderCase{"UnlabelledFirstAndAfterGroup",
                  Array{Object(Array{L(2)}), Object(Array{Str("G"), L(3)}), Object(Array{L(4)})},
                  "[L2] [G: L3] [L4]", {}, "{L2} {'G' L3} {L4}"},
        OrderCase{"SecondArrayAfterALayerIsAGroup",
                  Array{L(1), Object(Array{L(2)}), Object(Array{L(3)})}, "L1(L2) [L3]", {},
                  "L1 {L2} {L3}"},
        OrderCase{"ReferenceToAnArrayIsNested", Array{L(1), L(60)}, "L1(L7 L8)", {R(1)}, "L7 L8"},
        OrderCase{"NonLayerItemsSkipped",
                  Array{Str("stray"), Object(5), Object::name("X"), L(1), Object(Dict())}, "L1", {},
                  "L1"},
        OrderCase{"RemovedParentLiftsItsChildren",
                  Array{L(1), Object(Array{L(2), Object(Array{L(3)})}), L(4)}, "L1(L2(L3)) L4",
                  {R(1)}, "L2 {L3} L4"},
        OrderCase{"RemovingTheOnlyMemberRemovesTheGroup",
                  Array{Object(Array{Str("Maps"), L(5)}), L(4)}, "[Maps: L5] L4", {R(5)}, "L4"},
        OrderCase{"EmptyLabelledGroupGoes", Array{Object(Array{Str("Empty")}), L(4)},
                  "[Empty:] L4", {}, "L4"},
        OrderCase{"Depth20ReadTo17Levels", Array{nested(20)},
                  "[L100(L101(L102(L103(L104(L105(L106(L107(L108(L109(L110(L111(L112(L113(L114(L115)))))))))))))))]",
                  {},
                  "{L100 {L101 {L102 {L103 {L104 {L105 {L106 {L107 {L108 {L109 {L110 {L111 {L112 {L113 {L114 {L115}}}}}}}}}}}}}}}}"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LayerOrder, CyclesAndBlowUpsEnd) {
  fixture::ObjectMap objects;
  // 10 lists itself three times; 20 and 21 list each other.
  objects.add(10, Object(Array{L(1), L(10), L(10), L(10)}));
  objects.add(20, Object(Array{L(2), L(21)}));
  objects.add(21, Object(Array{L(3), L(20)}));
  // A chain of arrays each listing the next one ten times: no cycle, 10^16 paths.
  for (std::uint32_t i = 30; i < 47; ++i) {
    Array a;
    for (int k = 0; k < 10; ++k) a.emplace_back(R(i + 1));
    objects.add(i, Object(std::move(a)));
  }
  const Resolver resolve = [&](ObjRef r) -> std::optional<Object> {
    auto it = objects.map.find(r);
    if (it == objects.map.end()) return std::nullopt;
    return it->second;
  };
  const Array self{L(10)};
  EXPECT_EQ(order_tree(parse_order(self, resolve, 0)), "[L1]");  // 10 inside itself is skipped
  const Array mutual{L(20)};
  EXPECT_EQ(order_tree(parse_order(mutual, resolve, 0)), "[L2(L3)]");
  const Array chain{L(30)};
  const auto nodes = parse_order(chain, resolve, 0);
  EXPECT_EQ(count_nodes(nodes), kMaxOrderNodes);
}

TEST(LayerOrder, SelfReferencingOrderInADocumentEnds) {
  LayerDoc d;
  const ObjRef a = d.layer("A");
  d.page("0 0 m");
  const ObjRef order = d.add(Object());
  Array items{Object(a)};
  for (int i = 0; i < 50; ++i) items.emplace_back(order);
  d.f.set(order, Object(std::move(items)));
  d.properties(Dict().with("Order", Object(order)));
  const auto doc = d.open();
  const auto got = docedit::layers::rows(doc);
  ASSERT_FALSE(got.empty());
  EXPECT_LE(got.size(), kMaxOrderNodes);
  EXPECT_EQ(got[0], (LayerRow{"A", 0, a}));
}

TEST(LayerRows, FollowTheOrderThenUnlistedLayers) {
  LayerDoc d;
  const ObjRef r1 = d.layer("One"), r2 = d.layer("Two"), r3 = d.layer("Three");
  const ObjRef r4 = d.layer("Four"), r5 = d.layer("Five"), r6 = d.layer("Unlisted");
  const ObjRef nameless = d.add(Object(Dict::typed("OCG")));
  d.layers.push_back(nameless);
  d.page("0 0 m");
  d.properties(Dict().with(
      "Order", Object(Array{Object(r1), Object(refs({r2, r3})), Object(Array{Str("Maps"), Object(r5)}),
                            Object(r4), Object(Array{Object(Array{})})})));
  // The last array follows Four and so lists its children: one unlabelled, empty group.
  const auto doc = d.open();
  const std::vector<LayerRow> want{
      {"One", 0, r1},       {"Two", 1, r2},      {"Three", 1, r3}, {"Maps", 0, std::nullopt},
      {"Five", 1, r5},      {"Four", 0, r4},     {"(group)", 1, std::nullopt},
      {"Unlisted", 0, r6},  {"Layer", 0, nameless}};
  EXPECT_EQ(docedit::layers::rows(doc), want);

  LayerDoc none;
  none.page("0 0 m");
  const auto plain = none.open();
  EXPECT_TRUE(docedit::layers::rows(plain).empty());
  EXPECT_EQ(layers::props(plain, r1), (LayerProperties{"", false, true, false, {}, {}, {}}));
}

TEST(LayerProps, ReadStateIntentAndUsage) {
  LayerDoc d;
  const ObjRef a = d.layer("A"), b = d.layer("B"), c = d.layer("C");
  const ObjRef print = d.add(Object(Dict().with("PrintState", Object::name("OFF"))));
  d.dict(a).set("Intent", Object(Array{Object::name("View"), Object::name("Design")}));
  d.dict(a).set("Usage", Object(Dict()
                                    .with("View", Object(Dict().with("ViewState", Object::name("ON"))))
                                    .with("Print", Object(print))));
  d.dict(b).set("Intent", Object::name("Design"));
  const ObjRef usage = d.add(Object(Dict().with("Export", Object(Dict().with("ExportState", Object::name("OFF"))))));
  d.dict(c).set("Usage", Object(usage));
  d.page("0 0 m");
  d.properties(Dict()
                   .with("BaseState", Object::name("OFF"))
                   .with("ON", Object(refs({a})))
                   .with("Locked", Object(refs({b}))));
  const auto doc = d.open();
  // A's Print category is a reference: only the Usage dictionary itself is followed.
  EXPECT_EQ(layers::props(doc, a),
            (LayerProperties{"A", false, true, false, true, std::nullopt, std::nullopt}));
  EXPECT_EQ(layers::props(doc, b), (LayerProperties{"B", true, false, true, {}, {}, {}}));
  EXPECT_EQ(layers::props(doc, c), (LayerProperties{"C", false, false, false, {}, {}, false}));
  EXPECT_EQ(usage_state(*doc.resolve_dict(c), "Export", "ExportState"), std::nullopt);
  EXPECT_EQ(default_visibility(doc), (std::vector<std::pair<ObjRef, bool>>{{a, true}, {b, false}, {c, false}}));
}

struct LayerStateCase {
  const char* name;
  Dict config;
  bool visible;
  std::string on, off;  // written arrays; "-" when the key is absent
};

void PrintTo(const LayerStateCase& c, std::ostream* os) { *os << c.name; }

class LayerDefaultState : public ::testing::TestWithParam<LayerStateCase> {};

TEST_P(LayerDefaultState, ListsTheLayerOnlyWhereItDiffers) {
  const LayerStateCase& c = GetParam();
  LayerDoc d;
  d.layer("A");  // 3
  d.layer("B");  // 4
  d.page("0 0 m");
  d.properties(c.config);
  const auto doc = d.open();
  auto e = edit::Edit::create(doc);
  ASSERT_TRUE(e);
  Oc oc = **Oc::load(*e, false);
  set_default_state(*e, oc, R(3), c.visible);
  auto show = [&](std::string_view key) {
    const Object* o = oc.config.get(key);
    return o ? order_text(*o->as_array()) : std::string("-");
  };
  EXPECT_EQ(show("ON"), c.on);
  EXPECT_EQ(show("OFF"), c.off);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LayerDefaultState,
    ::testing::Values(
        LayerStateCase{"BaseOffHide", Dict().with("BaseState", Object::name("OFF")).with("ON", Object(refs({R(3)}))),
                       false, "-", "-"},
        LayerStateCase{"BaseOffShow", Dict().with("BaseState", Object::name("OFF")), true, "L3", "-"},
        LayerStateCase{"BaseOnShow", Dict().with("OFF", Object(refs({R(3), R(4), R(3)}))), true, "-", "L4"},
        LayerStateCase{"BaseOnHide", Dict().with("ON", Object(refs({R(3)}))), false, "-", "L3"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LayerUniqueKey, TakesTheFirstFreeNumber) {
  const Dict d = Dict().with("QLyrX1", Object(1)).with("QLyrX3", Object(3));
  EXPECT_EQ(unique_key(d, "QLyrX"), "QLyrX2");
  EXPECT_EQ(unique_key(d, "QLyr"), "QLyr1");
}

TEST(LayerForget, PrunesEveryConfigurationAndDropsOCPropertiesWithTheLastLayer) {
  LayerDoc d;
  const ObjRef a = d.layer("A"), b = d.layer("B");
  const ObjRef alt = d.add(Object(Dict().with("OFF", Object(refs({a, b}))).with("Order", Object(refs({a, b})))));
  d.page("0 0 m");
  d.properties(Dict()
                   .with("Order", Object(Array{Object(a), Object(refs({b}))}))
                   .with("OFF", Object(refs({a})))
                   .with("RBGroups", Object(Array{Object(refs({a, b})), Object(5)}))
                   .with("AS", Object(Array{Object(Dict().with("Event", Object::name("View")).with("OCGs", Object(refs({a, b})))),
                                            Object(7)})));
  d.dict(R(1)).get_mut("OCProperties")->as_dict()->set("Configs", Object(Array{Object(alt)}));
  const auto doc = d.open();

  auto some = edited(doc, [&](edit::Edit& e) -> std::expected<void, Error> {
    std::move(**Oc::load(e, false)).forget(e, {a});
    return {};
  });
  ASSERT_TRUE(some);
  auto e = edit::Edit::create(*some);
  Oc oc = **Oc::load(*e, false);
  EXPECT_EQ(oc.ocgs(*e), (std::vector<ObjRef>{b}));
  EXPECT_EQ(order_text(*oc.config.get("Order")->as_array()), "L4");  // b moved up
  EXPECT_EQ(order_text(*oc.config.get("OFF")->as_array()), "");
  EXPECT_EQ(order_text(*oc.config.get("RBGroups")->as_array()), "{L4}");
  const Array as = *oc.config.get("AS")->as_array();
  ASSERT_EQ(as.size(), 1u);
  EXPECT_EQ(order_text(*as[0].as_dict()->get("OCGs")->as_array()), "L4");
  // The alternate configuration stays indirect and is pruned in place.
  EXPECT_EQ(*oc.properties.get("Configs"), Object(Array{Object(alt)}));
  const Dict alt_now = *some->resolve_dict(alt);
  EXPECT_EQ(order_text(*alt_now.get("OFF")->as_array()), "L4");

  auto all = edited(doc, [&](edit::Edit& e) -> std::expected<void, Error> {
    std::move(**Oc::load(e, false)).forget(e, {a, b});
    return {};
  });
  ASSERT_TRUE(all);
  EXPECT_FALSE(all->resolve_dict(R(1))->contains("OCProperties"));
}

TEST(LayerAdd, CreatesOCPropertiesAndNestsUnderAListedParent) {
  LayerDoc d;
  d.page("0 0 m");
  const auto doc = d.open();
  ObjRef first{}, child{}, orphan{};
  auto out = edited(doc, [&](edit::Edit& e) -> std::expected<void, Error> {
    first = TRY(add_layer(e, "Ünïcode", false, std::nullopt));
    child = TRY(add_layer(e, "Child", true, first));
    orphan = TRY(add_layer(e, "Orphan", true, ObjRef{999, 0}));
    return {};
  });
  ASSERT_TRUE(out);
  const Dict cat = *out->resolve_dict(R(1));
  ASSERT_TRUE(cat.get("OCProperties")->as_dict());  // direct
  const Dict& ocp = *cat.get("OCProperties")->as_dict();
  EXPECT_EQ(*ocp.get("OCGs"), Object(refs({first, child, orphan})));
  const Dict& config = *ocp.get("D")->as_dict();
  EXPECT_EQ(*config.get("OFF"), Object(refs({first})));
  EXPECT_FALSE(config.contains("ON"));
  EXPECT_EQ(order_text(*config.get("Order")->as_array()),
            "L" + std::to_string(first.num) + " {L" + std::to_string(child.num) + "} L" + std::to_string(orphan.num));
  const Dict layer = *out->resolve_dict(first);
  EXPECT_EQ(layer.entries()[0].key, "Type");
  EXPECT_EQ(layer.entries()[1].key, "Name");
  EXPECT_EQ(layers::props(*out, first).name, "Ünïcode");
  EXPECT_EQ(fixture::qpdf_check(*out->data()), 0);
}

TEST(LayerSetProps, RewritesUsageIntentAndAutomaticStates) {
  LayerDoc d;
  const ObjRef a = d.layer("A"), b = d.layer("B");
  d.dict(a).set("Intent", Object::name("Design"));
  d.dict(a).set("Usage", Object(Dict().with("Print", Object(Dict().with("PrintState", Object::name("ON"))))));
  d.dict(b).set("Usage", Object(Dict().with("View", Object(Dict().with("ViewState", Object::name("OFF"))))));
  const Dict other = Dict().with("Event", Object::name("Zoom")).with("OCGs", Object(refs({a})));
  d.page("0 0 m");
  d.properties(Dict().with(
      "AS", Object(Array{Object(Dict().with("Event", Object::name("Print")).with("OCGs", Object(refs({a})))),
                         Object(other), Object(ObjRef{999, 0})})));
  const auto doc = d.open();
  LayerProperties p = layers::props(doc, a);
  p.name = "Renamed";
  p.design = false;
  p.print.reset();
  p.visible = false;
  p.locked = true;
  auto out = edited(doc, [&](edit::Edit& e) { return set_props(e, a, p); });
  ASSERT_TRUE(out);
  EXPECT_EQ(layers::props(*out, a), p);
  const Dict layer = *out->resolve_dict(a);
  EXPECT_FALSE(layer.contains("Intent"));
  EXPECT_FALSE(layer.contains("Usage"));
  const Dict config = oc_props_doc(*out)->second;
  // The Print entry went with the last print state; Zoom and the dangling entry stay, and
  // B's view state gets its entry.
  const Array want{Object(other), Object(ObjRef{999, 0}),
                   Object(Dict()
                              .with("Event", Object::name("View"))
                              .with("OCGs", Object(refs({b})))
                              .with("Category", Object(Array{Object::name("View")})))};
  EXPECT_EQ(*config.get("AS"), Object(want));

  auto missing = edited(doc, [&](edit::Edit& e) { return set_props(e, ObjRef{999, 0}, p); });
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), Error::malformed("layer not found"));
}

TEST(LayerMove, MovesAmongSiblingsWithTheSubtree) {
  LayerDoc d;
  const ObjRef a = d.layer("A"), b = d.layer("B"), c = d.layer("C"), x = d.layer("X");
  d.page("0 0 m");
  d.properties(Dict().with("Order", Object(Array{Object(a), Object(refs({x})), Object(b), Object(c)})));
  const auto doc = d.open();
  auto order_after = [&](ObjRef layer, std::int64_t step) -> std::string {
    bool moved = false;
    auto out = edited(doc, [&](edit::Edit& e) -> std::expected<void, Error> {
      moved = TRY(move_layer(e, layer, step));
      return {};
    });
    if (!out) return "error";
    if (!moved) return "not moved";
    return order_text(*oc_props_doc(*out)->second.get("Order")->as_array());
  };
  EXPECT_EQ(order_after(a, -1), "not moved");
  EXPECT_EQ(order_after(a, 1), "L4 L3 {L6} L5");
  EXPECT_EQ(order_after(c, -5), "L5 L3 {L6} L4");
  EXPECT_EQ(order_after(x, 1), "not moved");  // the only child
  EXPECT_EQ(order_after(ObjRef{999, 0}, 1), "not moved");

  LayerDoc unordered;
  const ObjRef p = unordered.layer("P"), q = unordered.layer("Q");
  unordered.page("0 0 m");
  unordered.properties(Dict());
  const auto udoc = unordered.open();
  auto out = edited(udoc, [&](edit::Edit& e) -> std::expected<void, Error> {
    if (!TRY(move_layer(e, p, 1))) return std::unexpected(Error::invalid());
    return {};
  });
  ASSERT_TRUE(out);
  EXPECT_EQ(*oc_props_doc(*out)->second.get("Order"), Object(refs({q, p})));
}

TEST(LayerMerge, RedirectsMarkingsAndKeepsSharedObjectsSingle) {
  LayerDoc d;
  const ObjRef a = d.layer("A"), b = d.layer("B"), c = d.layer("C");
  const ObjRef ocmd_ac = d.add(Object(Dict::typed("OCMD").with("OCGs", Object(refs({a, c})))));
  const Dict ocmd_ab = Dict::typed("OCMD").with("OCGs", Object(refs({a, b})));
  const ObjRef image = d.add(Object(obj::Stream{Dict::typed("XObject")
                                                    .with("Subtype", Object::name("Image"))
                                                    .with("Width", Object(1))
                                                    .with("Height", Object(1))
                                                    .with("ColorSpace", Object::name("DeviceGray"))
                                                    .with("BitsPerComponent", Object(8))
                                                    .with("OC", Object(a)),
                                                obj::Bytes{0}}));
  const Dict res = Dict()
                       .with("Properties", Object(Dict()
                                                      .with("P1", Object(a))
                                                      .with("P2", Object(ocmd_ac))
                                                      .with("P3", Object(ocmd_ab))))
                       .with("XObject", Object(Dict().with("Im", Object(image))));
  d.page("/OC /P1 BDC /Im Do EMC", res);
  d.page("/Im Do", Dict().with("XObject", Object(Dict().with("Im", Object(image)))));
  // The third page inherits its resources from the page tree.
  d.page("/OC /P1 BDC 0 0 m EMC");
  d.dict(d.pages[2]).remove("Resources");
  d.properties(Dict().with("Order", Object(refs({a, b, c}))));
  d.tree_extra.set("Resources", Object(Dict().with("Properties", Object(Dict().with("P1", Object(a))))));
  const auto doc = d.open();

  auto out = edited(doc, [&](edit::Edit& e) {
    return layers::merge(e, std::vector<ObjRef>{a, b}, b);
  });
  ASSERT_TRUE(out);
  const Dict page0 = *out->page_dict(0);
  const Dict& p0 = *page0.get("Resources")->as_dict()->get("Properties")->as_dict();
  EXPECT_EQ(*p0.get("P1"), Object(b));
  EXPECT_EQ(*p0.get("P3"), Object(Dict(ocmd_ab).with("OCGs", Object(refs({b})))));
  EXPECT_EQ(*out->resolve_dict(ocmd_ac)->get("OCGs"), Object(refs({b, c})));  // rewritten in place
  EXPECT_EQ(*out->resolve_dict(image)->get("OC"), Object(b));
  const Dict page2 = *out->page_dict(2);
  ASSERT_TRUE(page2.contains("Resources"));  // made the page's own
  EXPECT_EQ(*page2.get("Resources")->as_dict()->get("Properties")->as_dict()->get("P1"), Object(b));
  EXPECT_EQ(*oc_props_doc(*out)->first.get("OCGs"), Object(refs({b, c})));
  EXPECT_EQ(*oc_props_doc(*out)->second.get("Order"), Object(refs({b, c})));

  // The image, drawn from two pages, is written once in the update.
  const std::string file(out->data()->begin(), out->data()->end());
  const std::string header = "\n" + std::to_string(image.num) + " 0 obj";
  std::size_t count = 0;
  for (auto at = file.find(header); at != std::string::npos; at = file.find(header, at + 1)) ++count;
  EXPECT_EQ(count, 2u);  // the original and one replacement
  EXPECT_EQ(fixture::qpdf_check(*out->data()), 0);
  EXPECT_FALSE(out->was_repaired());

  auto e = edit::Edit::create(doc);
  ASSERT_TRUE(e);
  ASSERT_TRUE(layers::merge(*e, std::vector<ObjRef>{b}, b));
  EXPECT_EQ(e->update().pending_count(), 0u);  // only the target: nothing to do
}

}  // namespace
