#pragma once
// The settings files' JSON reader and writer live in the library, beside the recovery records
// that read the same way; the application keeps its short name for them.

#include "core/syntax/json.h"

namespace tirven {
namespace json = quorsel_core::json;
}
