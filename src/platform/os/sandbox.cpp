#include "platform/os/sandbox.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>

namespace tirven::platform::os {

namespace fs = std::filesystem;

const char* sandbox_name(SandboxKind kind) noexcept {
  switch (kind) {
    case SandboxKind::Bubblewrap: return "bubblewrap";
    case SandboxKind::Namespaces: return "namespaces";
    case SandboxKind::None: break;
  }
  return "none";
}

namespace {

// ---- the seccomp filter of the namespace mechanism -------------------------------------------

#if defined(__x86_64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#else
constexpr std::uint32_t kAuditArch = 0;  // no filter: the mechanism is not offered
#endif

constexpr std::uint32_t kOpenWriteFlags = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC;

sock_filter stmt(std::uint16_t code, std::uint32_t k) { return BPF_STMT(code, k); }
sock_filter jump(std::uint16_t code, std::uint32_t k, std::uint8_t jt, std::uint8_t jf) {
  return BPF_JUMP(code, k, jt, jf);
}
// The low 32 bits of an argument (both supported architectures are little-endian).
std::uint32_t arg_offset(int index) {
  return static_cast<std::uint32_t>(offsetof(seccomp_data, args) + 8 * index);
}

// Kills a process of another architecture, then loads the system call's number.
void load_syscall_number(std::vector<sock_filter>& p) {
  p.push_back(stmt(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
  p.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0));
  p.push_back(stmt(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
  p.push_back(stmt(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
#if defined(__x86_64__)
  // x32 numbers reach the same kernel entry points under other numbers.
  p.push_back(jump(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 0, 1));
  p.push_back(stmt(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
#endif
}

std::vector<sock_filter> filter_program() {
  std::vector<sock_filter> p;
  if (kAuditArch == 0) return p;
  const std::uint32_t deny_fs = SECCOMP_RET_ERRNO | EACCES;
  const std::uint32_t deny = SECCOMP_RET_ERRNO | EPERM;
  const std::uint32_t allow = SECCOMP_RET_ALLOW;

  load_syscall_number(p);

  auto refuse = [&](long nr, std::uint32_t ret) {
    p.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(nr), 0, 1));
    p.push_back(stmt(BPF_RET | BPF_K, ret));
  };
  // Opening is allowed only without any flag that could write or create.
  auto open_flags = [&](long nr, int flags_arg) {
    p.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(nr), 0, 4));
    p.push_back(stmt(BPF_LD | BPF_W | BPF_ABS, arg_offset(flags_arg)));
    p.push_back(jump(BPF_JMP | BPF_JSET | BPF_K, kOpenWriteFlags, 0, 1));
    p.push_back(stmt(BPF_RET | BPF_K, deny_fs));
    p.push_back(stmt(BPF_RET | BPF_K, allow));
  };
#ifdef __NR_open
  open_flags(__NR_open, 1);
#endif
  open_flags(__NR_openat, 2);
  // Local sockets only; the network namespace has no interface up anyway.
  p.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 0, 4));
  p.push_back(stmt(BPF_LD | BPF_W | BPF_ABS, arg_offset(0)));
  p.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, AF_UNIX, 1, 0));
  p.push_back(stmt(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EACCES));
  p.push_back(stmt(BPF_RET | BPF_K, allow));

