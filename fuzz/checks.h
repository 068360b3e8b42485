#pragma once
// What each fuzz target asserts about one input, kept apart from libFuzzer so that the normal
// build runs the very same checks over the kept inputs (tests/fuzz). A check returns an empty
// text when the input passes and a description of the broken promise otherwise; faults
// (crashes, sanitizer reports, hangs) are left to the harness that runs it.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tirven::fuzz {

using Input = std::span<const std::uint8_t>;

// A workflow file read: what reads is written and reads back as itself, written to the same
// text again.
std::string check_sequence(Input input);

// A script, and an outcome text handed back in its place, run through a small runtime: no run
// passes its budget, failures end in the error or the fallback, and records read back.
std::string check_js(Input input);
// The character offsets and reading units a screen reader asks for.
std::string check_access_text(Input input);

// Objects lexed, written, lexed and written again: both writings are the same bytes.
std::string check_lexer(Input input);
// A file opened and read the way the viewer reads it, then saved with one annotation added:
// the result keeps the input's bytes in front and, when the input opened without repair,
// opens without repair and holds the annotation.
std::string check_document(Input input);
// Content stream parsed, written and parsed again: both parses hold the same operations.
std::string check_content(Input input);
// A font program subset and loaded: a subset that is made loads in FreeType with its glyphs.
std::string check_font(Input input);
// An image file decoded: pixels, when any, match the size reported and stay under the limit.
std::string check_image(Input input);
// An image file made into a new PDF: it fails exactly when the decoder refuses the file, and
// otherwise gives one page sized from the pixels that opens without repair.
std::string check_create(Input input);
// Certificate security read from a file and its envelopes (and the input as an envelope)
// opened with a fixture ID: nothing opens, failures have texts, and a readable copy keeps the
// file's bytes in front.
std::string check_pubsec(Input input);
// Certificates found in a file: each reads back from its own DER and from PEM as itself, and
// its details are well formed.
std::string check_cert(Input input);
// A CMS signature, a timestamp token or a timestamp response checked against no anchors:
// nothing reads as trusted, and what verifies reports a known digest and its problems.
std::string check_verify(Input input);
// A PKCS#12 file opened with the empty password: what opens has a certificate, and written
// again under a fresh password it opens as the same key type and own certificate.
std::string check_pkcs12(Input input);
// A settings file (preferences, trust lists) read: what reads is written, read and written again
// to the same text.
std::string check_settings(Input input);
// A recovery record read: what reads is written with its keys in order, reads back as the same
// record and is written to the same text again.
std::string check_recovery(Input input);
// An optimizer preset read from the input reads back from its own writing, and the input
// opened as a document gives an audit that accounts for the file, sane image placements and
// re-encoded images.
std::string check_optimize(Input input);
// Remote-control input: request lines cut by the reader under its cap (each within it, no line
// feed, UTF-8; the token check lets in only the token's lines), remote.json and reply lines
// written and read back as themselves, and the socket table read without finding what it lacks.
std::string check_remote(Input input);
// The document worker's output fed in pieces: at most one first page, its pixels exactly the
// bytes after its header and within the side limit, the rest the report's text, and its header
// written again reads back as the same page.
std::string check_worker_output(Input input);
// An index file's text and stored bytes read: what reads is written and reads back as itself;
// the input as a query parses into well-formed groups and searches within its limit, in order.
std::string check_index(Input input);
// A bookmark file imported: within the nesting limit and the pages, and it writes into a
// document whose outline holds every bookmark.
std::string check_bookmarks(Input input);

// A document's address and a host-list entry: the host read lies within the address, its
// normalised form is stable, lower case and without a trailing dot, and the list test is the
// comparison of normalised hosts.
std::string check_links(Input input);
// Structure tree, content walk and operation ranges of a document: indices in order, ranges
// that copy to the same operations.
std::string check_tags(Input input);

// Print settings from the bytes: the range parser names pages within the document, the
// printer list keeps its names whatever the default, and every lp option is one argument
// after its own "-o", with no page options for a job that holds its pages.
std::string check_print(Input input);

// Fields detected on a page whose content is the input: the grids give the same candidates
// and labels as comparing every pair.
std::string check_detect(Input input);
// A page of the input's text searched for terms, every pattern and an expression read from its
// first line, and run through detection: results lie on the page, sorted, suggestions apart.
std::string check_pattern(Input input);

// A one-page file whose single content stream is `content`, with fonts of both code lengths
// (F1, F2), an image (Im1), a form (Fm1) and a colour space (CS0) to reach.
// A file of the objects numbered from 1 in order (object 1 the catalog), with its table and
// trailer.
// Stored OCR words, read as a word list and as the words of a generated page's text layer: a
// list that reads writes back to the same words, and finding, listing suspects and correcting
// the first word never fail their promises.
std::string check_ocr_words(Input input);
// Tesseract's TSV output read into words and mapped onto a turned, cropped page: never a
// crash, lines numbered from 0 without gaps, every word with text.
std::string check_tesseract_tsv(Input input);
// Test-engine words (the JSON file scripted runs hand the OCR dialog) mapped onto a page and
// stored as its text layer: never a crash, and the stored words read back as written.
std::string check_ocr_test_words(Input input);

