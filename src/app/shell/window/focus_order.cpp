#include "app/shell/window/focus_order.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <utility>

namespace tirven::focus_order {

namespace {

struct PanelRegion {
  std::string_view panel;
  Region region;
};

constexpr std::array kPanels{
    PanelRegion{"ws_top", Region::TopBar},         PanelRegion{"##MainMenuBar", Region::TopBar},
    PanelRegion{"tabs", Region::TopBar},           PanelRegion{"toolbar", Region::TopBar},
    PanelRegion{"quickaccess", Region::TopBar},    PanelRegion{"ws_modes", Region::ModeBar},
    PanelRegion{"ws_tools", Region::Tools},        PanelRegion{"toolprops", Region::Tools},
    PanelRegion{"prepareform", Region::Tools},     PanelRegion{"editcontent", Region::Tools},
    PanelRegion{"ws_rail", Region::SidePane},      PanelRegion{"navstrip", Region::SidePane},
    PanelRegion{"navpane", Region::SidePane},      PanelRegion{"central", Region::Page},
    PanelRegion{"ws_pagectl", Region::Page},
    PanelRegion{"toolspane", Region::RightPane},   PanelRegion{"formfields", Region::RightPane},
    PanelRegion{"findbar", Region::FindBar},       PanelRegion{"status", Region::StatusBar},
};

float middle_y(const Box& b) { return (b.y0 + b.y1) / 2; }

}  // namespace

Region region_of_panel(std::string_view panel) {
  // A window drawn for another scope (a child document window) carries it after "##"; the
  // main menu bar's own name starts with it.
  if (const auto cut = panel.find("##"); cut != std::string_view::npos && cut > 0) panel = panel.substr(0, cut);
  for (const PanelRegion& p : kPanels)
    if (p.panel == panel) return p.region;
  return Region::Window;
}

bool ordered_by_position(Region region) {
  return region == Region::TopBar || region == Region::ModeBar || region == Region::Tools ||
         region == Region::StatusBar;
}

std::vector<std::size_t> visual_order(std::span<const Box> boxes) {
  std::vector<std::size_t> by_top(boxes.size());
  std::iota(by_top.begin(), by_top.end(), std::size_t{0});
  std::ranges::stable_sort(by_top, [&](std::size_t a, std::size_t b) { return boxes[a].y0 < boxes[b].y0; });
  // Rows: each box joins the row whose span holds its middle, else starts one.
  std::vector<std::vector<std::size_t>> rows;
  std::vector<std::pair<float, float>> spans;
  for (std::size_t i : by_top) {
    const float mid = middle_y(boxes[i]);
    std::size_t row = rows.size();
    for (std::size_t r = 0; r < spans.size(); ++r)
      if (mid >= spans[r].first && mid <= spans[r].second) {
        row = r;
        break;
      }
    if (row == rows.size()) {
      rows.emplace_back();
      spans.emplace_back(boxes[i].y0, boxes[i].y1);
    }
    rows[row].push_back(i);
  }
  std::vector<std::size_t> out;
  out.reserve(boxes.size());
  for (auto& row : rows) {
    std::ranges::stable_sort(row, [&](std::size_t a, std::size_t b) {
      if (boxes[a].x0 != boxes[b].x0) return boxes[a].x0 < boxes[b].x0;
      return a < b;
    });
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

std::vector<std::size_t> region_order(std::span<const Present> present) {
  std::vector<std::size_t> order(present.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
    const Present& p = present[a];
    const Present& q = present[b];
    if (p.region != q.region) return p.region < q.region;
    if (p.region == Region::Window) return p.stacking < q.stacking;
    if (p.box.y0 != q.box.y0) return p.box.y0 < q.box.y0;
    return p.box.x0 < q.box.x0;
  });
  return order;
}

std::optional<std::size_t> next_region(std::size_t count, std::optional<std::size_t> current, bool back) {
  if (count == 0) return std::nullopt;
  if (!current || *current >= count) return back ? count - 1 : 0;
  return back ? (*current + count - 1) % count : (*current + 1) % count;
}

}  // namespace tirven::focus_order
