#include "platform/pdf/file_lease.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace tirven::platform::pdf::lease {

namespace {

constexpr std::size_t kPage = 4096;

// Claiming: being set up, no lease yet. Preparing: leased, pages being mapped. Active: the
// file's pages are in place. Busy: the break handler is copying them. Copied: the copy is in
// place (or could not be made). Broken: the lease broke before the pages were in place.
// Releasing: being given back.
enum State : int { Free, Claiming, Preparing, Active, Busy, Copied, Broken, Releasing };

struct Slot {
  std::atomic<int> state{Free};
  std::atomic<int> fd{-1};
  std::atomic<std::uint8_t*> addr{nullptr};
  std::atomic<std::size_t> len{0};
  std::atomic<std::atomic<bool>*> lost{nullptr};
  // The file as mapped; read only outside the handlers, after `state` said Active.
  off_t size = 0;
  timespec modified{};
};

// Few documents are open at once; a file past these is read instead.
constexpr int kSlots = 64;
Slot g_slots[kSlots];
int g_signal = 0;
std::once_flag g_installed;
std::atomic<bool> g_unanswered{false};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<std::uint8_t*>::is_always_lock_free &&
              std::atomic<std::size_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
              std::atomic<std::atomic<bool>*>::is_always_lock_free);

void mark_lost(Slot& s) {
  if (std::atomic<bool>* lost = s.lost.load()) lost->store(true);
}

// Replaces [addr, addr + len) by a private copy of itself, at the same address in one step:
// a reader on another thread sees the same bytes before and after. Only system calls and
// memcpy: it runs in a signal handler. False when the pages stay the file's.
bool copy_in_place(std::uint8_t* addr, std::size_t len) {
  if (len == 0) return true;
  void* copy = ::mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (copy == MAP_FAILED) return false;  // out of memory
  std::memcpy(copy, addr, len);
  (void)::mprotect(copy, len, PROT_READ);
  if (::mremap(copy, len, len, MREMAP_MAYMOVE | MREMAP_FIXED, addr) == MAP_FAILED) {
    ::munmap(copy, len);
    return false;
  }
  return true;
}

// Another program is about to write or truncate a leased file: copy its pages, then let it go
// on. The kernel holds the writer back until the lease is given up.
void on_break(int, siginfo_t* info, void*) {
  const int saved = errno;
  const int fd = info ? info->si_fd : -1;
  for (Slot& s : g_slots) {
    if (fd < 0 || s.fd.load() != fd) continue;
    if (g_unanswered.load()) {
      (void)::fcntl(fd, F_SETLEASE, F_UNLCK);
      break;
    }
    int st = Active;
    if (s.state.compare_exchange_strong(st, Busy)) {
      if (copy_in_place(s.addr.load(), s.len.load())) {
        s.state.store(Copied);
      } else {
        // The other program goes on regardless: what it changes shows through.
        mark_lost(s);
        s.state.store(Active);
      }
    } else if (st == Preparing) {
      s.state.compare_exchange_strong(st, Broken);
    }
    (void)::fcntl(fd, F_SETLEASE, F_UNLCK);
    break;
  }
  errno = saved;
}

struct sigaction g_previous_bus{};

