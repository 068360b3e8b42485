#include "app/sign/signatures/sign_flow.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/content/images.h"
#include "core/document/security.h"
#include "core/syntax/utf8.h"
#include "core/write/persist.h"
#include "sign/verify/tsp.h"

namespace tirven::signing_flow {

namespace {

std::string flow_error_text(const quorsel_core::Error& e) {
  if (const std::string* t = e.text(); t && !t->empty()) return *t;
  return e.message();
}

// The picture file decoded and scaled to fit 600 × 300 (enlarged when smaller), RGBA.
std::optional<quorsel_core::images::Rgba> flow_fitted_picture(const std::optional<std::filesystem::path>& file) {
  if (!file) return std::nullopt;
  std::ifstream in(*file, std::ios::binary);
  if (!in) return std::nullopt;
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto rgba = quorsel_core::images::decode_file(bytes);
  if (!rgba || rgba->width == 0 || rgba->height == 0) return std::nullopt;
  const double scale = std::min(600.0 / rgba->width, 300.0 / rgba->height);
  const auto side = [scale](std::uint32_t v) {
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(static_cast<double>(v) * scale + 0.5));
  };
  const std::uint32_t w = std::min<std::uint32_t>(600, side(rgba->width));
  const std::uint32_t h = std::min<std::uint32_t>(300, side(rgba->height));
  auto pixels = quorsel_core::images::resample(rgba->pixels, rgba->width, rgba->height, w, h);
  if (pixels.empty()) return std::nullopt;
  return quorsel_core::images::Rgba{std::move(pixels), w, h};
}

quorsel_core::signatures::SigGraphic flow_rgb(const quorsel_core::images::Rgba& rgba, bool on_white) {
  quorsel_core::signatures::SigGraphic::Image image;
  image.width = rgba.width;
  image.height = rgba.height;
  const std::size_t n = static_cast<std::size_t>(rgba.width) * rgba.height;
  image.rgb.reserve(n * 3);
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned a = rgba.pixels[i * 4 + 3];
    for (std::size_t k = 0; k < 3; ++k) {
      const unsigned c = rgba.pixels[i * 4 + k];
      image.rgb.push_back(static_cast<std::uint8_t>(on_white ? (c * a + 255 * (255 - a)) / 255 : c));
    }
  }
  quorsel_core::signatures::SigGraphic g;
  g.v = std::move(image);
  return g;
}

}  // namespace

quorsel_core::signatures::SigGraphic appearance_graphic(const prefs::Prefs& prefs) {
  using quorsel_core::signatures::SigGraphic;
  const auto& graphic = prefs.sig_appearance.graphic;
  if (graphic == "none") return SigGraphic{SigGraphic::None{}};
  if (graphic == "image") {
    if (auto picture = flow_fitted_picture(prefs.sig_appearance.image)) return flow_rgb(*picture, false);
    return {};
  }
  if (graphic != "drawn" || prefs.signatures.empty()) return {};
  const auto& first = prefs.signatures.front().value;
  if (const auto* drawn = std::get_if<prefs::SavedSignature::Drawn>(&first)) {
    SigGraphic::Drawn d;
    for (const auto& stroke : drawn->strokes) {
      auto& out = d.strokes.emplace_back();
      for (const auto& p : stroke) out.emplace_back(static_cast<double>(p[0]), static_cast<double>(p[1]));
    }
    d.width = drawn->width;
    d.height = drawn->height;
    return SigGraphic{std::move(d)};
  }
  if (const auto* image = std::get_if<prefs::SavedSignature::Image>(&first)) {
    if (auto picture = flow_fitted_picture(image->file)) return flow_rgb(*picture, true);
  }
  return {};
}

std::optional<std::string> signing_refusal(const quorsel_core::document::Document& doc) {
  const auto p = quorsel_core::document::permissions(doc);
  if (!p.modify && !p.fill_forms) return std::string(kSigningForbidden);
  return std::nullopt;
}

std::expected<quorsel_sign::DigitalId, std::string> open_id(const std::filesystem::path& path,
                                                            std::string_view password) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const int err = errno;
    return std::unexpected(std::string(kIdOpenFailed) + std::generic_category().message(err != 0 ? err : ENOENT) +
                           ")");
  }
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected(std::string(kIdOpenFailed) + std::generic_category().message(EIO) + ")");
  auto id = quorsel_sign::DigitalId::from_pkcs12(bytes, password);
  if (!id) return std::unexpected(std::string(kIdOpenFailed) + id.error().message() + ")");
  return std::move(*id);
}

