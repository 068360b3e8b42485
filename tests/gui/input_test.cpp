// Applying raw input to an ImGui context, frame by frame; no window needed.

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/gui/glyph_slots.h"
#include "platform/gui/input.h"

namespace gui = tirven::platform::gui;

namespace {

class ContextFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = ImGui::CreateContext(&atlas_);
    ImGui::SetCurrentContext(context_);
    gui::install_key_map(ImGui::GetIO());
  }
  void TearDown() override { ImGui::DestroyContext(context_); }

  // How many events each frame takes until the queue is empty.
  std::vector<std::size_t> frames_of(std::vector<gui::RawEvent> events) {
    std::vector<std::size_t> frames;
    std::span<const gui::RawEvent> rest(events);
    while (!rest.empty() && frames.size() < 20) {
      const std::size_t n = gui::apply_events(ImGui::GetIO(), rest);
      frames.push_back(n);
      rest = rest.subspan(n);
    }
    return frames;
  }

  ImFontAtlas atlas_;
  ImGuiContext* context_ = nullptr;
};

struct TrickleCase {
  const char* name;
  std::vector<gui::RawEvent> events;
  std::vector<std::size_t> frames;
};

using gui::ButtonChanged;
using gui::FocusChanged;
using gui::KeyChanged;
using gui::ModifiersChanged;
using gui::PointerMoved;
using gui::TextTyped;
using gui::WheelMoved;

const std::vector<TrickleCase>& trickle_cases() {
  static const std::vector<TrickleCase> cases = {
      {"click spreads press and release", {PointerMoved{10, 10}, ButtonChanged{0, true}, ButtonChanged{0, false}}, {2, 1}},
      {"moves merge", {PointerMoved{1, 1}, PointerMoved{2, 2}, PointerMoved{3, 3}}, {3}},
      {"move after press waits", {ButtonChanged{0, true}, PointerMoved{5, 5}}, {1, 1}},
      {"two buttons together", {ButtonChanged{0, true}, ButtonChanged{1, true}}, {2}},
      {"wheel after wheel waits", {WheelMoved{0, 1}, WheelMoved{0, 1}}, {1, 1}},
      {"button after wheel waits", {WheelMoved{0, 1}, ButtonChanged{0, true}}, {1, 1}},
      {"wheel after button waits", {ButtonChanged{0, true}, WheelMoved{0, -1}}, {1, 1}},
      {"text goes in whole", {TextTyped{"ab"}, TextTyped{"cd"}}, {2}},
      {"key press and release spread", {KeyChanged{GLFW_KEY_A, true, 0}, KeyChanged{GLFW_KEY_A, false, 0}}, {1, 1}},
      {"text after key waits", {KeyChanged{GLFW_KEY_A, true, 0}, TextTyped{"a"}}, {1, 1}},
      {"key after text waits", {TextTyped{"a"}, KeyChanged{GLFW_KEY_B, true, 0}}, {1, 1}},
      {"text after move waits", {PointerMoved{4, 4}, TextTyped{"a"}}, {1, 1}},
      {"chord in one frame",
       {KeyChanged{GLFW_KEY_LEFT_CONTROL, true, 0}, KeyChanged{GLFW_KEY_S, true, gui::kModCtrl}}, {2}},
      {"key after a press waits", {ButtonChanged{0, true}, KeyChanged{GLFW_KEY_A, true, 0}}, {1, 1}},
      {"modifier set twice waits", {ModifiersChanged{gui::kModShift}, ModifiersChanged{0}}, {1, 1}},
      {"unchanged state never blocks",
       {ButtonChanged{0, false}, PointerMoved{0, 0}, ButtonChanged{0, false}, ModifiersChanged{0}}, {4}},
      {"harness click batch with modifiers",
       {PointerMoved{30, 40}, ModifiersChanged{gui::kModShift}, ButtonChanged{0, true}, ButtonChanged{0, false},
        ModifiersChanged{0}},
       {3, 1, 1}},
      {"focus changes never wait", {ButtonChanged{0, true}, FocusChanged{false}, FocusChanged{true}}, {3}},
      {"focus lost after a key waits", {KeyChanged{GLFW_KEY_ENTER, true, 0}, FocusChanged{false}}, {1, 1}},
      {"focus lost after modifiers waits", {ModifiersChanged{gui::kModCtrl}, FocusChanged{false}}, {1, 1}},
      {"key after focus lost waits", {FocusChanged{false}, KeyChanged{GLFW_KEY_ENTER, true, 0}}, {1, 1}},
      {"modifiers after focus lost wait", {FocusChanged{false}, ModifiersChanged{gui::kModCtrl}}, {1, 1}},
      {"focus regained after a key never waits", {KeyChanged{GLFW_KEY_A, true, 0}, FocusChanged{true}}, {2}},
  };
  return cases;
}

