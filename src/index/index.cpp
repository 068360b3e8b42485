#include "index/index.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "core/syntax/json.h"
#include "core/syntax/utf8.h"

namespace quorsel_index {

namespace {

constexpr std::string_view kBadPath = "path contains invalid UTF-8 characters";

std::string& put_path(std::string& out, std::string_view path, bool& bad) {
  if (!quorsel_core::utf8::is_valid(path)) bad = true;
  quorsel_core::json::write_string(out, path);
  return out;
}

}  // namespace

std::string Error::message() const {
  if (kind == Kind::NotIndex) return "not an index file: " + text;
  return text;
}

Index Index::create(std::string name, std::vector<std::string> folders, Options options) {
  Index ix;
  ix.name = std::move(name);
  ix.folders = std::move(folders);
  ix.options = std::move(options);
  return ix;
}

std::vector<std::pair<std::uint32_t, const FileEntry*>> Index::entries() const {
  std::vector<std::pair<std::uint32_t, const FileEntry*>> out;
  for (std::size_t k = 0; k < files.size(); ++k)
    if (files[k]) out.emplace_back(static_cast<std::uint32_t>(k), &*files[k]);
  return out;
}

std::expected<std::string, Error> Index::to_json() const {
  using quorsel_core::json::write_string;
  bool bad = false;
  std::string out;
  out += "{\"version\":" + std::to_string(version) + ",\"name\":";
  write_string(out, name);
  out += ",\"folders\":[";
  for (std::size_t k = 0; k < folders.size(); ++k) {
    if (k) out += ',';
    put_path(out, folders[k], bad);
  }
  out += "],\"options\":{\"subfolders\":";
  out += options.subfolders ? "true" : "false";
  out += ",\"comments\":";
  out += options.comments ? "true" : "false";
  out += ",\"properties\":";
  out += options.properties ? "true" : "false";
  out += ",\"stop_words\":[";
  for (std::size_t k = 0; k < options.stop_words.size(); ++k) {
    if (k) out += ',';
    write_string(out, options.stop_words[k]);
  }
  out += "]},\"files\":[";
  for (std::size_t k = 0; k < files.size(); ++k) {
    if (k) out += ',';
    if (!files[k]) {
      out += "null";
      continue;
    }
    const FileEntry& e = *files[k];
    out += "{\"path\":";
    put_path(out, e.path, bad);
    out += ",\"len\":" + std::to_string(e.len) + ",\"modified\":" + std::to_string(e.modified) +
           ",\"pages\":" + std::to_string(e.pages) + ",\"title\":";
    write_string(out, e.title);
    out += ",\"status\":";
    if (e.status.indexed) {
      out += "\"Indexed\"";
    } else {
      out += "{\"Skipped\":";
      write_string(out, e.status.reason);
      out += '}';
    }
    out += '}';
  }
  if (bad) return std::unexpected(Error::write(std::string(kBadPath)));
  out += "],\"terms\":{";
  bool first = true;
  for (const auto& [term, list] : terms) {
    if (!first) out += ',';
    first = false;
    write_string(out, term);
    out += ":[";
    for (std::size_t k = 0; k < list.size(); ++k) {
      if (k) out += ',';
      const Posting& p = list[k];
      out += "{\"file\":" + std::to_string(p.file) + ",\"page\":" + std::to_string(p.page) + ",\"positions\":[";
      for (std::size_t j = 0; j < p.positions.size(); ++j) {
        if (j) out += ',';
        out += std::to_string(p.positions[j]);
      }
      out += "]}";
    }
    out += ']';
  }
  out += "},\"updated\":" + std::to_string(updated) + ",\"folding\":" + std::to_string(folding) + '}';
  return out;
}

std::expected<std::vector<std::uint8_t>, Error> Index::to_bytes() const {
  auto json = to_json();
  if (!json) return std::unexpected(json.error());
  z_stream zs{};
  if (deflateInit(&zs, 6) != Z_OK) return std::unexpected(Error::io("the compressor could not start"));
  std::vector<std::uint8_t> out(deflateBound(&zs, json->size()));
  zs.next_in = reinterpret_cast<Bytef*>(json->data());
  std::size_t in_rest = json->size();
  std::size_t produced = 0;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (zs.avail_in == 0 && in_rest > 0) {
      const std::size_t take = std::min<std::size_t>(in_rest, 1u << 30);
      zs.avail_in = static_cast<uInt>(take);
      in_rest -= take;
    }
    if (produced == out.size()) out.resize(out.size() * 2 + 64);
    const std::size_t room = std::min<std::size_t>(out.size() - produced, 1u << 30);
    zs.next_out = out.data() + produced;
    zs.avail_out = static_cast<uInt>(room);
    rc = deflate(&zs, in_rest == 0 ? Z_FINISH : Z_NO_FLUSH);
    produced += room - zs.avail_out;
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
      deflateEnd(&zs);
      return std::unexpected(Error::io("compression failed"));
    }
  }
  deflateEnd(&zs);
  out.resize(produced);
  return out;
}

std::expected<Index, Error> Index::load(const std::filesystem::path& path) {
  std::error_code ec;
  const auto st = std::filesystem::status(path, ec);
  if (ec) return std::unexpected(Error::io(ec.message()));
  if (!std::filesystem::is_regular_file(st))
    return std::unexpected(Error::io(std::filesystem::is_directory(st) ? std::strerror(EISDIR)
                                                                        : "not a regular file"));
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(Error::io(std::strerror(errno)));
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected(Error::io(std::strerror(EIO)));
  auto ix = from_bytes(bytes);
  if (!ix) {
    if (ix.error().kind == Error::Kind::Io) return std::unexpected(ix.error());
    return std::unexpected(Error::not_index(path.string() + ": " + ix.error().message()));
  }
  return ix;
}

std::expected<void, Error> Index::save(const std::filesystem::path& path,
                                       const quorsel_core::persist::SaveOptions& options) const {
  auto bytes = to_bytes();
  if (!bytes) return std::unexpected(bytes.error());
  auto saved = quorsel_core::persist::save(path, *bytes, options);
  if (!saved) return std::unexpected(Error::write(saved.error().message()));
  return {};
}

}  // namespace quorsel_index
