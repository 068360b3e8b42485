#include "platform/gui/access_bridge.h"

#include <atk-bridge.h>
#include <atk/atk.h>
#include <atspi/atspi.h>
#include <gio/gio.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "platform/gui/access_text.h"

namespace tirven::platform::gui::access {

// The C++ side of one ATK object: what the last update gave its node.
struct Entry {
  Mirror::Impl* owner = nullptr;
  AtkObject* object = nullptr;  // one reference, ours
  std::uint64_t window = 0;
  std::uint64_t id = 0;
  Role role = Role::Unknown;
  std::string name, description, text;
  int caret = -1;
  int selection_start = 0, selection_end = 0;
  Rect bounds;
  std::uint32_t states = 0;
  Entry* parent = nullptr;
  int index = -1;  // among the parent's children
  std::vector<Entry*> children;
  const float* origin = nullptr;  // the window's screen_x, screen_y, scale
};

}  // namespace tirven::platform::gui::access

namespace {

using tirven::platform::gui::access::Entry;
using tirven::platform::gui::access::Role;
namespace access = tirven::platform::gui::access;

// ---- the GObject types: one per set of interfaces a node needs -------------------------------

struct TvAccessible {
  AtkObject parent;
  Entry* entry;
};
struct TvAccessibleClass {
  AtkObjectClass parent_class;
};

GType tv_accessible_get_type();

Entry* entry_of(gpointer object) {
  if (!object || !G_TYPE_CHECK_INSTANCE_TYPE(object, tv_accessible_get_type())) return nullptr;
  return static_cast<TvAccessible*>(object)->entry;
}

struct StateBit {
  std::uint32_t bit;
  AtkStateType state;
};
constexpr StateBit kStates[] = {
    {access::kFocusable, ATK_STATE_FOCUSABLE}, {access::kFocused, ATK_STATE_FOCUSED},
    {access::kCheckable, ATK_STATE_CHECKABLE}, {access::kChecked, ATK_STATE_CHECKED},
    {access::kSelectable, ATK_STATE_SELECTABLE}, {access::kSelected, ATK_STATE_SELECTED},
    {access::kExpandable, ATK_STATE_EXPANDABLE}, {access::kExpanded, ATK_STATE_EXPANDED},
    {access::kEnabled, ATK_STATE_ENABLED}, {access::kEnabled, ATK_STATE_SENSITIVE},
    {access::kReadOnly, ATK_STATE_READ_ONLY}, {access::kMultiLine, ATK_STATE_MULTI_LINE},
    {access::kEditable, ATK_STATE_EDITABLE}, {access::kShowing, ATK_STATE_SHOWING},
    {access::kActive, ATK_STATE_ACTIVE},
};

AtkObject* tv_ref_child(AtkObject* object, gint i) {
  Entry* e = entry_of(object);
  if (!e || i < 0 || static_cast<std::size_t>(i) >= e->children.size()) return nullptr;
  return ATK_OBJECT(g_object_ref(e->children[static_cast<std::size_t>(i)]->object));
}

gint tv_n_children(AtkObject* object) {
  Entry* e = entry_of(object);
  return e ? static_cast<gint>(e->children.size()) : 0;
}

gint tv_index_in_parent(AtkObject* object) {
  Entry* e = entry_of(object);
  return e ? e->index : -1;
}

AtkStateSet* tv_ref_state_set(AtkObject* object) {
  AtkStateSet* set = atk_state_set_new();
  Entry* e = entry_of(object);
  if (!e) {
    atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
    return set;
  }
  atk_state_set_add_state(set, ATK_STATE_VISIBLE);
  for (const StateBit& s : kStates)
    if (e->states & s.bit) atk_state_set_add_state(set, s.state);
  if (e->role == Role::Entry || e->role == Role::ComboBox) atk_state_set_add_state(set, ATK_STATE_SINGLE_LINE);
  return set;
}

AtkAttributeSet* tv_attributes(AtkObject*) {
  auto* attr = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
  attr->name = g_strdup("toolkit");
  attr->value = g_strdup("tirven");
  return g_slist_prepend(nullptr, attr);
}

// Screen pixels of a rectangle in the window's points.
void to_pixels(const Entry& e, const access::Rect& r, AtkCoordType type, gint* x, gint* y, gint* w, gint* h) {
  const float sx = e.origin ? e.origin[0] : 0, sy = e.origin ? e.origin[1] : 0, scale = e.origin ? e.origin[2] : 1;
  float px = r.x0 * scale, py = r.y0 * scale;
  if (type == ATK_XY_SCREEN) {
    px += sx;
    py += sy;
  } else if (type == ATK_XY_PARENT && e.parent && e.parent->origin) {
    px -= e.parent->bounds.x0 * scale;
    py -= e.parent->bounds.y0 * scale;
  }
  if (x) *x = static_cast<gint>(px);
  if (y) *y = static_cast<gint>(py);
  if (w) *w = static_cast<gint>((r.x1 - r.x0) * scale);
  if (h) *h = static_cast<gint>((r.y1 - r.y0) * scale);
}

void tv_extents(AtkComponent* component, gint* x, gint* y, gint* w, gint* h, AtkCoordType type) {
  Entry* e = entry_of(component);
  if (!e) {
    for (gint* v : {x, y, w, h})
      if (v) *v = -1;
    return;
  }
  to_pixels(*e, e->bounds, type, x, y, w, h);
}

AtkLayer tv_layer(AtkComponent* component) {
  Entry* e = entry_of(component);
  return e && (e->role == Role::Frame || e->role == Role::Dialog) ? ATK_LAYER_WINDOW : ATK_LAYER_WIDGET;
}

gboolean tv_grab_focus(AtkComponent* component);

void component_init(AtkComponentIface* iface) {
  iface->get_extents = tv_extents;
  iface->get_layer = tv_layer;
  iface->grab_focus = tv_grab_focus;
}

// ---- actions

const char* action_name(Role role) {
  switch (role) {
    case Role::MenuItem:
    case Role::CheckMenuItem:
    case Role::ListItem:
    case Role::TreeItem: return "activate";
    default: return "press";
  }
}

gint tv_n_actions(AtkAction* action) { return entry_of(action) ? 1 : 0; }

const gchar* tv_action_name(AtkAction* action, gint i) {
  Entry* e = entry_of(action);
  return e && i == 0 ? action_name(e->role) : nullptr;
}

const gchar* tv_action_description(AtkAction* action, gint i) {
  Entry* e = entry_of(action);
  return e && i == 0 ? "" : nullptr;
}

gboolean tv_do_action(AtkAction* action, gint i);

void action_init(AtkActionIface* iface) {
  iface->get_n_actions = tv_n_actions;
  iface->get_name = tv_action_name;
  iface->get_localized_name = tv_action_name;
  iface->get_description = tv_action_description;
  iface->do_action = tv_do_action;
}

// ---- text

access::Unit unit_of(AtkTextGranularity g) {
  switch (g) {
    case ATK_TEXT_GRANULARITY_CHAR: return access::Unit::Char;
    case ATK_TEXT_GRANULARITY_WORD: return access::Unit::Word;
    case ATK_TEXT_GRANULARITY_SENTENCE: return access::Unit::Sentence;
    case ATK_TEXT_GRANULARITY_LINE: return access::Unit::Line;
    case ATK_TEXT_GRANULARITY_PARAGRAPH: return access::Unit::Paragraph;
  }
  return access::Unit::Char;
}

access::Unit unit_of(AtkTextBoundary b) {
  switch (b) {
    case ATK_TEXT_BOUNDARY_CHAR: return access::Unit::Char;
    case ATK_TEXT_BOUNDARY_WORD_START:
    case ATK_TEXT_BOUNDARY_WORD_END: return access::Unit::Word;
    case ATK_TEXT_BOUNDARY_SENTENCE_START:
    case ATK_TEXT_BOUNDARY_SENTENCE_END: return access::Unit::Sentence;
    case ATK_TEXT_BOUNDARY_LINE_START:
    case ATK_TEXT_BOUNDARY_LINE_END: return access::Unit::Line;
  }
  return access::Unit::Char;
}

const std::string& text_of(gpointer object) {
  static const std::string none;
  Entry* e = entry_of(object);
  return e ? e->text : none;
}

gchar* tv_text(AtkText* text, gint start, gint end) {
  const std::string_view part = access::char_range(text_of(text), start, end);
  return g_strndup(part.data(), part.size());
}

gint tv_char_count(AtkText* text) { return static_cast<gint>(access::char_count(text_of(text))); }

gunichar tv_char_at(AtkText* text, gint offset) { return access::char_at(text_of(text), offset); }

gchar* unit_text(AtkText* text, long offset, access::Unit unit, gint* start, gint* end) {
  const std::string& t = text_of(text);
  const auto [first, last] = access::unit_at(t, offset, unit);
  if (start) *start = static_cast<gint>(first);
  if (end) *end = static_cast<gint>(last);
  const std::string_view part = access::char_range(t, static_cast<long>(first), static_cast<long>(last));
  return g_strndup(part.data(), part.size());
}

gchar* tv_string_at(AtkText* text, gint offset, AtkTextGranularity g, gint* start, gint* end) {
  return unit_text(text, offset, unit_of(g), start, end);
}

gchar* tv_text_at(AtkText* text, gint offset, AtkTextBoundary b, gint* start, gint* end) {
  return unit_text(text, offset, unit_of(b), start, end);
}

gchar* tv_text_after(AtkText* text, gint offset, AtkTextBoundary b, gint* start, gint* end) {
  const auto unit = unit_of(b);
  const auto [first, last] = access::unit_at(text_of(text), offset, unit);
  (void)first;
  if (last >= access::char_count(text_of(text))) {
    if (start) *start = static_cast<gint>(last);
    if (end) *end = static_cast<gint>(last);
    return g_strdup("");
  }
  return unit_text(text, static_cast<long>(last), unit, start, end);
}

gchar* tv_text_before(AtkText* text, gint offset, AtkTextBoundary b, gint* start, gint* end) {
  const auto unit = unit_of(b);
  const auto [first, last] = access::unit_at(text_of(text), offset, unit);
  (void)last;
  if (first == 0) {
    if (start) *start = 0;
    if (end) *end = 0;
    return g_strdup("");
  }
  return unit_text(text, static_cast<long>(first) - 1, unit, start, end);
}

gint tv_caret(AtkText* text) {
  Entry* e = entry_of(text);
  return e && e->caret >= 0 ? e->caret : 0;
}
gint tv_n_selections(AtkText* text) {
  Entry* e = entry_of(text);
  return e && e->selection_start != e->selection_end ? 1 : 0;
}
gchar* tv_selection(AtkText* text, gint i, gint* start, gint* end) {
  Entry* e = entry_of(text);
  if (!e || i != 0 || e->selection_start == e->selection_end) {
    if (start) *start = 0;
    if (end) *end = 0;
    return nullptr;
  }
  if (start) *start = e->selection_start;
  if (end) *end = e->selection_end;
  return tv_text(text, e->selection_start, e->selection_end);
}
AtkAttributeSet* tv_run_attributes(AtkText* text, gint, gint* start, gint* end) {
  if (start) *start = 0;
  if (end) *end = tv_char_count(text);
  return nullptr;
}
AtkAttributeSet* tv_default_attributes(AtkText*) { return nullptr; }

// The character's place is not known: its field's rectangle stands for it.
void tv_char_extents(AtkText* text, gint, gint* x, gint* y, gint* w, gint* h, AtkCoordType type) {
  tv_extents(ATK_COMPONENT(text), x, y, w, h, type);
}
gint tv_offset_at(AtkText*, gint, gint, AtkCoordType) { return -1; }

void text_init(AtkTextIface* iface) {
  iface->get_text = tv_text;
  iface->get_character_count = tv_char_count;
  iface->get_character_at_offset = tv_char_at;
  iface->get_string_at_offset = tv_string_at;
  iface->get_text_at_offset = tv_text_at;
  iface->get_text_after_offset = tv_text_after;
  iface->get_text_before_offset = tv_text_before;
  iface->get_caret_offset = tv_caret;
  iface->get_n_selections = tv_n_selections;
  iface->get_selection = tv_selection;
  iface->get_run_attributes = tv_run_attributes;
  iface->get_default_attributes = tv_default_attributes;
  iface->get_character_extents = tv_char_extents;
  iface->get_offset_at_point = tv_offset_at;
}

void window_init(AtkWindowIface*) {}

// ---- values: a slider's or progress bar's number is the first one its text shows ("75%").

double number_in(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    const bool minus = text[i] == '-' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9';
    if (!digit && !minus) continue;
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), v);
    (void)end;
    return ec == std::errc() ? v : 0;
  }
  return 0;
}

