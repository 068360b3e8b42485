#pragma once
// The system font database: the faces installed on the machine (read once through fontconfig),
// name matching of PDF font requests against them, and the shared bytes of the faces handed to
// the content interpreter and to the code that embeds fonts.
//
// Threads: every function may be called from any thread. One mutex guards the caches; it is
// never held while a font file is read or a face is parsed, so a slow read stalls no other
// caller. No operation reports an error: a missing face, an unreadable or unparsable file all
// end as "none" (or a shorter list).
//
// Lifetime: the bytes handed out stay cached (never evicted) for the life of the database, and
// the process-wide database lives until the process ends, so a caller may wrap its bytes
// without copying them.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace quorsel_core::fonts {

using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// Names a face of one database for that database's life (its position in database order).
enum class FaceId : std::uint32_t {};

enum class Style : std::uint8_t { Normal, Italic, Oblique };

// The OpenType width classes (OS/2 usWidthClass), ordered from narrowest to widest.
enum class Stretch : std::uint8_t {
  UltraCondensed = 1,
  ExtraCondensed,
  Condensed,
  SemiCondensed,
  Normal,
  SemiExpanded,
  Expanded,
  ExtraExpanded,
  UltraExpanded,
};

// One face of an installed font file.
struct FaceInfo {
  std::vector<std::string> families{};  // typographic family first, then the others
  std::string postscript_name{};        // empty when the face has none
  Style style = Style::Normal;
  std::uint16_t weight = 400;  // 100 to 900
  Stretch stretch = Stretch::Normal;
  std::uint32_t index = 0;                    // face index within a collection file
  std::variant<std::string, Bytes> source{};  // file path, or the whole file in memory
  // head.fontRevision (16.16): with two versions of one family installed (fonts-liberation and
  // fonts-liberation2, say), the newer one is chosen whatever order the folders list them.
  std::uint32_t revision = 0;
};

// A face ready for embedding: the whole file's bytes, the face's index in it, its PostScript name.
struct InstalledFace {
  Bytes data;
  std::uint32_t index = 0;
  std::string postscript_name;
};

enum class StandardFont : std::uint8_t {
  Courier,
  CourierBold,
  CourierOblique,
  CourierBoldOblique,
  Helvetica,
  HelveticaBold,
  HelveticaOblique,
  HelveticaBoldOblique,
  TimesRoman,
  TimesBold,
  TimesItalic,
  TimesBoldItalic,
  Symbol,
  ZapfDingbats,
};

// "Courier-BoldOblique", "Times-Roman", ... (the PDF BaseFont names).
std::string_view standard_font_name(StandardFont font) noexcept;
// The standard font of exactly that BaseFont name, or nothing.
std::optional<StandardFont> standard_font_from_name(std::string_view name) noexcept;

// What the interpreter knows of a font that the PDF does not embed.
struct FontDescription {
  std::optional<std::string> postscript_name{};  // BaseFont without its subset tag
  std::optional<std::string> font_name{};        // FontName of the descriptor
  std::optional<std::string> family{};           // FontFamily of the descriptor
  int weight = 400;                              // FontWeight; any value, clamped when matching
  bool fixed_pitch = false;
  bool serif = false;   // Flags bit 2
  bool italic = false;  // Flags bit 7, or "Italic" in the name
  bool bold = false;    // "Bold" in the name

  friend bool operator==(const FontDescription&, const FontDescription&) = default;
};

using FontRequest = std::variant<StandardFont, FontDescription>;

enum class FontOrigin : std::uint8_t {
  Standard,    // the built-in program of a standard font that was asked for
  Installed,   // an installed face matched the request
  Substitute,  // nothing matched: a built-in Courier, Times or Helvetica face chosen by the flags
};

// A font program for the interpreter. `data` is empty only when the platform lacks its
// built-in fonts. A hook that can choose its own substitute with better information (the
// descriptor's flags) may do so when `origin` is Substitute.
struct ResolvedFont {
  Bytes data;
  std::uint32_t index = 0;
  FontOrigin origin = FontOrigin::Substitute;
};