TEST_F(ContextFixture, TrickleSpreadsConflictingChangesOverFrames) {
  for (const auto& c : trickle_cases()) {
    TearDown();
    SetUp();
    EXPECT_EQ(frames_of(c.events), c.frames) << c.name;
  }
}

TEST_F(ContextFixture, EventsReachTheIoState) {
  ImGuiIO& io = ImGui::GetIO();
  frames_of({PointerMoved{12.7f, 30.2f}, ButtonChanged{1, true}, WheelMoved{0.5f, -2}});
  EXPECT_EQ(io.MousePos.x, 12.0f);
  EXPECT_EQ(io.MousePos.y, 30.0f);
  EXPECT_TRUE(io.MouseDown[1]);
  EXPECT_FLOAT_EQ(io.MouseWheelH, 0.5f);
  EXPECT_FLOAT_EQ(io.MouseWheel, -2.0f);

  frames_of({gui::PointerGone{}});
  EXPECT_EQ(io.MousePos.x, -FLT_MAX);

  frames_of({TextTyped{"h\xC3\xA9\xF0\x9F\x98\x80"}});  // h, e-acute, an emoji beyond 16 bits
  ASSERT_EQ(io.InputQueueCharacters.Size, 3);
  EXPECT_EQ(io.InputQueueCharacters[0], 'h');
  EXPECT_EQ(io.InputQueueCharacters[1], 0xE9);
  // The toolkit's 16-bit characters carry it as its slot's carrier, which stands for it.
  EXPECT_NE(io.InputQueueCharacters[2], 0xFFFD);
  EXPECT_EQ(gui::glyph_slots::char_of(gui::glyph_slots::slot_of_carrier(io.InputQueueCharacters[2])), 0x1F600u);
}

