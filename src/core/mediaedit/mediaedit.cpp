#include "core/mediaedit/mediaedit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <utility>

#include "core/annot/annot.h"
#include "core/annot/annot_edit.h"
#include "core/content/images.h"
#include "core/media/media.h"
#include "core/syntax/textstr.h"
#include "core/syntax/try.h"
#include "core/syntax/writer.h"

namespace quorsel_core::mediaedit {

namespace mediaedit_detail {

using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

constexpr double kMinSide = 4.0;

Object pdf_text(std::string_view utf8) { return Object::string(textstr::encode(utf8)); }

Object reals(const obj::Rect& r) {
  const std::array<double, 4> v{r.x0, r.y0, r.x1, r.y1};
  return Object::reals(v);
}

std::optional<double> number(const Object* o) {
  if (!o) return std::nullopt;
  if (const std::int64_t* i = o->as_int()) return static_cast<double>(*i);
  if (const double* d = o->as_real()) return *d;
  return std::nullopt;
}

// Rect as four numbers; nothing when it is not an array of at least four.
std::optional<obj::Rect> rect_entry(const Dict& d, bool exactly_four) {
  const Object* r = d.get("Rect");
  const Array* a = r ? r->as_array() : nullptr;
  if (!a || a->size() < 4 || (exactly_four && a->size() != 4)) return std::nullopt;
  std::array<double, 4> v{};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto n = number(&(*a)[i]);
    if (!n) return std::nullopt;
    v[i] = *n;
  }
  return normalised(obj::Rect{v[0], v[1], v[2], v[3]});
}

bool too_small(const obj::Rect& r) { return r.x1 - r.x0 < kMinSide || r.y1 - r.y0 < kMinSide; }

std::string real_text(double v) {
  writer::Buffer b;
  writer::write_real(b, v);
  return std::string(b.begin(), b.end());
}

// The template with each "{}" replaced by the next number.
std::string fill(std::string_view pattern, std::initializer_list<double> values) {
  std::string out;
  auto it = values.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && it != values.end()) {
      out += real_text(*it++);
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

ObjRef store(incremental::Update& u, Object value) {
  const ObjRef ref = u.alloc();
  u.set(ref, std::move(value));
  return ref;
}

obj::Stream deflated_text(Dict dict, std::string_view content) {
  return obj::Stream::deflated(std::move(dict),
                               std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(content.data()),
                                                             content.size()));
}

bool is_audio(std::string_view content_type) { return content_type.starts_with("audio/"); }

std::optional<Dict> resolve_in_doc(const document::Document& doc, const Object* entry) {
  if (!entry) return std::nullopt;
  if (const Dict* d = entry->as_dict()) return *d;
  if (entry->as_ref()) {
    const Object o = doc.resolve(*entry);
    if (const Dict* d = o.as_dict()) return *d;
  }
  return std::nullopt;
}

std::optional<std::string> plain_text(const Dict& d, std::string_view key) {
  const Object* o = d.get(key);
  const std::string* s = o ? o->as_string() : nullptr;
  if (!s) return std::nullopt;
  return textstr::decode(*s);
}

}  // namespace mediaedit_detail

namespace md = mediaedit_detail;

obj::Rect normalised(const obj::Rect& r) {
  return {std::min(r.x0, r.x1), std::min(r.y0, r.y1), std::max(r.x0, r.x1), std::max(r.y0, r.y1)};
}

std::string content_type_for(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  std::string ext(dot == std::string_view::npos ? name : name.substr(dot + 1));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kTypes{{
      {"mp4", "video/mp4"},       {"m4v", "video/x-m4v"},       {"mov", "video/quicktime"},
      {"qt", "video/quicktime"},  {"mpg", "video/mpeg"},        {"mpe", "video/mpeg"},
      {"mpeg", "video/mpeg"},     {"avi", "video/x-msvideo"},   {"wmv", "video/x-ms-wmv"},
      {"webm", "video/webm"},     {"3gp", "video/3gpp"},        {"mp3", "audio/mpeg"},
      {"m4a", "audio/mp4"},       {"aac", "audio/aac"},         {"wav", "audio/wav"},
      {"aif", "audio/aiff"},      {"aiff", "audio/aiff"},       {"ogg", "audio/ogg"},
      {"oga", "audio/ogg"},       {"flac", "audio/flac"},       {"wma", "audio/x-ms-wma"},
      {"swf", "application/x-shockwave-flash"},
  }};
  if (!ext.empty())
    for (const auto& [e, type] : kTypes)
      if (e == ext) return std::string(type);
  return "application/octet-stream";
}

