#pragma once
// The print-ready PDF made from the document shown in a tab and the Print window's settings:
// what goes to the printer, what "Save as PDF…" writes and what the preview shows for the
// composed layouts. The tab's documents are never changed.

#include <cstddef>
#include <expected>
#include <vector>

#include "app/print/printing/settings.h"
#include "core/document/document.h"
#include "core/syntax/error.h"
#include "core/syntax/obj.h"

namespace tirven::print {

// Who gets the job: the printer's filter cannot open an encrypted file, a saved copy of an
// encrypted document stays protected like it.
enum class JobFor : std::uint8_t { Printer, File };

struct Job {
  quorsel_core::obj::Bytes bytes;
  // The job holds only the selected pages (composed sheets or a reordered selection): the
  // print system gets no page options.
  bool selection_inside = false;
  // 1-based numbers of source pages drawn without some of their content.
  std::vector<std::size_t> incomplete_pages;
};

// Runs on the calling thread.
std::expected<Job, quorsel_core::Error> job_bytes(const quorsel_core::document::Document& doc,
                                                  const PrintDialog& d, JobFor target = JobFor::Printer);

// "Content of page(s) 2, 5 could not be read; they print incomplete.", or empty.
std::string incomplete_note(const std::vector<std::size_t>& pages);

}  // namespace tirven::print
