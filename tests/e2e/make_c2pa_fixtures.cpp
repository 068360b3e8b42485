// Writes the Content Credentials scripts' files into the folder given on the command line:
//   make_c2pa_fixtures FOLDER
// c2pa-doc.pdf    one 1000 x 1000 page with a signed store in the catalog's AF and another in
//                 the file attachment "photo.c2pa", each bound to the file's bytes
// c2pa-photo.jpg  an 8 x 8 JPEG whose APP11 segment holds a store bound to the image
// c2pa-ca.pem     the CA that issued both signers (trusted by nobody until imported)

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "c2pa/credential_files.h"
#include "sign_fixture.h"

namespace {

namespace st = quorsel_sign::testing;

bool write_file(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
  if (bytes.empty()) {
    std::fprintf(stderr, "make_c2pa_fixtures: nothing to write for %s\n", p.c_str());
    return false;
  }
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_c2pa_fixtures FOLDER\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  std::filesystem::create_directories(out);
  const auto signer = st::test_signer();
  st::CredentialPdf doc;
  doc.attachment = "photo.c2pa";
  doc.page_width = 1000;
  doc.page_height = 1000;
  bool ok = write_file(out / "c2pa-doc.pdf", st::credential_pdf(doc, signer));
  const auto jpeg = st::cjpeg_image(8, 8);
  ok &= !jpeg.empty() && write_file(out / "c2pa-photo.jpg", st::credential_jpeg(jpeg, signer));
  ok &= write_file(out / "c2pa-ca.pem", st::read_bytes(st::pki().ca_pem));
  return ok ? 0 : 1;
}
