#include "platform/gui/access_bridge.h"

#include <atk/atk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/gui/access_text.h"

namespace {

namespace access = tirven::platform::gui::access;
using access::Role;

// Every signal the ATK bridge turns into an event, as "signal detail object-name args".
struct Events {
  std::vector<std::string> log;
  std::vector<gulong> hooks;
  std::vector<guint> signals;

  static gboolean hook(GSignalInvocationHint* hint, guint n, const GValue* values, gpointer data) {
    auto* self = static_cast<Events*>(data);
    GSignalQuery q;
    g_signal_query(hint->signal_id, &q);
    std::string line = q.signal_name;
    if (hint->detail) line += std::string("::") + g_quark_to_string(hint->detail);
    auto* object = ATK_OBJECT(g_value_get_object(&values[0]));
    line += std::string(" ") + (atk_object_get_name(object) ? atk_object_get_name(object) : "");
    for (guint i = 1; i < n; ++i) {
      if (G_VALUE_HOLDS_STRING(&values[i])) line += std::string(" ") + g_value_get_string(&values[i]);
      else if (G_VALUE_HOLDS_BOOLEAN(&values[i])) line += g_value_get_boolean(&values[i]) ? " 1" : " 0";
      else if (G_VALUE_HOLDS_INT(&values[i])) line += " " + std::to_string(g_value_get_int(&values[i]));
      else if (G_VALUE_HOLDS_UINT(&values[i])) line += " " + std::to_string(g_value_get_uint(&values[i]));
      else if (G_VALUE_HOLDS(&values[i], ATK_TYPE_RECTANGLE)) {
        const auto* r = static_cast<const AtkRectangle*>(g_value_get_boxed(&values[i]));
        line += " " + std::to_string(r->x) + "," + std::to_string(r->y) + " " + std::to_string(r->width) + "x" +
                std::to_string(r->height);
      }
      else if (G_VALUE_HOLDS_POINTER(&values[i]) && std::string(q.signal_name) == "children-changed") {
        auto* child = static_cast<AtkObject*>(g_value_get_pointer(&values[i]));
        line += std::string(" ") + (child && atk_object_get_name(child) ? atk_object_get_name(child) : "");
      }
    }
    self->log.push_back(line);
    return TRUE;
  }
  void listen(GType type, const char* name) {
    const guint id = g_signal_lookup(name, type);
    ASSERT_NE(id, 0u) << name;
    signals.push_back(id);
    hooks.push_back(g_signal_add_emission_hook(id, 0, hook, this, nullptr));
  }
  Events() {
    listen(ATK_TYPE_OBJECT, "state-change");
    listen(ATK_TYPE_OBJECT, "children-changed");
    listen(ATK_TYPE_OBJECT, "property-change");
    listen(ATK_TYPE_TEXT, "text-insert");
    listen(ATK_TYPE_TEXT, "text-remove");
    listen(ATK_TYPE_WINDOW, "create");
    listen(ATK_TYPE_TEXT, "text-caret-moved");
    listen(ATK_TYPE_TEXT, "text-selection-changed");
    listen(ATK_TYPE_COMPONENT, "bounds-changed");
  }
  ~Events() {
    for (std::size_t i = 0; i < hooks.size(); ++i) g_signal_remove_emission_hook(signals[i], hooks[i]);
  }
};

access::Node node(std::uint64_t id, Role role, std::string name, std::uint32_t states = access::kEnabled) {
  access::Node n;
  n.id = id;
  n.role = role;
  n.name = std::move(name);
  n.states = states;
  n.bounds = {10, 20, 110, 44};
  return n;
}

// A window: its own node first, then the given nodes as its children.
access::Window window(std::vector<access::Node> children) {
  access::Window w;
  w.id = 7;
  w.screen_x = 300;
  w.screen_y = 200;
  w.scale = 2;
  w.nodes.push_back(node(1, Role::Frame, "Tirven", access::kEnabled | access::kActive));
  w.nodes[0].bounds = {0, 0, 640, 480};
  for (auto& c : children) {
    w.nodes[0].children.push_back(static_cast<std::uint32_t>(w.nodes.size()));
    w.nodes.push_back(std::move(c));
  }
  return w;
}

bool has_state(AtkObject* o, AtkStateType s) {
  AtkStateSet* set = atk_object_ref_state_set(o);
  const bool in = atk_state_set_contains_state(set, s);
  g_object_unref(set);
  return in;
}

TEST(AccessMirror, MapsRolesStatesAndInterfaces) {
  struct Case {
    Role role;
    std::uint32_t states;
    AtkRole atk;
    bool action;
    bool text;
    std::vector<AtkStateType> on;
    std::vector<AtkStateType> off;
  };
  const std::uint32_t e = access::kEnabled;
  const std::vector<Case> cases = {
      {Role::PushButton, e | access::kFocusable, ATK_ROLE_PUSH_BUTTON, true, false,
       {ATK_STATE_ENABLED, ATK_STATE_SENSITIVE, ATK_STATE_FOCUSABLE}, {ATK_STATE_CHECKED, ATK_STATE_FOCUSED}},
      {Role::PushButton, 0, ATK_ROLE_PUSH_BUTTON, true, false, {}, {ATK_STATE_ENABLED, ATK_STATE_SENSITIVE}},
      {Role::CheckBox, e | access::kCheckable | access::kChecked, ATK_ROLE_CHECK_BOX, true, false,
       {ATK_STATE_CHECKABLE, ATK_STATE_CHECKED}, {}},
      {Role::CheckBox, e | access::kCheckable, ATK_ROLE_CHECK_BOX, true, false, {ATK_STATE_CHECKABLE},
       {ATK_STATE_CHECKED}},
      {Role::ToggleButton, e | access::kCheckable | access::kChecked, ATK_ROLE_TOGGLE_BUTTON, true, false,
       {ATK_STATE_CHECKED}, {}},
      {Role::MenuItem, e, ATK_ROLE_MENU_ITEM, true, false, {}, {}},
      {Role::CheckMenuItem, e | access::kCheckable | access::kChecked, ATK_ROLE_CHECK_MENU_ITEM, true, false,
       {ATK_STATE_CHECKED}, {}},
      {Role::TreeItem, e | access::kExpandable | access::kExpanded, ATK_ROLE_TREE_ITEM, true, false,
       {ATK_STATE_EXPANDABLE, ATK_STATE_EXPANDED}, {}},
      {Role::ListItem, e | access::kSelectable | access::kSelected, ATK_ROLE_LIST_ITEM, true, false,
       {ATK_STATE_SELECTABLE, ATK_STATE_SELECTED}, {}},
      {Role::Entry, e | access::kEditable, ATK_ROLE_ENTRY, false, true, {ATK_STATE_EDITABLE, ATK_STATE_SINGLE_LINE},
       {ATK_STATE_READ_ONLY}},
      {Role::Document, e | access::kReadOnly | access::kMultiLine, ATK_ROLE_DOCUMENT_TEXT, false, true,
       {ATK_STATE_READ_ONLY, ATK_STATE_MULTI_LINE}, {ATK_STATE_EDITABLE}},
      {Role::ComboBox, e | access::kExpandable, ATK_ROLE_COMBO_BOX, true, true, {ATK_STATE_EXPANDABLE},
       {ATK_STATE_EXPANDED}},
      {Role::Label, e | access::kShowing, ATK_ROLE_LABEL, false, false, {ATK_STATE_SHOWING}, {ATK_STATE_FOCUSABLE}},
      {Role::Panel, e, ATK_ROLE_PANEL, false, false, {}, {ATK_STATE_SHOWING}},
  };
  std::vector<access::Node> nodes;
  for (std::size_t i = 0; i < cases.size(); ++i)
    nodes.push_back(node(100 + i, cases[i].role, "n" + std::to_string(i), cases[i].states));
  access::Mirror mirror("Tirven");
  const access::Window w = window(nodes);
  mirror.update(std::span(&w, 1));

  AtkObject* app = mirror.root();
  EXPECT_EQ(atk_object_get_role(app), ATK_ROLE_APPLICATION);
  EXPECT_STREQ(atk_object_get_name(app), "Tirven");
  ASSERT_EQ(atk_object_get_n_accessible_children(app), 1);
  AtkObject* frame = atk_object_ref_accessible_child(app, 0);
  EXPECT_EQ(atk_object_get_role(frame), ATK_ROLE_FRAME);
  EXPECT_TRUE(ATK_IS_WINDOW(frame));
  EXPECT_TRUE(has_state(frame, ATK_STATE_ACTIVE));
  EXPECT_EQ(atk_object_get_parent(frame), app);
  ASSERT_EQ(atk_object_get_n_accessible_children(frame), static_cast<gint>(cases.size()));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    AtkObject* o = atk_object_ref_accessible_child(frame, static_cast<gint>(i));
    EXPECT_EQ(o, mirror.object(7, 100 + i));
    EXPECT_EQ(atk_object_get_role(o), cases[i].atk);
    EXPECT_EQ(atk_object_get_parent(o), frame);
    EXPECT_EQ(atk_object_get_index_in_parent(o), static_cast<gint>(i));
    EXPECT_EQ(static_cast<bool>(ATK_IS_ACTION(o)), cases[i].action);
    EXPECT_EQ(static_cast<bool>(ATK_IS_TEXT(o)), cases[i].text);
    for (AtkStateType s : cases[i].on) EXPECT_TRUE(has_state(o, s)) << atk_state_type_get_name(s);
    for (AtkStateType s : cases[i].off) EXPECT_FALSE(has_state(o, s)) << atk_state_type_get_name(s);
    g_object_unref(o);
  }
  g_object_unref(frame);
}

