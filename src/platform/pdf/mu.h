#pragma once
// Internal to src/platform/pdf: contexts and the one guarded way to call MuPDF. Only sources
// of this folder (and their tests) include it; MuPDF's headers stay in those sources.

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

struct fz_context;
struct pdf_document;
struct pdf_obj;

namespace tirven::platform::pdf {
class View;
class Arrival;
}

namespace tirven::platform::pdf::mu {

// This thread's clone of the process-wide base context (made on first use, dropped at thread
// exit); nullptr when MuPDF could not be started.
fz_context* context() noexcept;

// Whether the calling thread is the process's main thread, which alone interprets and draws
// pages through the shared engine. Any other thread does that in an engine of its own (see
// OwnEngine in render.h), so that no two threads ever meet in the shared object store over
// the keys of documents they use.
bool shared_engine_owner() noexcept;

// The shared engine's context for an entry of the bridge that interprets, draws or decodes
// through the shared engine (and so fills its object store): the main thread's alone. Off the
// main thread it names `caller` on standard error and aborts when misuse aborts (see
// abort_on_shared_engine_misuse in render.h), and otherwise refuses: nullptr, which the caller
// takes as an engine that could not start. A compare of thread ids, in every build.
fz_context* shared_context(const char* caller) noexcept;

// Frees a parser document, of any engine: every item the engine's object store holds for it
// leaves the store first. The parser frees a document's cross-reference data before it
// empties the store of the document's items, and a look-up that meets one of those keys
// resolves references through that document. Never throws; call it inside run() or from a
// function already within one. The only place that frees parser documents.
// Emptying frees store items, and the store's look-up reads the item it found after letting
// go of the store's lock: a document of the shared engine is freed on the main thread only
// (see release_shared).
void drop_document(fz_context* ctx, pdf_document* doc) noexcept;

// Frees a document of the shared engine with the objects it holds (dropped first) and then
// lets go of `keep` (the bytes it borrows): at once on the main thread (unless documents are
// released in steps there), else queued for the main thread. Never throws; call it outside
// run().
void release_shared(pdf_document* doc, std::vector<pdf_obj*> objects, std::shared_ptr<const void> keep) noexcept;
// On the main thread, frees what was released and not freed yet; elsewhere nothing.
void free_released() noexcept;
// The same in steps: frees for about `budget` (at least one piece), and goes on where it
// stopped at the next call. True when nothing is left to free.
bool free_released_for(std::chrono::steady_clock::duration budget) noexcept;
// Something released waits to be freed (on the main thread: what it frees in steps too).
bool released_pending() noexcept;
// With `on`, a document the main thread lets go of waits for free_released_for as well, and
// opening a view frees nothing: a loop that calls free_released_for between frames frees a
// large document without one long frame.
void release_in_steps(bool on) noexcept;
bool releasing_in_steps() noexcept;

// A context of its own, sharing nothing with the base one (no store, glyph cache, font
// context or locks in common): for one thread only, and nothing made in it may meet an object
// of another context. nullptr when MuPDF could not make it. The caller drops it.
fz_context* new_own_context() noexcept;

// This thread's own engine and its copy of `view`'s document: on any thread but the main one,
// and on the main one while an OwnEngine scope is open there. Both nullptr otherwise, or when
// the view does not open again; only the main thread then goes through the shared engine and
// the view's lock, any other fails what it was asked.
struct OwnDocument {
  fz_context* ctx = nullptr;
  pdf_document* doc = nullptr;
};
OwnDocument own_document(const View& view);
// Page `index` of `view` in the thread's copy `own` (View::page_again), as a pdf_obj* the caller
// drops in own.ctx; nullptr when it does not load there.
void* own_page(const OwnDocument& own, const View& view, std::size_t index);
// For the bridge's tests: with `copies` false, no thread's engine opens a view again (as when
// a file does not open twice); with `pages` false, no page loads in a thread's copy (as when a
// run there fails). Both true at start.
void allow_own_engine_for_tests(bool copies, bool pages) noexcept;

// Joins the many small subsections a section of the document's cross-reference data can have into
// one, where that costs little memory; look-ups then give what they gave before. Call right
// after opening, before any entry is handed out. Never throws.
void join_xref_subsections(fz_context* ctx, pdf_document* doc) noexcept;

// Opens the document held in `size` bytes at `data`, which the document borrows: they must
// outlive it. The error is MuPDF's message. With `arrival`, the bytes are still being read:
// the parser waits for each piece it reaches, and reads past a failed reading as past the
// end; call read_settled once every piece has come.
std::expected<pdf_document*, std::string> open_borrowed(fz_context* ctx, const unsigned char* data,
                                                        std::size_t size, Arrival* arrival = nullptr);
// The document opened on arriving bytes reads them from then on as any other. Never throws.
void read_settled(fz_context* ctx, pdf_document* doc, const unsigned char* data, std::size_t size) noexcept;

// Runs fn inside fz_try. Returns false and fills `message` when MuPDF threw. The setjmp frame
// lives in this non-inline function, so no C++ object with a destructor is in its scope.
bool run_erased(fz_context* ctx, void (*fn)(fz_context*, void*), void* arg, char* message,
                unsigned message_size) noexcept;

// The body must be noexcept and hold no object with a destructor across MuPDF calls: a
// MuPDF error longjmps out of it. Results leave through captured pointers to plain data.
template <class F>
std::expected<void, std::string> run(fz_context* ctx, F&& body) {
  static_assert(std::is_nothrow_invocable_v<F&, fz_context*>, "body must be noexcept");
  if (!ctx) return std::unexpected(std::string("the PDF engine could not be started"));
  char message[256];
  bool ok = run_erased(
      ctx, [](fz_context* c, void* a) { (*static_cast<std::remove_reference_t<F>*>(a))(c); },
      &body, message, sizeof message);
  if (!ok) return std::unexpected(std::string(message));
  return {};
}

}  // namespace tirven::platform::pdf::mu
