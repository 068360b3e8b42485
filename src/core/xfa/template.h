#pragma once
// The XFA template model: template elements as Node records (measures in points, y growing
// downwards), and the measurement and colour parsers every XFA reader shares.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/fdf/xml.h"

namespace quorsel_core::xfa {

enum class NodeKind : std::uint8_t { Subform, Field, Draw, ExclGroup, Area };
enum class Layout : std::uint8_t { Position, Tb, LrTb, Table, Row };

using Rgb = std::array<double, 3>;

struct FontStyle {
  double size = 10;
  Rgb rgb{0, 0, 0};
  bool bold = false;
  friend bool operator==(const FontStyle&, const FontStyle&) = default;
};

struct Border {
  Rgb stroke{0, 0, 0};
  double width = 0.5;  // 0: the edge is not stroked
  std::optional<Rgb> fill;
  friend bool operator==(const Border&, const Border&) = default;
};

struct Caption {
  std::string text;
  std::string placement = "left";
  double reserve = -1;  // negative: none given
  friend bool operator==(const Caption&, const Caption&) = default;
};

struct Bind {
  std::string match_kind;
  std::optional<std::string> ref_path;
  friend bool operator==(const Bind&, const Bind&) = default;
};

// Widget kinds; defined outside Ui so that their member defaults are usable inside it.
struct UiTextEdit {
  bool multi_line = false;
  friend bool operator==(const UiTextEdit&, const UiTextEdit&) = default;
};
struct UiCheckButton {
  bool round = false;  // drawn as a circle
  friend bool operator==(const UiCheckButton&, const UiCheckButton&) = default;
};
struct UiChoiceList {
  bool open = false;  // an always-open list box rather than a drop-down
  friend bool operator==(const UiChoiceList&, const UiChoiceList&) = default;
};
struct UiButton {
  friend bool operator==(const UiButton&, const UiButton&) = default;
};
struct UiSignature {
  friend bool operator==(const UiSignature&, const UiSignature&) = default;
};
struct UiBarcode {
  std::string type;
  friend bool operator==(const UiBarcode&, const UiBarcode&) = default;
};

struct Ui {
  using TextEdit = UiTextEdit;
  using CheckButton = UiCheckButton;
  using ChoiceList = UiChoiceList;
  using Button = UiButton;
  using Signature = UiSignature;
  using Barcode = UiBarcode;
  std::variant<TextEdit, CheckButton, ChoiceList, Button, Signature, Barcode> widget;
  friend bool operator==(const Ui&, const Ui&) = default;
};

struct DrawNone {
  friend bool operator==(const DrawNone&, const DrawNone&) = default;
};
struct DrawText {
  std::string text;
  friend bool operator==(const DrawText&, const DrawText&) = default;
};
struct DrawLine {
  double thickness = 0.5;
  bool rising = false;  // from lower left to upper right
  friend bool operator==(const DrawLine&, const DrawLine&) = default;
};
struct DrawRectangle {
  double thickness = 0.5;
  friend bool operator==(const DrawRectangle&, const DrawRectangle&) = default;
};

struct DrawValue {
  using None = DrawNone;
  using Text = DrawText;
  using Line = DrawLine;
  using Rectangle = DrawRectangle;
  std::variant<None, Text, Line, Rectangle> shape;
  friend bool operator==(const DrawValue&, const DrawValue&) = default;
};

struct Margin {
  double left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const Margin&, const Margin&) = default;
};

struct Node {
  NodeKind kind = NodeKind::Subform;
  std::optional<std::string> name;
  double x = 0, y = 0;
  std::optional<double> w, h;
  double min_h = 0;
  Layout layout = Layout::Position;
  bool hidden = false;
  bool invisible = false;
  bool break_before = false;
  std::uint32_t min = 1;
  std::optional<std::uint32_t> max = 1;  // none: unbounded
  std::uint32_t initial = 1;
  std::optional<Bind> bind;
  Margin margin;
  FontStyle font;
  std::optional<Border> border;
  std::optional<Caption> caption;
  Ui ui;
  std::vector<std::string> items;
  std::vector<std::string> save_items;
  std::optional<std::string> value;
  DrawValue draw;
  std::string h_align = "left";
  std::vector<double> column_widths;
  std::vector<Node> children;

  friend bool operator==(const Node&, const Node&) = default;
};

// A measurement in points ("1in", "10mm", "72pt", "3px", "1000mp"; no unit is inches); 0 for
// text that does not read and for a result that is not finite.
double measure(std::string_view text);
// The numbers of a comma-separated colour value (pieces that do not read are left out).
std::vector<double> color(std::string_view text);
// Red, green and blue in 0..1 from the first three numbers (over 255, clamped); black with
// fewer than three.
Rgb color_rgb(std::string_view text);
// The text of the first value-like element among `elements`, or nothing.
std::optional<std::string> value_text(std::span<const fdf::Element> elements);
// The node of a template element with the inherited font style, or nothing when the element
// is none of the node kinds. Nesting below 256 levels is left out.
std::optional<Node> parse_node(const fdf::Element& element, const FontStyle& inherited);

}  // namespace quorsel_core::xfa
