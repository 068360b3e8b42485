#include "core/media/media.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <type_traits>

#include "core/annot/annot_edit.h"
#include "core/document/document.h"
#include "core/document/properties.h"
#include "core/document/trees.h"
#include "core/syntax/textstr.h"
#include "core/write/limits.h"

namespace quorsel_core::media {

namespace {

using document::Document;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

Object entry(const Document& doc, const Dict& dict, std::string_view key) {
  const Object* o = dict.get(key);
  return o ? doc.resolve(*o) : Object();
}

std::optional<std::string> name_entry(const Document& doc, const Dict& dict, std::string_view key) {
  Object o = entry(doc, dict, key);
  if (const std::string* n = o.as_name()) return *n;
  return std::nullopt;
}

std::optional<ObjRef> ref_entry(const Dict& dict, std::string_view key) {
  const Object* o = dict.get(key);
  if (!o || !o->as_ref()) return std::nullopt;
  return *o->as_ref();
}

// One walk of from_rendition: the referenced renditions on the current path and what is
// left of the budget.
struct RenditionWalk {
  const Document& doc;
  std::set<ObjRef> path;
  std::size_t budget = kMaxRenditions;
};

std::optional<MediaSource> rendition(RenditionWalk& w, const Dict& r, std::size_t depth) {
  if (depth > kMaxRenditionDepth || w.budget == 0) return std::nullopt;
  --w.budget;
  const auto s = name_entry(w.doc, r, "S");
  if (s && *s == "SR") {
    Object choices = entry(w.doc, r, "R");
    const Array* arr = choices.as_array();
    if (!arr) return std::nullopt;
    for (const Object& e : *arr) {
      if (w.budget == 0) break;
      const ObjRef* ref = e.as_ref();
      if (ref && w.path.contains(*ref)) continue;
      Object el = w.doc.resolve(e);
      const Dict* d = el.as_dict();
      if (!d) continue;
      if (ref) w.path.insert(*ref);
      auto found = rendition(w, *d, depth + 1);
      if (ref) w.path.erase(*ref);
      if (found) return found;
    }
    return std::nullopt;
  }
  Object clip = entry(w.doc, r, "C");
  const Dict* c = clip.as_dict();
  if (!c) return std::nullopt;
  auto mime = text(w.doc, *c, "CT");
  Object data = entry(w.doc, *c, "D");
  if (data.is_null()) return std::nullopt;
  return from_file_spec(w.doc, data, std::move(mime));
}

bool media_extension(std::string name) {
  for (char& ch : name)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  for (std::string_view ext :
       {".mp4", ".m4v", ".mov", ".mp3", ".m4a", ".wav", ".aif", ".aiff", ".webm", ".ogg"}) {
    if (name.size() >= 4 && name.ends_with(ext)) return true;
  }
  return false;
}

std::optional<MediaSource> rich_media(const Document& doc, const Dict& annot) {
  Object content = entry(doc, annot, "RichMediaContent");
  const Dict* rc = content.as_dict();
  if (!rc) return std::nullopt;
  Object configs = entry(doc, *rc, "Configurations");
  if (const Array* list = configs.as_array()) {
    for (const Object& c : *list) {
      Object config = doc.resolve(c);
      const Dict* cd = config.as_dict();
      if (!cd) continue;
      Object instances = entry(doc, *cd, "Instances");
      const Array* inst = instances.as_array();
      if (!inst) continue;
      for (const Object& i : *inst) {
        Object instance = doc.resolve(i);
        const Dict* id = instance.as_dict();
        if (!id) continue;
        const auto sub = name_entry(doc, *id, "Subtype");
        if (!sub || (*sub != "Video" && *sub != "Sound")) continue;
        Object asset = entry(doc, *id, "Asset");
        if (asset.is_null()) continue;
        if (auto found = from_file_spec(doc, asset, std::nullopt)) return found;
      }
    }
  }
  const Object* assets = rc->get("Assets");
  if (!assets) return std::nullopt;
  document::TreeWalk walk{document::resolver_of(doc), {}};
  std::vector<document::NameTreeEntry> pairs;
  document::name_tree_collect(walk, *assets, 0, pairs);
  for (const auto& p : pairs) {
    if (!media_extension(textstr::decode(p.key))) continue;
    if (auto found = from_file_spec(doc, p.value, std::nullopt)) return found;
  }
  return std::nullopt;
}

void put_u16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t v) {
  out[at] = static_cast<std::uint8_t>(v);
  out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put_u32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint16_t get_u16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t get_u32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

Error not_wav() { return Error::malformed("not a PCM WAV file"); }

}  // namespace

std::string MediaSource::name() const {
  return std::visit(
      [](const auto& v) -> std::string {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, Embedded>) {
          return v.name;
        } else if constexpr (std::is_same_v<V, External>) {
          const std::size_t cut = v.target.find_last_of("/\\");
          return cut == std::string::npos ? v.target : v.target.substr(cut + 1);
        } else {
          return "sound.wav";
        }
      },
      value);
}

