#include "platform/os/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/os/fatal.h"

extern char** environ;

namespace vq::os {
namespace {

constexpr const char* kNullDevice = "/dev/null";

std::string os_error_text(int err) { return std::string(std::strerror(err)); }

// posix_spawn's bookkeeping objects, released on every path out of a spawn.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attr_);
    // The child starts with a clean signal state: a mask or an ignored SIGPIPE that a thread of
    // ours happens to have must not leak into programs that expect the defaults.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr_, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr_, &defaults);
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attr_);
    posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  int redirect(int fd, Stdio mode) {
    if (mode != Stdio::kNull) return 0;
    return posix_spawn_file_actions_addopen(&actions_, fd, kNullDevice,
                                            fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
  }
  int dup_onto(int from, int to) { return posix_spawn_file_actions_adddup2(&actions_, from, to); }

  // Only the three standard descriptors reach the child. Our own descriptors are close-on-exec
  // already, but libraries (the web engine, GLib, D-Bus) open some without it, and a child that
  // holds them keeps files, sockets and pipes of ours alive.
  int close_the_rest() { return posix_spawn_file_actions_addclosefrom_np(&actions_, 3); }

  // glibc starts the program inside posix_spawnp, so a missing or unexecutable program comes
  // back here as the error number rather than as an exit status of 127.
  std::expected<pid_t, std::string> spawn(const std::string& program,
                                          const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    int err = posix_spawnp(&pid, program.c_str(), &actions_, &attr_, argv.data(), environ);
    if (err != 0) return std::unexpected(os_error_text(err));
    return pid;
  }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

// Waits for this one child only: a GLib child watch elsewhere in the process waits for its own
// pids, so neither steals the other's status.
std::expected<int, std::string> wait_for(pid_t pid) {
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid, &status, 0);
    if (r == pid) break;
    if (r < 0 && errno == EINTR) continue;
    return std::unexpected(os_error_text(errno));
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return -1;
}

std::expected<pid_t, std::string> start(const std::string& program,
                                        const std::vector<std::string>& args,
                                        const SpawnOptions& opts, int capture_fd) {
  SpawnSetup setup;
  int err = setup.redirect(STDIN_FILENO, opts.stdin_mode);
  if (err == 0) {
    err = capture_fd >= 0 ? setup.dup_onto(capture_fd, STDOUT_FILENO)
                          : setup.redirect(STDOUT_FILENO, opts.stdout_mode);
  }
  if (err == 0) err = setup.redirect(STDERR_FILENO, opts.stderr_mode);
  if (err == 0) err = setup.close_the_rest();
  if (err != 0) return std::unexpected(os_error_text(err));
  return setup.spawn(program, args);
}

}  // namespace

std::expected<int, std::string> run_and_wait(const std::string& program,
                                             const std::vector<std::string>& args,
                                             const SpawnOptions& opts) {
  auto pid = start(program, args, opts, -1);
  if (!pid) return std::unexpected(pid.error());
  return wait_for(*pid);
}

std::expected<CaptureResult, std::string> run_and_capture(const std::string& program,
                                                          const std::vector<std::string>& args,
                                                          const SpawnOptions& opts) {
  int fds[2];
  // Close-on-exec on both ends, so that children that other threads start meanwhile do not hold
  // the write end open and delay the end of our read.
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(os_error_text(errno));
  auto pid = start(program, args, opts, fds[1]);
  ::close(fds[1]);
  if (!pid) {
    ::close(fds[0]);
    return std::unexpected(pid.error());
  }
  CaptureResult result;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n > 0) {
      result.out.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      break;  // the child is still waited for below; what was read so far is kept
    }
  }
  ::close(fds[0]);
  auto code = wait_for(*pid);
  if (!code) return std::unexpected(code.error());
  result.exit_code = *code;
  return result;
}

std::expected<void, std::string> spawn_detached(const std::string& program,
                                                const std::vector<std::string>& args,
                                                const SpawnOptions& opts) {
  auto pid = start(program, args, opts, -1);
  if (!pid) return std::unexpected(pid.error());
  // One small thread per child waits for exactly that pid. This leaves SIGCHLD alone (GLib may
  // own it) and needs no fork of a process that runs other threads.
  try {
    std::thread([p = *pid] {
      int status = 0;
      while (::waitpid(p, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error& e) {
    fatal(std::string("cannot create a thread to reap a child process: ") + e.what());
  }
  return {};
}

std::expected<std::string, std::string> current_exe_path() {
  std::string buf(256, '\0');
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return std::unexpected(os_error_text(errno));
    if (static_cast<std::size_t>(n) < buf.size()) {
      buf.resize(static_cast<std::size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

long current_pid() { return static_cast<long>(::getpid()); }

}  // namespace vq::os
