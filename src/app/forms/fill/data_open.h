#pragma once
// Form data given to Open: FDF and XFDF files (values and comments, into the document they
// name or the active one) and XDP packages (with or without the PDF they carry).

#include <cstdint>
#include <filesystem>
#include <span>

namespace tirven::app {
class QuorselApp;
}

namespace tirven::form_fill {

// Imports an FDF or XFDF file's values and comments; every outcome is shown by the record.
void import_data_file(app::QuorselApp& app, const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
// Opens an XDP package: its embedded PDF (through the same gate as any opened file) or the
// PDF it names, then imports its values.
void open_xdp(app::QuorselApp& app, const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace tirven::form_fill
