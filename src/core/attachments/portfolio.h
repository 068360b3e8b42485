#pragma once
// PDF portfolios (a catalog with a Collection dictionary): the columns of the file list, the
// view mode, the sort order and the file shown first; the files with one value per column;
// and the writer of new portfolios. Reading never fails: what is malformed is skipped.

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/annot/annot.h"
#include "core/document/document.h"
#include "core/syntax/obj.h"

namespace quorsel_core::portfolio {

// One cell of the file list.
struct Value {
  enum class Kind { Text, Number, Date };
  Kind kind = Kind::Text;
  std::string text;     // Text, and Date as stored (a PDF date, not parsed)
  double number = 0.0;  // Number

  static Value of_text(std::string t) { return {Kind::Text, std::move(t), 0.0}; }
  static Value of_number(double n) { return {Kind::Number, {}, n}; }
  static Value of_date(std::string t) { return {Kind::Date, std::move(t), 0.0}; }

  // The cell's text: whole numbers without decimals, others in their shortest exact form;
  // dates as "%Y-%m-%d %H:%M" in the time written in the file (its own offset).
  std::string display() const;
  // Numbers numerically (NaN equal to anything), dates as instants when both parse (else by
  // their texts), everything else by the lower-cased display texts.
  std::weak_ordering cmp(const Value& other) const;

  friend bool operator==(const Value&, const Value&) = default;
};

struct SchemaField {
  std::string key;      // the key in the Schema dictionary
  std::string name;     // N, else the key
  std::string subtype;  // S when absent
  std::int64_t order = INT64_MAX;
  bool visible = true;

  friend bool operator==(const SchemaField&, const SchemaField&) = default;
};

struct Portfolio {
  std::vector<SchemaField> schema;                  // visible fields by order; never empty
  std::string view = "D";                           // D, T, H, C as written
  std::vector<std::pair<std::string, bool>> sort;   // (field key, ascending), most significant first
  std::optional<std::string> initial;               // the D entry: the key of the file shown first

  friend bool operator==(const Portfolio&, const Portfolio&) = default;
};

struct Item {
  annot::FileSpecInfo info;
  std::string name;  // the decoded name-tree key
  std::map<std::string, Value> values;

  friend bool operator==(const Item&, const Item&) = default;
};

// F Name, Desc Description, ModDate Modified, Size Size.
std::vector<SchemaField> default_fields();

// The decoded text of a string entry; nothing when absent or not a string.
std::optional<std::string> text(const obj::Dict& dict, std::string_view key);

// Nothing when the catalog has no Collection dictionary. Reads no embedded file.
std::optional<Portfolio> portfolio(const document::Document& doc);

// The files of the EmbeddedFiles tree whose value is a dictionary, with their cells, sorted
// by the portfolio's own sort. Reads dictionaries only.
std::vector<Item> items(const document::Document& doc, const Portfolio& p);

// Stable; missing values after present ones when ascending, before them when descending;
// ties by the lower-cased file name.
void sort_items(std::vector<Item>& items, const std::vector<std::pair<std::string, bool>>& by);

// One file of a new portfolio.
struct NewFile {
  std::string name;
  std::vector<std::uint8_t> data;
  std::optional<std::string> description;
};

// The key (and F/UF) each file of a new portfolio is stored under, in the given order: the
// second and later files of one name become "name (2).ext", "name (3).ext", so that every
// key is unique (readers show one file per key). Also skips a generated name already taken.
std::vector<std::string> unique_names(const std::vector<NewFile>& files);

// A new one-page portfolio: a Letter cover page listing the files (at most 33 lines), every
// file embedded in name order, a Collection with four columns, View D, sorted by file name,
// and D naming the first file given. Cannot fail.
std::vector<std::uint8_t> create(const std::vector<NewFile>& files);

}  // namespace quorsel_core::portfolio
