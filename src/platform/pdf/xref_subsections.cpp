#include <algorithm>
#include <climits>
#include <cstddef>

#include "platform/pdf/mu.h"

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

namespace tirven::platform::pdf::mu {

namespace {

// Fewer subsections than this cost little to walk.
constexpr int kFewSubsections = 16;
// A merged table may hold this many slots per entry it carries (unset ones fill the gaps);
// a section with subsections far apart keeps them.
constexpr long long kSlotsPerEntry = 8;

}  // namespace

// The parser looks a number up by walking the subsections of each section in turn,
// so a section of thousands of subsections, as an update changing every third object has, makes
// every look-up walk them all. One subsection covering the same range, unset entries in the gaps,
// answers every look-up as the many did: an unset entry is passed over like a missing one.
void join_xref_subsections(fz_context* ctx, pdf_document* doc) noexcept {
  for (int x = 0; x < doc->num_xref_sections; ++x) {
    pdf_xref* xref = &doc->xref_sections[x];
    int subsections = 0;
    long long entries = 0;
    long long lo = LLONG_MAX;
    long long hi = 0;
    for (pdf_xref_subsec* sub = xref->subsec; sub; sub = sub->next) {
      ++subsections;
      entries += sub->len;
      lo = std::min<long long>(lo, sub->start);
      hi = std::max<long long>(hi, static_cast<long long>(sub->start) + sub->len);
    }
    if (subsections < kFewSubsections || lo < 0 || hi <= lo || hi > doc->max_xref_len) continue;
    const long long span = hi - lo;
    if (span > entries * kSlotsPerEntry || span > INT_MAX) continue;

    // Allocated first: without the memory, the section stays as it was.
    auto* merged = static_cast<pdf_xref_subsec*>(fz_calloc_no_throw(ctx, 1, sizeof(pdf_xref_subsec)));
    auto* table = static_cast<pdf_xref_entry*>(
        fz_calloc_no_throw(ctx, static_cast<std::size_t>(span), sizeof(pdf_xref_entry)));
    if (!merged || !table) {
      fz_free(ctx, merged);
      fz_free(ctx, table);
      continue;
    }
    merged->table = table;
    merged->start = static_cast<int>(lo);
    merged->len = static_cast<int>(span);
    merged->next = nullptr;
    pdf_xref_subsec* sub = xref->subsec;
    while (sub) {
      pdf_xref_subsec* next = sub->next;
      for (int i = 0; i < sub->len; ++i) {
        // A look-up takes the first subsection, in list order, that sets the entry.
        pdf_xref_entry& slot = merged->table[sub->start - lo + i];
        if (!slot.type) slot = sub->table[i];
      }
      fz_free(ctx, sub->table);
      fz_free(ctx, sub);
      sub = next;
    }
    xref->subsec = merged;
  }
}

}  // namespace tirven::platform::pdf::mu
