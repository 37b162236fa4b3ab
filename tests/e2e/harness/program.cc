/*
 * Launches the program under test in a sandboxed environment and later finds and ends what it
 * started. The constructor puts a random marker in the child's environment, which descendants
 * inherit, and marked_processes() searches /proc for it. instances() and stop() build on that
 * search, so they also reach helpers that left the original process tree. The sandbox supplies the
 * home folder and a bin folder of fake commands that write each call to a file, which calls()
 * reads back. Process states come from /proc, while exit statuses come from waitpid().
 */
#include "tests/e2e/harness/program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

#include "tests/support/read_file.h"

extern char** environ;

namespace vq::e2e {

using vq::test::read_file;

namespace fs = std::filesystem;

namespace {

// Each random value gives one digit through its low 4 bits, so the 24 digits used for a marker
// hold 96 bits.
std::string random_hex(int n) {
  std::random_device rd;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < n; ++i) out.push_back(kHex[rd() & 15]);
  return out;
}

// NUL ends an entry, so a final one adds no empty string: "a\0b\0" gives "a" and "b". Empty
// entries in between are kept, as an empty argument counts.
std::vector<std::string> split_nul(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Polls instead of blocking, so a process that will not end costs at most about `within`. The
// caller is not told whether it was reaped.
void reap(pid_t pid, std::chrono::milliseconds within) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno == ECHILD)) return;  // waited for, or not our child
    if (std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

Sandbox::Sandbox() : root_(folder_.path()) {
  fs::create_directories(home());
  fs::create_directories(bin());
  fs::create_directories(root_ / "calls");
}

void Sandbox::write_file(const fs::path& path, const std::string& text) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// The record is written under a ".tmp" name and then renamed, so calls() does not pick up a
// half-written file. The shell's process id in the name separates calls made at the same instant.
// `tail` is shell text run after the recording, so it can print output or set the exit status.
void Sandbox::add_recording_fake(const std::string& name, const std::string& tail) {
  // One file per call, named by the clock in nanoseconds so that the names sort in call order;
  // arguments separated by NUL, which no argument can hold.
  std::string script =
      "#!/bin/sh\n"
      "f=\"" +
      (root_ / "calls").string() + "/" + name +
      ".$(date +%s%N).$$\"\n"
      "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$f.tmp\"\n"
      "mv \"$f.tmp\" \"$f\"\n" +
      tail + "\n";
  fs::path path = bin() / name;
  write_file(path, script);
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
}

// Succeeds only if every name asked for is an executable in the sandbox's bin folder, so a command
// installed on the machine but not faked there counts as absent.
void Sandbox::add_fake_which() {
  std::string script =
      "#!/bin/sh\n"
      "[ $# -gt 0 ] || exit 1\n"
      "for p in \"$@\"; do [ -x \"" +
      bin().string() +
      "/$p\" ] || exit 1; done\n"
      "exit 0\n";
  fs::path path = bin() / "which";
  write_file(path, script);
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
}

std::vector<std::vector<std::string>> Sandbox::calls(const std::string& name) const {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(root_ / "calls", ec)) {
    const std::string file = e.path().filename().string();
    // The dot keeps names apart: calls of "open" do not include a file "open-url.123.45".
    if (file.starts_with(name + ".") && !file.ends_with(".tmp")) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<std::vector<std::string>> out;
  for (const auto& f : files) out.push_back(split_nul(read_file(f)));
  return out;
}

// Compares whole environment entries, not substrings. /proc shows the environment a process was
// started with, so a process just forked by the tests does not carry the marker until its execve.
std::vector<pid_t> marked_processes(const std::string& marker) {
  const std::string needle = "VQ_E2E_RUN=" + marker;
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    // Only the numeric entries of /proc are processes.
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    const std::string env = read_file(e.path() / "environ");
    for (const auto& entry : split_nul(env)) {
      if (entry == needle) {
        out.push_back(static_cast<pid_t>(std::stol(name)));
        break;
      }
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> process_cmdline(pid_t pid) {
  return split_nul(read_file("/proc/" + std::to_string(pid) + "/cmdline"));
}

// Empty when the process has gone or its link may not be read.
std::string process_exe(pid_t pid) {
  std::error_code ec;
  auto target = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  return ec ? std::string() : target.string();
}

namespace {
// The fields of /proc/<pid>/stat after the command name, which may itself hold blanks.
std::string stat_tail(pid_t pid) {
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  // The last ")" ends the name even if the name contains one. The +2 skips it and the blank: "42
  // (my prog) S 917 42" gives "S 917 42".
  auto close = stat.rfind(')');
  return close == std::string::npos ? std::string() : stat.substr(close + 2);
}
}  // namespace

// The letter the kernel reports, such as 'Z' for a zombie; 0 means the process has no readable
// entry any more.
char process_state(pid_t pid) {
  std::string tail = stat_tail(pid);
  return tail.empty() ? 0 : tail[0];
}

pid_t process_parent(pid_t pid) {
  std::string tail = stat_tail(pid);
  if (tail.size() < 3) return 0;
  // Skips the state letter and a blank, so "S 917 42" gives 917.
  return static_cast<pid_t>(std::strtol(tail.c_str() + 2, nullptr, 10));
}

// Descendants whose parent has ended are then handed to this process instead of init, which lets
// stop() reap them. The setting lasts for the life of the process.
void become_subreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

Program::Program(const std::string& executable, const Sandbox& sandbox, RunOptions options,
                 const fs::path& log_file)
    : executable_(executable), marker_(random_hex(24)), log_file_(log_file) {
  become_subreaper();

  // A map holds one value per name, so the settings below replace inherited ones instead of adding
  // duplicates.
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  const std::string home = sandbox.home().string();
  env["HOME"] = home;
  env["XDG_DATA_HOME"] = home + "/.local/share";
  env["XDG_CACHE_HOME"] = home + "/.cache";
  env["XDG_CONFIG_HOME"] = home + "/.config";
  // The sandbox's bin folder comes first, so a fake there wins over a real command of the same
  // name.
  env["PATH"] = sandbox.bin().string() + ":" + (env.count("PATH") ? env["PATH"] : "/usr/bin:/bin");
  env["LANG"] = "C.UTF-8";  // an English user interface
  // LC_ALL and LC_MESSAGES take precedence over LANG and would undo the language set above.
  env.erase("LC_ALL");
  env.erase("LC_MESSAGES");
  env["NO_AT_BRIDGE"] = "1";
  env["GDK_BACKEND"] = "x11";
  env.erase("WAYLAND_DISPLAY");
  for (const char* proxy :
       {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    env.erase(proxy);
  env["no_proxy"] = "*";
  env["NO_PROXY"] = "*";
  env["VQ_E2E_RUN"] = marker_;
  // The sign-in directory (device lock, signed-out marker) stays inside the sandbox.
  env["VARQO_SIGNIN_DIR"] = (sandbox.root() / "signin").string();
  // Applied last, so a test can override the defaults above; an entry without a value removes the
  // variable.
  for (const auto& [key, value] : options.env) {
    if (value)
      env[key] = *value;
    else
      env.erase(key);
  }

  std::vector<std::string> env_strings;
  for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
  // The pointers are taken only once env_strings is complete, because a growing vector moves its
  // strings. They must stay valid until the fork.
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> arg_strings = {executable_};
  arg_strings.insert(arg_strings.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& s : arg_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  fs::create_directories(log_file_.parent_path());
  int log = ::open(log_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int null_in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  // The argument and environment arrays are ready before this point: other threads may hold locks,
  // such as the allocator's, at the moment of the fork, so the child should do little before
  // execve(). It gets its own process group, and status 127 if execve() fails, as in a shell.
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::setpgid(0, 0);
    if (null_in >= 0) ::dup2(null_in, STDIN_FILENO);
    if (log >= 0) {
      ::dup2(log, STDOUT_FILENO);
      ::dup2(log, STDERR_FILENO);
    }
    ::chdir(sandbox.root().c_str());
    ::execve(executable_.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  if (log >= 0) ::close(log);
  if (null_in >= 0) ::close(null_in);
}

Program::~Program() { stop(); }

// Does not block. The first call that finds the program ended also reaps it and stores the status,
// because waitpid() can deliver that only once.
bool Program::running() {
  if (reaped_) return false;
  int status = 0;
  pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    reaped_ = true;
    status_ = status;
    return false;
  }
  return r == 0;
}

// Reads the status stored by running(), so call that first. A program ended by a signal has no
// exit code.
std::optional<int> Program::exit_code() const {
  if (!reaped_ || !WIFEXITED(status_)) return std::nullopt;
  return WEXITSTATUS(status_);
}

std::vector<pid_t> Program::instances() const {
  std::vector<pid_t> out;
  std::error_code ec;
  // The link in /proc holds the resolved path, so the executable's path is resolved too before
  // comparing. Marked helpers with another executable are left out.
  const fs::path self = fs::canonical(executable_, ec);
  for (pid_t p : marked_processes(marker_)) {
    if (process_state(p) == 'Z') continue;
    if (process_exe(p) == self.string()) out.push_back(p);
  }
  return out;
}

void Program::stop() {
  using namespace std::chrono_literals;
  // The processes of this run carry its marker in their environment; that, not a name, says
  // which processes are ours to end. A few rounds catch helpers started while we were ending.
  std::set<pid_t> seen;
  // Round 0 sends SIGTERM and waits up to 3 seconds; the four later rounds send SIGKILL and wait
  // up to 2 each, so the rounds wait about 11 seconds at worst. The loop ends as soon as no live
  // process is found.
  for (int round = 0; round < 5; ++round) {
    std::vector<pid_t> live;
    for (pid_t p : marked_processes(marker_)) {
      if (process_state(p) != 'Z' && process_state(p) != 0) live.push_back(p);
    }
    // Between fork and execve the child still has this process's environment and no marker, so it
    // is added by its id.
    if (!reaped_ && std::find(live.begin(), live.end(), pid_) == live.end() &&
        process_state(pid_) != 0 && process_state(pid_) != 'Z')
      live.push_back(pid_);
    if (live.empty()) break;
    for (pid_t p : live) {
      seen.insert(p);
      ::kill(p, round == 0 ? SIGTERM : SIGKILL);
    }
    const auto deadline = std::chrono::steady_clock::now() + (round == 0 ? 3s : 2s);
    while (std::chrono::steady_clock::now() < deadline) {
      bool any = false;
      // Each pass tries to reap, which clears ended children away. A zombie counts as ended even
      // if its own parent has yet to collect it.
      for (pid_t p : live) {
        int status = 0;
        ::waitpid(p, &status, WNOHANG);
        char s = process_state(p);
        if (s != 0 && s != 'Z') any = true;
      }
      if (!any) break;
      std::this_thread::sleep_for(20ms);
    }
  }
  if (!reaped_) {
    reap(pid_, 2s);
    // Keeps later calls from waiting for or signalling pid_, whose number the system may reuse
    // after the reaping.
    reaped_ = true;
  }
  // Collects descendants adopted by this process. For one that is not its child, or was already
  // reaped, reap() returns at once.
  for (pid_t p : seen) reap(p, 200ms);
}

}  // namespace vq::e2e