void tv_current_value(AtkValue* value, GValue* out) {
  g_value_init(out, G_TYPE_DOUBLE);
  g_value_set_double(out, number_in(text_of(value)));
}

void tv_value_and_text(AtkValue* value, gdouble* number, gchar** text) {
  const std::string& t = text_of(value);
  if (number) *number = number_in(t);
  if (text) *text = g_strdup(t.c_str());
}

void value_init(AtkValueIface* iface) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  iface->get_current_value = tv_current_value;
  G_GNUC_END_IGNORE_DEPRECATIONS
  iface->get_value_and_text = tv_value_and_text;
}

struct TvSub {
  TvAccessible parent;
};
struct TvSubClass {
  TvAccessibleClass parent_class;
};
// One instance layout for every type; the types differ by the interfaces they implement.
using TvActionObj = TvSub;
using TvActionObjClass = TvSubClass;
using TvTextObj = TvSub;
using TvTextObjClass = TvSubClass;
using TvActionTextObj = TvSub;
using TvActionTextObjClass = TvSubClass;
using TvWindowObj = TvSub;
using TvWindowObjClass = TvSubClass;
using TvValueObj = TvSub;
using TvValueObjClass = TvSubClass;

G_DEFINE_TYPE_WITH_CODE(TvAccessible, tv_accessible, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, component_init))
G_DEFINE_TYPE_WITH_CODE(TvActionObj, tv_action_obj, tv_accessible_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, action_init))
G_DEFINE_TYPE_WITH_CODE(TvTextObj, tv_text_obj, tv_accessible_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_TEXT, text_init))
G_DEFINE_TYPE_WITH_CODE(TvActionTextObj, tv_action_text_obj, tv_accessible_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, action_init)
                            G_IMPLEMENT_INTERFACE(ATK_TYPE_TEXT, text_init))
