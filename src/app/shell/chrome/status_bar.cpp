#include "app/shell/chrome/status_bar.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include <imgui.h>

#include "app/shell/chrome/glyphs.h"
#include "app/document/tabs/app.h"
#include "app/comment/measure/measure.h"
#include "app/shell/window/a11y.h"

namespace tirven::chrome {

namespace a11y = app_a11y;

namespace {

std::string two_decimals(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

}  // namespace

std::string_view unit_abbreviation(prefs::Units units) {
  switch (units) {
    case prefs::Units::Points: return "pt";
    case prefs::Units::Inches: return "in";
    case prefs::Units::Millimeters: return "mm";
    case prefs::Units::Centimeters: return "cm";
    case prefs::Units::Picas: return "pc";
  }
  return "pt";
}

double from_points(double points, prefs::Units units) {
  switch (units) {
    case prefs::Units::Points: return points;
    case prefs::Units::Inches: return points / 72;
    case prefs::Units::Millimeters: return points / 72 * 25.4;
    case prefs::Units::Centimeters: return points / 72 * 2.54;
    case prefs::Units::Picas: return points / 12;
  }
  return points;
}

std::string page_size_text(double width, double height, prefs::Units units) {
  std::string out = two_decimals(from_points(width, units));
  out += " \u00d7 ";
  out += two_decimals(from_points(height, units));
  out += ' ';
  out += unit_abbreviation(units);
  return out;
}

std::string coordinates_text(std::size_t page, double x, double y, prefs::Units units) {
  std::string out = "p";
  out += std::to_string(page + 1);
  out += " x ";
  out += two_decimals(from_points(x, units));
  out += " y ";
  out += two_decimals(from_points(y, units));
  out += ' ';
  out += unit_abbreviation(units);
  return out;
}

std::string dms(double value, bool latitude) {
  // Counted in tenths of a second, so that rounding the seconds carries into the minutes.
  const long long tenths = std::llround(std::fabs(value) * 36000.0);
  const long long degrees = tenths / 36000;
  const long long minutes = tenths % 36000 / 600;
  const long long seconds = tenths % 600;
  char text[96];
  std::snprintf(text, sizeof text, "%lld\u00b0%02lld'%02lld.%lld\"%c", degrees, minutes, seconds / 10, seconds % 10,
                latitude ? (value < 0 ? 'S' : 'N') : (value < 0 ? 'W' : 'E'));
  return text;
}

std::string geo_text(double latitude, double longitude) {
  char decimals[96];
  std::snprintf(decimals, sizeof decimals, "  (%.5f, %.5f)", latitude, longitude);
  std::string out = utf8(kGlobeGlyph);
  out += ' ';
  out += dms(latitude, true);
  out += ' ';
  out += dms(longitude, false);
  out += decimals;
  return out;
}

void status_bar(app::QuorselApp& app) {
  // Left: the message while it is fresh, else the window's hint.
  if (const auto message = app.visible_status()) {
    a11y::text(*message);
  } else if (app.hint) {
    a11y::text_disabled(*app.hint);
  } else {
    // An empty line keeps the bar's height when there is nothing to say.
    a11y::text("");
  }
  const tab::Tab* t = app.active_tab();
  if (!t) return;

  // Right, from the right edge leftwards: page size, pointer position, secured.
  struct Piece {
    std::string text;
    bool weak = true;
  };
  std::vector<Piece> pieces;
  const prefs::Units units = app.prefs.units;
  if (const auto size = t->doc->page_size(t->page)) pieces.push_back({page_size_text(size->first, size->second, units)});
  const auto& hover = app.interaction.hover;
  if (hover && app.prefs.show_coordinates)
    pieces.push_back({coordinates_text(hover->page, hover->user.x, hover->user.y, units)});
  if (hover) {
    if (const auto map = measure::geo_at(*t->doc, hover->page, {hover->user.x, hover->user.y})) {
      const auto at = quorsel_core::geo::page_to_geo(*map, hover->user.x, hover->user.y);
      pieces.push_back({geo_text(at.lat, at.lon)});
    }
  }
  if (t->doc->trailer().encrypt) pieces.push_back({utf8(kLockGlyph) + " Secured"});

  const float spacing = ImGui::GetStyle().ItemSpacing.x * 2;
  float x = ImGui::GetWindowContentRegionMax().x;
  for (const Piece& p : pieces) {
    x -= ImGui::CalcTextSize(p.text.c_str()).x;
    ImGui::SameLine(x);
    if (p.weak) {
      a11y::text_disabled(p.text);
    } else {
      a11y::text(p.text);
    }
    x -= spacing;
  }
}

}  // namespace tirven::chrome