TEST(AccessMirror, KeepsObjectsAndSignalsOnlyWhatChanged) {
  access::Mirror mirror("Tirven");
  auto ok = node(10, Role::PushButton, "OK");
  auto box = node(11, Role::CheckBox, "Wrap lines", access::kEnabled | access::kCheckable);
  auto field = node(12, Role::Entry, "Name", access::kEnabled | access::kEditable);
  field.text = "caf\u00e9 au lait";
  const access::Window first = window({ok, box, field});
  Events events;
  mirror.update(std::span(&first, 1));
  AtkObject* frame = mirror.object(7, 1);
  AtkObject* ok_obj = mirror.object(7, 10);
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(ok_obj, nullptr);
  // A new window is announced once, with its creation; its nodes come with it.
  EXPECT_EQ(events.log, (std::vector<std::string>{"children-changed::add Tirven 0 Tirven", "create Tirven"}));

  events.log.clear();
  mirror.update(std::span(&first, 1));
  EXPECT_TRUE(events.log.empty()) << events.log.front();
  EXPECT_EQ(mirror.object(7, 10), ok_obj);

  // Checked, renamed, text edited in the middle, OK gone, a new button after the field.
  box.states |= access::kChecked;
  field.name = "Full name";
  field.text = "caf\u00e9 noir au lait";
  auto help = node(13, Role::PushButton, "Help");
  const access::Window second = window({box, field, help});
  g_object_ref(ok_obj);
  mirror.update(std::span(&second, 1));
  EXPECT_EQ(events.log, (std::vector<std::string>{
                            "state-change::checked Wrap lines checked 1",
                            "property-change::accessible-name Full name",
                            "text-insert Full name 5 5 noir ",
                            "children-changed::remove Tirven 0 OK",
                            "children-changed::add Tirven 2 Help",
                        }));
  // The object of a node that went answers as defunct to whoever still holds it.
  EXPECT_TRUE(has_state(ok_obj, ATK_STATE_DEFUNCT));
  EXPECT_EQ(atk_object_get_n_accessible_children(ok_obj), 0);
  EXPECT_EQ(atk_object_get_parent(ok_obj), nullptr);
  g_object_unref(ok_obj);
  EXPECT_EQ(mirror.object(7, 10), nullptr);
  EXPECT_EQ(atk_object_get_index_in_parent(mirror.object(7, 11)), 0);

  // Text cut: the removal with what was there.
  field.text = "caf\u00e9 au lait";
  const access::Window third = window({box, field, help});
  events.log.clear();
  mirror.update(std::span(&third, 1));
  EXPECT_EQ(events.log, (std::vector<std::string>{"text-remove Full name 5 5 noir "}));

  // The window closed: removed from the application.
  events.log.clear();
  mirror.update({});
  EXPECT_EQ(events.log, (std::vector<std::string>{"children-changed::remove Tirven 0 Tirven"}));
  EXPECT_EQ(atk_object_get_n_accessible_children(mirror.root()), 0);
}