G_DEFINE_TYPE_WITH_CODE(TvWindowObj, tv_window_obj, tv_accessible_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_WINDOW, window_init))
G_DEFINE_TYPE_WITH_CODE(TvValueObj, tv_value_obj, tv_accessible_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_TEXT, text_init)
                            G_IMPLEMENT_INTERFACE(ATK_TYPE_VALUE, value_init))

void tv_accessible_init(TvAccessible* self) { self->entry = nullptr; }

void tv_accessible_class_init(TvAccessibleClass* klass) {
  AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
  atk->get_n_children = tv_n_children;
  atk->ref_child = tv_ref_child;
  atk->get_index_in_parent = tv_index_in_parent;
  atk->ref_state_set = tv_ref_state_set;
  atk->get_attributes = tv_attributes;
}

void tv_action_obj_init(TvSub*) {}
void tv_action_obj_class_init(TvSubClass*) {}
void tv_text_obj_init(TvSub*) {}
void tv_text_obj_class_init(TvSubClass*) {}
void tv_action_text_obj_init(TvSub*) {}
void tv_action_text_obj_class_init(TvSubClass*) {}
void tv_window_obj_init(TvSub*) {}
void tv_window_obj_class_init(TvSubClass*) {}
void tv_value_obj_init(TvSub*) {}
void tv_value_obj_class_init(TvSubClass*) {}

bool has_action(Role role) {
  switch (role) {
    case Role::PushButton:
    case Role::ToggleButton:
    case Role::CheckBox:
    case Role::RadioButton:
    case Role::ComboBox:
    case Role::ListItem:
    case Role::MenuItem:
    case Role::CheckMenuItem:
    case Role::PageTab:
    case Role::TreeItem:
    case Role::Link: return true;
    default: return false;
  }
}

bool has_text(Role role) {
  switch (role) {
    case Role::Entry:
    case Role::Text:
    case Role::Document:
    case Role::ComboBox:
    case Role::Slider:
    case Role::ProgressBar: return true;
    default: return false;
  }
}

GType type_for(Role role) {
  if (role == Role::Frame || role == Role::Dialog) return tv_window_obj_get_type();
  if (role == Role::Slider || role == Role::ProgressBar) return tv_value_obj_get_type();
  const bool action = has_action(role), text = has_text(role);
  if (action && text) return tv_action_text_obj_get_type();
  if (action) return tv_action_obj_get_type();
  if (text) return tv_text_obj_get_type();
  return tv_accessible_get_type();
}

