#pragma once
// Stream data for form purposes (field values, scripts, page-mark streams being edited): only
// the plain and the singly Flate-compressed forms that our own writers and most others use.

#include <optional>

#include "core/syntax/obj.h"

namespace quorsel_core::forms {

// The stream's data when it has no /Filter; the inflated data when /Filter is the single name
// FlateDecode. Nothing for any other filter (a filter array too), for damaged compressed data,
// and for data that inflates beyond the application's stream limit (QUORSEL_MAX_STREAM_MB),
// which is taken as damaged as well. /DecodeParms is not consulted.
std::optional<obj::Bytes> decode_stream(const obj::Stream& stream);

}  // namespace quorsel_core::forms