quorsel_core::signatures::SignRequest build_request(const quorsel_sign::DigitalId& id, const SignChoices& choices,
                                                    const prefs::SigAppearancePref& appearance) {
  const auto info = id.info();
  quorsel_core::signatures::SignRequest r;
  r.name = info.name;
  r.field = choices.field;
  r.page = choices.page;
  if (!choices.reason.empty()) r.reason = choices.reason;
  if (!choices.location.empty()) r.location = choices.location;
  r.contact_info = info.email;
  if (choices.certify > 0) r.certify = choices.certify;
  r.appearance.dn = appearance.show_dn ? std::optional<std::string>(info.subject) : std::nullopt;
  r.appearance.show_name = appearance.show_name;
  r.appearance.show_date = appearance.show_date;
  r.appearance.show_reason = appearance.show_reason;
  r.appearance.show_location = appearance.show_location;
  r.appearance.labels = appearance.show_labels;
  r.reserve = quorsel_core::signatures::kDefaultReserve;
  return r;
}

std::optional<std::string> timestamp_server(bool embed, std::string_view tsa_url) {
  const auto url = quorsel_core::utf8::trim_white_space(tsa_url);
  if (!embed || url.empty()) return std::nullopt;
  return std::string(url);
}

std::expected<quorsel_core::signatures::PreparedSignature, std::string> prepare_signature(
    const quorsel_core::document::Document& doc, const quorsel_core::signatures::SignRequest& request) {
  auto prepared = quorsel_core::signatures::prepare(doc, request);
  if (!prepared) return std::unexpected(std::string(kSigningFailed) + flow_error_text(prepared.error()));
  return std::move(*prepared);
}

std::expected<std::vector<std::uint8_t>, std::string> complete_signature(
    quorsel_core::signatures::PreparedSignature prepared, const quorsel_sign::DigitalId& id,
    const std::optional<std::string>& tsa) {
  quorsel_sign::TimestampFn stamp;
  if (tsa) {
    stamp = [url = *tsa](std::span<const std::uint8_t, 32> digest) { return quorsel_sign::tsp::fetch(url, digest); };
  }
  const auto data = prepared.signed_data();
  auto cms = id.sign_cms(data, quorsel_sign::kIdData, false, stamp);
  if (!cms) return std::unexpected(std::string(kSigningFailed) + cms.error().message());
  auto done = std::move(prepared).finalize(*cms);
  if (!done) return std::unexpected(std::string(kSigningFailed) + flow_error_text(done.error()));
  return std::move(*done);
}

std::string proposed_name(const std::optional<std::filesystem::path>& tab_path, std::string_view suffix,
                          std::string_view fallback) {
  if (tab_path) {
    const std::string stem = tab_path->stem().string();
    if (!stem.empty()) return quorsel_core::utf8::decode_lossy(stem) + std::string(suffix);
  }
  return std::string(fallback);
}

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ea;
  std::error_code eb;
  if (std::filesystem::equivalent(a, b, ea)) return true;
  const auto ca = std::filesystem::weakly_canonical(a, ea);
  const auto cb = std::filesystem::weakly_canonical(b, eb);
  if (ea || eb) return std::filesystem::absolute(a).lexically_normal() == std::filesystem::absolute(b).lexically_normal();
  return ca == cb;
}

std::expected<void, std::string> write_copy(const std::filesystem::path& target,
                                            const std::optional<std::filesystem::path>& own_path,
                                            std::span<const std::uint8_t> bytes,
                                            const quorsel_core::document::SharedBytes& source,
                                            std::string_view save_failed) {
  if (own_path && same_file(target, *own_path)) return std::unexpected(std::string(kOwnPathRefused));
  quorsel_core::persist::SaveOptions options;
  options.user_document = true;
  options.validate = std::optional<std::string>{};
  options.source = source.get();
  auto saved = quorsel_core::persist::save(target, bytes, options);
  if (!saved && saved.error().kind() == quorsel_core::persist::SaveError::Kind::SourceLost)
    return std::unexpected(saved.error().message());
  if (!saved) return std::unexpected(std::string(save_failed) + saved.error().message());
  return {};
}

}  // namespace tirven::signing_flow
