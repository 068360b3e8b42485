#include "app/tools/plugins/install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/tools/plugins/archive.h"
#include "app/tools/plugins/registry.h"
#include "pdf_fixture.h"
#include "plain_files.h"
#include "plugin_fixture.h"

namespace plugins = tirven::plugins;
namespace fs = std::filesystem;
using tirven::plugin_testing::make_plugin;
using tirven::plugin_testing::manifest_text;
using tirven::fakes::mode_of;
using tirven::plugin_testing::write_file;

namespace {

using Bytes = std::vector<std::uint8_t>;

void write_bytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

Bytes read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}


// A field of /proc/self/status in KiB ("VmHWM", "VmRSS"); none when it cannot be read.
std::optional<std::uint64_t> status_kib(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
      return std::stoull(line.substr(field.size() + 1));
  return std::nullopt;
}

// How far the process's peak resident size rose above its size before `run`, in KiB. The peak
// is reset to the current size first, so that what earlier tests of the same process left
// resident (allocator arenas, caches) does not count; none when the peak cannot be reset.
std::optional<std::uint64_t> resident_growth_kib(const std::function<void()>& run) {
  {
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5" << std::flush;
    if (!reset) return std::nullopt;
  }
  const auto before = status_kib("VmHWM");
  const auto resident = status_kib("VmRSS");
  // A peak above the resident size right after the reset means it was not reset.
  if (!before || !resident || *before > *resident + 16 * 1024) return std::nullopt;
  run();
  const auto after = status_kib("VmHWM");
  if (!after) return std::nullopt;
  return *after - std::min(*after, *before);
}

int shell(const std::string& command) { return std::system(command.c_str()); }

struct ZipFile {
  std::string name;
  std::string data;
  std::uint32_t mode = 0100644;
};

// An archive written by libzip, deflated, with Unix modes.
void libzip_archive(const fs::path& path, const std::vector<ZipFile>& files) {
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(z, nullptr);
  for (const auto& f : files) {
    zip_int64_t index;
    if (f.name.ends_with('/')) {
      index = zip_dir_add(z, f.name.c_str(), ZIP_FL_ENC_RAW);
    } else {
      zip_source_t* s = zip_source_buffer(z, f.data.data(), f.data.size(), 0);
      index = zip_file_add(z, f.name.c_str(), s, ZIP_FL_ENC_RAW);
    }
    ASSERT_GE(index, 0) << f.name << ": " << zip_strerror(z);
    zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX, f.mode << 16);
  }
  ASSERT_EQ(zip_close(z), 0);
}

void put16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// One entry, byte by byte, with whatever sizes it declares.
Bytes hand_made_zip(const std::string& name, const Bytes& data, std::uint16_t method, std::uint32_t declared,
                    std::uint32_t crc) {
  Bytes z;
  put32(z, 0x04034b50);
  put16(z, 20); put16(z, 0); put16(z, method); put32(z, 0); put32(z, crc);
  put32(z, static_cast<std::uint32_t>(data.size())); put32(z, declared);
  put16(z, static_cast<std::uint32_t>(name.size())); put16(z, 0);
  z.insert(z.end(), name.begin(), name.end());
  z.insert(z.end(), data.begin(), data.end());
  const auto directory = static_cast<std::uint32_t>(z.size());
  put32(z, 0x02014b50);
  put16(z, 0x031e); put16(z, 20); put16(z, 0); put16(z, method); put32(z, 0); put32(z, crc);
  put32(z, static_cast<std::uint32_t>(data.size())); put32(z, declared);
  put16(z, static_cast<std::uint32_t>(name.size())); put16(z, 0); put16(z, 0); put16(z, 0); put16(z, 0);
  put32(z, 0100644u << 16); put32(z, 0);
  z.insert(z.end(), name.begin(), name.end());
  const auto size = static_cast<std::uint32_t>(z.size()) - directory;
  put32(z, 0x06054b50);
  put16(z, 0); put16(z, 0); put16(z, 1); put16(z, 1); put32(z, size); put32(z, directory); put16(z, 0);
  return z;
}