AtkRole atk_role(Role role) {
  switch (role) {
    case Role::Unknown: return ATK_ROLE_UNKNOWN;
    case Role::Frame: return ATK_ROLE_FRAME;
    case Role::Dialog: return ATK_ROLE_DIALOG;
    case Role::Panel: return ATK_ROLE_PANEL;
    case Role::Label: return ATK_ROLE_LABEL;
    case Role::PushButton: return ATK_ROLE_PUSH_BUTTON;
    case Role::ToggleButton: return ATK_ROLE_TOGGLE_BUTTON;
    case Role::CheckBox: return ATK_ROLE_CHECK_BOX;
    case Role::RadioButton: return ATK_ROLE_RADIO_BUTTON;
    case Role::Entry: return ATK_ROLE_ENTRY;
    case Role::Text: return ATK_ROLE_TEXT;
    case Role::Document: return ATK_ROLE_DOCUMENT_TEXT;
    case Role::ComboBox: return ATK_ROLE_COMBO_BOX;
    case Role::List: return ATK_ROLE_LIST;
    case Role::ListItem: return ATK_ROLE_LIST_ITEM;
    case Role::MenuBar: return ATK_ROLE_MENU_BAR;
    case Role::Menu: return ATK_ROLE_MENU;
    case Role::MenuItem: return ATK_ROLE_MENU_ITEM;
    case Role::CheckMenuItem: return ATK_ROLE_CHECK_MENU_ITEM;
    case Role::PageTabList: return ATK_ROLE_PAGE_TAB_LIST;
    case Role::PageTab: return ATK_ROLE_PAGE_TAB;
    case Role::TreeItem: return ATK_ROLE_TREE_ITEM;
    case Role::Slider: return ATK_ROLE_SLIDER;
    case Role::ProgressBar: return ATK_ROLE_PROGRESS_BAR;
    case Role::Image: return ATK_ROLE_IMAGE;
    case Role::Link: return ATK_ROLE_LINK;
  }
  return ATK_ROLE_UNKNOWN;
}

void set_string(gchar*& field, const std::string& value) {
  g_free(field);
  field = g_strdup(value.c_str());
}

// The bytes before and after the part that changed, both at character starts.
std::pair<std::size_t, std::size_t> changed_part(std::string_view a, std::string_view b) {
  const auto inside = [](std::string_view t, std::size_t i) {
    return i < t.size() && (static_cast<unsigned char>(t[i]) & 0xC0) == 0x80;
  };
  std::size_t p = 0;
  while (p < a.size() && p < b.size() && a[p] == b[p]) ++p;
  while (p > 0 && (inside(a, p) || inside(b, p))) --p;
  std::size_t s = 0;
  while (s < a.size() - p && s < b.size() - p && a[a.size() - 1 - s] == b[b.size() - 1 - s]) ++s;
  while (s > 0 && (inside(a, a.size() - s) || inside(b, b.size() - s))) --s;
  return {p, s};
}

// The object's parent, with the reference ATK keeps on it.
void set_parent(AtkObject* object, AtkObject* parent) {
  if (object->accessible_parent == parent) return;
  if (parent) g_object_ref(parent);
  if (object->accessible_parent) g_object_unref(object->accessible_parent);
  object->accessible_parent = parent;
}

}  // namespace

namespace tirven::platform::gui::access {

struct WindowRecord {
  std::uint64_t id = 0;
  float origin[3] = {0, 0, 1};
  std::unordered_map<std::uint64_t, std::unique_ptr<Entry>> entries;
  Entry* top = nullptr;
};

// Where a window's own node lies on the screen, in pixels.
Rect screen_rect(const WindowRecord& w) {
  const Rect& b = w.top->bounds;
  const float x = w.origin[0], y = w.origin[1], k = w.origin[2];
  return {x + b.x0 * k, y + b.y0 * k, x + b.x1 * k, y + b.y1 * k};
}

struct Mirror::Impl {
  Entry app;
  std::vector<std::unique_ptr<WindowRecord>> windows;
  std::vector<Press> presses;
  std::function<void()> asked;

  std::unique_ptr<Entry> make(const WindowRecord& w, const Node& n) {
    auto e = std::make_unique<Entry>();
    e->owner = this;
    e->window = w.id;
    e->id = n.id;
    e->role = n.role;
    e->origin = w.origin;
    e->object = ATK_OBJECT(g_object_new(type_for(n.role), nullptr));
    reinterpret_cast<TvAccessible*>(e->object)->entry = e.get();
    // Set without notifications: nobody knows the object yet.
    AtkObject* o = e->object;
    o->role = atk_role(n.role);
    e->name = n.name;
    e->description = n.description;
    set_string(o->name, n.name);
    set_string(o->description, n.description);
    e->text = n.text;
    e->caret = n.caret;
    e->selection_start = std::min(n.selection_start, n.selection_end);
    e->selection_end = std::max(n.selection_start, n.selection_end);
    e->bounds = n.bounds;
    e->states = n.states;
    return e;
  }

  // An entry whose node is gone: its object answers as defunct for as long as others hold it.
  static void retire(std::unique_ptr<Entry> e) {
    reinterpret_cast<TvAccessible*>(e->object)->entry = nullptr;
    set_parent(e->object, nullptr);
    g_object_unref(e->object);
  }