// Removes a subset tag ("ABCDEF+": six upper-case ASCII letters and a plus sign) from a BaseFont.
std::string_view strip_subset_tag(std::string_view name) noexcept;

// The request for a font known only by its name and two style wishes, as a font hook of the
// content interpreter receives it: the name without its subset tag is a standard font when it
// is one of the 14 names, otherwise a description whose PostScript name it is, bold when asked
// or "Bold" is in the name, italic when asked or "Italic" is in the name.
FontRequest request_for_name(std::string_view name, bool bold, bool italic);

// Keeps the alphabetic and numeric characters (letters and digits of every script) and lower-
// cases them: "Times New Roman", "TimesNewRoman" and "times-new_roman" all give "timesnewroman".
std::string normalise(std::string_view name);

// True when the face's Unicode character map has a glyph for every character of the UTF-8 text
// except controls (U+0000-U+0020, U+007F-U+009F) and white space. Only the cmap subtables of
// the Unicode platform, Windows encoding 1, and Windows encoding 10 in formats 12 and 13 count;
// a face without a cmap table, or that cannot be parsed, covers only an all-skipped text.
bool face_covers(std::span<const std::uint8_t> data, std::uint32_t index, std::string_view text);

// Describes every face of a font file held in memory (empty when it cannot be parsed).
std::vector<FaceInfo> describe_faces(const Bytes& data);

// The faces of the machine's fonts, ordered by file path then face index: TrueType and OpenType
// faces from fontconfig's configured font folders (bitmap and Type 1 fonts are left out, as are
// the named instances of variable fonts). Empty when QUORSEL_NO_SYSTEM_FONTS is set, to any
// value. Costs a fontconfig load, so it is meant to run once.
std::vector<FaceInfo> installed_faces();

// True when the face's outlines are ones the embedder subsets: TrueType (glyf and loca) or CFF.
// Bitmap-only faces, CFF2 and faces that do not parse give false.
bool embeddable(std::span<const std::uint8_t> data, std::uint32_t index);

// A fontconfig configuration kept for character-set queries (defined in fonts.cpp).
class FontconfigIndex;

class SystemFonts {
 public:
  // A database of exactly these faces, in this order (the database order). Coverage questions
  // parse the faces' character maps.
  explicit SystemFonts(std::vector<FaceInfo> faces);
  // The faces fontconfig finds in one folder (and its subfolders), as installed_faces() orders
  // and filters them; coverage questions go to fontconfig's character sets. Empty when the
  // folder holds no such face or fontconfig cannot be set up.
  static std::unique_ptr<SystemFonts> in_folder(const std::string& folder);
  ~SystemFonts();
  SystemFonts(const SystemFonts&) = delete;
  SystemFonts& operator=(const SystemFonts&) = delete;

  std::span<const FaceInfo> faces() const noexcept { return faces_; }
  // Null when the identifier names no face of this database.
  const FaceInfo* face(FaceId id) const noexcept;

  // The database's best face for one family name by the CSS font-matching rules (stretch,
  // then style, then weight; ties go to the earlier face). Family names compare ASCII case-
  // insensitively. Not cached.
  std::optional<FaceId> query(std::string_view family, int weight, Stretch stretch,
                              Style style) const;

