// Signing a document into a copy: the refusals made before the engine runs, the ID file's
// errors, the request the choices build, the signature made and written beside the open file.

#include "app/sign/signatures/sign_flow.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/content/images.h"
#include "core/signatures/signatures.h"
#include "core/write/save.h"
#include "sigcheck_fixture.h"
#include "sign_fixture.h"

namespace sign_flow_test {

namespace fx = sigcheck_fixture;
namespace df = tirven::signing_flow;
namespace fs = std::filesystem;
namespace sigs = quorsel_core::signatures;
using quorsel_sign::testing::KeyKind;
using quorsel_sign::testing::pki;

fs::path scratch(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / ("tirven-sign-flow-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir / name;
}

std::vector<std::uint8_t> protected_copy(std::int32_t p) {
  const auto doc = fx::open(fx::base_document());
  auto bytes = quorsel_core::save::protect(doc, {}, {}, p);
  EXPECT_TRUE(bytes.has_value());
  return bytes.value_or(std::vector<std::uint8_t>{});
}

TEST(SignFlow, RefusesOnlyDocumentsForbiddingBothChangesAndFormFilling) {
  constexpr std::int32_t kAll = -4;
  struct Case {
    const char* label;
    std::int32_t p;
    bool refused;
  };
  const Case cases[] = {
      {"everything allowed", kAll, false},
      {"changes forbidden, form filling allowed", kAll & ~8, false},
      {"form filling forbidden, changes allowed", kAll & ~(32 | 256), false},
      {"changes and form filling forbidden", kAll & ~(8 | 32 | 256), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto doc = fx::open(protected_copy(c.p));
    const auto refusal = df::signing_refusal(doc);
    EXPECT_EQ(refusal.has_value(), c.refused);
    if (refusal) {
      EXPECT_EQ(*refusal, df::kSigningForbidden);
    }
  }
}

TEST(SignFlow, IdFileErrorsNameTheCauseButNeverThePassword) {
  const auto good = df::open_id(pki().p12(KeyKind::Rsa), pki().password);
  ASSERT_TRUE(good.has_value()) << good.error();
  EXPECT_FALSE(good->chain.empty());

  const std::string wrong = "Wr0ngSecret!";
  const auto bad = df::open_id(pki().p12(KeyKind::Rsa), wrong);
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().starts_with(df::kIdOpenFailed)) << bad.error();
  EXPECT_TRUE(bad.error().ends_with(")")) << bad.error();
  EXPECT_GT(bad.error().size(), df::kIdOpenFailed.size() + 1);
  EXPECT_EQ(bad.error().find(wrong), std::string::npos);

  const auto missing = df::open_id(scratch("no-such.p12"), pki().password);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), std::string(df::kIdOpenFailed) + "No such file or directory)");
}

TEST(SignFlow, ProposedNamesAndTimestampServers) {
  EXPECT_EQ(df::proposed_name(fs::path("/docs/Contract.pdf"), "_signed.pdf", "signed.pdf"), "Contract_signed.pdf");
  EXPECT_EQ(df::proposed_name(std::nullopt, "_signed.pdf", "signed.pdf"), "signed.pdf");
  EXPECT_EQ(df::proposed_name(fs::path("/docs/R\xFF" "port.pdf"), "_timestamped.pdf", "timestamped.pdf"),
            "R\xEF\xBF\xBDport_timestamped.pdf");

  EXPECT_EQ(df::timestamp_server(true, "  http://127.0.0.1:9/tsa \t"), "http://127.0.0.1:9/tsa");
  EXPECT_EQ(df::timestamp_server(true, "   "), std::nullopt);
  EXPECT_EQ(df::timestamp_server(false, "http://127.0.0.1:9/tsa"), std::nullopt);
}

// Signs the base document with the RSA test ID and the choices; the signed bytes.
std::vector<std::uint8_t> sign_with(const std::vector<std::uint8_t>& file, const df::SignChoices& choices) {
  const auto doc = fx::open(file);
  const auto id = df::open_id(pki().p12(KeyKind::Rsa), pki().password);
  EXPECT_TRUE(id.has_value());
  if (!id) return {};
  auto prepared = df::prepare_signature(doc, df::build_request(*id, choices, {}));
  EXPECT_TRUE(prepared.has_value()) << prepared.error();
  if (!prepared) return {};
  auto signed_bytes = df::complete_signature(std::move(*prepared), *id, std::nullopt);
  EXPECT_TRUE(signed_bytes.has_value()) << signed_bytes.error();
  return signed_bytes.value_or(std::vector<std::uint8_t>{});
}