std::vector<std::uint8_t> file_of(std::span<const std::string> objects);
std::vector<std::uint8_t> page_with(std::string_view content);
// The same with `page_entries` added to the page dictionary as they are.
std::vector<std::uint8_t> page_with(std::string_view content, std::string_view page_entries);

// A page whose content is the input scanned for editing: runs, blocks and images point at
// operations, glyphs and runs that exist, and no run sits in two blocks.
std::string check_contentedit(Input input);

// A page whose first input line is its /PieceInfo value and the rest its content: the linked
// chains read there are whole (a frame per block, numbers that place), a fresh block number is
// in use nowhere, links name blocks and chain entries that exist, the chains stored read back
// the same, and a reflow through a chain and every block turned into outlines give files that
// open.
std::string check_pageobjects(Input input);

// A file's form edited as Prepare Form edits it (create, rename, duplicate, delete, a radio
// button): each edit fails with an error or gives a file that opens, without repair when the
// input opened without, and a created widget is in the field tree.
std::string check_formedit(Input input);

// Sound read from a document: a WAV file parsed writes and reads back as itself, and a Sound
// stream (first input line its dictionary entries, the rest its data) made into a WAV file
// gives one that reads back as the samples' own writing.
std::string check_wav(Input input);
// A font atlas cache file.
std::string check_atlas(Input input);
// The 3D models of the input read as a document: every model lies on a page and names a 3D
// annotation, listing twice gives the same list, and model data decodes within the stream limit.
std::string check_media(Input input);

// Exchange formats, the first byte choosing: an XML tree (with XML names) written, read and
// written again to the same text; form data read within its output budget, its pairs written
// as FDF, XFDF, XML and tab-delimited text and read back as each format promises, and comments
// read from it only comment kinds with a rectangle, without references or actions, within the
// budget; an XDP package whose data values are texts.
std::string check_exchange(Input input);

// Random content and rectangles redacted: without rectangles the operations stay as they were
// and no glyph goes; with them the page is written and opens again without repair.
std::string check_redact(Input input);

// A file that opens, cleaned with every switch: an error or a file that opens without repair,
// and the leak check reads it.
std::string check_sanitize(Input input);

// XML read strictly: what parses canonicalizes both ways to a form that parses again and is its
// own canonical form; the enveloped-signature check ends in a message or a listed signer.
std::string check_xml(Input input);
// WebDAV replies and files by the first byte: a multistatus listing (entries stay inside the
// account folder), "www-authenticate" lines (the chosen challenge is stored and signs the
// next request), a Nextcloud configuration, a Dropbox info.json, an account record (reads
// back as itself).
std::string check_webdav(Input input);
// Review files by the first byte: a review record's JSON, a review.json description (both read
// back as themselves, with an id and document name safe to join into paths), a PDF whose
// record is as safe and whose review copy opens without repair and holds the record, or a
// tracker file (reads back as itself).
std::string check_review(Input input);

// XML read as a trusted list's contents: one of its refusals, or trimmed texts and whole
// certificates only; the EU import over the input's pieces gives consistent anchors.
std::string check_trustlist(Input input);

// CBOR decoded, written and decoded again: the same value, written to the same bytes.
std::string check_cbor(Input input);

// Content Credentials in the bytes: the JPEG and PNG locators' stores lie in whole segments or
// chunks of the input and read as manifest stores; any store read has claims that are their
// bytes; a PDF's store ranges hold the streams' stored bytes and its revision ends are in order.
std::string check_c2pa(Input input);

// Bytes as a plug-in manifest, as a plug-in archive listed and unpacked into a scratch folder,
// and as a plug-in's answer: what is accepted keeps the rules, and nothing lands outside the
// staging folder, no link and no more than the size limit inside it.
std::string check_plugins(Input input);
// A file's first three pages analysed for export with images and tables: every box is
// ordered, every covered table cell lies under another cell's span, every text is UTF-8.
std::string check_layout(Input input);
// The input as a typed amount and as a calculator tape: amounts format at every precision and
// rounding to grouped texts that read back within one unit, and a tape that reads is written
// to the same text again and reads back as itself.
std::string check_assistant(Input input);

// The input cut in two files, compared as text and page by page (graphics at 20 dpi) and the
// report written: pairs and marks lie on pages of the files, and the report opens without
// repair with one page per pair after the summary.
std::string check_compare(Input input);
// Same-host links of random HTML under random page addresses, and the last line of a
// converter's standard error.
std::string check_weblinks(Input input);

// The input as a model service's reply (status 200 and 500) read and turned into answers, and
// as ai-settings.json: citations name only pages that were sent, never twice, an error text of
// a failed status stays within 200 characters, and settings that read are written back with no
// key and read back as themselves.
std::string check_ai(Input input);
// The input as an eSCL capabilities document and as a scan job's Location value: what parses
// is sorted without repeats, and no job address leaves the scanner's host.
std::string check_escl_caps(Input input);
// The input as scanimage's device and option listings, as dns-sd's browse and lookup output,
// as avahi-browse's output and as both stored scanning lists: nothing breaks its readers'
// promises, and a list that reads is written back the same.
std::string check_scan_listings(Input input);

}  // namespace tirven::fuzz
