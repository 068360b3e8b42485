#pragma once
// A stream that runs no device and calls nothing: it stands for a running one where no
// hardware may be used (tests of what a running recording enables).

#include "platform/audio/audio.h"

namespace tirven::platform::audio {

Stream detached_stream();

}  // namespace tirven::platform::audio