// Characters above U+FFFF and their slots: the same slot each time, text through the slots and
// back unchanged, malformed or short sequences left as they are.
TEST(GlyphSlots, TextGoesThroughTheSlotsAndBackUnchanged) {
  namespace glyph_slots = gui::glyph_slots;
  const char32_t smile = glyph_slots::slot_for(0x1F600);
  ASSERT_GE(smile, glyph_slots::kFirst);
  ASSERT_LE(smile, glyph_slots::kLast);
  EXPECT_EQ(glyph_slots::slot_for(0x1F600), smile);
  EXPECT_EQ(glyph_slots::slot_of(0x1F600), smile);
  EXPECT_NE(glyph_slots::slot_for(0x20BB7), smile);
  EXPECT_EQ(glyph_slots::char_of(glyph_slots::slot_for(0x20BB7)), 0x20BB7u);
  EXPECT_EQ(glyph_slots::slot_for(0x4E00), 0u) << "a character of 16 bits has no slot";
  EXPECT_EQ(glyph_slots::char_of(0x4E00), 0u);
  struct Row {
    const char* name;
    std::string text;
    bool changes;
  };
  const Row rows[] = {
      {"plain", "abc \u00E9 \u7D44", false},
      {"emoji and ideograph", "a\U0001F600 \U00020BB7\u91CE", true},
      {"at the very end", "x\U0010FFFD", true},
      {"a truncated sequence", "x\xF0\x9F\x98", false},
      {"a bad continuation", "x\xF0\x9F\x28\x80", false},
      {"beyond U+10FFFF", "x\xF4\x90\x80\x80", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string slotted = glyph_slots::to_slots(r.text);
    EXPECT_EQ(slotted != r.text, r.changes);
    EXPECT_FALSE(glyph_slots::has_astral(slotted) && r.changes);
    EXPECT_EQ(glyph_slots::has_slots(slotted), r.changes);
    EXPECT_EQ(glyph_slots::from_slots(slotted), r.text);
  }
  // A private-use character that is no slot given stays itself; a carrier, as a field writes
  // it, is its character.
  EXPECT_EQ(glyph_slots::from_slots("\uF7FE"), "\uF7FE");
  const char32_t carrier = glyph_slots::carrier_of(smile);
  const std::string written{static_cast<char>(0xE0 | (carrier >> 12)), static_cast<char>(0x80 | ((carrier >> 6) & 0x3F)),
                            static_cast<char>(0x80 | (carrier & 0x3F))};
  EXPECT_TRUE(glyph_slots::has_slots("a" + written));
  EXPECT_EQ(glyph_slots::from_slots("a" + written + "b"), "a\U0001F600b");
}

// What running out of slots does, in a process of its own (it takes every slot): with every
// slot taken no glyph or character gets one, until glyphs have gone undrawn for a while; then
// the least lately drawn glyph lends its slot to the next glyph or character, the glyph drawn
// every frame keeps its own, and a character's slot is never taken back.
std::string lend_when_out_of_slots() {
  namespace glyph_slots = gui::glyph_slots;
  std::string fault;
  auto check = [&](bool ok, const char* what) {
    if (!ok && fault.empty()) fault = what;
  };
  const std::uint64_t before = glyph_slots::lendings();
  std::vector<char32_t> given;
  for (std::uint32_t g = 0; g < 4096; ++g) {
    const char32_t s = glyph_slots::slot_for_glyph({7, g});
    if (!s) break;
    given.push_back(s);
  }
  check(given.size() == glyph_slots::kLast - glyph_slots::kFirst + 1, "every slot goes to a glyph");
  check(glyph_slots::slot_for_glyph({8, 0}) == 0, "no slot while every glyph was drawn lately");
  check(glyph_slots::slot_for(0x1F680) == 0, "nor for a character");
  const char32_t kept = given.at(0);
  for (std::uint64_t f = 0; f < glyph_slots::kIdleFrames; ++f) {
    glyph_slots::next_frame();
    glyph_slots::glyphs_drawn(std::span<const char32_t>(&kept, 1));
  }
  const char32_t lent = glyph_slots::slot_for_glyph({8, 0});
  check(lent != 0 && lent != kept, "an undrawn glyph lends its slot");
  check(glyph_slots::glyph_of(lent) == glyph_slots::GlyphRef{8, 0}, "the slot stands for the new glyph");
  check(glyph_slots::lendings() == before + 1, "one lending counted");
  check(glyph_slots::lent_since(before) == std::vector<char32_t>{lent}, "the lent slot named");
  check(glyph_slots::slot_for_glyph({7, 0}) == kept, "the glyph drawn every frame keeps its slot");
  const char32_t rocket = glyph_slots::slot_for(0x1F680);
  check(rocket != 0 && rocket != kept && glyph_slots::char_of(rocket) == 0x1F680, "a character gets a lent slot");
  // Characters take every slot undrawn glyphs lend; after a while without drawing, the two
  // glyphs left lend theirs, and then nothing has one to lend.
  std::vector<std::pair<char32_t, char32_t>> chars{{0x1F680, rocket}};
  for (char32_t c = 0x20000; c < 0x21000; ++c) {
    const char32_t s = glyph_slots::slot_for(c);
    if (!s) break;
    chars.emplace_back(c, s);
  }
  check(chars.size() == given.size() - 2, "characters take every slot but the two glyphs drawn lately");
  for (std::uint64_t f = 0; f < glyph_slots::kIdleFrames; ++f) glyph_slots::next_frame();
  std::size_t glyphs = 0;
  for (std::uint32_t g = 0; g < 8 && glyph_slots::slot_for_glyph({9, g}) != 0; ++g) ++glyphs;
  check(glyphs == 2, "only glyphs lend slots");
  for (const auto& [c, s] : chars) check(glyph_slots::slot_of(c) == s && glyph_slots::char_of(s) == c, "characters keep theirs");
  return fault;
}

TEST(GlyphSlots, AGlyphNotDrawnForAWhileLendsItsSlotWhenNoneIsFree) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::string fault = lend_when_out_of_slots();
        std::fprintf(stderr, "%s\n", fault.empty() ? "lent as it should" : fault.c_str());
        std::_Exit(fault.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "lent as it should");
}

