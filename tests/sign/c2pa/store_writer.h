#pragma once
// The tests' own writer of Content Credentials: JUMBF boxes and C2PA manifest stores built with
// our CBOR encoder, and the image files that carry them (JPEG APP11 segments, PNG caBX chunks).
// No Debian tool writes these; the readers' tests check the writer against hand-made bytes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sign/cbor/cbor.h"

namespace quorsel_sign::testing {

using StoreBytes = std::vector<std::uint8_t>;

StoreBytes be32(std::uint32_t v);
StoreBytes join(std::initializer_list<StoreBytes> parts);
// A box with an 8-byte header.
StoreBytes box(std::string_view kind, const StoreBytes& content);
// A superbox whose description box has the C2PA type of the letters, toggles 0x03 with the
// label (0x01 without), then the children as given.
StoreBytes superbox(std::string_view letters, const std::optional<std::string>& label,
                    const std::vector<StoreBytes>& children);
StoreBytes cbor_box(const cbor::Value& v);

struct ManifestSpec {
  std::string label = "urn:uuid:tirven-test-1";
  bool update = false;
  std::string generator = "tirven-test/1.0";
  // (label, CBOR content) of CBOR assertions, then (label, text) of JSON ones.
  std::vector<std::pair<std::string, cbor::Value>> cbor_assertions;
  std::vector<std::pair<std::string, std::string>> json_assertions;
  std::optional<StoreBytes> signature = StoreBytes{0x84, 0x40, 0xA0, 0xF6, 0x40};
};
// The claim CBOR: claim_generator, an assertions list of hashed URIs, and the signature's URI.
cbor::Value claim_of(const ManifestSpec& m);
StoreBytes manifest(const ManifestSpec& m);
StoreBytes store(const std::vector<StoreBytes>& manifests);
// A store of one manifest with a c2pa.actions CBOR assertion and a JSON one.
StoreBytes sample_store(std::string_view label = "urn:uuid:tirven-test-1");

// A JPEG of w × h grey pixels from cjpeg; empty when cjpeg fails.
StoreBytes cjpeg_image(int w, int h);
// APP11 segments: FF EB, length, "JP", instance, sequence, payload. `payloads` are the store cut
// into pieces as the JPEG writer does, the later ones behind the repeated box header.
StoreBytes app11(std::uint16_t instance, std::uint32_t sequence, const StoreBytes& payload);
// The store cut into payloads of at most `piece` store bytes, every later one behind the first
// box's header (8 or 16 bytes) repeated.
std::vector<StoreBytes> jpeg_payloads(const StoreBytes& store, std::size_t piece);
// The segments put right after the start-of-image marker, in the order given.
StoreBytes with_segments(const StoreBytes& jpeg, const std::vector<StoreBytes>& segments);

// A small valid PNG (grey, stored deflate) with `extra` chunks (type, data) put before IDAT
// when `before_idat`, else after IEND.
StoreBytes png_with(const std::vector<std::pair<std::string, StoreBytes>>& extra, bool before_idat);

}  // namespace quorsel_sign::testing
