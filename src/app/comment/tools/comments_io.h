#pragma once
// Moving a document's comments in and out: Import Comments adds those of an FDF or XFDF file,
// Export Comments writes them to one, Summarize Comments lists them in a new untitled
// document. Messages go to the application's status line or error dialog. UI thread only;
// each command runs to its end inside the frame.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/annot/annot.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app
namespace tirven::tab {
class Tab;
}  // namespace tirven::tab

namespace tirven::comments_io {

// Import Comments: asks for an FDF or XFDF file and adds its comments to the active tab's
// document. Reports "Imported N comment(s)" or shows why nothing changed.
void import(app::QuorselApp& app);

// Adds the comments of an FDF or XFDF file to the active tab's document as one undoable step
// and returns how many were added; the document is unchanged on error and when none was
// added (no undo step then). Needs the permission to add comments. Comments whose name the
// document already holds, and comments for pages past its end, are skipped. A reply links to
// the comment of its parent's name added by this import, else to the first annotation of that
// name in the document.
std::expected<std::size_t, std::string> import_bytes(app::QuorselApp& app, std::span<const std::uint8_t> bytes);
// The same into the given tab.
std::expected<std::size_t, std::string> import_into(tab::Tab& tab, std::span<const std::uint8_t> bytes);

// Export Comments: asks where to write and writes the active tab's comments as FDF when the
// chosen name ends in ".fdf" (any case), else as XFDF; reports "Exported N comment(s)".
void export_comments(app::QuorselApp& app);

// Summarize Comments: opens a new untitled tab "Summary of Comments on {title}" listing each
// comment's kind, page, author, date and text. Nothing is written to disk.
void summarize(app::QuorselApp& app);

// The name Export proposes: the stem of the tab's file name with ".xfdf", or "comments.xfdf".
std::string proposed_name(const tab::Tab& tab);
// Whether a chosen export target gets FDF rather than XFDF.
bool wants_fdf(const std::filesystem::path& target);
// How many of the comments the writer of that format writes.
std::size_t written_count(std::span<const quorsel_core::annot::Annotation> comments, bool fdf);

// Appends "BT /{font} {size} Tf {x} {y} Td ({text}) Tj ET" and a line feed to the content
// (text escaped for WinAnsi, numbers in their shortest form) and lowers y by 1.35 × size.
void summary_pdf(std::string& content, double& y, std::string_view font, std::string_view text, double size,
                 double x);

// A PDF date as the wall-clock time written in it ("3/7/2024 2:05:09 PM"); empty when it does
// not parse.
std::string summary_date(std::string_view pdf_date);

// The bytes of the summary of `comments` (pop-ups left out) under `title`, with `labels` the
// document's page labels. Lines WinAnsi cannot show are set in an embedded installed font.
std::expected<std::vector<std::uint8_t>, std::string> summary_document(
    std::string_view title, std::span<const quorsel_core::annot::Annotation> comments,
    std::span<const std::string> labels);

}  // namespace tirven::comments_io
