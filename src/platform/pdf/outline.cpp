#include "platform/pdf/outline.h"

#include "platform/pdf/mu.h"

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

namespace tirven::platform::pdf {

namespace {

// Below the full walk's depth bound, so that a page found here is one the walk reaches too.
constexpr int kOutlineDepth = 64;

// Plain facts out of the guarded body.
struct OutlinePod {
  int encrypted;
  int accepted;
  int has_count;
  std::int64_t count;
  int first_page;
  int repaired;
};

// The walk's own test for a leaf: a dictionary that has no kids array or says /Type /Page,
// unless its /Type is some other name.
void first_branch(fz_context* ctx, pdf_document* doc, OutlinePod* out) {
  pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
  pdf_obj* node = pdf_dict_get(ctx, root, PDF_NAME(Pages));
  pdf_obj* count = pdf_dict_get(ctx, node, PDF_NAME(Count));
  if (pdf_is_int(ctx, count) && pdf_to_int64(ctx, count) > 0) {
    out->has_count = 1;
    out->count = pdf_to_int64(ctx, count);
  }
  for (int depth = 0; depth < kOutlineDepth && node; ++depth) {
    node = pdf_resolve_indirect_chain(ctx, node);
    if (!pdf_is_dict(ctx, node)) return;
    pdf_obj* type = pdf_dict_get(ctx, node, PDF_NAME(Type));
    pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
    const bool page_type = pdf_name_eq(ctx, type, PDF_NAME(Page));
    if (!page_type && pdf_is_array(ctx, kids)) {
      node = pdf_array_get(ctx, pdf_resolve_indirect_chain(ctx, kids), 0);
      continue;
    }
    out->first_page = page_type || !pdf_is_name(ctx, type);
    return;
  }
}

}  // namespace

std::expected<Outline, OpenError> outline(const SharedBytes& bytes, const std::string* password) {
  fz_context* ctx = mu::context();
  if (!ctx) return std::unexpected(OpenError{OpenError::Kind::Unreadable, "no PDF engine"});
  static const FileBytes empty;
  const FileBytes& data = bytes ? *bytes : empty;
  const unsigned char* start = data.data();
  const std::size_t size = data.size();
  const char* pw = password ? password->c_str() : "";
  const bool has_nul = password && password->find('\0') != std::string::npos;

  pdf_document* doc = nullptr;
  OutlinePod pod{};
  pod.accepted = 1;
  auto read = mu::open_borrowed(ctx, start, size);
  if (!read) return std::unexpected(OpenError{OpenError::Kind::Unreadable, read.error()});
  doc = *read;

  // As View::open: the parser has tried the empty password; a given one must open the file.
  auto looked = mu::run(ctx, [&](fz_context* c) noexcept {
    pod.encrypted = doc->crypt != nullptr;
    if (pod.encrypted) {
      if (*pw != '\0' || has_nul)
        pod.accepted = has_nul ? 0 : pdf_authenticate_password(c, doc, pw);
      else
        pod.accepted = !pdf_needs_password(c, doc);
    }
    if (!pod.accepted) return;
    first_branch(c, doc, &pod);
    pod.repaired = pdf_was_repaired(c, doc);
  });
  (void)mu::run(ctx, [&](fz_context* c) noexcept { mu::drop_document(c, doc); });
  if (!looked) return std::unexpected(OpenError{OpenError::Kind::Unreadable, looked.error()});
  if (!pod.accepted) return std::unexpected(OpenError{OpenError::Kind::PasswordRejected, "password not accepted"});

  Outline out;
  out.encrypted = pod.encrypted != 0;
  if (pod.has_count) out.page_count = pod.count;
  out.first_page = pod.first_page != 0;
  out.repaired = pod.repaired != 0;
  return out;
}

}  // namespace tirven::platform::pdf