std::optional<std::string> text(const Document& doc, const Dict& dict, std::string_view key) {
  Object o = entry(doc, dict, key);
  if (const std::string* s = o.as_string()) return textstr::decode(*s);
  return std::nullopt;
}

std::optional<MediaSource> for_annotation(const Document& doc, std::uint32_t num,
                                          std::uint16_t generation) {
  auto annot = doc.resolve_dict(ObjRef{num, generation});
  if (!annot) return std::nullopt;
  const auto sub = name_entry(doc, *annot, "Subtype");
  if (!sub) return std::nullopt;
  if (*sub == "Screen") {
    Object a = entry(doc, *annot, "A");
    const Dict* action = a.as_dict();
    if (!action) return std::nullopt;
    const auto s = name_entry(doc, *action, "S");
    if (!s || *s != "Rendition") return std::nullopt;
    Object r = entry(doc, *action, "R");
    const Dict* rd = r.as_dict();
    return rd ? from_rendition(doc, *rd, 0) : std::nullopt;
  }
  if (*sub == "RichMedia") return rich_media(doc, *annot);
  if (*sub == "Sound") {
    if (auto ref = ref_entry(*annot, "Sound")) return MediaSource{MediaSource::Sound{*ref}};
    return std::nullopt;
  }
  if (*sub == "Movie") {
    Object movie = entry(doc, *annot, "Movie");
    const Dict* m = movie.as_dict();
    if (!m || !m->get("F")) return std::nullopt;
    return from_file_spec(doc, entry(doc, *m, "F"), std::nullopt);
  }
  return std::nullopt;
}

std::optional<MediaSource> from_rendition(const Document& doc, const Dict& r, std::size_t depth) {
  RenditionWalk w{doc, {}, kMaxRenditions};
  return rendition(w, r, depth);
}

std::optional<MediaSource> from_file_spec(const Document& doc, const Object& spec,
                                          std::optional<std::string> mime) {
  Object value = doc.resolve(spec);
  if (const std::string* s = value.as_string())
    return MediaSource{MediaSource::External{textstr::decode(*s), std::move(mime)}};
  const Dict* d = value.as_dict();
  if (!d) return std::nullopt;
  std::string name = "media";
  for (std::string_view key : {"UF", "F", "Unix", "DOS", "Mac"}) {
    if (auto t = text(doc, *d, key)) {
      name = std::move(*t);
      break;
    }
  }
  Object ef = entry(doc, *d, "EF");
  if (const Dict* e = ef.as_dict()) {
    auto stream = ref_entry(*e, "UF");
    if (!stream) stream = ref_entry(*e, "F");
    if (stream) {
      if (!mime) {
        if (auto sd = doc.resolve_dict(*stream)) {
          if (auto sub = name_entry(doc, *sd, "Subtype")) {
            std::string m = std::move(*sub);
            for (std::size_t at; (at = m.find("#2F")) != std::string::npos;) m.replace(at, 3, "/");
            mime = std::move(m);
          }
        }
      }
      return MediaSource{MediaSource::Embedded{std::move(name), *stream, std::move(mime)}};
    }
  }
  return MediaSource{MediaSource::External{std::move(name), std::move(mime)}};
}

std::int16_t alaw_sample(std::uint8_t byte) noexcept {
  const unsigned x = byte ^ 0x55u;
  const unsigned s = (x >> 4) & 7u;
  const unsigned m = x & 15u;
  const int t = s == 0 ? static_cast<int>(16 * m + 8) : static_cast<int>((16 * m + 264) << (s - 1));
  return static_cast<std::int16_t>((x & 0x80u) ? t : -t);
}

std::int16_t mulaw_sample(std::uint8_t byte) noexcept {
  const unsigned x = static_cast<std::uint8_t>(~byte);
  const unsigned s = (x >> 4) & 7u;
  const unsigned m = x & 15u;
  const int t = static_cast<int>((8 * m + 132) << s);
  return static_cast<std::int16_t>((x & 0x80u) ? 132 - t : t - 132);
}