// A mapped page the file no longer has, although the pages were to be copied first: the lease
// was taken from us without its break being handled (the process was stopped for longer than
// the kernel waits, say). A page of zeros takes its place and the read goes on; the slot's
// `lost` says so, before anyone can read the zeros. A fault anywhere else goes where it went
// before.
void on_bus(int sig, siginfo_t* info, void* context) {
  const int saved = errno;
  auto* addr = static_cast<std::uint8_t*>(info ? info->si_addr : nullptr);
  for (Slot& s : g_slots) {
    const int st = s.state.load();
    if (st != Active && st != Busy && st != Broken) continue;
    std::uint8_t* base = s.addr.load();
    const std::size_t len = s.len.load();
    if (!addr || !base || addr < base || addr >= base + len) continue;
    std::uint8_t* page = base + static_cast<std::size_t>(addr - base) / kPage * kPage;
    mark_lost(s);
    if (::mmap(page, kPage, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
      errno = saved;
      return;
    }
  }
  errno = saved;
  if ((g_previous_bus.sa_flags & SA_SIGINFO) && g_previous_bus.sa_sigaction) {
    g_previous_bus.sa_sigaction(sig, info, context);
  } else if (!(g_previous_bus.sa_flags & SA_SIGINFO) && g_previous_bus.sa_handler != SIG_DFL &&
             g_previous_bus.sa_handler != SIG_IGN) {
    g_previous_bus.sa_handler(sig);
  } else {
    // The fault comes again on return and ends the process as it would have.
    struct sigaction plain{};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    (void)::sigaction(SIGBUS, &plain, nullptr);
  }
}

void install() {
  // Only a scripted run may leave breaks unanswered.
  if (const char* breaks = std::getenv("QUORSEL_LEASE_BREAKS");
      breaks && std::getenv("QUORSEL_SCRIPT") && std::strcmp(breaks, "unanswered") == 0)
    g_unanswered.store(true);
  // A real-time signal of our own carries the descriptor whose lease broke.
  g_signal = SIGRTMIN + 7;
  struct sigaction sa{};
  sa.sa_sigaction = &on_break;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_SIGINFO | SA_RESTART;
  if (::sigaction(g_signal, &sa, nullptr) != 0) {
    g_signal = 0;
    return;
  }
  struct sigaction bus{};
  bus.sa_sigaction = &on_bus;
  sigemptyset(&bus.sa_mask);
  bus.sa_flags = SA_SIGINFO;
  if (::sigaction(SIGBUS, &bus, &g_previous_bus) != 0) g_signal = 0;
}

int claim(int fd) {
  for (int i = 0; i < kSlots; ++i) {
    int st = Free;
    if (g_slots[i].state.compare_exchange_strong(st, Claiming)) {
      g_slots[i].fd.store(fd);
      return i;
    }
  }
  return -1;
}

void unclaim(int slot) {
  g_slots[slot].lost.store(nullptr);
  g_slots[slot].fd.store(-1);
  g_slots[slot].addr.store(nullptr);
  g_slots[slot].len.store(0);
  g_slots[slot].state.store(Free);
}

bool read_at(int fd, std::uint8_t* out, std::size_t n, std::size_t at) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, out + got, n - got, static_cast<off_t>(at + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

}  // namespace

int map_leased(int fd, std::size_t size, std::uint8_t* at, std::atomic<bool>* lost) {
  std::call_once(g_installed, install);
  if (g_signal == 0 || size == 0) return -1;
  const int slot = claim(fd);
  if (slot < 0) return -1;
  Slot& s = g_slots[slot];
  const std::size_t whole = size / kPage * kPage;
  s.addr.store(at);
  s.len.store(whole);
  s.lost.store(lost);
  // Refused on a file system without leases, for a file someone has open for writing, and
  // for a file of another user's without the capability.
  if (::fcntl(fd, F_SETSIG, g_signal) != 0) {
    unclaim(slot);
    return -1;
  }
  s.state.store(Preparing);
  if (::fcntl(fd, F_SETLEASE, F_RDLCK) != 0) {
    unclaim(slot);
    return -1;
  }
  const auto undo = [&] {
    (void)::fcntl(fd, F_SETLEASE, F_UNLCK);
    if (whole > 0)
      (void)::mmap(at, whole, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    unclaim(slot);
    return -1;
  };
  // The kernel tells the thread that took the lease, which may be a job's, gone by the time
  // another program comes: the whole process is told instead, whichever thread is there.
  const f_owner_ex owner{F_OWNER_PID, ::getpid()};
  if (::fcntl(fd, F_SETOWN_EX, &owner) != 0) return undo();
  // A break that came before that went to the thread alone: the lease already reads as given up.
  if (::fcntl(fd, F_GETLEASE) != F_RDLCK) return undo();
  // Written between its opening and the lease: not the file that was asked for.
  struct stat st{};
  if (::fstat(fd, &st) != 0 || static_cast<std::size_t>(st.st_size) != size) return undo();
  s.size = st.st_size;
  s.modified = st.st_mtim;
  if (whole > 0 && ::mmap(at, whole, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd, 0) == MAP_FAILED) return undo();
  if (size > whole && !read_at(fd, at + whole, size - whole, whole)) return undo();
  int expected = Preparing;
  if (!s.state.compare_exchange_strong(expected, Active)) return undo();
  return slot;
}

void release(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  Slot& s = g_slots[slot];
  for (;;) {
    int st = s.state.load();
    if (st == Busy) {
      sched_yield();
      continue;
    }
    if (s.state.compare_exchange_weak(st, Releasing)) break;
  }
  unclaim(slot);
}

bool still_mapped(int slot) {
  return slot >= 0 && slot < kSlots && g_slots[slot].state.load() == Active;
}

bool pages_lost(int slot) {
  if (slot < 0 || slot >= kSlots) return false;
  Slot& s = g_slots[slot];
  if (s.state.load() != Active) return false;
  const int fd = s.fd.load();
  struct stat st{};
  if (::fstat(fd, &st) != 0) return false;
  // A writer waits while the lease holds, or while its break is on the way to being answered:
  // the file changed only after the lease was taken from us.
  const bool shorter = static_cast<std::size_t>(st.st_size) < s.len.load();
  const bool changed = st.st_size != s.size || st.st_mtim.tv_sec != s.modified.tv_sec ||
                       st.st_mtim.tv_nsec != s.modified.tv_nsec;
  if (!shorter && !(changed && ::fcntl(fd, F_GETLEASE) != F_RDLCK)) return false;
  // Given back meanwhile: those pages are a copy now.
  if (s.state.load() != Active) return false;
  mark_lost(s);
  return true;
}

void leave_breaks_unanswered_for_test(bool on) { g_unanswered.store(on); }

void drop_lease_for_test(int slot) {
  if (slot >= 0 && slot < kSlots) (void)::fcntl(g_slots[slot].fd.load(), F_SETLEASE, F_UNLCK);
}

}  // namespace tirven::platform::pdf::lease
