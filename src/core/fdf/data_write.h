#pragma once
// Form data written as FDF, XFDF, plain XML and tab-delimited text: each writer returns the
// whole file (saving it is the caller's). Everything written reads back through
// parse_any_field_data; the XML ones are well-formed for any text.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/fdf/data_read.h"
#include "core/syntax/obj.h"

namespace quorsel_core::fdf {

// The one FDF layout: header, object 1 the catalog holding `fdf` directly under /FDF, the
// further objects as 2, 3, ..., and a trailer naming object 1; no cross-reference table.
std::vector<std::uint8_t> fdf_file(const obj::Dict& fdf, const std::vector<obj::Object>& further);

// /V of a value: text → text string, name → name, a one-entry list → its text string, any
// other list → array of text strings, none → empty text string.
obj::Object value_object(const forms::FieldValue& value);

// /Fields with one dictionary per pair (dotted /T, /V) in order, then /F `target`.
std::vector<std::uint8_t> fields_to_fdf(const FieldPairs& pairs, std::string_view target);

// Names split at "." into nested field elements (a name given twice keeps its first place and
// its last value), values as value lines, then <f href="target"/>. Past 253 levels the rest of
// a name stays whole in one element, so that the file reads back.
std::string fields_to_xfdf(const FieldPairs& pairs, std::string_view target);

// One element per pair under <fields>, named after the field with characters XML names cannot
// hold as "_"; lists joined with ", ".
std::string fields_to_xml(const FieldPairs& pairs);

// A line of names and a line of values, tab-separated; tabs and line breaks inside become
// spaces.
std::string fields_to_tab_delimited(const FieldPairs& pairs);

// The element name fields_to_xml gives a field name.
std::string xml_element_name(std::string_view field_name);

}  // namespace quorsel_core::fdf