std::string source_name(const Source& source) {
  if (const auto* e = std::get_if<Source::Embedded>(&source.value)) return e->name;
  const std::string& loc = std::get<Source::Linked>(source.value).location;
  const std::size_t cut = loc.find_last_of("/\\");
  return cut == std::string::npos ? loc : loc.substr(cut + 1);
}

std::optional<std::string> text(const obj::Dict& dict, std::string_view key) { return md::plain_text(dict, key); }

std::optional<obj::Dict> contentedit_resolve(const edit::Edit& e, const obj::Object* entry) {
  if (!entry) return std::nullopt;
  if (const obj::Dict* d = entry->as_dict()) return *d;
  if (const obj::ObjRef* r = entry->as_ref()) {
    if (auto o = e.object(*r); o && o->as_dict()) return *o->as_dict();
  }
  return std::nullopt;
}

obj::Object file_spec(incremental::Update& update, const Source& source, std::string_view content_type,
                      std::string_view description) {
  using obj::Dict;
  using obj::Object;
  if (const auto* linked = std::get_if<Source::Linked>(&source.value)) {
    if (linked->location.find("://") != std::string::npos)
      return Object(Dict::typed("Filespec")
                        .with("FS", Object::name("URL"))
                        .with("F", Object::string(linked->location)));
    return Object(Dict::typed("Filespec")
                      .with("F", md::pdf_text(linked->location))
                      .with("UF", md::pdf_text(linked->location)));
  }
  const auto& embedded = std::get<Source::Embedded>(source.value);
  Dict stream_dict = Dict::typed("EmbeddedFile")
                         .with("Subtype", Object::name(content_type))
                         .with("Params", Object(Dict()
                                                    .with("Size", Object(static_cast<std::uint64_t>(embedded.bytes.size())))
                                                    .with("ModDate", Object::string(textstr::now_pdf_date()))));
  // Media that Flate cannot shrink (most of it is compressed already) is stored as it is. For
  // a large file its first MiB decides, so a video is not deflated whole only to be thrown away.
  constexpr std::size_t kProbe = 1u << 20;
  const std::span<const std::uint8_t> all(embedded.bytes);
  const bool shrinks = all.size() <= 4 * kProbe ||
                       obj::Stream::deflated(Dict(), all.first(kProbe)).data.size() < kProbe;
  obj::Stream s;
  if (shrinks) s = obj::Stream::deflated(stream_dict, all);
  if (!shrinks || s.data.size() >= all.size()) {
    s.dict = std::move(stream_dict);
    s.dict.remove("Filter");
    s.data = obj::Bytes(all.begin(), all.end());
  }
  const obj::ObjRef stream = md::store(update, Object(std::move(s)));
  return Object(Dict::typed("Filespec")
                    .with("F", md::pdf_text(embedded.name))
                    .with("UF", md::pdf_text(embedded.name))
                    .with("Desc", md::pdf_text(description))
                    .with("EF", Object(Dict().with("F", Object(stream)).with("UF", Object(stream)))));
}

obj::Dict clip_dict(const MediaProps& props, std::string_view media_name, obj::Object file_spec) {
  using obj::Object;
  obj::Dict d = obj::Dict::typed("MediaClip")
                    .with("S", Object::name("MCD"))
                    .with("N", md::pdf_text(media_name))
                    .with("CT", Object::string(props.content_type))
                    .with("D", std::move(file_spec))
                    .with("P", Object(obj::Dict().with(
                                   "TF", Object::string(props.temp_access ? "TEMPACCESS" : "TEMPNEVER"))));
  if (!props.alt.empty()) d.set("Alt", Object(obj::Array{Object::string(""), md::pdf_text(props.alt)}));
  return d;
}

obj::Dict rendition(const MediaProps& props, obj::Dict clip) {
  using obj::Object;
  return obj::Dict::typed("Rendition")
      .with("S", Object::name("MR"))
      .with("N", props.title.empty() ? Object::string("Rendition") : md::pdf_text(props.title))
      .with("C", Object(std::move(clip)))
      .with("P", Object(obj::Dict::typed("MediaPlayParams")
                            .with("BE", Object(obj::Dict()
                                                   .with("C", Object(props.controls))
                                                   .with("RC", Object(props.repeat))
                                                   .with("V", Object(std::min<std::uint32_t>(props.volume, 100)))))))
      .with("SP", Object(obj::Dict::typed("MediaScreenParams")
                             .with("BE", Object(obj::Dict().with("W", Object(std::int64_t{3}))))));
}

