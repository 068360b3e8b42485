#include "export/html/html.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <variant>
#include <vector>

#include "core/syntax/base64.h"
#include "export/docx/docx.h"
#include "export/export.h"
#include "export/layout/paragraphs.h"
#include "export/writers/languages.h"
#include "export/zipw/esc.h"

namespace quorsel_export::html {

namespace {

namespace lay = quorsel_export::layout;
using zipw::esc;

// Printed as printf does: half to even on the exact binary value.
std::string fixed_html(double v, int decimals) {
  if (!std::isfinite(v)) v = 0;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

std::string rtf_int(double v) { return std::to_string(docx::round_units(v)); }

bool html_black(const lay::Rgb& c) { return c[0] == 0 && c[1] == 0 && c[2] == 0; }

bool is_bullet(std::string_view marker) {
  static constexpr std::string_view kBullets = "•◦▪▫■□●○‣⁃–-*·";
  return !marker.empty() && kBullets.find(marker) != std::string_view::npos;
}

bool is_list_item(const lay::Paragraph& p) { return p.marker && !p.heading; }

std::string remove_bold_tags(std::string s) {
  for (const std::string_view tag : {std::string_view("<b>"), std::string_view("</b>")}) {
    std::size_t at = 0;
    while ((at = s.find(tag, at)) != std::string::npos) s.erase(at, tag.size());
  }
  return s;
}

std::string_view language(const lay::PageLayout& page, std::uint16_t lang) {
  return lang < page.languages.size() ? std::string_view(page.languages[lang]) : std::string_view();
}

void paragraph_html(std::string& out, const lay::Paragraph& p, const lay::PageLayout& page, std::string_view family,
                    double body, std::string_view doc_lang) {
  const std::string tag = p.heading ? "h" + std::to_string(*p.heading) : (p.marker ? "li" : "p");
  out += "<" + tag;
  if (p.rtl) out += " dir=\"rtl\"";
  // The language the document marks the text with, where it is not the whole document's.
  const std::string_view lang = language(page, p.lang);
  if (!lang.empty() && lang != doc_lang) out += " lang=\"" + esc(lang) + "\"";
  // Left and right are the page's sides whatever the direction. A right-to-left paragraph at
  // the right says so too: LibreOffice sets one without a style at the left.
  switch (p.align) {
    case lay::Align::Center: out += " style=\"text-align:center\""; break;
    case lay::Align::Right: out += " style=\"text-align:right\""; break;
    case lay::Align::Justify: out += " style=\"text-align:justify\""; break;
    case lay::Align::Left:
      if (p.rtl) out += " style=\"text-align:left\"";
      break;
  }
  out += ">";
  std::vector<lay::Span> runs = p.runs();
  if (p.heading) {
    for (auto& r : runs) r.size = body;
  }
  if (p.marker && !runs.empty() && is_bullet(*p.marker)) {
    runs.front().text = docx::strip_marker(runs.front().text, *p.marker);
    // A run that held only the bullet goes, as in Word: else an empty styled span is left.
    if (runs.front().text.empty()) runs.erase(runs.begin());
  }
  std::string inner;
  for (const auto& r : runs) {
    const std::string_view run_lang = language(page, r.lang);
    const bool marked = !p.lang && !run_lang.empty() && run_lang != doc_lang;
    if (marked) inner += "<span lang=\"" + esc(run_lang) + "\">";
    span_html(inner, r, page.fonts, family, body);
    if (marked) inner += "</span>";
  }
  out += p.heading ? remove_bold_tags(std::move(inner)) : inner;
  out += "</" + tag + ">\n";
}

void table_html(std::string& out, const lay::Table& t, const lay::PageLayout& page, std::string_view family,
                double body) {
  out += "<table>\n";
  const std::size_t rows = t.cells.size() == t.rows() * t.columns() ? t.rows() : 0;
  for (std::size_t i = 0; i < rows; ++i) {
    out += "<tr>";
    for (std::size_t q = 0; q < t.columns(); ++q) {
      const lay::Cell& c = t.at(i, q);
      if (c.covered) continue;
      out += "<td";
      if (!c.paragraphs.empty() && c.paragraphs.front().rtl) out += " dir=\"rtl\"";
      if (c.row_span > 1) out += " rowspan=\"" + std::to_string(c.row_span) + "\"";
      if (c.col_span > 1) out += " colspan=\"" + std::to_string(c.col_span) + "\"";
      out += ">";
      for (std::size_t k = 0; k < c.paragraphs.size(); ++k) {
        if (k > 0) out += "<br>";
        for (const auto& r : c.paragraphs[k].runs()) span_html(out, r, page.fonts, family, body);
      }
      out += "</td>";
    }
    out += "</tr>\n";
  }
  out += "</table>\n";
}

}  // namespace



void span_html(std::string& out, const lay::Span& run, std::span<const lay::FontStyle> fonts,
               std::string_view body_family, double body_size) {
  std::string style;
  const lay::FontStyle* fs = run.font < fonts.size() ? &fonts[run.font] : nullptr;
  if (fs && fs->family != body_family) {
    std::string name = fs->family;
    std::erase(name, '\'');
    style += "font-family:'" + esc(name) + "'," + (fs->monospace ? "monospace" : fs->serif ? "serif" : "sans-serif") + ";";
  }
  if (std::fabs(run.size - body_size) > 0.6) style += "font-size:" + fixed_html(run.size, 1) + "pt;";
  if (!html_black(run.rgb)) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02x%02x%02x", run.rgb[0], run.rgb[1], run.rgb[2]);
    style += "color:#";
    style += hex;
    style += ";";
  }
  std::string text = esc(run.text);
  if (fs && fs->bold) text = "<b>" + text + "</b>";
  if (fs && fs->italic) text = "<i>" + text + "</i>";
  if (style.empty()) {
    out += text;
  } else {
    out += "<span style=\"" + style + "\">" + text + "</span>";
  }
}

std::string write_html(std::span<const lay::PageLayout> pages, std::string_view title, std::string_view lang) {
  const std::string family = body_family(pages);
  const double body = body_size(pages);
  std::string out = "<!DOCTYPE html>\n<html";
  if (!lang.empty()) out += " lang=\"" + esc(lang) + "\"";
  out += ">\n<head>\n<meta charset=\"utf-8\">\n<title>";
  out += esc(title);
  out += "</title>\n<style>\n";
  out += "body{max-width:52em;margin:2em auto;padding:0 1em;font-size:" + fixed_html(body, 1) +
         "pt;line-height:1.35;font-family:'" + esc(family) + "',sans-serif}\n";
  out += "table{border-collapse:collapse;margin:1em 0}td{border:1px solid #666;padding:.2em .4em;vertical-align:top}\n";
  out += "img{max-width:100%;height:auto}\n";
  out += "hr.page{border:none;border-top:1px dashed #bbb;margin:2em 0}\n";
  out += "ul{padding-left:1.4em}\n";
  out += "</style>\n</head>\n<body>\n";
  for (std::size_t n = 0; n < pages.size(); ++n) {
    const lay::PageLayout& page = pages[n];
    if (n > 0) out += "<hr class=\"page\">\n";
    out += "<section id=\"page" + std::to_string(n + 1) + "\">\n";
    bool list_open = false;
    for (const auto& block : page.blocks) {
      const auto* p = std::get_if<lay::Paragraph>(&block);
      const bool item = p && is_list_item(*p);
      if (item && !list_open) {
        out += "<ul style=\"list-style:none\">\n";
        list_open = true;
      } else if (!item && list_open) {
        out += "</ul>\n";
        list_open = false;
      }
      if (p) {
        paragraph_html(out, *p, page, family, body, lang);
      } else if (const auto* im = std::get_if<lay::ImageBlock>(&block)) {
        out += "<p><img src=\"data:image/";
        out += im->jpeg ? "jpeg" : "png";
        out += ";base64," + quorsel_core::base64::encode(im->data) + "\" width=\"" + fixed_html((im->bbox.x1 - im->bbox.x0) * 96 / 72, 0) +
               "\" alt=\"\"></p>\n";
      } else if (const auto* t = std::get_if<lay::Table>(&block)) {
        table_html(out, *t, page, family, body);
      }
    }
    if (list_open) out += "</ul>\n";
    out += "</section>\n";
  }
  out += "</body>\n</html>\n";
  return out;
}

std::string rtf_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  const auto unit = [&out](std::uint32_t u) {
    out += "\\u" + std::to_string(static_cast<int>(static_cast<std::int16_t>(static_cast<std::uint16_t>(u)))) + "?";
  };
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      switch (b) {
        case '{': out += "\\{"; break;
        case '}': out += "\\}"; break;
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\tab "; break;
        default: out += static_cast<char>(b);
      }
      ++i;
      continue;
    }
    // UTF-8 decoding; a malformed byte becomes U+FFFD.
    std::uint32_t cp = 0xFFFD;
    std::size_t len = 1;
    const auto cont = [&](std::size_t k) {
      return i + k < text.size() && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    };
    const auto cb = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(text[i + k]) & 0x3F); };
    if (b >= 0xC2 && b <= 0xDF && cont(1)) {
      cp = ((b & 0x1Fu) << 6) | cb(1);
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF && cont(1) && cont(2)) {
      const std::uint32_t v = ((b & 0x0Fu) << 12) | (cb(1) << 6) | cb(2);
      if (v >= 0x800 && (v < 0xD800 || v > 0xDFFF)) {
        cp = v;
        len = 3;
      }
    } else if (b >= 0xF0 && b <= 0xF4 && cont(1) && cont(2) && cont(3)) {
      const std::uint32_t v = ((b & 0x07u) << 18) | (cb(1) << 12) | (cb(2) << 6) | cb(3);
      if (v >= 0x10000 && v <= 0x10FFFF) {
        cp = v;
        len = 4;
      }
    }
    i += len;
    if (cp >= 0x10000) {
      const std::uint32_t v = cp - 0x10000;
      unit(0xD800 + (v >> 10));
      unit(0xDC00 + (v & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return out;
}

namespace {

struct RtfTables {
  std::vector<std::string> fonts{"Arial"};
  std::vector<lay::Rgb> colours{lay::Rgb{0, 0, 0}};
};

void add_colour(RtfTables& tables, const lay::Rgb& c) {
  if (std::find(tables.colours.begin(), tables.colours.end(), c) == tables.colours.end()) tables.colours.push_back(c);
}

void rtf_run(std::string& out, const lay::Span& run, const lay::PageLayout& page, const RtfTables& tables) {
  std::size_t font = 0;
  const lay::FontStyle* fs = run.font < page.fonts.size() ? &page.fonts[run.font] : nullptr;
  if (fs) {
    const auto it = std::find(tables.fonts.begin(), tables.fonts.end(), fs->family);
    if (it != tables.fonts.end()) font = static_cast<std::size_t>(it - tables.fonts.begin());
  }
  std::size_t colour = 1;
  const auto ct = std::find(tables.colours.begin(), tables.colours.end(), run.rgb);
  if (ct != tables.colours.end()) colour = static_cast<std::size_t>(ct - tables.colours.begin()) + 1;
  // Right-to-left characters take the associated font, size, bold and italic (\\af, \\afs,
  // \\ab, \\ai) in Word.
  const bool rtl = lay::holds_rtl(run.text);
  out += "{\\f" + std::to_string(font) + "\\fs" + rtf_int(run.size * 2) + "\\cf" + std::to_string(colour);
  if (fs && fs->bold) out += "\\b";
  if (fs && fs->italic) out += "\\i";
  // Word keeps a language per script class and the run's tag sets the one of its own class.
  // Readers take \\lang and \\alang for the class of the direction in force where they stand
  // (\\rtlch: complex), so a complex-script language on a left-to-right run is set inside a
  // \\rtlch ... \\ltrch pair.
  const auto wl = windows_language(language(page, run.lang));
  const std::string lcid = wl ? std::to_string(wl->lcid) : std::string();
  const bool complex = wl && wl->script == LanguageScript::Complex;
  if (wl && wl->script == LanguageScript::Western) out += "\\lang" + lcid;
  if (wl && wl->script == LanguageScript::EastAsian) out += "\\langfe" + lcid;
  if (complex && !rtl) out += "\\rtlch\\alang" + lcid + "\\ltrch";
  if (rtl) {
    out += "\\rtlch\\af" + std::to_string(font) + "\\afs" + rtf_int(run.size * 2);
    if (complex) out += "\\alang" + lcid;
    if (fs && fs->bold) out += "\\ab";
    if (fs && fs->italic) out += "\\ai";
  }
  out += " " + rtf_text(run.text) + "}";
}

void rtf_alignment(std::string& out, lay::Align align) {
  switch (align) {
    case lay::Align::Left: out += "\\ql"; break;
    case lay::Align::Center: out += "\\qc"; break;
    case lay::Align::Right: out += "\\qr"; break;
    case lay::Align::Justify: out += "\\qj"; break;
  }
}

void rtf_paragraph(std::string& out, const lay::Paragraph& p, const lay::PageLayout& page, const RtfTables& tables) {
  out += "\\pard";
  if (p.rtl) out += "\\rtlpar";
  rtf_alignment(out, p.align);
  if (p.marker) {
    out += "\\fi-360\\li360";
  } else if (p.indent > 2) {
    out += "\\fi" + rtf_int(p.indent * 20);
  }
  out += "\\sa120 ";
  for (const auto& r : p.runs()) rtf_run(out, r, page, tables);
  out += "\\par\n";
}

void rtf_table(std::string& out, const lay::Table& t, const lay::PageLayout& page, const RtfTables& tables) {
  const std::size_t columns = t.columns();
  const std::size_t rows = t.cells.size() == t.rows() * columns ? t.rows() : 0;
  for (std::size_t i = 0; i < rows; ++i) {
    // The grid runs left to right as on the page: without \\ltrrow a reader turns the row
    // around when its first cell's text reads right to left.
    out += "\\trowd\\ltrrow\\trgaph80";
    for (std::size_t k = 0; k < columns; ++k) {
      const lay::Cell& c = t.at(i, k);
      if (!c.covered && c.row_span >= 2) {
        out += "\\clvmgf";
      } else if (c.covered && i > 0) {
        for (std::size_t r = i; r-- > 0;) {
          const lay::Cell& a = t.at(r, k);
          if (!a.covered && r + a.row_span > i) {
            out += "\\clvmrg";
            break;
          }
        }
      }
      out += "\\clbrdrt\\brdrs\\clbrdrl\\brdrs\\clbrdrb\\brdrs\\clbrdrr\\brdrs\\cellx" +
             rtf_int((t.col_edges[k + 1] - t.col_edges[0]) * 20);
    }
    out += "\n";
    for (std::size_t k = 0; k < columns; ++k) {
      const lay::Cell& c = t.at(i, k);
      out += "\\pard\\intbl";
      // Readers set a cell's paragraph from the left unless told otherwise, whatever its direction.
      if (!c.covered && !c.paragraphs.empty() && c.paragraphs.front().rtl) {
        out += "\\rtlpar";
        rtf_alignment(out, c.paragraphs.front().align);
      }
      out += " ";
      if (!c.covered) {
        for (std::size_t n = 0; n < c.paragraphs.size(); ++n) {
          if (n > 0) out += "\\line ";
          for (const auto& r : c.paragraphs[n].runs()) rtf_run(out, r, page, tables);
        }
      }
      out += "\\cell ";
    }
    out += "\\row\n";
  }
  out += "\\pard\\par\n";
}

void hex_bytes(std::string& out, std::span<const std::uint8_t> data) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.reserve(out.size() + data.size() * 2);
  for (const std::uint8_t b : data) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
}

}  // namespace

std::string write_rtf(std::span<const lay::PageLayout> pages, std::string_view lang) {
  RtfTables tables;
  for (const auto& page : pages) {
    for (const auto& f : page.fonts) {
      if (std::find(tables.fonts.begin(), tables.fonts.end(), f.family) == tables.fonts.end()) {
        tables.fonts.push_back(f.family);
      }
    }
  }
  for (const auto& page : pages) {
    for (const auto& line : page.lines) {
      for (const auto& s : line.spans) add_colour(tables, s.rgb);
    }
  }
  // Table text is not in the pages' lines; without this its colours would come out black.
  for (const auto& page : pages) {
    for (const auto& block : page.blocks) {
      const auto* t = std::get_if<lay::Table>(&block);
      if (!t) continue;
      for (const auto& cell : t->cells) {
        for (const auto& p : cell.paragraphs) {
          for (const auto& line : p.lines) {
            for (const auto& s : line.spans) add_colour(tables, s.rgb);
          }
        }
      }
    }
  }
  std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0";
  if (const auto wl = windows_language(lang)) {
    const std::string n = std::to_string(wl->lcid);
    switch (wl->script) {
      case LanguageScript::Western: out += "\\deflang" + n; break;
      case LanguageScript::EastAsian: out += "\\deflangfe" + n; break;
      case LanguageScript::Complex: out += "\\adeflang" + n; break;
    }
  }
  out += "\\uc1{\\fonttbl";
  for (std::size_t i = 0; i < tables.fonts.size(); ++i) {
    out += "{\\f" + std::to_string(i) + "\\fnil " + rtf_text(tables.fonts[i]) + ";}";
  }
  out += "}{\\colortbl;";
  for (const auto& c : tables.colours) {
    out += "\\red" + std::to_string(c[0]) + "\\green" + std::to_string(c[1]) + "\\blue" + std::to_string(c[2]) + ";";
  }
  out += "}\n";
  for (std::size_t n = 0; n < pages.size(); ++n) {
    const lay::PageLayout& page = pages[n];
    if (n > 0) out += "\\sect\\sectd";
    out += "\\paperw" + rtf_int(page.width * 20) + "\\paperh" + rtf_int(page.height * 20) +
           "\\margl1080\\margr1080\\margt1080\\margb1080";
    if (page.width > page.height) out += "\\landscape";
    out += "\n";
    for (const auto& block : page.blocks) {
      if (const auto* p = std::get_if<lay::Paragraph>(&block)) {
        rtf_paragraph(out, *p, page, tables);
      } else if (const auto* im = std::get_if<lay::ImageBlock>(&block)) {
        out += "\\pard\\qc{\\pict";
        out += im->jpeg ? "\\jpegblip" : "\\pngblip";
        out += "\\picw" + std::to_string(im->width) + "\\pich" + std::to_string(im->height) + "\\picwgoal" +
               rtf_int((im->bbox.x1 - im->bbox.x0) * 20) + "\\pichgoal" + rtf_int((im->bbox.y1 - im->bbox.y0) * 20) +
               " ";
        hex_bytes(out, im->data);
        out += "}\\par\n";
      } else if (const auto* t = std::get_if<lay::Table>(&block)) {
        rtf_table(out, *t, page, tables);
      }
    }
  }
  out += "}";
  return out;
}

}  // namespace quorsel_export::html