TEST(AccessMirror, FocusLeavesBeforeItArrives) {
  access::Mirror mirror("Tirven");
  const std::uint32_t f = access::kEnabled | access::kFocusable;
  auto a = node(20, Role::PushButton, "Home", f | access::kFocused);
  auto b = node(21, Role::PushButton, "Menu", f);
  const access::Window one = window({a, b});
  mirror.update(std::span(&one, 1));
  Events events;
  a.states &= ~access::kFocused;
  b.states |= access::kFocused;
  const access::Window two = window({a, b});
  mirror.update(std::span(&two, 1));
  EXPECT_EQ(events.log,
            (std::vector<std::string>{"state-change::focused Home focused 0", "state-change::focused Menu focused 1"}));
  EXPECT_TRUE(has_state(mirror.object(7, 21), ATK_STATE_FOCUSED));
  EXPECT_FALSE(has_state(mirror.object(7, 20), ATK_STATE_FOCUSED));
}

TEST(AccessMirror, ActionsQueuePressesForTheWindow) {
  access::Mirror mirror("Tirven");
  int asked = 0;
  mirror.on_press([&] { ++asked; });
  const access::Window w = window({node(30, Role::PushButton, "Home"), node(31, Role::MenuItem, "Open…"),
                                   node(32, Role::Label, "Page")});
  mirror.update(std::span(&w, 1));
  AtkAction* home = ATK_ACTION(mirror.object(7, 30));
  AtkAction* open = ATK_ACTION(mirror.object(7, 31));
  ASSERT_EQ(atk_action_get_n_actions(home), 1);
  EXPECT_STREQ(atk_action_get_name(home, 0), "press");
  EXPECT_STREQ(atk_action_get_name(open, 0), "activate");
  EXPECT_FALSE(atk_action_do_action(home, 1));
  EXPECT_TRUE(atk_action_do_action(open, 0));
  EXPECT_TRUE(atk_action_do_action(home, 0));
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(mirror.take_presses(), (std::vector<access::Press>{{7, 31}, {7, 30}}));
  EXPECT_TRUE(mirror.take_presses().empty());
}

