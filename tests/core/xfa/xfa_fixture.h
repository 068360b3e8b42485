#pragma once
// XFA test helpers: XML texts checked by xmllint, parsed into trees and template nodes, and
// small generated PDFs carrying XFA packets.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/document/document.h"
#include "core/fdf/xml.h"
#include "core/write/builder.h"
#include "core/xfa/template.h"
#include "pdf_fixture.h"

namespace quorsel_core::xfa::test {

// xmllint's verdict on a text: empty when well-formed, its complaint otherwise, "" when xmllint
// is missing (the exchange formats' setup installs it).
inline std::string xmllint_complaint(const std::string& text) {
  if (!fixture::have_program("xmllint")) return {};
  const fixture::TempFile file("xfa.xml");
  file.write(fixture::bytes_of(text));
  const auto out = fixture::program_output(
      {"sh", "-c", "xmllint --noout \"$0\" 2>&1 || echo failed", file.path().string()});
  return out.value_or("xmllint did not run");
}

// The element tree of a test text, which must also be well-formed for xmllint.
inline fdf::Element xml_of(const std::string& text) {
  EXPECT_EQ(xmllint_complaint(text), "") << text;
  auto e = fdf::parse_xml(text);
  EXPECT_TRUE(e) << text;
  return e ? std::move(*e) : fdf::Element{};
}

// The node of a template element text.
inline Node node_of(const std::string& text) {
  const fdf::Element e = xml_of(text);
  auto n = parse_node(e, FontStyle{});
  EXPECT_TRUE(n) << text;
  return n ? std::move(*n) : Node{};
}

struct XfaPacket {
  XfaPacket(std::string n, std::string t, bool d = false) : name(std::move(n)), text(std::move(t)), deflate(d) {}
  std::string name;  // empty: the XFA entry is this one stream
  std::string text;
  bool deflate = false;
};

struct XfaPdf {
  XfaPdf(std::vector<XfaPacket> p, bool indirect = false) : packets(std::move(p)), indirect_array(indirect) {}
  std::vector<XfaPacket> packets;
  bool indirect_array = false;
  // Fields: nullopt absent, else "[]", "ref[]" (an indirect empty array) or "one".
  std::optional<std::string> fields;
  bool needs_rendering = false;
  // Repeat the first packet this many times in the array (one stream named again and again).
  std::size_t repeat_first = 1;
  // The AcroForm dictionary held directly in the catalog.
  bool direct_form = false;
  // Certified at this DocMDP level (0: not certified).
  int docmdp = 0;
  // The size of the file's own (placeholder) page.
  double page_width = 612, page_height = 792;
};

inline obj::Stream packet_stream(const XfaPacket& p) {
  const std::vector<std::uint8_t> bytes(p.text.begin(), p.text.end());
  if (p.deflate) return obj::Stream::deflated(obj::Dict(), bytes);
  return obj::Stream{obj::Dict(), bytes};
}

inline std::vector<std::uint8_t> xfa_pdf_bytes(const XfaPdf& spec) {
  builder::PdfBuilder b;
  const std::string content = "BT ET";
  b.add_page(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()),
             obj::Dict(), spec.page_width, spec.page_height);
  obj::Dict form;
  if (spec.packets.size() == 1 && spec.packets[0].name.empty()) {
    form.set("XFA", obj::Object(b.add(packet_stream(spec.packets[0]))));
  } else {
    obj::Array xfa;
    for (std::size_t i = 0; i < spec.packets.size(); ++i) {
      const obj::ObjRef ref = b.add(packet_stream(spec.packets[i]));
      const std::size_t times = i == 0 ? spec.repeat_first : 1;
      for (std::size_t t = 0; t < times; ++t) {
        xfa.push_back(obj::Object::string(spec.packets[i].name));
        xfa.emplace_back(ref);
      }
    }
    if (spec.indirect_array) {
      const obj::ObjRef holder = b.alloc();
      EXPECT_TRUE(b.set(holder, obj::Object(std::move(xfa))));
      form.set("XFA", obj::Object(holder));
    } else {
      form.set("XFA", obj::Object(std::move(xfa)));
    }
  }
  if (spec.fields) {
    if (*spec.fields == "[]") {
      form.set("Fields", obj::Object(obj::Array{}));
    } else if (*spec.fields == "ref[]") {
      const obj::ObjRef holder = b.alloc();
      EXPECT_TRUE(b.set(holder, obj::Object(obj::Array{})));
      form.set("Fields", obj::Object(holder));
    } else {
      const obj::ObjRef field = b.add(obj::Dict()
                                          .with("FT", obj::Object::name("Tx"))
                                          .with("T", obj::Object::string("Name"))
                                          .with("Rect", obj::Object::rect({10, 10, 100, 30})));
      form.set("Fields", obj::Object(obj::Array{obj::Object(field)}));
    }
  }
  obj::Dict extra;
  if (spec.direct_form)
    extra.set("AcroForm", obj::Object(std::move(form)));
  else
    extra.set("AcroForm", obj::Object(b.add(std::move(form))));
  if (spec.needs_rendering) extra.set("NeedsRendering", obj::Object(true));
  if (spec.docmdp) {
    auto params = obj::Dict::typed("TransformParams").with("P", obj::Object(spec.docmdp));
    auto ref = obj::Dict::typed("SigRef")
                   .with("TransformMethod", obj::Object::name("DocMDP"))
                   .with("TransformParams", obj::Object(std::move(params)));
    auto sig = obj::Dict::typed("Sig").with("Reference", obj::Object(obj::Array{obj::Object(std::move(ref))}));
    extra.set("Perms", obj::Object(obj::Dict().with("DocMDP", obj::Object(std::move(sig)))));
  }
  auto bytes = std::move(b).finish_with(extra, std::nullopt, std::nullopt);
  EXPECT_TRUE(bytes);
  return bytes ? std::move(*bytes) : std::vector<std::uint8_t>{};
}

inline std::optional<document::Document> open_xfa_pdf(const XfaPdf& spec) {
  auto doc = document::Document::from_bytes(xfa_pdf_bytes(spec));
  EXPECT_TRUE(doc);
  if (!doc) return std::nullopt;
  return std::move(*doc);
}

}  // namespace quorsel_core::xfa::test
