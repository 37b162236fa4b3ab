// The fixture of the install commands' tests: a headless shell with the download slots, fake
// "cmd", "xdg-open" and AppImage programs on a test-owned PATH that record their argument vectors,
// and real signed installers.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/unit/app/test_path.h"
#include "tests/unit/downloads/sandbox.h"

namespace vq::testing {

namespace fs = std::filesystem;
using shell::Json;

inline const fs::path kInstallers = VQ_TEST_INSTALLERS_DIR;
inline constexpr const char* kRefused = "installer signature not accepted: ";

template <class F>
bool eventually(F cond, int ms = 10000) {
  for (int i = 0; i < ms / 10; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return cond();
}

class InstallTest : public ::testing::Test {
 protected:
  // A fake program that writes its arguments, one a line, next to itself and ends as told.
  void fake(const std::string& name, const std::string& ending = "exit 0") {
    path_.add(name,
              "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n" + ending + "\n");
  }
  std::string args_of(const std::string& name) { return path_.read(name + ".args"); }
  bool ran(const std::string& name) { return fs::exists(path_.file(name + ".args")); }
  std::string failure(const vq::shell::Result<Json>& r) {
    return r ? "<ok " + r->dump() + ">" : r.error();
  }
  static std::string fixture(const std::string& name) { return read_file(kInstallers / name); }
  // The files that installs moved out of the slot's folder ("update" or "tovrin"), each alone in
  // a private folder of its own.
  std::vector<fs::path> staged(const std::string& slot) {
    std::vector<fs::path> out;
    for (const auto& folder : fs::directory_iterator(box.tmp() / ("varqo-" + slot))) {
      if (!folder.path().filename().string().starts_with(".install-")) continue;
      EXPECT_EQ(fs::status(folder).permissions(), fs::perms(0700));
      for (const auto& file : fs::directory_iterator(folder)) out.push_back(file.path());
    }
    return out;
  }

  vq::testing::FakePath path_;
  vq::testing::SlotSandbox box;
};

// A page that writes to the file name of a download while its install runs: a fake "cmd" that
// says it started, waits until the test lets it go and then keeps a copy of the file it was
// given, as an installer that opens its file a moment after it starts would run it.
class InstallRaceTest : public InstallTest {
 protected:
  void SetUp() override {
    path_.add("cmd",
              "touch \"$0.started\"\n"
              "while [ ! -e \"$0.go\" ]; do sleep 0.01; done\n"
              "for a in \"$@\"; do case \"$a\" in /C|/S|/R|/UPDATE|/wait|start|'') ;; "
              "*) cat \"$a\" > \"$0.seen\" ;; esac; done\n");
  }
  bool started() {
    return eventually([&] { return fs::exists(path_.file("cmd.started")); }, 30000);
  }
  void let_go() { std::ofstream(path_.file("cmd.go")).close(); }
  const std::string good = fixture("publisher.exe");
  const std::string bad = fixture("unsigned.exe");
};

}  // namespace vq::testing
