// XFA forms of N Rows: the merge, the layout and write-back, the rendering and write-back:
//   tirven-bench xfa-merge [N...], xfa-layout [N...], xfa [N...]

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/document/document.h"
#include "core/fdf/xml.h"
#include "core/write/builder.h"
#include "core/xfa/layout.h"
#include "core/xfa/merge.h"
#include "core/xfa/render.h"
#include "core/xfa/template.h"
#include "core/xfa/writeback.h"
#include "rows.h"
#include "whole_run.h"

namespace {

using namespace quorsel_core;
using namespace tirven::bench;

// The layout and rendering benchmarks' order form: a body of repeated Rows of ten fields.
std::string order_form_template() {
  std::string tmpl = "<template><subform name=\"form1\" layout=\"tb\"><subform name=\"Body\" layout=\"tb\">"
                     "<subform name=\"Row\" layout=\"row\"><occur min=\"0\" max=\"-1\"/>";
  for (int f = 0; f < 10; ++f)
    tmpl.append("<field name=\"c").append(std::to_string(f)).append("\" w=\"0.5in\"><font size=\"9pt\"/></field>");
  tmpl += "</subform></subform></subform></template>";
  return tmpl;
}

// Its datasets with n Rows.
std::string order_form_data(long n) {
  std::string data = "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data><form1><Body>";
  for (long r = 0; r < n; ++r) {
    data += "<Row>";
    // Appended piece by piece: g++ 12 at -O3 reports false overlaps in joined temporaries.
    for (int f = 0; f < 10; ++f) {
      const std::string field = std::to_string(f);
      data.append("<c").append(field).append(">v").append(std::to_string(r)).append("</c").append(field).append(">");
    }
    data += "</Row>";
  }
  data += "</Body></form1></xfa:data></xfa:datasets>";
  return data;
}

// A one-page PDF holding the form's template and datasets packets.
std::optional<document::Document> order_form_document(const std::string& tmpl, const std::string& data) {
  builder::PdfBuilder b;
  const std::string content = "BT ET";
  b.add_page(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()),
             obj::Dict(), 612, 792);
  obj::Array packets;
  for (const auto& [name, text] : {std::pair<std::string, const std::string*>{"template", &tmpl}, {"datasets", &data}}) {
    const std::vector<std::uint8_t> bytes(text->begin(), text->end());
    packets.push_back(obj::Object::string(name));
    packets.push_back(obj::Object(b.add(obj::Stream::deflated(obj::Dict(), bytes))));
  }
  obj::Dict extra;
  extra.set("AcroForm", obj::Object(b.add(obj::Dict().with("XFA", obj::Object(std::move(packets))))));
  auto pdf = std::move(b).finish_with(extra, std::nullopt, std::nullopt);
  if (!pdf) return std::nullopt;
  auto doc = document::Document::from_bytes(*pdf);
  if (!doc) return std::nullopt;
  return std::move(*doc);
}

// The XFA merge on generated order forms of N Rows of ten fields plus five global fields (1,000
// and 8,000 Rows without arguments): parse, nodes and merge timed apart, and the growth of the
// merge from the first count to the last.
int cmd_xfa_merge(std::span<const std::string> args) {
  const std::vector<long> counts = counts_or(args, {1000, 8000});
  std::string tmpl = "<template><subform name=\"form1\" layout=\"tb\"><subform name=\"Row\" layout=\"row\">"
                     "<occur min=\"0\" max=\"-1\"/>";
  for (int f = 0; f < 10; ++f)
    tmpl += "<field name=\"c" + std::to_string(f) + "\" w=\"1in\"><font size=\"9pt\"/><value><text>d</text></value></field>";
  tmpl += "</subform>";
  for (int g = 0; g < 5; ++g) tmpl += "<field name=\"g" + std::to_string(g) + "\"><bind match=\"global\"/></field>";
  tmpl += "</subform></template>";
  std::vector<double> times;
  for (long n : counts) {
    std::string data = "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data><form1>";
    for (long r = 0; r < n; ++r) {
      data += "<Row>";
      for (int f = 0; f < 10; ++f) data += "<c" + std::to_string(f) + ">v" + std::to_string(r) + "</c" + std::to_string(f) + ">";
      data += "</Row>";
    }
    data += "<totals><g0>1</g0><g1>2</g1><g2>3</g2><g3>4</g3><g4>5</g4></totals></form1></xfa:data></xfa:datasets>";
    auto start = Clock::now();
    const auto t = fdf::parse_xml(tmpl);
    const auto d = fdf::parse_xml(data);
    const double parse_ms = ms_since(start);
    if (!t || !d) {
      std::fprintf(stderr, "xfa-merge: the generated XML does not read\n");
      return 1;
    }
    start = Clock::now();
    const auto root = xfa::parse_node(t->children.front(), xfa::FontStyle{});
    const double nodes_ms = ms_since(start);
    if (!root) return 1;
    const xfa::Merger merger{d->child("data"), xfa::value_budget_for(tmpl.size() + data.size())};
    start = Clock::now();
    const auto insts = merger.merge(*root);
    const double merge_ms = ms_since(start);
    if (!insts) {
      std::fprintf(stderr, "%s\n", insts.error().message().c_str());
      return 1;
    }
    std::size_t count = 0;
    auto walk = [&](auto& self, const std::vector<xfa::Inst>& v) -> void {
      for (const xfa::Inst& i : v) {
        ++count;
        self(self, i.children);
      }
    };
    walk(walk, *insts);
    times.push_back(merge_ms);
    std::printf("xfa-merge rows=%ld instances=%zu parse_ms=%.3f nodes_ms=%.3f merge_ms=%.3f peak_mib=%.1f\n", n, count,
                parse_ms, nodes_ms, merge_ms, peak_mib());
  }
  if (times.size() >= 2 && times.front() > 0) std::printf("xfa-merge growth=%.2f\n", times.back() / times.front());
  return 0;
}

