#pragma once
// The calculator tape as a FreeText comment of the document: the printed tape shown on the
// page, the tape's JSON kept under a private key so that it loads for editing again.

#include <optional>

#include "app/comment/calculator/calculator.h"
#include "core/syntax/obj.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app
namespace tirven::tab {
class Tab;
}  // namespace tirven::tab

namespace tirven::calculator {

// The annotation key holding the tape's JSON.
inline constexpr const char* kTapeKey = "QuorselCalculatorTape";

// Loads the tape kept in annotation `ref` of the tab's document: the tape, the annotation and
// the tab it came from are taken, the window opens and both undo stacks are emptied. False,
// with the calculator unchanged, when the object holds no readable tape.
bool load_tape(Calc& calc, const tab::Tab& tab, quorsel_core::obj::ObjRef ref);

// Writes the tape on the active tab's current page as one undoable change: a new annotation,
// or the loaded one updated in place (its top-left corner kept) when it was loaded from this
// tab and still holds a tape. The status line says what happened; the annotation written is
// selected and returned.
std::optional<quorsel_core::obj::ObjRef> attach(app::QuorselApp& app, Calc& calc);

}  // namespace tirven::calculator
