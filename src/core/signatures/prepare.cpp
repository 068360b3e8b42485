#include "core/signatures/prepare.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string_view>

#include "core/annot/annot_edit.h"
#include "core/document/security.h"
#include "core/forms/fields.h"
#include "core/signatures/signatures.h"
#include "core/syntax/textstr.h"
#include "core/syntax/try.h"
#include "core/text/linefont.h"
#include "core/write/edit.h"

namespace quorsel_core::signatures {
namespace prepare_impl {
namespace {

constexpr std::string_view kPlaceholder = "[0 1111111111 2222222222 3333333333]";
constexpr std::string_view kContentsKey = "/Contents <";
// Each number of the patched ByteRange has ten digits of room in the placeholder.
constexpr std::uint64_t kMaxRangeNumber = 9'999'999'999ULL;

std::size_t find_in(std::span<const std::uint8_t> bytes, std::size_t from, std::size_t to, std::string_view needle) {
  const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(from);
  const auto last = bytes.begin() + static_cast<std::ptrdiff_t>(to);
  const auto it = std::search(first, last, needle.begin(), needle.end(),
                              [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
  return it == last ? std::string_view::npos : static_cast<std::size_t>(it - bytes.begin());
}

// The form dictionary of a catalog as it stands in this edit: a direct copy, the object a
// reference names (empty when unreadable), or nothing at all.
struct Form {
  obj::Dict dict;
  std::optional<obj::ObjRef> ref;
  bool present = false;
};

Form form_of(const edit::Edit& e, const obj::Dict& catalog) {
  const obj::Object* af = catalog.get("AcroForm");
  if (!af) return {};
  if (const obj::Dict* d = af->as_dict()) return Form{*d, std::nullopt, true};
  if (const obj::ObjRef* r = af->as_ref()) return Form{e.dict(*r).value_or(obj::Dict()), *r, true};
  return {};
}

// Stores the form back: to its own object, or into the catalog.
void store_form(edit::Edit& e, obj::Dict& catalog, Form form) {
  if (form.ref) {
    e.update().set(*form.ref, obj::Object(std::move(form.dict)));
  } else {
    catalog.set("AcroForm", obj::Object(std::move(form.dict)));
  }
}

bool has_signature_value(const edit::Edit& e, const obj::Dict& field) {
  const obj::Object* v = field.get("V");
  if (!v) return false;
  if (v->as_dict()) return true;
  if (const obj::ObjRef* r = v->as_ref()) return e.dict(*r).has_value();
  return false;
}

std::string ten_digits_or_fewer(std::array<std::uint64_t, 4> range) {
  char buf[96];
  const int n = std::snprintf(buf, sizeof buf, "[%llu %llu %llu %llu]", static_cast<unsigned long long>(range[0]),
                              static_cast<unsigned long long>(range[1]), static_cast<unsigned long long>(range[2]),
                              static_cast<unsigned long long>(range[3]));
  std::string text(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
  text.resize(kPlaceholder.size(), ' ');
  return text;
}

}  // namespace
}  // namespace prepare_impl

std::vector<std::uint8_t> PreparedSignature::signed_data() const {
  std::vector<std::uint8_t> out;
  const auto a = static_cast<std::size_t>(byte_range[1]);
  const auto b = static_cast<std::size_t>(byte_range[2]);
  const auto c = static_cast<std::size_t>(byte_range[3]);
  if (a > bytes.size() || b > bytes.size() || c > bytes.size() - b) return out;
  out.reserve(a + c);
  out.insert(out.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(a));
  out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(b),
             bytes.begin() + static_cast<std::ptrdiff_t>(b + c));
  return out;
}

std::expected<std::vector<std::uint8_t>, Error> PreparedSignature::finalize(std::span<const std::uint8_t> value) && {
  if (value.size() > reserved) {
    return std::unexpected(Error::unsupported("signature is " + std::to_string(value.size()) + " bytes but only " +
                                              std::to_string(reserved) + " were reserved"));
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto at = static_cast<std::size_t>(contents_offset);
  if (at > bytes.size() || value.size() * 2 > bytes.size() - at) {
    return std::unexpected(Error::malformed("unexpected contents layout"));
  }
  for (const std::uint8_t b : value) {
    bytes[at++] = static_cast<std::uint8_t>(kHex[b >> 4]);
    bytes[at++] = static_cast<std::uint8_t>(kHex[b & 0x0F]);
  }
  return std::move(bytes);
}

std::expected<PreparedSignature, Error> prepare(const document::Document& doc, const SignRequest& request) {
  namespace h = prepare_impl;
  using obj::Array;
  using obj::Dict;
  using obj::Object;
  using obj::ObjRef;

  auto edit = TRY(edit::Edit::create(doc));
  auto& update = edit.update();
  const std::string date = textstr::now_pdf_date();

  // A certification must come first, and a certification with P 1 allows no later signature
  // (ISO 32000-2, 12.8.2.2); a document timestamp is always allowed.
  const auto existing_signatures = signature_fields(doc);
  const bool signed_before = std::any_of(existing_signatures.begin(), existing_signatures.end(),
                                         [](const SignatureField& f) { return f.is_signed; });
  if (request.certify) {
    if (*request.certify < 1 || *request.certify > 3) {
      return std::unexpected(Error::unsupported("the certification level must be 1, 2 or 3"));
    }
    if (request.timestamp) return std::unexpected(Error::unsupported("a document timestamp cannot certify"));
    if (signed_before) return std::unexpected(Error::unsupported("a certification must be the document's first signature"));
  }
  if (request.lock) {
    const std::string& action = request.lock->action;
    if (action != "All" && action != "Include" && action != "Exclude") {
      return std::unexpected(Error::unsupported("a field lock's action must be All, Include or Exclude"));
    }
    if (request.timestamp) return std::unexpected(Error::unsupported("a document timestamp cannot lock fields"));
  }
  if (!request.timestamp && document::docmdp_level(doc) == 1) {
    return std::unexpected(Error::unsupported("the certification of this document allows no further signatures"));
  }

  const auto fields = forms::fields(doc);
  const forms::Field* existing = nullptr;
  if (request.field) {
    for (const auto& f : fields) {
      if (f.name == *request.field && f.kind == forms::FieldKind::Signature) {
        existing = &f;
        break;
      }
    }
  }
  const auto drawn = [](const obj::Rect& r) { return r.x1 - r.x0 > 1 && r.y1 - r.y0 > 1; };
  const bool visible =
      existing ? !existing->widgets.empty() &&
                     drawn({existing->widgets.front().rect[0], existing->widgets.front().rect[1],
                            existing->widgets.front().rect[2], existing->widgets.front().rect[3]})
               : request.rect.has_value();
  const auto lines = request.appearance.lines(request.name, date, request.reason, request.location);
  // Refused before anything is written: no installed face would draw some of the text.
  if (visible) TRY(unifont::LineFont::require_faces(appearance_text(request.name, lines, request.graphic)));

  Dict sig = Dict::typed(request.timestamp ? "DocTimeStamp" : "Sig");
  sig.set("Filter", Object::name("Adobe.PPKLite"));
  sig.set("SubFilter", Object::name(request.timestamp ? "ETSI.RFC3161" : "ETSI.CAdES.detached"));
  sig.set("ByteRange", Array{Object(std::int64_t{0}), Object(std::int64_t{1111111111}),
                             Object(std::int64_t{2222222222}), Object(std::int64_t{3333333333})});
  sig.set("Contents", Object::string(std::string(request.reserve, '\0')));
  if (!request.timestamp) {
    sig.set("M", Object::string(date));
    sig.set("Name", Object::string(textstr::encode(request.name)));
  }
  if (request.reason) sig.set("Reason", Object::string(textstr::encode(*request.reason)));
  if (request.location) sig.set("Location", Object::string(textstr::encode(*request.location)));
  if (request.contact_info) sig.set("ContactInfo", Object::string(textstr::encode(*request.contact_info)));
  Array references;
  const auto reference = [&](const char* method, Dict params) {
    params.set("V", Object::name("1.2"));
    references.push_back(Object(Dict::typed("SigRef")
                                    .with("TransformMethod", Object::name(method))
                                    .with("TransformParams", Object(std::move(params)))));
  };
  if (request.certify) reference("DocMDP", Dict::typed("TransformParams").with("P", Object(*request.certify)));
  if (request.lock) {
    Dict params = Dict::typed("TransformParams").with("Action", Object::name(request.lock->action));
    if (request.lock->action != "All") {
      Array names;
      for (const auto& f : request.lock->fields) names.push_back(Object::string(textstr::encode(f)));
      params.set("Fields", Object(std::move(names)));
    }
    reference("FieldMDP", std::move(params));
  }
  if (!references.empty()) sig.set("Reference", Object(std::move(references)));
  const ObjRef sig_ref = update.alloc();
  update.set(sig_ref, Object(std::move(sig)));

  const auto appearance_ref = [&](const obj::Rect& r) {
    const ObjRef ap = update.alloc();
    update.set(ap, Object(signature_appearance(r, request.name, lines, request.graphic)));
    return ap;
  };

  if (existing) {
    auto field = edit.dict(existing->obj_ref);
    if (!field) return std::unexpected(Error::malformed("signature field"));
    // A second value would detach the signature already in the field.
    if (h::has_signature_value(edit, *field)) {
      std::string text = "the field \u201c";
      text.append(existing->name).append("\u201d is already signed");
      return std::unexpected(Error::unsupported(std::move(text)));
    }
    field->set("V", sig_ref);
    if (!existing->widgets.empty()) {
      const forms::Widget& w = existing->widgets.front();
      const bool merged = w.obj_ref == existing->obj_ref;
      std::optional<Dict> widget = merged ? field : edit.dict(w.obj_ref);
      if (widget) {
        const obj::Rect r{w.rect[0], w.rect[1], w.rect[2], w.rect[3]};
        if (drawn(r)) widget->set("AP", Dict().with("N", appearance_ref(r)));
        if (merged) {
          field = std::move(widget);
        } else {
          update.set(w.obj_ref, Object(std::move(*widget)));
        }
      }
    }
    update.set(existing->obj_ref, Object(std::move(*field)));
  } else {
    // One more than the count of signature fields, moved on past any name in use: a
    // field of the same name would merge with the new one.
    std::set<std::string> taken;
    std::size_t count = 0;
    for (const auto& f : fields) {
      taken.insert(f.name);
      if (f.kind == forms::FieldKind::Signature) ++count;
    }
    std::size_t n = count + 1;
    while (taken.contains("Signature" + std::to_string(n))) ++n;
    const obj::Rect r = request.rect.value_or(obj::Rect{0, 0, 0, 0});
    Dict widget;
    widget.set("Subtype", Object::name("Widget"));
    widget.set("FT", Object::name("Sig"));
    widget.set("T", Object::string(textstr::encode("Signature" + std::to_string(n))));
    widget.set("V", sig_ref);
    widget.set("Rect", Object::rect(r));
    widget.set("F", Object(std::int64_t{132}));
    if (request.rect) widget.set("AP", Dict().with("N", appearance_ref(r)));
    const auto no_appearance = [](const Dict&) -> std::optional<obj::Stream> { return std::nullopt; };
    const ObjRef field_ref = TRY(edit::add_annotation(edit, request.page, std::move(widget), no_appearance));
    auto catalog = edit.dict(update.root());
    if (!catalog) return std::unexpected(Error::malformed("catalog"));
    h::Form form = h::form_of(edit, *catalog);
    if (!form.present) {
      catalog->set("AcroForm", Dict().with("Fields", Array{Object(field_ref)}));
    } else {
      push_field(edit, form.dict, field_ref);
      h::store_form(edit, *catalog, std::move(form));
    }
    update.set(update.root(), Object(std::move(*catalog)));
  }

  auto catalog = edit.dict(update.root());
  if (!catalog) return std::unexpected(Error::malformed("catalog"));
  h::Form form = h::form_of(edit, *catalog);
  form.dict.set("SigFlags", Object(std::int64_t{3}));
  if (request.certify) catalog->set("Perms", Dict().with("DocMDP", sig_ref));
  h::store_form(edit, *catalog, std::move(form));
  update.set(update.root(), Object(std::move(*catalog)));

  std::map<ObjRef, std::uint64_t> offsets;
  std::vector<std::uint8_t> bytes = TRY(std::move(edit).finish(&offsets));
  const auto at = offsets.find(sig_ref);
  if (at == offsets.end()) {
    return std::unexpected(Error::unsupported("a damaged document must be saved before it is signed"));
  }
  // Only the signature dictionary's own object is searched: a string elsewhere in the update
  // (a field name, a catalog entry) may hold the same text.
  const auto start = static_cast<std::size_t>(at->second);
  const std::size_t end_obj = h::find_in(bytes, start, bytes.size(), "endobj");
  const std::size_t end = end_obj == std::string_view::npos ? bytes.size() : end_obj;
  const std::size_t ph = h::find_in(bytes, start, end, h::kPlaceholder);
  if (ph == std::string_view::npos) return std::unexpected(Error::malformed("placeholder"));
  const std::size_t p = h::find_in(bytes, ph, end, h::kContentsKey);
  if (p == std::string_view::npos) return std::unexpected(Error::malformed("contents placeholder"));
  const std::size_t close = p + 11 + 2 * request.reserve;
  if (close >= bytes.size() || bytes[close] != '>') {
    return std::unexpected(Error::malformed("unexpected contents layout"));
  }
  const std::array<std::uint64_t, 4> range{0, p + 10, close + 1, bytes.size() - (close + 1)};
  if (std::any_of(range.begin(), range.end(), [](std::uint64_t v) { return v > h::kMaxRangeNumber; })) {
    return std::unexpected(Error::unsupported("the file is too large to sign"));
  }
  const std::string text = h::ten_digits_or_fewer(range);
  std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(ph));
  return PreparedSignature{std::move(bytes), range, p + 11, request.reserve};
}

}  // namespace quorsel_core::signatures
