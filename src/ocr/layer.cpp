#include "ocr/layer.h"

#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "core/organize/organize.h"
#include "core/syntax/utf8.h"
#include "ocr/glyphless.h"
#include "ocr/words.h"

namespace quorsel_ocr {

namespace {

namespace obj = quorsel_core::obj;

void append_unit(std::string& out, std::uint32_t unit) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(unit & 0xFFFF));
  out += buf;
}

// A resources-like value as a dictionary to change: a direct one copied, a referenced one
// read through the edit (empty when unreadable), anything else a new empty one.
obj::Dict dict_to_change(const quorsel_core::edit::Edit& edit, const obj::Object* v) {
  if (!v) return {};
  if (const obj::Dict* d = v->as_dict()) return *d;
  if (const obj::ObjRef* r = v->as_ref()) return edit.dict(*r).value_or(obj::Dict());
  return {};
}

obj::Object raw_stream(std::string_view text) {
  return obj::Object(obj::Stream{obj::Dict(), obj::Bytes(text.begin(), text.end())});
}

}  // namespace

std::vector<std::uint8_t> layer_content(std::span<const PageWord> words) {
  std::string out = "BT\n3 Tr\n/GLF 1 Tf\n";
  for (const PageWord& w : words) {
    std::string hex;
    std::size_t chars = 0;
    std::size_t pos = 0;
    while (pos < w.text.size()) {
      const char32_t c = quorsel_core::utf8::next(w.text, pos);
      ++chars;
      if (c <= 0xFFFF) {
        append_unit(hex, c);
      } else {
        const std::uint32_t v = c - 0x10000;
        append_unit(hex, 0xD800 + (v >> 10));
        append_unit(hex, 0xDC00 + (v & 0x3FF));
      }
    }
    // At size 1 every glyph advances half a unit: n glyphs span n / 2.
    const double width = static_cast<double>(chars ? chars : 1) * 500.0 / 1000.0;
    out += fmt(w.run.x / width) + ' ' + fmt(w.run.y / width) + ' ' + fmt(w.rise.x) + ' ' + fmt(w.rise.y) + ' ' +
           fmt(w.origin.x) + ' ' + fmt(w.origin.y) + " Tm <" + hex + "> Tj\n";
  }
  out += "ET\n";
  return std::vector<std::uint8_t>(out.begin(), out.end());
}

std::expected<void, OcrError> write_layer(quorsel_core::edit::Edit& edit, std::size_t page,
                                          std::span<const PageWord> words) {
  const auto& doc = edit.document();
  const auto page_ref = page < doc.page_count() ? doc.page_ref(page) : std::nullopt;
  if (!page_ref) return std::unexpected(OcrError::pdf(quorsel_core::Error::no_such_page(page)));
  auto& update = edit.update();

  const std::optional<Layer> existing = ocr_layer(doc, page);
  const obj::ObjRef font = glyphless_font(edit, words);
  const std::string stored = words_to_json(words);

  const obj::Rect media = doc.page(page)->media_box;
  const double bbox[] = {media.x0, media.y0, media.x1, media.y1};
  obj::Dict dict = obj::Dict::typed("XObject")
                       .with("Subtype", obj::Object::name("Form"))
                       .with("BBox", obj::Object::reals(bbox))
                       .with("Resources", obj::Dict().with("Font", obj::Dict().with("GLF", font)))
                       .with("QuorselOCR", true)
                       .with("QuorselOCRWords", obj::Object::string(stored));
  obj::Object layer(obj::Stream::deflated(std::move(dict), layer_content(words)));

  if (existing) {
    update.set(existing->ref, std::move(layer));
    return {};
  }

  const obj::ObjRef layer_ref = update.alloc();
  update.set(layer_ref, std::move(layer));
  const std::string name = "OCR" + std::to_string(layer_ref.num);

  // Inherited attributes are written into the page, which then gets resources of its own;
  // a version changed earlier in this edit keeps its changes.
  auto page_dict = quorsel_core::organize::flattened_page(edit, *page_ref);
  if (!page_dict) return std::unexpected(OcrError::pdf(quorsel_core::Error::malformed("page")));
  if (const auto current = edit.dict(*page_ref))
    if (const obj::Object* parent = current->get("Parent")) page_dict->set("Parent", *parent);

  obj::Dict resources = dict_to_change(edit, page_dict->get("Resources"));
  obj::Dict xobjects = dict_to_change(edit, resources.get("XObject"));
  xobjects.set(name, layer_ref);
  resources.set("XObject", std::move(xobjects));
  page_dict->set("Resources", std::move(resources));

  obj::Array contents;
  if (const obj::Object* old = page_dict->get("Contents")) {
    if (const obj::Array* a = old->as_array()) {
      contents = *a;
    } else if (const obj::ObjRef* r = old->as_ref()) {
      const auto target = edit.object(*r);
      if (target && target->as_array())
        contents = *target->as_array();
      else
        contents.emplace_back(*r);
    }
  }
  const obj::ObjRef opening = update.alloc();
  update.set(opening, raw_stream("q\n"));
  const obj::ObjRef closing = update.alloc();
  update.set(closing, raw_stream("\nQ\nq /" + name + " Do Q\n"));
  contents.insert(contents.begin(), obj::Object(opening));
  contents.emplace_back(closing);
  page_dict->set("Contents", std::move(contents));
  update.set(*page_ref, obj::Object(std::move(*page_dict)));
  return {};
}

}  // namespace quorsel_ocr