TEST(AccessMirror, CaretSelectionAndWindowBoundsAnnounceTheirChanges) {
  access::Mirror mirror("Tirven");
  auto field = node(50, Role::Entry, "Find", access::kEnabled | access::kEditable | access::kFocused);
  field.text = "tou";
  field.caret = 3;
  access::Window w = window({field});
  mirror.update(std::span(&w, 1));
  AtkText* text = ATK_TEXT(mirror.object(7, 50));
  EXPECT_EQ(atk_text_get_caret_offset(text), 3);
  EXPECT_EQ(atk_text_get_n_selections(text), 0);
  Events events;
  // A character typed: the text first, then the caret after it.
  w.nodes[1].text = "tour";
  w.nodes[1].caret = 4;
  mirror.update(std::span(&w, 1));
  EXPECT_EQ(events.log, (std::vector<std::string>{"text-insert Find 3 1 r", "text-caret-moved Find 4"}));
  // Shift+Home: the selection, read back, and the caret at its start.
  events.log.clear();
  w.nodes[1].caret = 0;
  w.nodes[1].selection_start = 4;
  w.nodes[1].selection_end = 0;
  mirror.update(std::span(&w, 1));
  EXPECT_EQ(events.log, (std::vector<std::string>{"text-caret-moved Find 0", "text-selection-changed Find"}));
  ASSERT_EQ(atk_text_get_n_selections(text), 1);
  gint start = -1, end = -1;
  gchar* picked = atk_text_get_selection(text, 0, &start, &end);
  EXPECT_STREQ(picked, "tour");
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 4);
  g_free(picked);
  // Nothing changes: no event; the selection dropped: one.
  events.log.clear();
  mirror.update(std::span(&w, 1));
  EXPECT_TRUE(events.log.empty()) << events.log.front();
  w.nodes[1].selection_start = w.nodes[1].selection_end = 2;
  mirror.update(std::span(&w, 1));
  EXPECT_EQ(events.log, (std::vector<std::string>{"text-selection-changed Find"}));
  EXPECT_EQ(atk_text_get_n_selections(text), 0);
  // An empty selection moving with the caret is no selection change.
  events.log.clear();
  w.nodes[1].selection_start = w.nodes[1].selection_end = 3;
  mirror.update(std::span(&w, 1));
  EXPECT_TRUE(events.log.empty()) << events.log.front();

  // The window moved, then resized: its bounds on the screen, in pixels, each time; the
  // nodes' own bounds are not announced.
  w.screen_x = 340;
  mirror.update(std::span(&w, 1));
  w.nodes[0].bounds = {0, 0, 600, 480};
  w.nodes[1].bounds = {12, 20, 110, 44};
  mirror.update(std::span(&w, 1));
  EXPECT_EQ(events.log, (std::vector<std::string>{"bounds-changed Tirven 340,200 1280x960",
                                                  "bounds-changed Tirven 340,200 1200x960"}));
}

