#pragma once
// Saving tabs: the write itself is Tab::save_checked (or its three steps, prepare_save,
// write_prepared and finish_save), the command around it (file name, outcome shown to the
// user) is QuorselApp::save_inner, which writes from a job and takes the outcome in later.

#include "core/syntax/error.h"
#include "core/write/persist.h"

namespace tirven::app {

// A library failure met while preparing a save, as the save's failure carrying its message.
quorsel_core::persist::SaveError save_error_of(quorsel_core::Error error);

class QuorselApp;

// Shows the oldest save failure waiting in the window's dialogs once no error, locked-file
// question or save conflict is shown; called every frame. UI thread only.
void show_failed_saves(QuorselApp& app);

}  // namespace tirven::app