  // Sets what changed on an object that readers may know, with its events; a gained focus is
  // left to the caller, so that the loss comes first.
  static bool refresh(Entry& e, const Node& n) {
    AtkObject* o = e.object;
    if (e.name != n.name) {
      e.name = n.name;
      atk_object_set_name(o, n.name.c_str());
    }
    if (e.description != n.description) {
      e.description = n.description;
      atk_object_set_description(o, n.description.c_str());
    }
    if (e.text != n.text) {
      const std::string old = std::exchange(e.text, n.text);
      if (ATK_IS_TEXT(o)) {
        const auto [prefix, suffix] = changed_part(old, n.text);
        const std::string_view gone = std::string_view(old).substr(prefix, old.size() - prefix - suffix);
        const std::string_view added = std::string_view(n.text).substr(prefix, n.text.size() - prefix - suffix);
        const auto at = static_cast<gint>(char_count(std::string_view(old).substr(0, prefix)));
        if (!gone.empty()) {
          const std::string s(gone);
          g_signal_emit_by_name(o, "text-remove", at, static_cast<gint>(char_count(gone)), s.c_str());
        }
        if (!added.empty()) {
          const std::string s(added);
          g_signal_emit_by_name(o, "text-insert", at, static_cast<gint>(char_count(added)), s.c_str());
        }
      }
      if (ATK_IS_VALUE(o)) g_object_notify(G_OBJECT(o), "accessible-value");
    }
    // After the text it moves in, as readers expect.
    if (e.caret != n.caret) {
      e.caret = n.caret;
      if (n.caret >= 0 && ATK_IS_TEXT(o)) g_signal_emit_by_name(o, "text-caret-moved", static_cast<gint>(n.caret));
    }
    const int from = std::min(n.selection_start, n.selection_end), to = std::max(n.selection_start, n.selection_end);
    if (e.selection_start != from || e.selection_end != to) {
      // Nothing selected before and after is no change, wherever the empty range sat.
      const bool was = e.selection_start != e.selection_end;
      e.selection_start = from;
      e.selection_end = to;
      if ((was || from != to) && ATK_IS_TEXT(o)) g_signal_emit_by_name(o, "text-selection-changed");
    }
    e.bounds = n.bounds;
    const std::uint32_t before = e.states;
    e.states = n.states;
    bool gained_focus = false;
    for (const StateBit& s : kStates) {
      if (((before ^ n.states) & s.bit) == 0) continue;
      const bool on = (n.states & s.bit) != 0;
      if (s.bit == kFocused && on) {
        gained_focus = true;
        continue;
      }
      atk_object_notify_state_change(o, s.state, on);
      if (s.bit == kActive && ATK_IS_WINDOW(o)) g_signal_emit_by_name(o, on ? "activate" : "deactivate");
    }
    return gained_focus;
  }

  // The parent's new children; the removed ones are announced with their old places, the added
  // ones with their new.
  static void set_children(Entry& parent, std::vector<Entry*> children, bool announce) {
    if (announce) {
      std::unordered_set<Entry*> kept(children.begin(), children.end());
      for (std::size_t i = parent.children.size(); i-- > 0;)
        if (!kept.contains(parent.children[i]))
          g_signal_emit_by_name(parent.object, "children-changed::remove", static_cast<guint>(i),
                                parent.children[i]->object);
    }
    std::unordered_set<Entry*> had;
    if (announce) had.insert(parent.children.begin(), parent.children.end());
    parent.children = std::move(children);
    for (std::size_t i = 0; i < parent.children.size(); ++i) {
      Entry* c = parent.children[i];
      c->parent = &parent;
      c->index = static_cast<int>(i);
      set_parent(c->object, parent.object);
    }
    if (announce)
      for (std::size_t i = 0; i < parent.children.size(); ++i)
        if (!had.contains(parent.children[i]))
          g_signal_emit_by_name(parent.object, "children-changed::add", static_cast<guint>(i),
                                parent.children[i]->object);
  }

  void update(std::span<const Window> input) {
    std::vector<Entry*> focused;
    std::vector<Entry*> tops;
    std::vector<std::unique_ptr<WindowRecord>> kept;
    std::vector<Entry*> new_windows;
    std::vector<Entry*> moved;
    for (const Window& w : input) {
      if (w.nodes.empty()) continue;
      std::unique_ptr<WindowRecord> rec;
      for (auto& r : windows)
        if (r && r->id == w.id) rec = std::move(r);
      const bool known = rec != nullptr;
      if (!rec) {
        rec = std::make_unique<WindowRecord>();
        rec->id = w.id;
      }
      const Rect was_on_screen = known && rec->top ? screen_rect(*rec) : Rect{};
      rec->origin[0] = w.screen_x;
      rec->origin[1] = w.screen_y;
      rec->origin[2] = w.scale;
      // The entries of this frame, old ones kept where the node keeps its kind of object.
      std::unordered_map<std::uint64_t, std::unique_ptr<Entry>> next;
      std::vector<Entry*> by_index(w.nodes.size(), nullptr);
      std::vector<bool> fresh(w.nodes.size(), false);
      for (std::size_t i = 0; i < w.nodes.size(); ++i) {
        const Node& n = w.nodes[i];
        if (next.contains(n.id)) continue;  // a repeated id keeps its first node
        auto old = rec->entries.find(n.id);
        std::unique_ptr<Entry> e;
        if (old != rec->entries.end() && G_OBJECT_TYPE(old->second->object) == type_for(n.role)) {
          e = std::move(old->second);
          rec->entries.erase(old);
          if (e->role != n.role) {
            e->role = n.role;
            atk_object_set_role(e->object, atk_role(n.role));
          }
          if (refresh(*e, n)) focused.push_back(e.get());
        } else {
          e = make(*rec, n);
          fresh[i] = true;
          if (n.states & kFocused) focused.push_back(e.get());
        }
        by_index[i] = e.get();
        next.emplace(n.id, std::move(e));
      }
      // Children, each node's own once; a child listed twice or pointing back up is dropped.
      std::unordered_set<Entry*> placed;
      placed.insert(by_index[0]);
      for (std::size_t i = 0; i < w.nodes.size(); ++i) {
        Entry* parent = by_index[i];
        if (!parent || (i > 0 && !placed.contains(parent))) continue;
        std::vector<Entry*> children;
        for (std::uint32_t c : w.nodes[i].children)
          if (c < w.nodes.size() && by_index[c] && !placed.contains(by_index[c])) {
            placed.insert(by_index[c]);
            children.push_back(by_index[c]);
          }
        set_children(*parent, std::move(children), !fresh[i]);
      }
      // What was not placed under the window's node is not shown.
      for (auto it = next.begin(); it != next.end();) {
        if (!placed.contains(it->second.get())) {
          std::erase(focused, it->second.get());
          retire(std::move(it->second));
          it = next.erase(it);
        } else {
          ++it;
        }
      }
      for (auto& [id, e] : rec->entries) retire(std::move(e));
      rec->entries = std::move(next);
      const bool same_top = rec->top == by_index[0];
      rec->top = by_index[0];
      if (!known) new_windows.push_back(rec->top);
      // A window moved or resized.
      if (known && same_top && !fresh[0] && screen_rect(*rec) != was_on_screen) moved.push_back(rec->top);
      tops.push_back(rec->top);
      kept.push_back(std::move(rec));
    }
    // Windows closed since.
    std::vector<Entry*> closed;
    for (auto& r : windows)
      if (r) closed.push_back(r->top);
    for (Entry* top : closed)
      if (top && ATK_IS_WINDOW(top->object)) g_signal_emit_by_name(top->object, "destroy");
    set_children(app, tops, true);
    for (auto& r : windows)
      if (r)
        for (auto& [id, e] : r->entries) retire(std::move(e));
    windows = std::move(kept);
    for (Entry* top : new_windows) g_signal_emit_by_name(top->object, "create");
    for (Entry* top : moved) {
      AtkRectangle r;
      to_pixels(*top, top->bounds, ATK_XY_SCREEN, &r.x, &r.y, &r.width, &r.height);
      g_signal_emit_by_name(top->object, "bounds-changed", &r);
    }
    for (Entry* e : focused) {
      atk_object_notify_state_change(e->object, ATK_STATE_FOCUSED, TRUE);
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      atk_focus_tracker_notify(e->object);
      G_GNUC_END_IGNORE_DEPRECATIONS
    }
  }