std::expected<std::vector<std::uint8_t>, Error> sound_to_wav(const Document& doc, std::uint32_t num,
                                                             std::uint16_t generation) {
  const ObjRef ref{num, generation};
  auto object = doc.owned(ref);
  if (!object || !object->as_stream()) return std::unexpected(Error::malformed("missing sound stream"));
  const Dict& d = object->as_stream()->dict;

  std::uint32_t rate = 8000;
  Object r = entry(doc, d, "R");
  std::optional<double> rv;
  if (const std::int64_t* i = r.as_int()) rv = static_cast<double>(*i);
  else if (const double* x = r.as_real()) rv = *x;
  if (rv) {
    // NaN falls to 1 as well; the top clamp keeps the cast defined.
    const double v = std::isnan(*rv) ? 1.0 : std::clamp(*rv, 1.0, 4294967295.0);
    rate = static_cast<std::uint32_t>(v);
  }
  std::uint16_t channels = 1;
  Object c = entry(doc, d, "C");
  if (const std::int64_t* i = c.as_int()) channels = static_cast<std::uint16_t>(std::clamp<std::int64_t>(*i, 1, 8));
  std::int64_t bits = 8;
  Object b = entry(doc, d, "B");
  if (const std::int64_t* i = b.as_int()) bits = *i;
  const std::string encoding = name_entry(doc, d, "E").value_or("Raw");

  // The decoded data is bounded like every other stream the application decodes.
  const auto limit = limits::application_limits().max_stream_bytes;
  auto data = doc.stream_data(ref, static_cast<std::size_t>(std::min<std::uint64_t>(limit, SIZE_MAX)));
  if (!data) return std::unexpected(Error::malformed("sound data could not be decoded"));
  const obj::Bytes& in = *data;

  std::vector<std::int16_t> samples;
  if (encoding == "ALaw") {
    samples.resize(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) samples[i] = alaw_sample(in[i]);
  } else if (encoding == "Signed" && bits == 8) {
    samples.resize(in.size());
    for (std::size_t i = 0; i < in.size(); ++i)
      samples[i] = static_cast<std::int16_t>(static_cast<std::int8_t>(in[i]) * 256);
  } else if (encoding == "muLaw") {
    samples.resize(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) samples[i] = mulaw_sample(in[i]);
  } else if (bits == 8) {
    samples.resize(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) samples[i] = static_cast<std::int16_t>((in[i] - 128) * 256);
  } else if (bits == 16) {
    samples.resize(in.size() / 2);
    const bool is_signed = encoding == "Signed";
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const unsigned v = (static_cast<unsigned>(in[2 * i]) << 8) | in[2 * i + 1];
      samples[i] = is_signed ? static_cast<std::int16_t>(static_cast<std::uint16_t>(v))
                             : static_cast<std::int16_t>(static_cast<int>(v) - 32768);
    }
  } else {
    return std::unexpected(Error::unsupported(std::to_string(bits) + "-bit " + encoding + " sound"));
  }
  return wav(samples, rate, channels);
}

std::expected<std::vector<std::uint8_t>, Error> wav(std::span<const std::int16_t> samples,
                                                    std::uint32_t rate, std::uint16_t channels) {
  // The RIFF size (36 + data bytes) is a 32-bit field; a longer sound would wrap it.
  constexpr std::uint64_t kMaxData = 0xFFFFFFFFull - 36;
  const std::uint64_t data_bytes = 2ull * samples.size();
  if (data_bytes > kMaxData) return std::unexpected(Error::unsupported("The sound is too long for a WAV file."));
  std::vector<std::uint8_t> out(44 + data_bytes);
  std::memcpy(out.data(), "RIFF", 4);
  put_u32(out, 4, static_cast<std::uint32_t>(36 + data_bytes));
  std::memcpy(out.data() + 8, "WAVEfmt ", 8);
  put_u32(out, 16, 16);
  put_u16(out, 20, 1);
  put_u16(out, 22, channels);
  put_u32(out, 24, rate);
  put_u32(out, 28, static_cast<std::uint32_t>(std::uint64_t{rate} * channels * 2));
  put_u16(out, 32, static_cast<std::uint16_t>(channels * 2));
  put_u16(out, 34, 16);
  std::memcpy(out.data() + 36, "data", 4);
  put_u32(out, 40, static_cast<std::uint32_t>(data_bytes));
  for (std::size_t i = 0; i < samples.size(); ++i) put_u16(out, 44 + 2 * i, static_cast<std::uint16_t>(samples[i]));
  return out;
}