TEST(SignFlow, ChoicesReachTheSignatureDictionary) {
  struct Case {
    const char* label;
    df::SignChoices choices;
    std::optional<std::string> reason;
    std::optional<std::string> location;
    std::optional<std::int64_t> doc_mdp;
  };
  const Case cases[] = {
      {"reason None, no location", {}, std::nullopt, std::nullopt, std::nullopt},
      {"a reason and a location of spaces",
       {std::nullopt, 0, std::string(df::kReasons[1]), "   ", 0},
       std::string(df::kReasons[1]),
       "   ",
       std::nullopt},
      {"form fill-in and signing", {std::nullopt, 0, "", "Berlin", 2}, std::nullopt, "Berlin", 2},
      {"a field that is gone", {std::string("Vanished"), 0, "", "", 0}, std::nullopt, std::nullopt, std::nullopt},
  };
  const auto original = fx::base_document();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto bytes = sign_with(original, c.choices);
    ASSERT_FALSE(bytes.empty());
    ASSERT_TRUE(std::equal(original.begin(), original.end(), bytes.begin()));  // an incremental update
    const auto doc = fx::open(bytes);
    const auto fields = sigs::signature_fields(doc);
    ASSERT_EQ(fields.size(), 1u);
    ASSERT_TRUE(fields[0].is_signed && fields[0].info);
    const auto& info = *fields[0].info;
    EXPECT_EQ(info.reason, c.reason);
    EXPECT_EQ(info.location, c.location);
    EXPECT_EQ(info.doc_mdp, c.doc_mdp);
    EXPECT_EQ(info.name, quorsel_sign::testing::load_id(KeyKind::Rsa).info().name);
    EXPECT_TRUE(info.covers_whole_file);
    EXPECT_FALSE(fields[0].rect.has_value() && fields[0].rect->x1 > fields[0].rect->x0);  // invisible
  }
}

TEST(SignFlow, EngineRefusalsArriveAsSigningFailed) {
  // A certification after a signature.
  const auto once = sign_with(fx::base_document(), {});
  ASSERT_FALSE(once.empty());
  const auto doc = fx::open(once);
  const auto id = quorsel_sign::testing::load_id(KeyKind::Rsa);
  df::SignChoices certify;
  certify.certify = 1;
  const auto refused = df::prepare_signature(doc, df::build_request(id, certify, {}));
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().starts_with(df::kSigningFailed)) << refused.error();
  EXPECT_GT(refused.error().size(), df::kSigningFailed.size());
}

TEST(SignFlow, AnUnreachableTimestampServerFailsTheSignature) {
  const auto doc = fx::open(fx::base_document());
  const auto id = quorsel_sign::testing::load_id(KeyKind::P256);
  auto prepared = df::prepare_signature(doc, df::build_request(id, {}, {}));
  ASSERT_TRUE(prepared.has_value());
  // Port 9 (discard) has no listener on the loopback address here.
  const auto result = df::complete_signature(std::move(*prepared), id, std::string("http://127.0.0.1:9/tsa"));
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().starts_with(df::kSigningFailed)) << result.error();
}

TEST(SignFlow, CopiesAreNewPrivateFilesNeverTheOpenOne) {
  const auto original = fx::base_document();
  const fs::path own = scratch("Contract.pdf");
  quorsel_sign::testing::write_bytes(own, original);
  const auto signed_bytes = sign_with(original, {});
  ASSERT_FALSE(signed_bytes.empty());

  // The own file under other spellings: a dot segment and a symbolic link.
  const fs::path link = scratch("link-to-contract.pdf");
  fs::remove(link);
  fs::create_symlink(own, link);
  for (const fs::path& same : {own, own.parent_path() / "." / own.filename(), link}) {
    SCOPED_TRACE(same.string());
    const auto refused = df::write_copy(same, own, signed_bytes);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), df::kOwnPathRefused);
    EXPECT_EQ(quorsel_sign::testing::read_bytes(own), original);
  }

  const fs::path out = scratch("Contract_signed.pdf");
  fs::remove(out);
  const mode_t old_mask = ::umask(022);
  const auto written = df::write_copy(out, own, signed_bytes);
  ::umask(old_mask);
  ASSERT_TRUE(written.has_value()) << written.error();
  EXPECT_EQ(quorsel_sign::testing::read_bytes(out), signed_bytes);
  // A signed copy is the user's document: made as other programs make theirs.
  EXPECT_EQ(fs::status(out).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(quorsel_sign::testing::read_bytes(own), original);

  // Bytes that are no PDF never reach the disk.
  const fs::path junk = scratch("junk.pdf");
  fs::remove(junk);
  const std::vector<std::uint8_t> not_pdf = {'n', 'o', 'p', 'e'};
  const auto failed = df::write_copy(junk, own, not_pdf);
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().starts_with(df::kSaveFailed)) << failed.error();
  EXPECT_FALSE(fs::exists(junk));
}

