#pragma once
// What the saved-signature strip decides beside drawing.

#include <cstdint>
#include <filesystem>

#include "app/sign/fill_sign/sign_dialog.h"

namespace tirven::fillsign {

// Whether a picture is to be read (again): never tried, or its file changed since.
bool read_again(const ChipPicture& cached, std::uintmax_t size, std::filesystem::file_time_type time);

}  // namespace tirven::fillsign