obj::Dict action(obj::Dict rendition, obj::ObjRef annot) {
  using obj::Object;
  return obj::Dict::typed("Action")
      .with("S", Object::name("Rendition"))
      .with("OP", Object(std::int64_t{0}))
      .with("R", Object(std::move(rendition)))
      .with("AN", Object(annot));
}

obj::ObjRef appearance(incremental::Update& update, const obj::Rect& rect, std::optional<obj::ObjRef> poster,
                       bool audio) {
  using obj::Dict;
  using obj::Object;
  const double w = std::max(std::abs(rect.x1 - rect.x0), 1.0);
  const double h = std::max(std::abs(rect.y1 - rect.y0), 1.0);
  std::string content;
  Dict resources;
  if (poster) {
    content = md::fill("q {} 0 0 {} 0 0 cm /Poster Do Q\n", {w, h});
    resources.set("XObject", Object(Dict().with("Poster", Object(*poster))));
  } else {
    content = md::fill("0.18 0.2 0.24 rg 0 0 {} {} re f\n0.55 0.58 0.62 RG 1 w 0.5 0.5 {} {} re S\n",
                       {w, h, w - 1, h - 1});
    const double cx = w * 0.5, cy = h * 0.5, s = 0.3 * std::min(w, h);
    if (audio) {
      content += md::fill("0.93 g {} {} m {} {} l {} {} l {} {} l {} {} l {} {} l h f\n",
                          {cx - 0.6 * s, cy - 0.25 * s, cx - 0.2 * s, cy - 0.25 * s, cx + 0.35 * s, cy - 0.7 * s,
                           cx + 0.35 * s, cy + 0.7 * s, cx - 0.2 * s, cy + 0.25 * s, cx - 0.6 * s, cy + 0.25 * s});
    } else {
      content += md::fill("0.93 g {} {} m {} {} l {} {} l h f\n",
                          {cx - 0.45 * s, cy - 0.6 * s, cx + 0.6 * s, cy, cx - 0.45 * s, cy + 0.6 * s});
    }
  }
  Dict form = Dict::typed("XObject")
                  .with("Subtype", Object::name("Form"))
                  .with("BBox", md::reals(obj::Rect{0, 0, w, h}))
                  .with("Resources", Object(std::move(resources)));
  return md::store(update, Object(md::deflated_text(std::move(form), content)));
}

obj::ObjRef poster_object(incremental::Update& update, std::span<const std::uint8_t> rgba, std::uint32_t width,
                          std::uint32_t height) {
  using obj::Dict;
  using obj::Object;
  auto xobject = images::image_xobject(rgba, width, height);
  if (xobject.mask) {
    const obj::ObjRef mask = md::store(update, Object(std::move(*xobject.mask)));
    xobject.image.dict.set("SMask", Object(mask));
  }
  const obj::ObjRef image = md::store(update, Object(std::move(xobject.image)));
  Dict form = Dict::typed("XObject")
                  .with("Subtype", Object::name("Form"))
                  .with("BBox", md::reals(obj::Rect{0, 0, 1, 1}))
                  .with("Resources", Object(Dict().with("XObject", Object(Dict().with("Im", Object(image))))));
  return md::store(update, Object(md::deflated_text(std::move(form), "q 1 0 0 1 0 0 cm /Im Do Q\n")));
}

std::expected<obj::ObjRef, Error> add_media(edit::Edit& e, std::size_t page, const obj::Rect& rect,
                                            const Source& source, const MediaProps& props,
                                            const std::optional<Poster>& poster) {
  using obj::Dict;
  using obj::Object;
  const obj::Rect r = normalised(rect);
  if (md::too_small(r)) return std::unexpected(Error::malformed("the play area is too small"));
  const std::string name = source_name(source);
  MediaProps p = props;
  if (p.content_type.empty()) p.content_type = content_type_for(name);
  if (p.title.empty()) p.title = name;
  Object spec = file_spec(e.update(), source, p.content_type, p.title);
  std::optional<obj::ObjRef> poster_form;
  if (poster) poster_form = poster_object(e.update(), poster->rgba, poster->width, poster->height);
  const obj::ObjRef ap = appearance(e.update(), r, poster_form, md::is_audio(p.content_type));
  Dict mk;
  if (poster_form) mk.set("I", Object(*poster_form));
  Dict annot = Dict::typed("Annot")
                   .with("Subtype", Object::name("Screen"))
                   .with("Rect", md::reals(r))
                   .with("T", md::pdf_text(p.title))
                   .with("Contents", md::pdf_text(p.alt.empty() ? p.title : p.alt))
                   .with("F", Object(std::int64_t{4}))
                   .with("MK", Object(std::move(mk)))
                   .with("AP", Object(Dict().with("N", Object(ap))));
  const obj::ObjRef ref = TRY(edit::add_annotation(e, page, std::move(annot)));
  const Dict r_dict = rendition(p, clip_dict(p, name, std::move(spec)));
  auto added = e.dict(ref);
  if (!added) return std::unexpected(Error::malformed("annotation"));
  added->set("A", Object(action(r_dict, ref)));
  if (p.on_page_open) added->set("AA", Object(Dict().with("PO", Object(action(r_dict, ref)))));
  e.update().set(ref, Object(std::move(*added)));
  return ref;
}

