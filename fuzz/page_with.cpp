#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "checks.h"

namespace tirven::fuzz {

std::vector<std::uint8_t> file_of(std::span<const std::string> objects) {
  std::string out = "%PDF-1.7\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t off : offsets) {
    std::string n = std::to_string(off);
    out += std::string(10 - n.size(), '0') + n + " 00000 n \n";
  }
  out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return {out.begin(), out.end()};
}

// A one-page file whose single content stream is the input, with fonts of both code lengths
// (F3 written vertically), an image and a form to reach, and a colour space for cs.
std::vector<std::uint8_t> page_with(std::string_view content) { return page_with(content, {}); }

std::vector<std::uint8_t> page_with(std::string_view content, std::string_view page_entries) {
  const std::string objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << "
      "/F1 5 0 R /F2 6 0 R /F3 9 0 R >> /XObject << /Im1 7 0 R /Fm1 8 0 R >> /ColorSpace << /CS0 [/Separation /Spot "
      "/DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>] >> >> " + std::string(page_entries) + " >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + std::string(content) + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Type /Font /Subtype /Type0 /BaseFont /Test /Encoding /Identity-H /DescendantFonts [<< /Type /Font "
      "/Subtype /CIDFontType2 /BaseFont /Test /DW 600 /W [1 [500 700] 10 20 300] >>] >>",
      "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
      "/Length 1 >>\nstream\n\x80\nendstream",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Length 34 >>\nstream\n"
      "BT /F1 30 Tf 100 100 Td (WM) Tj ET\nendstream",
      "<< /Type /Font /Subtype /Type0 /BaseFont /TestV /Encoding /Identity-V /DescendantFonts [<< /Type /Font "
      "/Subtype /CIDFontType2 /BaseFont /TestV /DW 1000 /W2 [1 [-800 500 880]] >>] >>",
  };
  return file_of(objects);
}

}  // namespace tirven::fuzz
