#pragma once
// A large file is mapped rather than copied, and still stays exactly as it was opened: a read
// lease makes the kernel hold back any other program that opens the file for writing or
// truncates it until we let go, and before letting go the mapped pages are swapped for a
// private copy of themselves at the same address. Readers never see a byte change and never
// touch a page the file no longer has (which would raise SIGBUS). Only when the kernel takes
// the lease back before its break is answered can the file change under the pages, and then
// the mapping's `lost` flag says so.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tirven::platform::pdf::lease {

// Maps the first `size` bytes of the regular file open read-only at `fd` over the start of
// `at` (anonymous memory of at least `size` bytes, page-aligned): whole pages from the file,
// the last partial page read into the anonymous memory, so that bytes appended after `size`
// never write into the file's pages. Returns the guard's slot (give it back with `release`
// before unmapping `at`), or -1 when the file cannot be leased or mapped; `at` is then as it
// was. `fd` stays open as long as the slot. `lost` (which outlives the slot) is set, from any
// thread or signal handler, once a page the file no longer has was read, or the copy could
// not be made before another program changed the file: the bytes are no longer all the
// file's as opened.
int map_leased(int fd, std::size_t size, std::uint8_t* at, std::atomic<bool>* lost);

// Ends the guard of a slot; waits while a copy is being made.
void release(int slot);

// Whether the slot's pages are still the file's own (not yet copied).
bool still_mapped(int slot);

// Whether pages still the file's own no longer hold what was mapped: the file is now shorter
// than them (reading them would give zeros), or their lease is gone and the file changed.
// Sets the slot's `lost` when so.
bool pages_lost(int slot);

// Tests: gives up the slot's lease as the kernel does when its break goes unanswered, without
// copying the pages.
void drop_lease_for_test(int slot);
// Tests: while `on`, every break is answered as the kernel ends one nobody answered: the
// lease goes, nothing is copied. Scripted runs ask for it with QUORSEL_LEASE_BREAKS=unanswered.
void leave_breaks_unanswered_for_test(bool on);

}  // namespace tirven::platform::pdf::lease