  Entry* find(std::uint64_t window, std::uint64_t node) const {
    for (const auto& r : windows)
      if (r->id == window)
        if (auto it = r->entries.find(node); it != r->entries.end()) return it->second.get();
    return nullptr;
  }
};

}  // namespace tirven::platform::gui::access

namespace {

gboolean tv_do_action(AtkAction* action, gint i) {
  Entry* e = entry_of(action);
  if (!e || i != 0 || !e->owner) return FALSE;
  // Runs in the next frame, through the control's own activation.
  e->owner->presses.push_back({e->window, e->id});
  if (e->owner->asked) e->owner->asked();
  return TRUE;
}

gboolean tv_grab_focus(AtkComponent* component) {
  Entry* e = entry_of(component);
  if (!e || !e->owner || !(e->states & access::kFocusable)) return FALSE;
  // Moved in the next frame, the way Tab moves it.
  e->owner->presses.push_back({e->window, e->id, true});
  if (e->owner->asked) e->owner->asked();
  return TRUE;
}

}  // namespace

namespace tirven::platform::gui::access {

Mirror::Mirror(std::string app_name) : impl_(std::make_unique<Impl>()) {
  Entry& app = impl_->app;
  app.owner = impl_.get();
  app.role = Role::Unknown;
  app.name = app_name;
  app.states = kEnabled;
  app.object = ATK_OBJECT(g_object_new(tv_accessible_get_type(), nullptr));
  reinterpret_cast<TvAccessible*>(app.object)->entry = &app;
  app.object->role = ATK_ROLE_APPLICATION;
  set_string(app.object->name, app_name);
}

Mirror::~Mirror() {
  for (auto& r : impl_->windows)
    for (auto& [id, e] : r->entries) Impl::retire(std::move(e));
  impl_->windows.clear();
  reinterpret_cast<TvAccessible*>(impl_->app.object)->entry = nullptr;
  g_object_unref(impl_->app.object);
}

void Mirror::update(std::span<const Window> windows) { impl_->update(windows); }

_AtkObject* Mirror::root() const { return impl_->app.object; }

_AtkObject* Mirror::object(std::uint64_t window, std::uint64_t node) const {
  Entry* e = impl_->find(window, node);
  return e ? e->object : nullptr;
}

std::vector<Press> Mirror::take_presses() { return std::exchange(impl_->presses, {}); }

void Mirror::on_press(std::function<void()> asked) { impl_->asked = std::move(asked); }

}  // namespace tirven::platform::gui::access

// ---- the bridge ------------------------------------------------------------------------------

namespace {

// What the ATK bridge asks of the toolkit: the root object and global signal listeners.
AtkObject* g_access_root = nullptr;
std::unordered_map<guint, std::pair<guint, gulong>> g_listeners;  // id -> signal, hook
guint g_next_listener = 1;

AtkObject* util_root() { return g_access_root; }
const gchar* util_toolkit_name() { return "tirven"; }
const gchar* util_toolkit_version() { return "1"; }

// "Toolkit:Type:signal", as the ATK bridge names what it listens to.
guint util_add_listener(GSignalEmissionHook listener, const gchar* event_type) {
  gchar** parts = g_strsplit(event_type, ":", 3);
  guint id = 0;
  if (parts && parts[0] && parts[1] && parts[2]) {
    const GType type = g_type_from_name(parts[1]);
    const guint signal = type ? g_signal_lookup(parts[2], type) : 0;
    if (signal) {
      const gulong hook = g_signal_add_emission_hook(signal, 0, listener, nullptr, nullptr);
      id = g_next_listener++;
      g_listeners.emplace(id, std::pair{signal, hook});
    }
  }
  g_strfreev(parts);
  return id;
}

void util_remove_listener(guint id) {
  if (auto it = g_listeners.find(id); it != g_listeners.end()) {
    g_signal_remove_emission_hook(it->second.first, it->second.second);
    g_listeners.erase(it);
  }
}

void install_util(AtkObject* root) {
  g_access_root = root;
  // The interfaces' signals must exist before the bridge looks them up by name.
  (void)atk_text_get_type();
  (void)atk_component_get_type();
  (void)atk_window_get_type();
  (void)atk_action_get_type();
  auto* klass = static_cast<AtkUtilClass*>(g_type_class_ref(ATK_TYPE_UTIL));
  klass->get_root = util_root;
  klass->get_toolkit_name = util_toolkit_name;
  klass->get_toolkit_version = util_toolkit_version;
  klass->add_global_event_listener = util_add_listener;
  klass->remove_global_event_listener = util_remove_listener;
}

// What the search for the service found.
enum class Found { Looking, Service, None };

// Polls the main context's descriptors on a thread of its own while the main thread does
// other things, and wakes it when one is ready or a time-out is due.
class Watcher {
 public:
  explicit Watcher(std::function<void()> wake) : wake_(std::move(wake)) {
    cancel_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    thread_ = std::thread([this] { run(); });
  }
  ~Watcher() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    poke();
    cv_.notify_all();
    thread_.join();
    if (cancel_ >= 0) close(cancel_);
  }
  // Stops a poll under way; returns once the thread no longer looks at the descriptors.
  void pause() {
    std::unique_lock lock(mutex_);
    if (!armed_) return;
    poke();
    cv_.wait(lock, [&] { return !armed_; });
    // The thread may have left its poll for a descriptor before it saw the poke: what is left
    // of it would end the next poll at once and lose its wake-up.
    std::uint64_t count = 0;
    (void)!read(cancel_, &count, sizeof count);
  }
  void arm(const GPollFD* fds, int count, int timeout) {
    std::lock_guard lock(mutex_);
    fds_.clear();
    for (int i = 0; i < count; ++i) fds_.push_back(pollfd{fds[i].fd, static_cast<short>(fds[i].events), 0});
    timeout_ = timeout;
    armed_ = true;
    cv_.notify_all();
  }