TEST(AccessMirror, GrabFocusQueuesAFocusMoveForFocusableNodes) {
  access::Mirror mirror("Tirven");
  int asked = 0;
  mirror.on_press([&] { ++asked; });
  const std::uint32_t f = access::kEnabled | access::kFocusable;
  const access::Window w = window({node(60, Role::PushButton, "Home", f), node(61, Role::Label, "Page 1"),
                                   node(62, Role::PushButton, "Save", access::kEnabled)});
  mirror.update(std::span(&w, 1));
  EXPECT_FALSE(atk_component_grab_focus(ATK_COMPONENT(mirror.object(7, 61))));
  EXPECT_FALSE(atk_component_grab_focus(ATK_COMPONENT(mirror.object(7, 62))));
  EXPECT_TRUE(atk_component_grab_focus(ATK_COMPONENT(mirror.object(7, 60))));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(mirror.take_presses(), (std::vector<access::Press>{{7, 60, true}}));
}

TEST(AccessMirror, TextAndExtentsOfTheDocument) {
  access::Mirror mirror("Tirven");
  auto doc = node(40, Role::Document, "tour.pdf, page 1 of 3", access::kEnabled | access::kReadOnly);
  doc.text = "Erste Zeile. Zweite \u00fcber.\nNext line";
  doc.bounds = {5, 30, 405, 330};
  const access::Window w = window({doc});
  mirror.update(std::span(&w, 1));
  AtkText* text = ATK_TEXT(mirror.object(7, 40));
  EXPECT_EQ(atk_text_get_character_count(text), 35);
  gchar* all = atk_text_get_text(text, 0, -1);
  EXPECT_STREQ(all, doc.text.c_str());
  g_free(all);
  gchar* part = atk_text_get_text(text, 20, 24);
  EXPECT_STREQ(part, "\u00fcber");
  g_free(part);
  EXPECT_EQ(atk_text_get_character_at_offset(text, 20), 0xFCu);
  gint start = -1, end = -1;
  struct Unit {
    AtkTextGranularity granularity;
    gint offset;
    const char* text;
    gint start, end;
  };
  for (const Unit& u : std::vector<Unit>{{ATK_TEXT_GRANULARITY_LINE, 30, "Next line", 26, 35},
                                         {ATK_TEXT_GRANULARITY_LINE, 3, "Erste Zeile. Zweite \u00fcber.\n", 0, 26},
                                         {ATK_TEXT_GRANULARITY_WORD, 21, "\u00fcber.\n", 20, 26},
                                         {ATK_TEXT_GRANULARITY_SENTENCE, 15, "Zweite \u00fcber.\n", 13, 26},
                                         {ATK_TEXT_GRANULARITY_CHAR, 99, "e", 34, 35}}) {
    gchar* s = atk_text_get_string_at_offset(text, u.offset, u.granularity, &start, &end);
    EXPECT_STREQ(s, u.text) << u.offset;
    EXPECT_EQ(start, u.start);
    EXPECT_EQ(end, u.end);
    g_free(s);
  }
  // Screen coordinates: the window's place plus the bounds in pixels (2 per point).
  gint x = 0, y = 0, wd = 0, ht = 0;
  atk_component_get_extents(ATK_COMPONENT(text), &x, &y, &wd, &ht, ATK_XY_SCREEN);
  EXPECT_EQ((std::vector<gint>{x, y, wd, ht}), (std::vector<gint>{310, 260, 800, 600}));
  atk_component_get_extents(ATK_COMPONENT(text), &x, &y, &wd, &ht, ATK_XY_WINDOW);
  EXPECT_EQ((std::vector<gint>{x, y}), (std::vector<gint>{10, 60}));
}

