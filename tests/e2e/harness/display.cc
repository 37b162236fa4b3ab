/*
 * Runs helper programs for the X display and reads the screen back. The check for a window manager
 * asks xprop twice through run(), which hands back the exit status and, on request, the output.
 * ensure_window_manager() spawns openbox when that check fails and repeats the check until it
 * passes or time runs out. The process id kept in g_wm links that start to stop_window_manager(),
 * which ends the same process and clears the id. Screenshots go through GDK instead and share
 * nothing with the rest.
 */
#include "tests/e2e/harness/display.h"

#include <fcntl.h>
#include <gdk/gdk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

extern char** environ;

namespace vq::e2e {

namespace {

// The openbox process started here and not yet ended; -1 means there is none, so a window manager
// that was already running is not stopped by this code.
pid_t g_wm = -1;

// Runs a program with output to a file (or nowhere) and waits for it; its exit status.
int run(const std::vector<std::string>& argv, const std::string& out_file = "/dev/null",
        std::string* captured = nullptr) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  int fds[2] = {-1, -1};
  // With `captured` set, output goes to a pipe and `out_file` is ignored. O_CLOEXEC closes both
  // original pipe ends in the child, while the copy made by dup2 stays open as its standard
  // output.
  if (captured) {
    if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_file.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
  }
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int err = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its own write end, or read() would never see the end of the output.
  // Reading comes before waitpid() because a child with more output than the pipe holds blocks
  // until someone reads it.
  if (captured) {
    ::close(fds[1]);
    if (err == 0) {
      std::array<char, 4096> buf;
      ssize_t n;
      while ((n = ::read(fds[0], buf.data(), buf.size())) > 0) captured->append(buf.data(), n);
    }
    ::close(fds[0]);
  }
  if (err != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  // A program ended by a signal has no exit status and gives -1, the same value as a failed start.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

bool have_display() {
  const char* d = std::getenv("DISPLAY");
  return d && *d;
}

bool window_manager_running() {
  // An EWMH window manager names its check window on the root window, and that window names
  // itself. The root's property outlives a window manager that has ended, so the check window
  // must still exist.
  std::string out;
  if (run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, "", &out) != 0) return false;
  static constexpr std::string_view kMark = "window id # ";
  const auto at = out.find(kMark);
  if (at == std::string::npos) return false;
  // For a line ending in "window id # 0x200003" this cuts out "0x200003"; with no blank or newline
  // after the id, the rest of the text is taken.
  const std::string id = out.substr(
      at + kMark.size(), out.find_first_of(" \n", at + kMark.size()) - (at + kMark.size()));
  std::string own;
  if (run({"xprop", "-id", id, "_NET_SUPPORTING_WM_CHECK"}, "", &own) != 0) return false;
  return own.find(std::string(kMark) + id) != std::string::npos;
}

bool ensure_window_manager(const std::filesystem::path& log_file) {
  using namespace std::chrono_literals;
  if (window_manager_running()) return true;
  // After an earlier call that timed out, g_wm is still set, so a second call waits again instead
  // of starting a second openbox.
  if (g_wm < 0) {
    std::filesystem::create_directories(log_file.parent_path());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log_file.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // This has to follow the opening of standard output, whose descriptor it copies; both streams
    // then write to one log.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    char* argv[] = {const_cast<char*>("openbox"), nullptr};
    pid_t pid = -1;
    int err = posix_spawnp(&pid, "openbox", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) return false;
    g_wm = pid;
  }
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (window_manager_running()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

void stop_window_manager() {
  if (g_wm < 0) return;
  ::kill(g_wm, SIGTERM);
  int status = 0;
  // 100 tries 20 ms apart give openbox about 2 seconds to end on SIGTERM before it is killed.
  for (int i = 0; i < 100; ++i) {
    if (::waitpid(g_wm, &status, WNOHANG) == g_wm) {
      g_wm = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(g_wm, SIGKILL);
  ::waitpid(g_wm, &status, 0);
  g_wm = -1;
}

bool save_screenshot(const std::filesystem::path& file) {
  // The root window read back through GDK; the display is opened once, by the first call.
  static const bool gdk_ready = gdk_init_check(nullptr, nullptr);
  if (!gdk_ready) return false;
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                               gdk_window_get_height(root));
  if (!shot) return false;
  std::filesystem::create_directories(file.parent_path());
  const bool saved = gdk_pixbuf_save(shot, file.c_str(), "png", nullptr, nullptr);
  // The pixbuf is a new reference owned by this function, so it is released whether or not the
  // save worked.
  g_object_unref(shot);
  return saved;
}

}  // namespace vq::e2e