std::expected<void, Error> update(edit::Edit& e, obj::ObjRef annot, const MediaProps& props,
                                  const std::optional<Source>& source, const PosterChange& poster) {
  using obj::Dict;
  using obj::Object;
  auto d = e.dict(annot);
  if (!d) return std::unexpected(Error::malformed("the play area was not found"));
  if (d->get_name("Subtype") != "Screen") return std::unexpected(Error::malformed("not a play area"));
  const auto a = contentedit_resolve(e, d->get("A"));
  const auto old_r = a ? contentedit_resolve(e, a->get("R")) : std::nullopt;
  if (!old_r) return std::unexpected(Error::malformed("the play area has no media"));
  const Dict old_clip = contentedit_resolve(e, old_r->get("C")).value_or(Dict());

  MediaProps p = props;
  std::string name;
  Object spec;
  if (source) {
    if (p.content_type.empty()) p.content_type = content_type_for(source_name(*source));
    name = source_name(*source);
    spec = file_spec(e.update(), *source, p.content_type, p.title);
  } else {
    name = md::plain_text(old_clip, "N").value_or("");
    const Object* old_d = old_clip.get("D");
    if (!old_d) return std::unexpected(Error::malformed("the play area has no media"));
    spec = *old_d;
  }
  const Dict r_dict = rendition(p, clip_dict(p, name, std::move(spec)));
  d->set("A", Object(action(r_dict, annot)));

  auto aa = contentedit_resolve(e, d->get("AA"));
  if (p.on_page_open) {
    Dict triggers = aa.value_or(Dict());
    triggers.set("PO", Object(action(r_dict, annot)));
    d->set("AA", Object(std::move(triggers)));
  } else if (aa) {
    aa->remove("PO");
    if (aa->empty()) d->remove("AA");
    else d->set("AA", Object(std::move(*aa)));
  }
  d->set("T", md::pdf_text(p.title));
  d->set("Contents", md::pdf_text(p.alt.empty() ? p.title : p.alt));

  Dict mk = contentedit_resolve(e, d->get("MK")).value_or(Dict());
  if (std::holds_alternative<RemovePoster>(poster)) {
    mk.remove("I");
  } else if (const auto* fresh = std::get_if<Poster>(&poster)) {
    mk.set("I", Object(poster_object(e.update(), fresh->rgba, fresh->width, fresh->height)));
  }
  std::optional<obj::ObjRef> poster_form;
  if (const Object* i = mk.get("I"); i && i->as_ref()) poster_form = *i->as_ref();
  d->set("MK", Object(std::move(mk)));

  if (const auto rect = md::rect_entry(*d, true)) {
    const obj::ObjRef ap = appearance(e.update(), *rect, poster_form, md::is_audio(p.content_type));
    d->set("AP", Object(Dict().with("N", Object(ap))));
  }
  d->set("M", Object::string(textstr::now_pdf_date()));
  e.update().set(annot, Object(std::move(*d)));
  return {};
}