  // Its flags sit in a structure the filter cannot read; callers fall back to openat.
#ifdef __NR_openat2
  refuse(__NR_openat2, SECCOMP_RET_ERRNO | ENOSYS);
#endif
  for (long nr : {
#ifdef __NR_creat
           (long)__NR_creat, (long)__NR_mkdir, (long)__NR_rmdir, (long)__NR_unlink,
           (long)__NR_rename, (long)__NR_link, (long)__NR_symlink, (long)__NR_chmod,
           (long)__NR_chown, (long)__NR_lchown, (long)__NR_mknod, (long)__NR_utime,
           (long)__NR_utimes, (long)__NR_futimesat, (long)__NR_renameat,
#endif
           (long)__NR_mkdirat, (long)__NR_unlinkat, (long)__NR_renameat2,
           (long)__NR_linkat, (long)__NR_symlinkat, (long)__NR_truncate, (long)__NR_fchmod,
           (long)__NR_fchmodat, (long)__NR_fchown, (long)__NR_fchownat, (long)__NR_mknodat,
           (long)__NR_utimensat, (long)__NR_setxattr, (long)__NR_lsetxattr,
           (long)__NR_fsetxattr, (long)__NR_removexattr, (long)__NR_lremovexattr,
           (long)__NR_fremovexattr, (long)__NR_name_to_handle_at, (long)__NR_open_by_handle_at})
    refuse(nr, deny_fs);
  for (long nr : {(long)__NR_mount, (long)__NR_umount2, (long)__NR_pivot_root, (long)__NR_chroot,
                  (long)__NR_swapon, (long)__NR_swapoff, (long)__NR_ptrace,
                  (long)__NR_process_vm_readv, (long)__NR_process_vm_writev,
                  (long)__NR_kexec_load, (long)__NR_init_module, (long)__NR_finit_module,
                  (long)__NR_delete_module, (long)__NR_bpf, (long)__NR_perf_event_open,
                  (long)__NR_userfaultfd, (long)__NR_keyctl, (long)__NR_add_key,
                  (long)__NR_request_key, (long)__NR_setns, (long)__NR_unshare,
                  (long)__NR_fanotify_init, (long)__NR_quotactl, (long)__NR_acct,
                  (long)__NR_reboot, (long)__NR_sethostname, (long)__NR_setdomainname,
                  (long)__NR_settimeofday, (long)__NR_clock_settime, (long)__NR_adjtimex,
                  (long)__NR_syslog, (long)__NR_io_uring_setup, (long)__NR_io_uring_enter,
                  (long)__NR_io_uring_register,
#ifdef __NR_open_tree
                  (long)__NR_open_tree, (long)__NR_move_mount, (long)__NR_fsopen,
                  (long)__NR_fsconfig, (long)__NR_fsmount,
#endif
#ifdef __NR_mount_setattr
                  (long)__NR_mount_setattr,
#endif
                  (long)__NR_kexec_file_load})
    refuse(nr, deny);
  p.push_back(stmt(BPF_RET | BPF_K, allow));
  return p;
}

// Refuses socket(AF_UNIX, ...) and the ring interface that could make one; all else passes.
std::vector<sock_filter> unix_socket_filter() {
  std::vector<sock_filter> p;
  if (kAuditArch == 0) return p;
  load_syscall_number(p);
  p.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, __NR_io_uring_setup, 0, 1));
  p.push_back(stmt(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS));
  p.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 0, 3));
  p.push_back(stmt(BPF_LD | BPF_W | BPF_ABS, arg_offset(0)));
  p.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, AF_UNIX, 0, 1));
  p.push_back(stmt(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EACCES));
  p.push_back(stmt(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  return p;
}

struct NamespaceState {
  std::vector<sock_filter> filter;
  sock_fprog program{};
};

// In the child, before exec: its own user, network, IPC and UTS namespaces (no interface but
// a down loopback), then the filter, which every descendant inherits.
int namespace_pre_exec(const void* context) {
  const auto* state = static_cast<const NamespaceState*>(context);
  if (unshare(CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWIPC | CLONE_NEWUTS) != 0) return errno;
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return errno;
  if (syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &state->program) != 0) return errno;
  return 0;
}

// In the child, before bubblewrap starts: only the filter, inherited by all it runs.
int filter_pre_exec(const void* context) {
  const auto* state = static_cast<const NamespaceState*>(context);
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return errno;
  if (syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &state->program) != 0) return errno;
  return 0;
}

// Has the child run `pre_exec` with `filter` before it starts the program.
std::expected<void, std::string> install_filter(SpawnOptions& options, std::vector<sock_filter> filter,
                                                PreExec pre_exec) {
  if (filter.empty()) return std::unexpected("no system call filter for this processor");
  auto state = std::make_shared<NamespaceState>();
  state->filter = std::move(filter);
  state->program.len = static_cast<unsigned short>(state->filter.size());
  state->program.filter = state->filter.data();
  options.pre_exec = pre_exec;
  options.pre_exec_context = std::move(state);
  return {};
}

// ---- bubblewrap -----------------------------------------------------------------------------

void add(std::vector<std::string>& args, std::initializer_list<std::string> items) {
  args.insert(args.end(), items);
}