// A raw deflate stream of `mib` MiB of zeros, built from one flushed 1 MiB block repeated
// (after a full flush each block compresses to the same bytes), so it costs no real deflating.
Bytes deflated_zeros(std::size_t mib) {
  z_stream s{};
  deflateInit2(&s, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  std::vector<std::uint8_t> zeros(1u << 20, 0), out(1u << 20);
  auto step = [&](int flush, std::size_t in_size) {
    s.next_in = zeros.data();
    s.avail_in = static_cast<uInt>(in_size);
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, flush);
    return Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(out.size() - s.avail_out));
  };
  const Bytes block = step(Z_FULL_FLUSH, zeros.size());
  const Bytes again = step(Z_FULL_FLUSH, zeros.size());
  Bytes stream = block;
  for (std::size_t i = 1; i < mib; ++i) stream.insert(stream.end(), again.begin(), again.end());
  const Bytes end = step(Z_FINISH, 0);
  stream.insert(stream.end(), end.begin(), end.end());
  deflateEnd(&s);
  return stream;
}

class PluginInstall : public ::testing::Test {
 protected:
  quorsel_core::testing::TempFile scratch_{"x"};
  fs::path root_ = scratch_.folder();
  fs::path plugins_ = root_ / "plug-ins";
  fs::path src_ = root_ / "src";
  std::string keeper_digest_;

  void SetUp() override {
    // An installed plug-in that no failed installation may touch.
    make_plugin(plugins_ / "keeper", "keeper");
    keeper_digest_ = plugins::digest(plugins_ / "keeper").value();
    make_plugin(src_ / "probe", "probe");
  }

  std::vector<std::string> plugin_folder_names() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(plugins_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  void expect_refused(const fs::path& source, const std::string& message, const std::string& what) {
    auto r = plugins::install(source, plugins_);
    ASSERT_FALSE(r) << what;
    EXPECT_EQ(r.error(), message) << what;
    EXPECT_EQ(plugin_folder_names(), std::vector<std::string>{"keeper"}) << what << ": a staging folder was left";
    EXPECT_EQ(plugins::digest(plugins_ / "keeper").value(), keeper_digest_) << what;
  }
};

TEST_F(PluginInstall, InfoZipArchivesInstallTheirOneTopLevelFolder) {
  write_file(src_ / "probe" / "tool.sh", "#!/bin/sh\n", 0744);
  write_file(src_ / "probe" / "data" / "notes.txt", "n", 0600);
  ::chmod((src_ / "probe" / "run.sh").c_str(), 0600);  // made executable on install all the same
  fs::create_directories(src_ / "__MACOSX" / "probe");
  write_file(src_ / "__MACOSX" / "probe" / "._run.sh", "resource fork");
  ASSERT_EQ(shell("cd '" + src_.string() + "' && zip -qr '" + (root_ / "a.zip").string() + "' probe __MACOSX"), 0);

  auto m = plugins::install(root_ / "a.zip", plugins_);
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->id, "probe");
  EXPECT_EQ(plugin_folder_names(), (std::vector<std::string>{"keeper", "probe"}));
  const fs::path installed = plugins_ / "probe";
  EXPECT_EQ(mode_of(installed / "run.sh") & 0755, 0755u);
  EXPECT_EQ(mode_of(installed / "tool.sh") & 0755, 0755u);
  EXPECT_EQ(mode_of(installed / "data" / "notes.txt") & 0111, 0u);
  EXPECT_EQ(read_bytes(installed / "data" / "notes.txt"), Bytes{'n'});
  EXPECT_FALSE(fs::exists(installed / "__MACOSX"));

  // Never replaced.
  const auto digest = plugins::digest(installed).value();
  auto again = plugins::install(root_ / "a.zip", plugins_);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "A plug-in with the id “probe” is already installed. Uninstall it first.");
  EXPECT_EQ(plugins::digest(installed).value(), digest);
  EXPECT_EQ(plugin_folder_names(), (std::vector<std::string>{"keeper", "probe"}));
}