std::expected<Wav, Error> parse_wav(std::span<const std::uint8_t> file) {
  if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
      std::memcmp(file.data() + 8, "WAVE", 4) != 0)
    return std::unexpected(not_wav());
  std::optional<std::span<const std::uint8_t>> fmt, data;
  std::size_t at = 12;
  while (file.size() - at >= 8) {
    const std::uint32_t size = get_u32(file, at + 4);
    const std::size_t body = at + 8;
    const std::size_t len = std::min<std::size_t>(size, file.size() - body);
    const auto chunk = file.subspan(body, len);
    if (std::memcmp(file.data() + at, "fmt ", 4) == 0) fmt = chunk;
    else if (std::memcmp(file.data() + at, "data", 4) == 0) data = chunk;
    const std::uint64_t next = std::uint64_t{body} + size + (size & 1u);
    if (next >= file.size()) break;
    at = static_cast<std::size_t>(next);
  }
  if (!fmt || !data || fmt->size() < 16) return std::unexpected(not_wav());
  const std::uint16_t tag = get_u16(*fmt, 0);
  std::uint16_t channels = get_u16(*fmt, 2);
  if (channels == 0) channels = 1;
  const std::uint32_t rate = get_u32(*fmt, 4);
  const std::uint16_t bits = get_u16(*fmt, 14);
  const bool pcm = tag == 1 || tag == 0xFFFE;
  const auto& in = *data;

  Wav w;
  w.rate = rate;
  w.channels = channels;
  auto upper16 = [&](std::size_t p, std::size_t width) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(in[p + width - 2] | (in[p + width - 1] << 8)));
  };
  if (pcm && bits == 8) {
    w.samples.resize(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) w.samples[i] = static_cast<std::int16_t>((in[i] - 128) * 256);
  } else if (pcm && (bits == 16 || bits == 24 || bits == 32)) {
    const std::size_t width = bits / 8;
    w.samples.resize(in.size() / width);
    for (std::size_t i = 0; i < w.samples.size(); ++i) w.samples[i] = upper16(i * width, width);
  } else if (tag == 3 && bits == 32) {
    w.samples.resize(in.size() / 4);
    for (std::size_t i = 0; i < w.samples.size(); ++i) {
      const std::uint32_t u = get_u32(in, 4 * i);
      float f;
      std::memcpy(&f, &u, 4);
      const float v = std::isnan(f) ? 0.0f : std::clamp(f, -1.0f, 1.0f);
      w.samples[i] = static_cast<std::int16_t>(v * 32767.0f);
    }
  } else {
    return std::unexpected(Error::unsupported("WAV format " + std::to_string(tag) + ", " +
                                              std::to_string(bits) + " bits"));
  }
  return w;
}

obj::Stream sound_stream(std::span<const std::int16_t> samples, std::uint32_t rate,
                         std::uint16_t channels) {
  std::vector<std::uint8_t> data(2 * samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto u = static_cast<std::uint16_t>(samples[i]);
    data[2 * i] = static_cast<std::uint8_t>(u >> 8);
    data[2 * i + 1] = static_cast<std::uint8_t>(u);
  }
  Dict d = Dict::typed("Sound")
               .with("R", Object(static_cast<double>(rate)))
               .with("C", Object(std::int64_t{channels}))
               .with("B", Object(16))
               .with("E", Object::name("Signed"));
  return obj::Stream::deflated(std::move(d), data);
}

obj::Dict sound_annotation(std::span<const std::int16_t> samples, std::uint32_t rate,
                           std::uint16_t channels, const obj::Rect& rect, std::string_view author,
                           std::string_view contents) {
  return Dict::typed("Annot")
      .with("Subtype", Object::name("Sound"))
      .with("Rect", Object(Array{Object(rect.x0), Object(rect.y0), Object(rect.x1), Object(rect.y1)}))
      .with("Name", Object::name("Speaker"))
      .with("T", Object::string(textstr::encode(author)))
      .with("Contents", Object::string(textstr::encode(contents)))
      .with("C", Object(Array{Object(0.2), Object(0.2), Object(0.2)}))
      .with("M", Object::string(textstr::now_pdf_date()))
      .with("NM", Object::string(edit::unique_name()))
      .with("Sound", Object(sound_stream(samples, rate, channels)));
}

std::string debug(const MediaSource& source) {
  return std::visit(
      [](const auto& v) -> std::string {
        using V = std::decay_t<decltype(v)>;
        auto mime = [](const std::optional<std::string>& m) {
          return m ? "Some(\"" + *m + "\")" : std::string("None");
        };
        if constexpr (std::is_same_v<V, MediaSource::Embedded>) {
          return "Embedded { name: \"" + v.name + "\", stream: " + obj::debug(v.stream) +
                 ", mime: " + mime(v.mime) + " }";
        } else if constexpr (std::is_same_v<V, MediaSource::External>) {
          return "External { target: \"" + v.target + "\", mime: " + mime(v.mime) + " }";
        } else {
          return "Sound { stream: " + obj::debug(v.stream) + " }";
        }
      },
      source.value);
}

}  // namespace quorsel_core::media
