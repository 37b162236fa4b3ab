// Runs a program as a real child process and collects its exit code and both output streams.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace vq::test {

struct ProcessResult {
  int exit_code = -1;   // -1: ended by a signal
  bool killed = false;  // still running at its kill_after, and killed then
  std::string out;
  std::string err;
};

struct ProcessOptions {
  // Values to set (a value of nullopt removes the variable) on top of this process's environment.
  std::map<std::string, std::optional<std::string>> env;
  bool close_stdout = false;  // start the child without a standard output stream
  // A child that hangs is killed after this long, so that its test fails instead of hanging.
  std::optional<std::chrono::milliseconds> kill_after;
};

// Starts program with argv exactly as given (argv[0] included), so a test may choose the
// program path that the child sees.
inline pid_t start_process(const std::string& program, const std::vector<std::string>& argv,
                           const ProcessOptions& options, int* out_fd, int* err_fd) {
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq != std::string::npos) merged[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& [k, v] : options.env) {
    if (v) {
      merged[k] = *v;
    } else {
      merged.erase(k);
    }
  }
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : merged) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& s : args) argp.push_back(s.data());
  argp.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (options.close_stdout) {
    posix_spawn_file_actions_addclose(&fa, 1);
  } else {
    posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  }
  posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
  posix_spawn_file_actions_addclose(&fa, out_pipe[0]);
  posix_spawn_file_actions_addclose(&fa, err_pipe[0]);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (rc != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    return -1;
  }
  *out_fd = out_pipe[0];
  *err_fd = err_pipe[0];
  return pid;
}

inline ProcessResult finish_process(
    pid_t pid, int out_fd, int err_fd,
    std::optional<std::chrono::milliseconds> kill_after = std::nullopt) {
  ProcessResult r;
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  int open_count = 2;
  auto deadline = std::chrono::steady_clock::now() + kill_after.value_or(std::chrono::hours(1));
  while (open_count > 0) {
    int timeout = -1;
    if (kill_after && !r.killed) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      timeout = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
    int ready = poll(fds, 2, timeout);
    if (ready < 0) break;
    if (ready == 0) {
      kill(pid, SIGKILL);
      r.killed = true;
      continue;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      } else {
        (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

inline ProcessResult run_process(const std::string& program, const std::vector<std::string>& argv,
                                 const ProcessOptions& options = {}) {
  int out_fd = -1, err_fd = -1;
  pid_t pid = start_process(program, argv, options, &out_fd, &err_fd);
  if (pid < 0) return ProcessResult{};
  return finish_process(pid, out_fd, err_fd, options.kill_after);
}

}  // namespace vq::test