 private:
  void poke() {
    const std::uint64_t one = 1;
    if (cancel_ >= 0) (void)!write(cancel_, &one, sizeof one);
  }
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      cv_.wait(lock, [&] { return armed_ || stop_; });
      if (stop_) return;
      std::vector<pollfd> fds = fds_;
      fds.push_back(pollfd{cancel_, POLLIN, 0});
      const int timeout = timeout_;
      lock.unlock();
      (void)poll(fds.data(), fds.size(), timeout);
      std::uint64_t count = 0;
      const bool cancelled = read(cancel_, &count, sizeof count) == static_cast<ssize_t>(sizeof count);
      lock.lock();
      armed_ = false;
      cv_.notify_all();
      if (!cancelled && !stop_) {
        lock.unlock();
        wake_();
        lock.lock();
      }
    }
  }

  std::function<void()> wake_;
  int cancel_ = -1;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<pollfd> fds_;
  int timeout_ = -1;
  bool armed_ = false;
  bool stop_ = false;
  std::thread thread_;
};

// The session bus's address, when one is named or sits at its usual place; none otherwise (no
// bus is launched for us).
std::string session_address() {
  if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) return a;
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) {
    std::error_code ec;
    const std::filesystem::path bus = std::filesystem::path(run) / "bus";
    if (std::filesystem::exists(bus, ec)) return "unix:path=" + bus.string();
  }
  return {};
}

bool enabled_in(GVariant* properties) {
  gboolean on = FALSE, reader = FALSE;
  (void)g_variant_lookup(properties, "IsEnabled", "b", &on);
  (void)g_variant_lookup(properties, "ScreenReaderEnabled", "b", &reader);
  return on || reader;
}

}  // namespace

namespace tirven::platform::gui::access {

// The search for the service, shared with its thread, which may outlive the bridge while a
// call of its own is under way at exit.
struct Search {
  std::function<void()> wake;
  std::mutex mutex;
  std::condition_variable done_cv;
  Found found = Found::Looking;
  bool done = false;
  GMainContext* context = nullptr;
  GCancellable* cancel = g_cancellable_new();
  std::atomic<bool> quitting{false};
  std::atomic<bool> switched_on{false};
  std::atomic<bool> appeared{false};

  ~Search() {
    g_object_unref(cancel);
    if (context) g_main_context_unref(context);
  }

  void set_found(Found f) {
    {
      std::lock_guard lock(mutex);
      found = f;
      done = true;
    }
    done_cv.notify_all();
    if (f == Found::Service && wake) wake();
  }

  // Asks the session bus whether accessibility is on, waits for it to be turned on if not,
  // then connects to the accessibility bus.
  void run() {
    const std::string address = session_address();
    if (address.empty()) return set_found(Found::None);
    GMainContext* own = g_main_context_new();
    {
      std::lock_guard lock(mutex);
      context = own;
    }
    g_main_context_push_thread_default(own);
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancel, &error);
    bool on = false;
    guint subscription = 0, owner_watch = 0;
    if (bus) {
      subscription = g_dbus_connection_signal_subscribe(
          bus, nullptr, "org.freedesktop.DBus.Properties", "PropertiesChanged", "/org/a11y/bus", "org.a11y.Status",
          G_DBUS_SIGNAL_FLAGS_NONE,
          [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
             gpointer data) {
            auto* self = static_cast<Search*>(data);
            GVariant* changed = nullptr;
            g_variant_get_child(params, 1, "@a{sv}", &changed);
            if (changed && enabled_in(changed)) self->switched_on.store(true);
            if (changed) g_variant_unref(changed);
            g_main_context_wakeup(self->context);
          },
          this, nullptr);
      // The service's launcher coming up later (a screen reader started it).
      owner_watch = g_dbus_connection_signal_subscribe(
          bus, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
          "org.a11y.Bus", G_DBUS_SIGNAL_FLAGS_NONE,
          [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
             gpointer data) {
            auto* self = static_cast<Search*>(data);
            const gchar* owner = nullptr;
            g_variant_get_child(params, 2, "&s", &owner);
            if (owner && *owner) self->appeared.store(true);
            g_main_context_wakeup(self->context);
          },
          this, nullptr);
    }
    // Asked only of a launcher already running: none is started for us, and without one no
    // reader listens.
    const auto ask = [&] {
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "GetAll",
          g_variant_new("(s)", "org.a11y.Status"), G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 10000,
          cancel, nullptr);
      if (!reply) return;
      GVariant* props = g_variant_get_child_value(reply, 0);
      on = on || enabled_in(props);
      g_variant_unref(props);
      g_variant_unref(reply);
    };
    if (bus) {
      GVariant* owned = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
          g_variant_new("(s)", "org.a11y.Bus"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 10000, cancel, nullptr);
      gboolean has = FALSE;
      if (owned) {
        g_variant_get(owned, "(b)", &has);
        g_variant_unref(owned);
      }
      if (has) ask();
    }
    g_clear_error(&error);
    // Turned on later (a screen reader started): then as if it had been on.
    while (bus && !on && !quitting.load()) {
      g_main_context_iteration(own, TRUE);
      on = on || switched_on.load();
      if (!on && appeared.exchange(false)) ask();
    }
    if (bus) {
      if (subscription) g_dbus_connection_signal_unsubscribe(bus, subscription);
      if (owner_watch) g_dbus_connection_signal_unsubscribe(bus, owner_watch);
      (void)g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    while (g_main_context_pending(own)) g_main_context_iteration(own, FALSE);
    g_main_context_pop_thread_default(own);
    if (!on || quitting.load()) return set_found(Found::None);
    // Connects here, off the main thread; the ATK bridge takes the connection made.
    set_found(atspi_get_a11y_bus() ? Found::Service : Found::None);
  }

