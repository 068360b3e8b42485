// zxing_read FILE.pgm: prints the text of the PDF417 symbol in a binary greyscale PNM image
// (as pdftoppm -gray and mutool draw write them) and exits 0; exits 1 when none is found.
// zbar reads QR Code but not PDF417, so the barcode tests use ZXing for that one.

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: zxing_read FILE.pgm\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string magic;
  int width = 0, height = 0, maxval = 0;
  in >> magic >> width >> height >> maxval;
  in.get();  // the single white space before the samples
  if (magic != "P5" || width <= 0 || height <= 0 || maxval != 255) {
    std::cerr << "not an 8-bit P5 image\n";
    return 2;
  }
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
  if (!in) {
    std::cerr << "short image\n";
    return 2;
  }
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::PDF417);
  hints.setTryHarder(true);
  const ZXing::Result r = ZXing::ReadBarcode(ZXing::ImageView(pixels.data(), width, height, ZXing::ImageFormat::Lum), hints);
  if (!r.isValid()) return 1;
  std::cout << r.text() << '\n';
  return 0;
}
