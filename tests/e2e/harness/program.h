// Runs the program under test in a private sandbox (its own HOME, where the web profile lives,
// and a PATH that starts with the test's fake programs) and ends it and every process it
// started, the second instances of varqo_open_app_window and the web engine's helpers included.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace vq::e2e {

// A temporary folder: HOME for the program, a bin/ folder with fake programs and what they
// recorded.
class Sandbox {
 public:
  Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path home() const { return root_ / "home"; }
  std::filesystem::path bin() const { return root_ / "bin"; }

  // A fake program in bin/ that records every call's arguments and then runs `tail` (shell
  // text, may be empty).
  void add_recording_fake(const std::string& name, const std::string& tail = "exit 0");
  // The fake "which": finds a program only when bin/ holds it, so the test decides what exists.
  void add_fake_which();
  // The calls of a recording fake, oldest first, each as its argument list.
  std::vector<std::vector<std::string>> calls(const std::string& name) const;

  void write_file(const std::filesystem::path& path, const std::string& text) const;
  void keep() { folder_.keep(); }  // leave the folder behind (for a failed test)

 private:
  test::TempDir folder_{"vq-e2e"};
  std::filesystem::path root_;
};

struct RunOptions {
  std::vector<std::string> args;                          // after the program path
  std::map<std::string, std::optional<std::string>> env;  // nullopt: removed
};

// Every process whose environment holds the given marker variable.
std::vector<pid_t> marked_processes(const std::string& marker);
std::vector<std::string> process_cmdline(pid_t pid);
std::string process_exe(pid_t pid);
// The state letter of /proc/<pid>/stat ('Z' for a zombie), or 0 when the process is gone.
char process_state(pid_t pid);
pid_t process_parent(pid_t pid);

// Makes the test process the reaper of its orphaned descendants, so that helpers left behind
// by a killed program are found, ended and waited for here rather than by init.
void become_subreaper();

class Program {
 public:
  Program(const std::string& executable, const Sandbox& sandbox, RunOptions options,
          const std::filesystem::path& log_file);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  pid_t pid() const { return pid_; }
  const std::string& marker() const { return marker_; }
  const std::filesystem::path& log_file() const { return log_file_; }
  // The first process has not ended.
  bool running();
  // Its exit code once running() has seen it end by itself; nullopt before, or for a signal.
  std::optional<int> exit_code() const;
  // Every live process of this run that executes the program itself (the first one and any
  // second instance), in order of pid.
  std::vector<pid_t> instances() const;
  // Ends every process of this run and waits for those that are this process's children.
  void stop();

 private:
  std::string executable_;
  std::string marker_;
  std::filesystem::path log_file_;
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
};

}  // namespace vq::e2e