TEST(SignFlow, AppearanceGraphicFollowsThePreference) {
  using G = sigs::SigGraphic;
  // One half-transparent pixel: enlarged to 300 × 300, its colour kept under "image" and
  // flattened on white under a drawn picture signature.
  const std::vector<std::uint8_t> pixel = {100, 50, 0, 128};
  const auto png = quorsel_core::images::encode_png(pixel, 1, 1);
  ASSERT_TRUE(png.has_value());
  const fs::path picture = scratch("half.png");
  quorsel_sign::testing::write_bytes(picture, *png);
  const auto near = [](const G& g, std::array<int, 3> want) {
    const auto* image = std::get_if<G::Image>(&g.v);
    if (!image) return ::testing::AssertionFailure() << "no picture";
    if (image->width != 300 || image->height != 300 || image->rgb.size() != 300u * 300 * 3)
      return ::testing::AssertionFailure() << image->width << "x" << image->height;
    for (std::size_t k = 0; k < 3; ++k)
      if (std::abs(static_cast<int>(image->rgb[k]) - want[k]) > 1)
        return ::testing::AssertionFailure() << "component " << k << " is " << int(image->rgb[k]);
    return ::testing::AssertionSuccess();
  };

  tirven::prefs::Prefs prefs;
  EXPECT_TRUE(std::holds_alternative<G::Name>(df::appearance_graphic(prefs).v));  // "name"
  prefs.sig_appearance.graphic = "none";
  EXPECT_TRUE(std::holds_alternative<G::None>(df::appearance_graphic(prefs).v));
  prefs.sig_appearance.graphic = "image";
  EXPECT_TRUE(std::holds_alternative<G::Name>(df::appearance_graphic(prefs).v));  // no picture set
  prefs.sig_appearance.image = scratch("missing.png");
  EXPECT_TRUE(std::holds_alternative<G::Name>(df::appearance_graphic(prefs).v));
  prefs.sig_appearance.image = picture;
  EXPECT_TRUE(near(df::appearance_graphic(prefs), {100, 50, 0}));

  prefs.sig_appearance.graphic = "drawn";
  EXPECT_TRUE(std::holds_alternative<G::Name>(df::appearance_graphic(prefs).v));  // nothing saved
  prefs.signatures = {tirven::prefs::SavedSignature{tirven::prefs::SavedSignature::Typed{"Ann", "Script"}}};
  EXPECT_TRUE(std::holds_alternative<G::Name>(df::appearance_graphic(prefs).v));
  prefs.signatures = {tirven::prefs::SavedSignature{tirven::prefs::SavedSignature::Image{picture, 1, 1}}};
  EXPECT_TRUE(near(df::appearance_graphic(prefs), {177, 152, 127}));
  prefs.signatures = {tirven::prefs::SavedSignature{
      tirven::prefs::SavedSignature::Drawn{{{{0.5f, 1.25f}, {3.0f, 4.0f}}}, 10.0f, 5.0f}}};
  const auto drawn = df::appearance_graphic(prefs);
  const auto* strokes = std::get_if<G::Drawn>(&drawn.v);
  ASSERT_NE(strokes, nullptr);
  EXPECT_EQ(strokes->strokes, (std::vector<std::vector<std::pair<double, double>>>{{{0.5, 1.25}, {3.0, 4.0}}}));
  EXPECT_EQ(strokes->width, 10.0);
  EXPECT_EQ(strokes->height, 5.0);
}

}  // namespace sign_flow_test