TEST(AccessMirror, SlidersAndProgressBarsGiveTheirNumber) {
  access::Mirror mirror("Tirven");
  auto zoom = node(50, Role::Slider, "Zoom");
  zoom.text = "125%";
  auto saving = node(51, Role::ProgressBar, "Saving");
  saving.text = "Page 3 of 10";
  auto level = node(52, Role::Slider, "Offset");
  level.text = "-2.5 pt";
  const access::Window one = window({zoom, saving, level});
  mirror.update(std::span(&one, 1));
  const auto number = [&](std::uint64_t id) {
    AtkObject* o = mirror.object(7, id);
    EXPECT_TRUE(ATK_IS_VALUE(o));
    gdouble v = -1;
    gchar* text = nullptr;
    atk_value_get_value_and_text(ATK_VALUE(o), &v, &text);
    GValue current = G_VALUE_INIT;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    atk_value_get_current_value(ATK_VALUE(o), &current);
    G_GNUC_END_IGNORE_DEPRECATIONS
    EXPECT_EQ(g_value_get_double(&current), v);
    g_value_unset(&current);
    const std::string shown = text ? text : "";
    g_free(text);
    return std::pair{v, shown};
  };
  EXPECT_EQ(number(50), (std::pair<double, std::string>{125, "125%"}));
  EXPECT_EQ(number(51), (std::pair<double, std::string>{3, "Page 3 of 10"}));
  EXPECT_EQ(number(52), (std::pair<double, std::string>{-2.5, "-2.5 pt"}));
  EXPECT_FALSE(ATK_IS_VALUE(mirror.object(7, 1)));
  // A new value is announced.
  Events events;
  zoom.text = "150%";
  const access::Window two = window({zoom, saving, level});
  mirror.update(std::span(&two, 1));
  EXPECT_NE(std::find(events.log.begin(), events.log.end(), "property-change::accessible-value Zoom"), events.log.end())
      << events.log.size();
  EXPECT_EQ(number(50).first, 150);
}

TEST(AccessText, OffsetsCountCharactersAndSurviveInvalidBytes) {
  const std::string text = "a\xC3\xA9" "b\xFF" "c\xE2\x82";  // a é b <bad> c <cut off>
  EXPECT_EQ(access::char_count(text), 7u);
  EXPECT_EQ(access::byte_at(text, 2), 3u);
  EXPECT_EQ(access::char_range(text, 1, 3), "\xC3\xA9" "b");
  EXPECT_EQ(access::char_range(text, -4, 1), "a");
  EXPECT_EQ(access::char_range(text, 5, 2), "");
  EXPECT_EQ(access::char_at(text, 3), 0u);
  EXPECT_EQ(access::char_at(text, 1), 0xE9u);
  EXPECT_EQ(access::char_at(text, 70), 0u);
  EXPECT_EQ(access::unit_at("", 3, access::Unit::Word), (std::pair<std::size_t, std::size_t>{0, 0}));
  EXPECT_EQ(access::unit_at("one two", -5, access::Unit::Word), (std::pair<std::size_t, std::size_t>{0, 4}));
  EXPECT_EQ(access::unit_at("p1\n\np2 x", 5, access::Unit::Paragraph), (std::pair<std::size_t, std::size_t>{4, 8}));
}

}  // namespace