TEST_F(ContextFixture, ModifiersFollowTheirKeysAndTheEventsMods) {
  ImGuiIO& io = ImGui::GetIO();
  struct Step {
    gui::RawEvent event;
    bool ctrl, shift;
  };
  const std::vector<Step> steps = {
      // GLFW reports the modifier state from before a modifier key's own event.
      {KeyChanged{GLFW_KEY_LEFT_CONTROL, true, 0}, true, false},
      {KeyChanged{GLFW_KEY_RIGHT_CONTROL, true, gui::kModCtrl}, true, false},
      {KeyChanged{GLFW_KEY_LEFT_CONTROL, false, gui::kModCtrl}, true, false},
      {KeyChanged{GLFW_KEY_RIGHT_CONTROL, false, gui::kModCtrl}, false, false},
      {KeyChanged{GLFW_KEY_S, true, gui::kModShift | gui::kModCtrl}, true, true},
      {KeyChanged{GLFW_KEY_S, false, gui::kModShift}, false, true},
      {ModifiersChanged{0}, false, false},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    ASSERT_EQ(gui::apply_events(io, std::span(&steps[i].event, 1)), 1u) << i;
    EXPECT_EQ(io.KeyCtrl, steps[i].ctrl) << i;
    EXPECT_EQ(io.KeyShift, steps[i].shift) << i;
  }
  EXPECT_FALSE(io.KeysDown[GLFW_KEY_S]);
}

TEST_F(ContextFixture, LosingFocusReleasesKeys) {
  ImGuiIO& io = ImGui::GetIO();
  frames_of({KeyChanged{GLFW_KEY_LEFT_SHIFT, true, 0}, KeyChanged{GLFW_KEY_DOWN, true, gui::kModShift}});
  ASSERT_TRUE(io.KeysDown[GLFW_KEY_DOWN]);
  ASSERT_TRUE(io.KeyShift);
  frames_of({FocusChanged{false}});
  EXPECT_FALSE(io.KeysDown[GLFW_KEY_DOWN]);
  EXPECT_FALSE(io.KeysDown[GLFW_KEY_LEFT_SHIFT]);
  EXPECT_FALSE(io.KeyShift);
}

// Another program's window opening just after Enter takes the focus in the same frame: the
// press is seen in its frame, and the keys are released in the next.
TEST_F(ContextFixture, AKeyPressedAsTheFocusGoesIsSeenBeforeTheRelease) {
  ImGuiIO& io = ImGui::GetIO();
  const std::vector<gui::RawEvent> events = {KeyChanged{GLFW_KEY_ENTER, true, 0}, FocusChanged{false},
                                             KeyChanged{GLFW_KEY_ENTER, false, 0}};
  std::span<const gui::RawEvent> rest(events);
  ASSERT_EQ(gui::apply_events(io, rest), 1u);
  EXPECT_TRUE(io.KeysDown[GLFW_KEY_ENTER]);
  // NewFrame would release every key of a frame that lost the focus.
  EXPECT_FALSE(io.AppFocusLost);
  rest = rest.subspan(1);
  ASSERT_EQ(gui::apply_events(io, rest), 2u);
  EXPECT_FALSE(io.KeysDown[GLFW_KEY_ENTER]);
  EXPECT_TRUE(io.AppFocusLost);
}

TEST(KeyNames, ScriptSpellingsGiveGlfwKeys) {
  const std::vector<std::pair<const char*, std::optional<int>>> cases = {
      {"A", GLFW_KEY_A},          {"Z", GLFW_KEY_Z},        {"Num7", GLFW_KEY_7},  {"F1", GLFW_KEY_F1},
      {"F12", GLFW_KEY_F12},      {"F20", GLFW_KEY_F20},    {"Enter", GLFW_KEY_ENTER},
      {"ArrowDown", GLFW_KEY_DOWN}, {"PageDown", GLFW_KEY_PAGE_DOWN}, {"PlusEquals", GLFW_KEY_EQUAL},
      {"a", std::nullopt},        {"enter", std::nullopt},  {"F0", std::nullopt}, {"F21", std::nullopt},
      {"F1x", std::nullopt},      {"Num", std::nullopt},    {"", std::nullopt},   {"AB", std::nullopt},
  };
  for (const auto& [name, key] : cases) EXPECT_EQ(gui::key_from_name(name), key) << name;
}

}  // namespace
