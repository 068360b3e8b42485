#include "platform/gui/glyph_slots.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace tirven::platform::gui::glyph_slots {

namespace {

constexpr std::size_t kSlots = kLast - kFirst + 1;

// What a slot stands for: a character (below 2^21) or a glyph (kGlyph, face and number).
constexpr std::uint64_t kGlyph = std::uint64_t{1} << 63;

struct SlotTable {
  std::mutex mutex;
  std::unordered_map<std::uint64_t, char32_t> slot;
  std::array<std::uint64_t, kSlots> what{};
  // Per slot, the frame its glyph was last drawn in and the lending that gave it (0: none).
  std::array<std::uint64_t, kSlots> drawn_at{};
  std::array<std::uint64_t, kSlots> lent_at{};
  std::size_t used = 0;
  std::uint64_t frame = 0;
  std::atomic<std::uint64_t> lent{0};

  // The glyph slot least lately drawn, if it has not been drawn for kIdleFrames; kSlots if none.
  std::size_t idle_glyph() const {
    std::size_t best = kSlots;
    for (std::size_t i = 0; i < used; ++i)
      if ((what[i] & kGlyph) && frame - drawn_at[i] >= kIdleFrames && (best == kSlots || drawn_at[i] < drawn_at[best]))
        best = i;
    return best;
  }

  char32_t give(std::uint64_t key) {
    std::lock_guard lock(mutex);
    if (auto it = slot.find(key); it != slot.end()) {
      drawn_at[it->second - kFirst] = frame;
      return it->second;
    }
    std::size_t i = used;
    if (used == kSlots) {
      i = idle_glyph();
      if (i == kSlots) return 0;
      slot.erase(what[i]);
      lent_at[i] = lent.fetch_add(1) + 1;
    } else {
      ++used;
    }
    const char32_t s = kFirst + static_cast<char32_t>(i);
    what[i] = key;
    drawn_at[i] = frame;
    slot.emplace(key, s);
    return s;
  }
  std::uint64_t stands_for(char32_t s) {
    if (s < kFirst || s > kLast) return 0;
    std::lock_guard lock(mutex);
    return what[s - kFirst];
  }
};

std::uint64_t glyph_key(GlyphRef g) { return kGlyph | (std::uint64_t{g.face} << 32) | g.glyph; }

SlotTable& table() {
  static const std::unique_ptr<SlotTable> t = std::make_unique<SlotTable>();
  return *t;
}

// The three-byte sequence of a character in the slot block, else 0.
char32_t decode_slot(const char* s, std::size_t avail) {
  if (avail < 3) return 0;
  const auto b0 = static_cast<unsigned char>(s[0]), b1 = static_cast<unsigned char>(s[1]),
             b2 = static_cast<unsigned char>(s[2]);
  if (b0 != 0xEF || (b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) return 0;
  const char32_t c = 0xF000 | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
  return c >= kFirst && c <= kLast ? c : 0;
}

// The three bytes a field writes for a carrier (a surrogate code), else 0.
char32_t decode_carrier(const char* s, std::size_t avail) {
  if (avail < 3) return 0;
  const auto b0 = static_cast<unsigned char>(s[0]), b1 = static_cast<unsigned char>(s[1]),
             b2 = static_cast<unsigned char>(s[2]);
  if (b0 != 0xED || b1 < 0xA0 || b1 > 0xBF || (b2 & 0xC0) != 0x80) return 0;
  return 0xD000 | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
}

}  // namespace

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

char32_t carrier_of(char32_t slot) { return slot >= kFirst && slot <= kLast ? 0xD800 + (slot - kFirst) : 0; }

char32_t slot_of_carrier(char32_t carrier) {
  return carrier >= 0xD800 && carrier < 0xD800 + kSlots ? kFirst + (carrier - 0xD800) : 0;
}

char32_t read_slotted(const char* s, std::size_t avail, std::size_t* length) {
  if (const char32_t c = decode_astral(s, avail)) {
    *length = 4;
    return slot_for(c);
  }
  if (const char32_t carrier = decode_carrier(s, avail)) {
    *length = 3;
    const char32_t slot = slot_of_carrier(carrier);
    return slot && char_of(slot) ? slot : 0;
  }
  return 0;
}

char32_t decode_astral(const char* s, std::size_t avail) {
  if (avail < 4) return 0;
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0xF0 || b0 > 0xF4) return 0;
  char32_t c = b0 & 0x07u;
  for (std::size_t i = 1; i < 4; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3Fu);
  }
  return c >= 0x10000 && c <= 0x10FFFF ? c : 0;
}

char32_t slot_for(char32_t c) {
  if (c < 0x10000 || c > 0x10FFFF) return 0;
  return table().give(c);
}

char32_t slot_of(char32_t c) {
  SlotTable& t = table();
  std::lock_guard lock(t.mutex);
  const auto it = t.slot.find(c);
  return it == t.slot.end() ? 0 : it->second;
}

char32_t char_of(char32_t slot) {
  const std::uint64_t key = table().stands_for(slot);
  return (key & kGlyph) ? 0 : static_cast<char32_t>(key);
}

char32_t slot_for_glyph(GlyphRef g) {
  if (g.face >= (1u << 31)) return 0;
  return table().give(glyph_key(g));
}

std::optional<GlyphRef> glyph_of(char32_t slot) {
  const std::uint64_t key = table().stands_for(slot);
  if (!(key & kGlyph)) return std::nullopt;
  return GlyphRef{static_cast<std::uint32_t>((key & ~kGlyph) >> 32), static_cast<std::uint32_t>(key & 0xFFFFFFFFu)};
}

bool has_astral(std::string_view text) {
  for (char ch : text)
    if (static_cast<unsigned char>(ch) >= 0xF0) return true;
  return false;
}

bool has_slots(std::string_view text) {
  for (std::size_t i = 0; i + 2 < text.size(); ++i)
    if (decode_slot(text.data() + i, text.size() - i) || decode_carrier(text.data() + i, text.size() - i)) return true;
  return false;
}

std::string to_slots(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (const char32_t c = decode_astral(text.data() + i, text.size() - i)) {
      if (const char32_t s = slot_for(c)) {
        append_utf8(out, s);
        i += 4;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

std::string from_slots(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char32_t carrier = decode_carrier(text.data() + i, text.size() - i);
    if (const char32_t s = carrier ? slot_of_carrier(carrier) : decode_slot(text.data() + i, text.size() - i)) {
      if (const char32_t c = char_of(s)) {
        append_utf8(out, c);
        i += 3;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

void glyphs_drawn(std::span<const char32_t> slots) {
  SlotTable& t = table();
  std::lock_guard lock(t.mutex);
  for (char32_t s : slots)
    if (s >= kFirst && s <= kLast) t.drawn_at[s - kFirst] = t.frame;
}

void next_frame() {
  SlotTable& t = table();
  std::lock_guard lock(t.mutex);
  ++t.frame;
}

std::uint64_t lendings() { return table().lent.load(); }

std::vector<char32_t> lent_since(std::uint64_t since) {
  SlotTable& t = table();
  std::vector<char32_t> out;
  if (t.lent.load() <= since) return out;
  std::lock_guard lock(t.mutex);
  for (std::size_t i = 0; i < t.used; ++i)
    if (t.lent_at[i] > since) out.push_back(kFirst + static_cast<char32_t>(i));
  return out;
}

}  // namespace tirven::platform::gui::glyph_slots