  void stop() {
    quitting.store(true);
    g_cancellable_cancel(cancel);
    std::lock_guard lock(mutex);
    if (context) g_main_context_wakeup(context);
  }
};

struct Bridge::Impl {
  std::string app_name;
  Hooks hooks;
  std::shared_ptr<Search> search = std::make_shared<Search>();
  std::thread thread;
  bool started = false;  // the ATK bridge is up (main thread)
  bool given_up = false;
  std::unique_ptr<Mirror> mirror;
  std::unique_ptr<Watcher> watcher;
  GMainContext* context = nullptr;  // the main context, ours while the bridge runs
  std::vector<GPollFD> fds;
  int fd_count = 0;
  gint priority = 0;
  bool prepared = false;

  void begin() {
    context = g_main_context_default();
    if (!g_main_context_acquire(context)) {
      context = nullptr;
      return;
    }
    mirror = std::make_unique<Mirror>(app_name);
    mirror->on_press(hooks.frame);
    install_util(mirror->root());
    if (atk_bridge_adaptor_init(nullptr, nullptr) != 0) {
      g_access_root = nullptr;
      mirror.reset();
      g_main_context_release(context);
      context = nullptr;
      return;
    }
    watcher = std::make_unique<Watcher>(hooks.wake);
    started = true;
  }

  void pump() {
    if (!started) {
      if (given_up) return;
      Found f;
      {
        std::lock_guard lock(search->mutex);
        f = search->found;
      }
      if (f == Found::Looking) return;
      if (thread.joinable()) thread.join();
      if (f == Found::Service) begin();
      given_up = !started;
      if (!started) return;
    }
    watcher->pause();
    if (prepared) {
      std::vector<pollfd> p;
      for (int i = 0; i < fd_count; ++i) p.push_back(pollfd{fds[i].fd, static_cast<short>(fds[i].events), 0});
      (void)poll(p.data(), p.size(), 0);
      for (int i = 0; i < fd_count; ++i) fds[i].revents = static_cast<gushort>(p[i].revents);
      g_main_context_check(context, priority, fds.data(), fd_count);
      g_main_context_dispatch(context);
      prepared = false;
    }
    // A bound, so that a flood of requests cannot hold the frame.
    for (int i = 0; i < 256 && g_main_context_iteration(context, FALSE); ++i) {
    }
    g_main_context_prepare(context, &priority);
    gint timeout = -1;
    if (fds.empty()) fds.resize(8);
    for (;;) {
      fd_count = g_main_context_query(context, priority, &timeout, fds.data(), static_cast<gint>(fds.size()));
      if (fd_count <= static_cast<int>(fds.size())) break;
      fds.resize(static_cast<std::size_t>(fd_count));
    }
    prepared = true;
    watcher->arm(fds.data(), fd_count, timeout);
  }
};

Bridge::Bridge(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<Bridge> Bridge::start(std::string app_name, Hooks hooks) {
  auto impl = std::make_unique<Impl>();
  impl->app_name = std::move(app_name);
  impl->hooks = std::move(hooks);
  impl->search->wake = impl->hooks.wake;
  impl->thread = std::thread([search = impl->search] { search->run(); });
  return std::unique_ptr<Bridge>(new Bridge(std::move(impl)));
}

Bridge::~Bridge() {
  impl_->search->stop();
  if (impl_->thread.joinable()) {
    // A call of the search may be waiting on a bus that does not answer: it is left to end
    // on its own rather than holding the exit.
    std::unique_lock lock(impl_->search->mutex);
    const bool done = impl_->search->done_cv.wait_for(lock, std::chrono::seconds(1), [&] { return impl_->search->done; });
    lock.unlock();
    if (done)
      impl_->thread.join();
    else
      impl_->thread.detach();
  }
  impl_->watcher.reset();
  if (impl_->started) {
    atk_bridge_adaptor_cleanup();
    g_access_root = nullptr;
    impl_->mirror.reset();
    g_main_context_release(impl_->context);
  }
}

bool Bridge::exporting() const { return impl_->started; }

void Bridge::pump() { impl_->pump(); }

void Bridge::update(std::span<const Window> windows) {
  if (impl_->mirror) impl_->mirror->update(windows);
}

std::vector<Press> Bridge::take_presses() {
  return impl_->mirror ? impl_->mirror->take_presses() : std::vector<Press>{};
}

}  // namespace tirven::platform::gui::access