  // Name matching: a normalised PostScript-name match, else the candidate families (the
  // description's family, the PostScript name's prefix split at case changes, and the
  // substitution table for common proprietary families). Every answer, none included, is cached.
  std::optional<FaceId> find_face(const FontDescription& request);
  // find_face, then raw_face.
  std::optional<InstalledFace> find_installed(const FontDescription& request);
  // The first family whose best face in that weight (700 or 400) and style (italic or normal)
  // can be read.
  std::optional<InstalledFace> styled_face(std::span<const std::string_view> families, bool bold,
                                           bool italic);
  // The regular face (400, normal) of each installed family, in the families' order, each
  // face once; families that are missing or unreadable add nothing.
  std::vector<InstalledFace> families_with_data(std::span<const std::string_view> families);
  // The first face in database order that passes the filter and covers the text (face_covers).
  // Costs a parse of each candidate's character map; only the answer's file is read whole.
  std::optional<InstalledFace> find_any(const std::function<bool(const FaceInfo&)>& filter,
                                        std::string_view text);
  // The faces that hold a glyph for every character of the text that face_covers counts, in
  // database order (every face when there is none). With fontconfig behind the database this
  // is one query of its character sets for outline faces and opens no font file; otherwise each
  // face's character map is parsed.
  std::vector<FaceId> covering(std::string_view text);
  // The face new text is written with: among the faces that cover the text, the regular face
  // (query at 400, normal) of the first of `families` that has one, else the first face in
  // database order of normal style and weight 400; faces the embedder cannot subset are passed
  // over. Reads only the answer's file (and those passed over).
  std::optional<InstalledFace> face_for_text(std::span<const std::string_view> families,
                                             std::string_view text);
  // The face's bytes, read once and then shared from the data cache (faces of one collection
  // file share one read).
  std::optional<InstalledFace> raw_face(FaceId id);
  // Never fails: a standard font's built-in program, else the installed face that find_face
  // matches (bytes kept in the loaded-face cache), else a built-in substitute.
  ResolvedFont resolve(const FontRequest& request);

  // What the name cache holds for this request: nothing when the request was never matched,
  // else the cached answer (a face or none).
  std::optional<std::optional<FaceId>> cached_answer(const FontDescription& request) const;

 private:
  class Lock;
  // Indexed by face id; shared by the face's users; filled once, never emptied.
  using ByteCache = std::vector<Bytes>;

  // Keeps fontconfig's configuration for coverage questions (the databases it read).
  void attach(std::shared_ptr<const FontconfigIndex> index);
  friend SystemFonts& system_fonts();

  std::optional<FaceId> match(const FontDescription& request) const;
  std::optional<FaceId> accepted(std::string_view family, int weight, Style style) const;
  Bytes cached_bytes(FaceId id, ByteCache SystemFonts::*cache, ByteCache SystemFonts::*other);
  bool poisoned() const noexcept;

  std::vector<FaceInfo> faces_;
  std::vector<std::string> normalised_postscript_;  // by face id
  // Set for a database read from fontconfig: its configuration, and each face's id by its file
  // and face index ("path\n3").
  std::shared_ptr<const FontconfigIndex> index_;
  std::unordered_map<std::string, FaceId> by_file_;

  mutable std::mutex mutex_;
  mutable bool poisoned_ = false;  // a thread failed while holding mutex_
  std::unordered_map<std::string, std::optional<FaceId>> name_cache_;
  ByteCache data_cache_;    // bytes for embedding
  ByteCache loaded_cache_;  // bytes handed to the interpreter
};

// The process-wide database of installed_faces(), built on first use (once, even when the
// first calls race) and never destroyed; its fontconfig configuration is kept for coverage.
SystemFonts& system_fonts();

// The operations of system_fonts().
std::optional<FaceId> find_face(const FontDescription& request);
std::optional<InstalledFace> find_installed(const FontDescription& request);
std::optional<InstalledFace> styled_face(std::span<const std::string_view> families, bool bold,
                                         bool italic);
std::vector<InstalledFace> families_with_data(std::span<const std::string_view> families);
std::optional<InstalledFace> find_any(const std::function<bool(const FaceInfo&)>& filter,
                                      std::string_view text);
std::vector<FaceId> covering(std::string_view text);
std::optional<InstalledFace> face_for_text(std::span<const std::string_view> families,
                                           std::string_view text);
std::optional<InstalledFace> raw_face(FaceId id);
ResolvedFont resolve(const FontRequest& request);

// The built-in program of a standard font (face index 0), shared for the life of the process.
// Never consults a database.
Bytes builtin_font(StandardFont font);

}  // namespace quorsel_core::fonts