TEST_F(PluginInstall, FolderSourcesAreCopiedAndLinksRefused) {
  auto m = plugins::install(src_ / "probe", plugins_);
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(plugins::digest(plugins_ / "probe").value(), plugins::digest(src_ / "probe").value());
  fs::remove_all(plugins_ / "probe");

  fs::create_symlink("/etc/hostname", src_ / "probe" / "link");
  expect_refused(src_ / "probe", "“" + (src_ / "probe" / "link").string() +
                                     "” is a symbolic link; plug-ins may not contain links",
                 "a folder with a link");
  fs::remove(src_ / "probe" / "link");
  write_file(src_ / "probe" / "plugin.json", "{}");
  expect_refused(src_ / "probe", "plugin.json is not valid: missing field `manifest_version` at line 1 column 1",
                 "an invalid manifest");
}

TEST_F(PluginInstall, HostileArchivesAreRefusedAndLeaveNothingBehind) {
  const std::string manifest = manifest_text("probe");
  const std::string script = "#!/bin/sh\n";
  struct Case {
    std::string what;
    std::function<void(const fs::path&)> make;
    std::string message;
  };
  auto with = [&](std::vector<ZipFile> extra) {
    return [=, this](const fs::path& path) {
      std::vector<ZipFile> files{{"probe/plugin.json", manifest}, {"probe/run.sh", script, 0100755}};
      files.insert(files.end(), extra.begin(), extra.end());
      libzip_archive(path, files);
    };
  };
  auto zip_tool = [&](std::string options) {
    return [=, this](const fs::path& path) {
      ASSERT_EQ(shell("cd '" + src_.string() + "' && zip -q " + options + " '" + path.string() + "' -r probe"), 0);
    };
  };
  const std::vector<Case> cases{
      {"two top-level folders", with({{"other/x", "x"}}), "The archive has no plugin.json at its top level."},
      {"plugin.json two levels down",
       [&](const fs::path& path) { libzip_archive(path, {{"a/probe/plugin.json", manifest}, {"a/probe/run.sh", script}}); },
       "The archive has no plugin.json at its top level."},
      {"a leading slash", with({{"/etc/x", "x"}}), "The archive has an unsafe path “/etc/x”."},
      {"a parent component", with({{"probe/../../x", "x"}}), "The archive has an unsafe path “probe/../../x”."},
      {"a backslash", with({{"probe\\x", "x"}}), "The archive has an unsafe path “probe\\x”."},
      {"a colon", with({{"c:x", "x"}}), "The archive has an unsafe path “c:x”."},
      {"a link entry",
       [&](const fs::path& path) {
         fs::create_symlink("/etc/passwd", src_ / "probe" / "link");
         zip_tool("-y")(path);
         fs::remove(src_ / "probe" / "link");
       },
       "“probe/link” is a symbolic link; plug-ins may not contain links."},
      {"an encrypted entry", zip_tool("-P secret"), "The archive has encrypted entries."},
      {"bzip2", zip_tool("-Z bzip2"), "The archive uses an unsupported compression method (12)."},
      {"2001 entries",
       [&](const fs::path& path) {
         std::vector<ZipFile> files{{"probe/plugin.json", manifest}, {"probe/run.sh", script}};
         for (int i = 2; i < 2001; ++i) files.push_back({"__MACOSX/" + std::to_string(i) + "/", ""});
         libzip_archive(path, files);
       },
       "The archive has too many files for a plug-in."},
      {"one byte over 100 MiB",
       [](const fs::path& path) {
         write_bytes(path, {});
         fs::resize_file(path, plugins::kMaxArchiveBytes + 1);
       },
       "The archive is too large for a plug-in."},
      {"exactly 100 MiB, read and found not to be an archive",
       [](const fs::path& path) {
         write_bytes(path, {});
         fs::resize_file(path, plugins::kMaxArchiveBytes);
       },
       "This is not a ZIP archive or it is damaged."},
      {"declares 200 MiB + 1",
       [](const fs::path& path) {
         write_bytes(path, hand_made_zip("plugin.json", {'{', '}'}, 0, plugins::kMaxTotalBytes + 1, 0));
       },
       "The plug-in is too large."},
      {"a GiB of zeros declared as such", [](const fs::path& path) {
         write_bytes(path, hand_made_zip("zeros", deflated_zeros(1024), 8, 1u << 30, 0));
       },
       "The plug-in is too large."},
      {"one data byte flipped",
       [&](const fs::path& path) {
         ASSERT_EQ(shell("cd '" + src_.string() + "' && zip -q -0 '" + path.string() + "' -r probe"), 0);
         Bytes bytes = read_bytes(path);
         const std::string marker = "\"manifest_version\"";
         auto at = std::search(bytes.begin(), bytes.end(), marker.begin(), marker.end());
         ASSERT_NE(at, bytes.end());
         *(at + 1) ^= 0x01;
         write_bytes(path, bytes);
       },
       "The archive entry “probe/plugin.json” is damaged."},
      {"no archive at all", [](const fs::path& path) { write_bytes(path, {'P', 'K', 3, 4}); },
       "This is not a ZIP archive or it is damaged."},
  };
  for (const auto& c : cases) {
    const fs::path archive = root_ / "case.zip";
    fs::remove(archive);
    c.make(archive);
    expect_refused(archive, c.message, c.what);
  }
}

