#pragma once
// Archives read back by independent readers: libzip with its consistency checks, and unzip -t.

#include <zip.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pdf_fixture.h"

namespace zip_testing {

using ZipBytes = std::vector<std::uint8_t>;

// Every entry through libzip with its consistency checks: name, method and bytes.
struct ZipRead {
  std::string name;
  std::uint16_t method = 0;
  ZipBytes data;
};

inline std::optional<std::vector<ZipRead>> libzip_read(const ZipBytes& archive) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(archive.data(), archive.size(), 0, &err);
  if (!src) return std::nullopt;
  zip_t* z = zip_open_from_source(src, ZIP_CHECKCONS | ZIP_RDONLY, &err);
  zip_error_fini(&err);
  if (!z) {
    zip_source_free(src);
    return std::nullopt;
  }
  std::vector<ZipRead> out;
  bool ok = true;
  const zip_int64_t n = zip_get_num_entries(z, 0);
  for (zip_int64_t i = 0; i < n && ok; ++i) {
    zip_stat_t st;
    if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) != 0) {
      ok = false;
      break;
    }
    ZipRead r;
    r.name = st.name;
    r.method = static_cast<std::uint16_t>(st.comp_method);
    r.data.resize(static_cast<std::size_t>(st.size));
    zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
    if (!f) {
      ok = false;
      break;
    }
    const zip_int64_t got = r.data.empty() ? 0 : zip_fread(f, r.data.data(), r.data.size());
    // A CRC mismatch shows at the end of the stream: read once more past the end.
    char extra = 0;
    const zip_int64_t more = zip_fread(f, &extra, 1);
    zip_fclose(f);
    if (got != static_cast<zip_int64_t>(r.data.size()) || more != 0) ok = false;
    out.push_back(std::move(r));
  }
  zip_close(z);
  if (!ok) return std::nullopt;
  return out;
}

// The entry's bytes by name, when the archive reads back and holds it.
inline std::optional<std::string> zip_entry(const ZipBytes& archive, const std::string& name) {
  const auto all = libzip_read(archive);
  if (!all) return std::nullopt;
  for (const auto& e : *all) {
    if (e.name == name) return std::string(e.data.begin(), e.data.end());
  }
  return std::nullopt;
}

inline bool unzip_test(const ZipBytes& archive) {
  quorsel_core::testing::TempFile file("a.zip");
  file.write(archive);
  return quorsel_core::testing::run_program({"unzip", "-tq", file.path().string()}) == 0;
}

}  // namespace zip_testing