// Layout and write-back of generated order forms of N Rows of ten fields (1,000 and 8,000
// without arguments): the merge laid out into pages, then every value written back into a
// generated PDF holding the packets; both timed, with the growth from the first count to the last.
int cmd_xfa_layout(std::span<const std::string> args) {
  const std::vector<long> counts = counts_or(args, {1000, 8000});
  const std::string tmpl = order_form_template();
  std::vector<double> layout_times, write_times;
  for (long n : counts) {
    const std::string data = order_form_data(n);
    const auto t = fdf::parse_xml(tmpl);
    const auto d = fdf::parse_xml(data);
    if (!t || !d) return 1;
    const auto root = xfa::parse_node(t->children.front(), xfa::FontStyle{});
    if (!root) return 1;
    const xfa::Merger merger{d->child("data"), xfa::value_budget_for(tmpl.size() + data.size())};
    const auto insts = merger.merge(*root);
    if (!insts) return 1;
    auto start = Clock::now();
    xfa::Layouter lay(xfa::page_areas(t->children.front()));
    auto laid = lay.new_page();
    for (const xfa::Inst& i : *insts)
      if (laid) laid = lay.flow(i.children);
    const double layout_ms = ms_since(start);
    if (!laid) {
      std::fprintf(stderr, "%s\n", laid.error().message().c_str());
      return 1;
    }
    std::size_t widgets = 0;
    for (const xfa::OutPage& p : lay.pages) widgets += p.fields.size();

    auto doc = order_form_document(tmpl, data);
    if (!doc) return 1;
    std::vector<xfa::Binding> bindings;
    xfa::walk_bindings(*insts, bindings);
    std::vector<std::pair<std::string, std::string>> values;
    values.reserve(bindings.size());
    for (const xfa::Binding& bd : bindings) values.emplace_back(bd.first, std::string("w").append(std::to_string(values.size())));
    start = Clock::now();
    const auto written = xfa::write_back(*doc, bindings, values, true);
    const double write_ms = ms_since(start);
    if (!written) {
      std::fprintf(stderr, "%s\n", written.error().message().c_str());
      return 1;
    }
    layout_times.push_back(layout_ms);
    write_times.push_back(write_ms);
    std::printf("xfa-layout rows=%ld pages=%zu widgets=%zu layout_ms=%.3f write_back_ms=%.3f bytes=%zu peak_mib=%.1f\n", n,
                lay.pages.size(), widgets, layout_ms, write_ms, written->size(), peak_mib());
  }
  if (layout_times.size() >= 2 && layout_times.front() > 0 && write_times.front() > 0)
    std::printf("xfa-layout layout_growth=%.2f write_back_growth=%.2f\n", layout_times.back() / layout_times.front(),
                write_times.back() / write_times.front());
  return 0;
}

// The rendered form and its write-back on generated order forms of N Rows of ten fields
// (1,000 and 8,000 without arguments): a PDF holding the packets rendered as the tab renders
// it, then every field's value written back into it; both timed, with the growth from the
// first count to the last.
int cmd_xfa(std::span<const std::string> args) {
  const std::vector<long> counts = counts_or(args, {1000, 8000});
  const std::string tmpl = order_form_template();
  std::vector<double> render_times, write_times;
  for (long n : counts) {
    const std::string data = order_form_data(n);
    auto doc = order_form_document(tmpl, data);
    if (!doc) return 1;
    auto start = Clock::now();
    const auto rendered = xfa::render(*doc);
    const double render_ms = ms_since(start);
    if (!rendered) {
      std::fprintf(stderr, "%s\n", rendered.error().message().c_str());
      return 1;
    }
    std::vector<std::pair<std::string, std::string>> values;
    values.reserve(rendered->bindings.size());
    for (const xfa::Binding& bd : rendered->bindings)
      values.emplace_back(bd.first, std::string("w").append(std::to_string(values.size())));
    start = Clock::now();
    const auto written = xfa::write_back(*doc, rendered->bindings, values, true);
    const double write_ms = ms_since(start);
    if (!written) {
      std::fprintf(stderr, "%s\n", written.error().message().c_str());
      return 1;
    }
    render_times.push_back(render_ms);
    write_times.push_back(write_ms);
    std::printf("xfa rows=%ld widgets=%zu render_ms=%.3f rendered_bytes=%zu write_back_ms=%.3f peak_mib=%.1f\n", n,
                rendered->bindings.size(), render_ms, rendered->bytes.size(), write_ms, peak_mib());
  }
  if (render_times.size() >= 2 && render_times.front() > 0 && write_times.front() > 0)
    std::printf("xfa render_growth=%.2f write_back_growth=%.2f\n", render_times.back() / render_times.front(),
                write_times.back() / write_times.front());
  return 0;
}

}  // namespace

namespace tirven::bench {

std::span<const Row> xfa_rows() {
  static constexpr Row kRows[] = {
      {"xfa-merge", "[N1 N2 ...] (generated XFA forms of N Rows of ten fields; 1000 8000 without)", 0, cmd_xfa_merge, 8},
      {"xfa-layout", "[N1 N2 ...] (layout and write-back of XFA forms of N Rows; 1000 8000 without)", 0, cmd_xfa_layout, 8},
      {"xfa", "[N1 N2 ...] (rendering and write-back of XFA forms of N Rows; 1000 8000 without)", 0, cmd_xfa, 8},
  };
  return kRows;
}

}  // namespace tirven::bench
