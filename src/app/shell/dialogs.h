#pragma once
// The general dialogs: drawn every frame from the application record's request slots, so a
// dialog is open exactly while its slot is set. UI thread only.

namespace tirven::app {
class QuorselApp;
}

namespace tirven::dialogs {

// Modals lie over a black backdrop at this alpha (of 255) that takes the pointer; neither a
// click on it nor Escape closes a modal, only its buttons do.
inline constexpr int kBackdropAlpha = 100;

// Opens the modal `id` while `wanted`: centred in the window, `width` points wide, over the
// backdrop. Returns whether its body is to be drawn; then app_a11y::end_popup must follow.
// Called every frame with the slot's state, so a slot cleared elsewhere closes the modal.
bool begin_modal(const char* id, bool wanted, float width);

// Draws the open general dialogs into the current ImGui context, between NewFrame and Render.
// The error dialog "error" shows the pending error message with its diagnostic reference and
// code; its "OK" clears the message. The dialog "password" asks for the password of a pending
// password request: "OK" opens the file again with it, "Cancel" drops the request. The dialog
// "unsaved_changes" asks about the tab of a pending close request: "Save" saves it and closes
// it once saved, "Discard Changes" closes it, "Cancel" keeps it.
void show(app::QuorselApp& app);

}  // namespace tirven::dialogs