std::expected<void, Error> set_play_area(edit::Edit& e, obj::ObjRef annot, const obj::Rect& rect) {
  using obj::Dict;
  using obj::Object;
  const obj::Rect r = normalised(rect);
  if (md::too_small(r)) return std::unexpected(Error::malformed("the play area is too small"));
  auto d = e.dict(annot);
  if (!d) return std::unexpected(Error::malformed("the play area was not found"));
  std::optional<obj::ObjRef> poster_form;
  if (const auto mk = contentedit_resolve(e, d->get("MK")))
    if (const Object* i = mk->get("I"); i && i->as_ref()) poster_form = *i->as_ref();
  bool audio = false;
  if (const auto a = contentedit_resolve(e, d->get("A")))
    if (const auto rd = contentedit_resolve(e, a->get("R")))
      if (const auto clip = contentedit_resolve(e, rd->get("C")))
        if (const Object* ct = clip->get("CT"); ct && ct->as_string()) audio = md::is_audio(*ct->as_string());
  const obj::ObjRef ap = appearance(e.update(), r, poster_form, audio);
  d->set("Rect", md::reals(r));
  d->set("AP", Object(Dict().with("N", Object(ap))));
  d->set("M", Object::string(textstr::now_pdf_date()));
  e.update().set(annot, Object(std::move(*d)));
  return {};
}

std::optional<ReadBack> read(const document::Document& doc, obj::ObjRef annot) {
  using obj::Dict;
  using obj::Object;
  const auto d = doc.resolve_dict(annot);
  if (!d || d->get_name("Subtype") != "Screen") return std::nullopt;
  const auto rect = md::rect_entry(*d, false);
  if (!rect) return std::nullopt;
  const auto a = md::resolve_in_doc(doc, d->get("A"));
  const auto r = a ? md::resolve_in_doc(doc, a->get("R")) : std::nullopt;
  const auto clip = r ? md::resolve_in_doc(doc, r->get("C")) : std::nullopt;
  if (!clip) return std::nullopt;

  ReadBack out;
  out.rect = *rect;
  MediaProps& p = out.props;
  p.title = md::plain_text(*d, "T").value_or("");
  p.content_type = md::plain_text(*clip, "CT").value_or("");
  if (const Object* alt = clip->get("Alt"); alt && alt->as_array()) {
    std::vector<const std::string*> texts;
    for (const Object& o : *alt->as_array())
      if (const std::string* s = o.as_string()) texts.push_back(s);
    if (texts.size() >= 2) p.alt = textstr::decode(*texts[1]);
  }
  p.temp_access = true;
  if (const auto cp = md::resolve_in_doc(doc, clip->get("P")))
    if (const Object* tf = cp->get("TF"); tf && tf->as_string() && *tf->as_string() == "TEMPNEVER")
      p.temp_access = false;
  const auto play = md::resolve_in_doc(doc, r->get("P"));
  const auto be = play ? md::resolve_in_doc(doc, play->get("BE")) : std::nullopt;
  if (be) {
    const Object* c = be->get("C");
    p.controls = c && c->as_bool() && *c->as_bool();
    if (const auto rc = md::number(be->get("RC"))) {
      const double v = std::isnan(*rc) ? 0.0 : std::clamp(*rc, 0.0, static_cast<double>(std::numeric_limits<std::uint32_t>::max()));
      p.repeat = static_cast<std::uint32_t>(v);
    } else {
      p.repeat = 1;
    }
    if (const auto v = md::number(be->get("V"))) {
      const double clamped = std::isnan(*v) ? 0.0 : std::clamp(*v, 0.0, 100.0);
      p.volume = static_cast<std::uint32_t>(clamped);
    } else {
      p.volume = 100;
    }
  } else {
    p.controls = true;
    p.repeat = 1;
    p.volume = 100;
  }
  if (const auto aa = md::resolve_in_doc(doc, d->get("AA"))) p.on_page_open = aa->contains("PO");
  if (const auto source = media::from_rendition(doc, *r, 0)) {
    out.embedded = std::holds_alternative<media::MediaSource::Embedded>(source->value);
    out.media_name = source->name();
  }
  if (const auto mk = md::resolve_in_doc(doc, d->get("MK"))) out.poster = mk->contains("I");
  return out;
}

std::vector<PlayArea> play_areas(const document::Document& doc, std::size_t page) {
  return doc.settled([&] {
    std::vector<PlayArea> out;
    for (const annot::Annotation& a : annot::page_annotations(doc, page)) {
      if (a.subtype != "Screen" || !a.reference) continue;
      const auto d = doc.resolve_dict(*a.reference);
      if (!d) continue;
      const auto act = md::resolve_in_doc(doc, d->get("A"));
      if (!act || act->get_name("S") != "Rendition") continue;
      out.push_back(PlayArea{*a.reference, obj::Rect{a.rect[0], a.rect[1], a.rect[2], a.rect[3]}});
    }
    return out;
  });
}

}  // namespace quorsel_core::mediaedit
