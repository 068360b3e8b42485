#pragma once
// The comparison report: a new PDF file with a summary page (counts per kind of change) and
// one page per page pair showing the old and the new page side by side, drawn from their own
// content as forms, with the changes outlined and tinted in the colour of their kind.

#include <array>
#include <cstdint>
#include <expected>
#include <string_view>

#include "core/compare/comparedocs.h"
#include "core/document/document.h"
#include "core/organize/impose.h"
#include "core/organize/organize.h"
#include "core/syntax/error.h"
#include "core/write/builder.h"

namespace quorsel_core::comparedocs {

// Red, green and blue of a kind, 0..1.
std::array<double, 3> kind_color(MarkKind kind) noexcept;
// The kinds in the order of the summary's legend.
inline constexpr std::array<MarkKind, 7> kLegendOrder = {
    MarkKind::ReplacedText, MarkKind::InsertedText,     MarkKind::DeletedText, MarkKind::LayoutChanged,
    MarkKind::GraphicsChanged, MarkKind::InsertedPage, MarkKind::DeletedPage};

// The page as a form of `out`, with the matrix that shows its box upright from (0, 0) and that
// size. Resources go through the copier: one copier per source document copies what its
// pages share once.
std::expected<impose::Placed, Error> page_form(builder::PdfBuilder& out, const document::Document& doc,
                                               organize::Copier& copier, std::size_t page);

std::expected<obj::Bytes, Error> report(const document::Document& old_doc,
                                        const document::Document& new_doc,
                                        const Comparison& comparison, std::string_view old_name,
                                        std::string_view new_name);

}  // namespace quorsel_core::comparedocs
