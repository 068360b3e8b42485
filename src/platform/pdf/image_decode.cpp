#include "platform/pdf/image_decode.h"

#include <cstring>

#include "platform/pdf/mu.h"

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

namespace tirven::platform::pdf {
namespace {

struct DecodeJob {
  int num = 0, gen = 0;
  std::uint64_t max_pixels = 0;
  fz_pixmap* rgb = nullptr;
  fz_pixmap* alpha = nullptr;  // gray, no alpha channel; or nullptr
  bool alpha_from_rgb = false;  // the colour pixmap carries the alpha itself
  fz_context* shared = nullptr;  // the shared engine's context, for a decode under the view's lock
};

void decode_in(fz_context* ctx, pdf_document* doc, DecodeJob* job) {
  (void)mu::run(ctx, [job, doc](fz_context* c) noexcept {
    pdf_obj* ref = nullptr;
    fz_image* img = nullptr;
    fz_pixmap* pix = nullptr;
    fz_pixmap* mpix = nullptr;
    fz_var(ref);
    fz_var(img);
    fz_var(pix);
    fz_var(mpix);
    fz_try(c) {
      if (job->num <= 0 || job->num >= pdf_xref_len(c, doc)) fz_throw(c, FZ_ERROR_GENERIC, "no such object");
      ref = pdf_new_indirect(c, doc, job->num, job->gen);
      if (!pdf_is_stream(c, ref)) fz_throw(c, FZ_ERROR_GENERIC, "not a stream");
      img = pdf_load_image(c, doc, ref);
      if (img->imagemask) fz_throw(c, FZ_ERROR_GENERIC, "stencil mask");
      if (img->w <= 0 || img->h <= 0 ||
          static_cast<std::uint64_t>(img->w) * static_cast<std::uint64_t>(img->h) > job->max_pixels)
        fz_throw(c, FZ_ERROR_GENERIC, "image too large");
      pix = fz_get_pixmap_from_image(c, img, nullptr, nullptr, nullptr, nullptr);
      if (pix->w != img->w || pix->h != img->h) fz_throw(c, FZ_ERROR_GENERIC, "image decoded at another size");
      job->rgb = fz_convert_pixmap(c, pix, fz_device_rgb(c), nullptr, nullptr, fz_default_color_params, 1);
      if (img->mask) {
        fz_image* m = img->mask;
        if (m->w <= 0 || m->h <= 0 ||
            static_cast<std::uint64_t>(m->w) * static_cast<std::uint64_t>(m->h) > job->max_pixels)
          fz_throw(c, FZ_ERROR_GENERIC, "mask too large");
        mpix = fz_get_pixmap_from_image(c, m, nullptr, nullptr, nullptr, nullptr);
        if (!fz_pixmap_colorspace(c, mpix) && fz_pixmap_components(c, mpix) == 1) {
          // A soft mask loads as alpha alone: its samples are the alpha.
          job->alpha = mpix;
          mpix = nullptr;
        } else {
          job->alpha = fz_convert_pixmap(c, mpix, fz_device_gray(c), nullptr, nullptr, fz_default_color_params, 0);
        }
      } else if (job->rgb->alpha) {
        job->alpha_from_rgb = true;
      }
    }
    fz_always(c) {
      fz_drop_pixmap(c, mpix);
      fz_drop_pixmap(c, pix);
      fz_drop_image(c, img);
      pdf_drop_obj(c, ref);
    }
    fz_catch(c) {
      fz_drop_pixmap(c, job->rgb);
      fz_drop_pixmap(c, job->alpha);
      job->rgb = nullptr;
      job->alpha = nullptr;
      job->alpha_from_rgb = false;
    }
  });
}

void decode_image_locked(void* arg, void* document) {
  auto* job = static_cast<DecodeJob*>(arg);
  decode_in(job->shared, static_cast<pdf_document*>(document), job);
}

}  // namespace

std::optional<DecodedImage> decode_image(const View& view, int num, int gen, std::uint64_t max_pixels) {
  DecodeJob job;
  job.num = num;
  job.gen = gen;
  job.max_pixels = max_pixels;
  // Decoding fills the engine's object store: off the main thread that is the thread's own,
  // and an image that does not decode there does not decode at all.
  const mu::OwnDocument own = mu::own_document(view);
  fz_context* ctx = own.ctx;
  if (own.doc) {
    decode_in(own.ctx, own.doc, &job);
  } else {
    if (!mu::shared_engine_owner()) return std::nullopt;
    ctx = job.shared = mu::shared_context("decode_image");
    if (!ctx) return std::nullopt;
    view.with_document(decode_image_locked, &job);
  }
  if (!job.rgb) return std::nullopt;

  DecodedImage out;
  fz_pixmap* p = job.rgb;
  out.width = p->w;
  out.height = p->h;
  const int n = p->n;  // 3, or 4 with alpha
  out.rgb.resize(static_cast<std::size_t>(p->w) * static_cast<std::size_t>(p->h) * 3);
  if (job.alpha_from_rgb) {
    out.alpha_width = p->w;
    out.alpha_height = p->h;
    out.alpha.resize(static_cast<std::size_t>(p->w) * static_cast<std::size_t>(p->h));
  }
  for (int y = 0; y < p->h; ++y) {
    const unsigned char* row = p->samples + static_cast<std::size_t>(y) * static_cast<std::size_t>(p->stride);
    for (int x = 0; x < p->w; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(p->w) + static_cast<std::size_t>(x);
      const unsigned char* s = row + static_cast<std::size_t>(x) * static_cast<std::size_t>(n);
      unsigned char a = n >= 4 ? s[3] : 255;
      // The engine's alpha pixmaps are premultiplied.
      for (int k = 0; k < 3; ++k) {
        unsigned v = s[k];
        if (n >= 4 && a > 0 && a < 255) v = (v * 255u + a / 2u) / a;
        out.rgb[i * 3 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
      }
      if (job.alpha_from_rgb) out.alpha[i] = a;
    }
  }
  if (job.alpha) {
    fz_pixmap* m = job.alpha;
    out.alpha_width = m->w;
    out.alpha_height = m->h;
    out.alpha.resize(static_cast<std::size_t>(m->w) * static_cast<std::size_t>(m->h));
    for (int y = 0; y < m->h; ++y)
      std::memcpy(out.alpha.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(m->w),
                  m->samples + static_cast<std::size_t>(y) * static_cast<std::size_t>(m->stride),
                  static_cast<std::size_t>(m->w));
  }
  fz_pixmap* rgb = job.rgb;
  fz_pixmap* alpha = job.alpha;
  (void)mu::run(ctx, [rgb, alpha](fz_context* c) noexcept {
    fz_drop_pixmap(c, rgb);
    fz_drop_pixmap(c, alpha);
  });
  return out;
}

}  // namespace tirven::platform::pdf