std::vector<std::string> bwrap_prefix(const Confinement& c) {
  std::vector<std::string> a{c.bwrap.string(), "--unshare-all", "--die-with-parent",
                             "--new-session", "--cap-drop", "ALL", "--ro-bind", "/usr", "/usr"};
  // Merged /usr systems keep these as links into /usr; older layouts have real folders.
  for (const char* top : {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"}) {
    std::error_code ec;
    const auto status = fs::symlink_status(top, ec);
    if (ec) continue;
    if (fs::is_symlink(status)) {
      const auto target = fs::read_symlink(top, ec);
      if (!ec) add(a, {"--symlink", target.string(), top});
    } else if (fs::is_directory(status)) {
      add(a, {"--ro-bind", top, top});
    }
  }
  for (const char* etc : {"/etc/ld.so.cache", "/etc/fonts", "/etc/localtime", "/var/cache/fontconfig"})
    add(a, {"--ro-bind-try", etc, etc});
  // The user's own fonts.
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    for (const char* sub : {"/.fonts", "/.local/share/fonts"}) {
      const std::string path = std::string(home) + sub;
      add(a, {"--ro-bind-try", path, path});
    }
  }
  if (c.private_tmp) add(a, {"--tmpfs", "/tmp"});
  for (const auto& path : c.read_only) add(a, {"--ro-bind", path.string(), path.string()});
  for (const auto& path : c.read_only_try) add(a, {"--ro-bind-try", path.string(), path.string()});
  if (c.network) {
    a.insert(a.begin() + 2, "--share-net");
    for (const char* etc : {"/etc/resolv.conf", "/etc/hosts", "/etc/nsswitch.conf", "/etc/gai.conf",
                            "/etc/host.conf", "/etc/ssl/certs"})
      add(a, {"--ro-bind-try", etc, etc});
  }
  for (const auto& path : c.read_write) add(a, {"--bind", path.string(), path.string()});
  for (const auto& path : c.read_only_over) add(a, {"--ro-bind-try", path.string(), path.string()});
  if (c.work_dir) add(a, {"--bind", c.work_dir->string(), c.work_dir->string()});
  // --dev is a small writable tmpfs of device nodes; only /dev/null stays writable.
  add(a, {"--dev", "/dev"});
  if (c.proc) add(a, {"--proc", "/proc", "--tmpfs", "/dev/shm"});
  add(a, {"--remount-ro", "/dev", "--remount-ro", "/", "--chdir", c.work_dir ? c.work_dir->string() : std::string("/"),
          "--"});
  if (c.user_id) {
    const std::string id = std::to_string(*c.user_id);
    a.insert(a.begin() + 2, {"--unshare-user", "--uid", id, "--gid", id});
  }
  return a;
}

bool runs_cleanly(SpawnOptions options, SandboxKind kind, const Confinement& c) {
  if (!confine(options, kind, c)) return false;
  Watch watch;
  watch.timeout = std::chrono::seconds(10);
  auto result = run(options, watch);
  return result && result->outcome == RunResult::Outcome::Exited && !result->status.signaled &&
         result->status.code == 0;
}

std::string true_program() {
  for (const char* p : {"/usr/bin/true", "/bin/true"})
    if (access(p, X_OK) == 0) return p;
  return {};
}

}  // namespace

std::expected<void, std::string> confine(SpawnOptions& options, SandboxKind kind,
                                         const Confinement& confinement) {
  switch (kind) {
    case SandboxKind::None:
      return {};
    case SandboxKind::Bubblewrap: {
      if (confinement.no_unix_sockets) {
        if (auto installed = install_filter(options, unix_socket_filter(), filter_pre_exec); !installed)
          return installed;
      }
      auto argv = bwrap_prefix(confinement);
      argv.insert(argv.end(), options.argv.begin(), options.argv.end());
      options.argv = std::move(argv);
      return {};
    }
    case SandboxKind::Namespaces:
      return install_filter(options, filter_program(), namespace_pre_exec);
  }
  return std::unexpected("unknown sandbox");
}

ExitStatus unwrap_status(const ExitStatus& status, SandboxKind kind) {
  ExitStatus out = status;
  if (kind == SandboxKind::Bubblewrap && !status.signaled && status.code > 128 &&
      status.code - 128 < NSIG) {
    out.signaled = true;
    out.signal = status.code - 128;
    out.code = 0;
  }
  return out;
}

SandboxKind probe_sandbox(const fs::path& bwrap) {
  const std::string program = true_program();
  if (program.empty()) return SandboxKind::None;
  SpawnOptions options;
  options.argv = {program};
  Confinement c;
  c.bwrap = bwrap;
  if (access(bwrap.c_str(), X_OK) == 0 && runs_cleanly(options, SandboxKind::Bubblewrap, c))
    return SandboxKind::Bubblewrap;
  if (runs_cleanly(options, SandboxKind::Namespaces, c)) return SandboxKind::Namespaces;
  return SandboxKind::None;
}

SandboxKind available_sandbox() {
  static std::once_flag once;
  static SandboxKind kind = SandboxKind::None;
  std::call_once(once, [] { kind = probe_sandbox(); });
  return kind;
}

}  // namespace tirven::platform::os
