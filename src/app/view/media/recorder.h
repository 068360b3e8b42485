#pragma once
// What the recorder window enables.

#include "app/view/media/media_player.h"

namespace tirven::media_player {

// "▶ Play" and "OK": not recording, and a take exists (asked without building it).
bool usable(const Recorder& recorder);

}  // namespace tirven::media_player