TEST_F(PluginInstall, DecodingStopsAtTheAllowanceWithBoundedMemory) {
  // Declares 1000 bytes, holds a GiB of zeros: decoding stops one byte past 200 MiB, and what
  // decodes past the declared size is counted, not kept.
  write_bytes(root_ / "bomb.zip", hand_made_zip("zeros", deflated_zeros(1024), 8, 1000, 0));
  const Bytes bomb = read_bytes(root_ / "bomb.zip");
  auto archive = plugins::Archive::open(bomb);
  ASSERT_TRUE(archive) << archive.error();
  std::expected<fs::path, std::string> unpacked;
  const auto growth = resident_growth_kib([&] { unpacked = plugins::extract_zip(*archive, root_ / "staging"); });
  ASSERT_FALSE(unpacked);
  EXPECT_EQ(unpacked.error(), "The plug-in is too large.");
  EXPECT_EQ(archive->decoded(), plugins::kMaxTotalBytes + 1);
  ASSERT_TRUE(growth) << "the peak resident size could not be reset";
  // Far below the 200 MiB decoded: the decoder's own buffers, zlib's window, libzip's state.
  EXPECT_LT(*growth, 32u * 1024);
  // Installing it refuses it the same way and leaves nothing behind.
  expect_refused(root_ / "bomb.zip", "The plug-in is too large.", "a deflate bomb");

  // Within the allowance but longer than declared: damaged.
  write_bytes(root_ / "long.zip", hand_made_zip("zeros", deflated_zeros(1), 8, 1000, 0));
  expect_refused(root_ / "long.zip", "The archive entry “zeros” is damaged.", "longer than declared");
}

TEST_F(PluginInstall, TwoThousandEntriesInstall) {
  std::vector<ZipFile> files{{"probe/plugin.json", manifest_text("probe")}, {"probe/run.sh", "#!/bin/sh\n"}};
  for (int i = 2; i < 2000; ++i) files.push_back({"probe/f/" + std::to_string(i), ""});
  libzip_archive(root_ / "many.zip", files);
  auto m = plugins::install(root_ / "many.zip", plugins_);
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(plugins::files_of(plugins_ / "probe").value().size(), 2000u);
}

TEST_F(PluginInstall, AFolderMadeAfterTheExistenceTestIsNeverReplaced) {
  // The rename into place refuses an empty folder that appeared in the meantime.
  fs::create_directories(root_ / "staged");
  write_file(root_ / "staged" / "plugin.json", manifest_text("probe"));
  fs::create_directories(plugins_ / "probe");
  auto moved = plugins::move_into_place(root_ / "staged", plugins_ / "probe", "probe");
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), "A plug-in with the id “probe” is already installed. Uninstall it first.");
  EXPECT_TRUE(fs::is_empty(plugins_ / "probe"));
  EXPECT_TRUE(fs::exists(root_ / "staged" / "plugin.json"));
}

}  // namespace
