#pragma once
// Confinement for helper processes that read untrusted input: no network, no writes, read
// access only to the system's libraries, fonts and locale plus the program itself.
//
// Two mechanisms: bubblewrap when it is installed and works here; otherwise new user, network
// and IPC namespaces plus a seccomp filter that refuses every call that writes to the file
// system, opens a non-local socket or changes mounts.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/process.h"

namespace tirven::platform::os {

enum class SandboxKind { None, Bubblewrap, Namespaces };

const char* sandbox_name(SandboxKind kind) noexcept;

// Which confinement works on this machine, found by starting a confined trivial program with
// each mechanism in turn. The first answer is kept for the process; it costs a few
// milliseconds once.
SandboxKind available_sandbox();
// The same without the kept answer; `bwrap` names the bubblewrap program to try.
SandboxKind probe_sandbox(const std::filesystem::path& bwrap = "/usr/bin/bwrap");

struct Confinement {
  // Readable inside besides the system folders: the program and anything else it needs.
  std::vector<std::filesystem::path> read_only;
  std::filesystem::path bwrap = "/usr/bin/bwrap";
  // Bubblewrap only, for programs that must write somewhere (plug-ins): folders bound
  // read-write, then folders bound read-only over them (a settings folder inside a writable
  // one stays read-only), then `work_dir` read-write as the start folder.
  std::vector<std::filesystem::path> read_write;
  std::vector<std::filesystem::path> read_only_over;
  std::optional<std::filesystem::path> work_dir;
  // The host's network with the resolver files and the CA certificates.
  bool network = false;
  // Bubblewrap only, for outside programs that expect a working system (the converters): a
  // private /tmp (before the binds, so folders under /tmp can still be bound), /proc and a
  // writable /dev/shm, these paths read-only when they exist, and a user id of their own
  // (a browser refuses to run as root, an office suite wants a name for its id).
  bool private_tmp = false;
  bool proc = false;
  std::vector<std::filesystem::path> read_only_try;
  std::optional<unsigned> user_id;
  // Bubblewrap only: no Unix-domain socket can be made (a system call filter set before
  // bubblewrap starts, so it holds for everything inside). With the host's network shared,
  // abstract sockets (an X server's, a session bus's) would otherwise be in reach; socket
  // pairs between the program's own processes stay.
  bool no_unix_sockets = false;
};

// Rewrites options so that its program runs confined by `kind` (None leaves them as they are).
// Under bubblewrap argv becomes the bubblewrap command line and a child killed by signal N
// shows as exit status 128 + N (see unwrap_status).
std::expected<void, std::string> confine(SpawnOptions& options, SandboxKind kind,
                                         const Confinement& confinement);

// The status of the confined program itself: under bubblewrap an exit status above 128 is
// turned back into the signal that ended the program.
ExitStatus unwrap_status(const ExitStatus& status, SandboxKind kind);

}  // namespace tirven::platform::os
