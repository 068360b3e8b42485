// Checks of edited files by independent tools; see render_check.h.

#include "render_check.h"

#include <cmath>
#include <fstream>

#include "core/contentedit/scan.h"
#include "core/document/document.h"

namespace quorsel_core::testing {

namespace {

std::string prose() {
  const char* words[] = {"office", "affluent", "final", "flow", "difficult", "first", "effort", "reflect",
                         "page", "2024", "(words),", "quoted.", "semi;", "colon:", "fluffy", "a", "the", "of"};
  std::string out;
  unsigned seed = 99;
  for (int i = 0; i < 900; ++i) {
    seed = seed * 1103515245u + 12345u;
    out += words[(seed >> 16) % (sizeof words / sizeof *words)];
    out += (i % 31 == 30) ? "\n.PP\n" : " ";
  }
  return out;
}

}  // namespace

std::vector<Producer> producers() {
  auto list = groff_producers(true);
  list.push_back(Producer{"pdfTeX", {}, "if [ -f /usr/share/doc/libtasn1-doc/libtasn1.pdf ]; then "
                                        "cp /usr/share/doc/libtasn1-doc/libtasn1.pdf out.pdf; fi"});
  return list;
}

std::optional<Bytes> produce(const Producer& p, const TempFile& tmp) {
  if (!have_tools(p)) return std::nullopt;
  const auto dir = tmp.folder();
  std::ofstream(dir / "prose.ms") << ".ll 6i\n.pl 11i\n.PP\n" << prose();
  if (!produce_pdf(p, dir)) return std::nullopt;
  return testing::read_file(dir / "out.pdf");
}

bool have(std::initializer_list<const char*> tools) {
  for (const char* t : tools)
    if (!testing::have_program(t)) return false;
  return true;
}

// The file after one edit; passes qpdf --check (else a failure and nothing).
Bytes edited(const Bytes& in, const Step& step) {
  auto doc = document::Document::from_bytes(in);
  if (!doc) {
    ADD_FAILURE() << "cannot open";
    return {};
  }
  auto out = edit::apply(*doc, step);
  if (!out) {
    ADD_FAILURE() << out.error().debug();
    return {};
  }
  EXPECT_EQ(testing::qpdf_check(*out), 0);
  return *out;
}


contentedit::PageContent scanned(const Bytes& b) {
  auto doc = document::Document::from_bytes(b);
  EXPECT_TRUE(doc);
  auto c = contentedit::scan(*doc, 0);
  EXPECT_TRUE(c);
  return c ? *c : contentedit::PageContent{};
}

Bytes scanned_edit(const Bytes& in, std::size_t page,
                   const std::function<std::expected<void, Error>(edit::Edit&, const contentedit::PageContent&)>& f) {
  return edited(in, [&](edit::Edit& e) -> std::expected<void, Error> {
    auto c = contentedit::scan(e.document(), page);
    if (!c) return std::unexpected(c.error());
    return f(e, *c);
  });
}

Image read_ppm(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, max = 0;
  in >> magic >> w >> h >> max;
  in.get();
  Image img;
  if (magic != "P6") return img;
  img.w = w;
  img.h = h;
  img.rgb.resize(static_cast<std::size_t>(w) * h * 3);
  in.read(reinterpret_cast<char*>(img.rgb.data()), static_cast<std::streamsize>(img.rgb.size()));
  return img;
}

// Every page at `dpi`.
std::vector<Image> render(const Bytes& pdf, int dpi) {
  testing::TempFile f("in.pdf");
  f.write(pdf);
  const auto pattern = (f.folder() / "p%d.ppm").string();
  if (testing::run_program({"mutool", "draw", "-q", "-r", std::to_string(dpi), "-o", pattern, f.path().string()}) != 0) {
    ADD_FAILURE() << "mutool draw failed";
    return {};
  }
  std::vector<Image> out;
  for (int i = 1; std::filesystem::exists(f.folder() / ("p" + std::to_string(i) + ".ppm")); ++i)
    out.push_back(read_ppm(f.folder() / ("p" + std::to_string(i) + ".ppm")));
  return out;
}

// The tool's standard output over the file (`to_stdout`: "-" as the output file after it).
std::string tool_text(const Bytes& pdf, std::vector<std::string> argv, bool to_stdout) {
  testing::TempFile f("in.pdf");
  f.write(pdf);
  argv.push_back(f.path().string());
  if (to_stdout) argv.emplace_back("-");
  return testing::program_output(argv).value_or("<failed>");
}
std::string pdftotext(const Bytes& pdf) { return tool_text(pdf, {"pdftotext", "-q"}, true); }
std::string mutool_text(const Bytes& pdf) {
  testing::TempFile f("in.pdf");
  f.write(pdf);
  return testing::program_output({"mutool", "draw", "-q", "-F", "txt", "-o", "-", f.path().string()}).value_or("<failed>");
}

bool differs(const Image& a, const Image& b, int x, int y, int tolerance) {
  for (int ch = 0; ch < 3; ++ch)
    if (std::abs(a.at(x, y, ch) - b.at(x, y, ch)) > tolerance) return true;
  return false;
}

// The rendering issue's rule: at most 0.5% of pixels off by more than 32/255.
void expect_renders_like(const Image& a, const Image& b, const std::string& what) {
  ASSERT_EQ(a.w, b.w) << what;
  ASSERT_EQ(a.h, b.h) << what;
  long off = 0;
  for (int y = 0; y < a.h; ++y)
    for (int x = 0; x < a.w; ++x) off += differs(a, b, x, y, 32);
  EXPECT_LE(static_cast<double>(off), 0.005 * a.w * a.h) << what << ": " << off << " pixels off";
}

// Pixels that changed (beyond anti-aliasing noise) outside `box` (page space, 72 dpi render of a
// page whose media box starts at (x0, y0) and is `height` high).
long changed_outside(const Image& a, const Image& b, const Box& box, double x0, double y0, double height) {
  long n = 0;
  for (int y = 0; y < a.h; ++y) {
    for (int x = 0; x < a.w; ++x) {
      const double px = x0 + x + 0.5, py = y0 + height - (y + 0.5);
      if (box.contains(Point{px, py})) continue;
      n += differs(a, b, x, y, 8);
    }
  }
  return n;
}

long ink(const Image& img, const Box& box, double height, bool inside) {
  long n = 0;
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) {
      const Point p{x + 0.5, height - (y + 0.5)};
      if (box.contains(p) != inside) continue;
      if (img.at(x, y, 0) < 200 || img.at(x, y, 1) < 200 || img.at(x, y, 2) < 200) ++n;
    }
  return n;
}

std::string squeeze(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}


}  // namespace quorsel_core::testing
