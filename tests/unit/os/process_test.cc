/*
 * Starts real child processes through run_and_wait, run_and_capture and spawn_detached and checks
 * what comes back: exit codes, captured output, error texts and the descriptors a child receives.
 * The children are shell commands, small scripts written to a temporary folder, or the program
 * named by VQ_LIST_FDS. A detached child reports through files, which the tests poll for. Some
 * tests change PATH for the whole process, so the fixture saves it before each test and restores
 * it afterwards.
 */
#include "platform/os/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using vq::os::SpawnOptions;
using vq::os::Stdio;

namespace {

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    saved_path_ = path ? path : "";
  }
  void TearDown() override {
    ::setenv("PATH", saved_path_.c_str(), 1);
  }

  fs::path write_script(const std::string& name, const std::string& body, bool executable = true) {
    fs::path p = dir_ / name;
    // The stream is a temporary and closes at the end of this statement, so the script is complete
    // on disk before anyone can start it.
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(p, executable ? fs::perms::owner_all : fs::perms::owner_read);
    return p;
  }

  static std::string read_file(const fs::path& p) {
    // A file that does not exist reads as empty text, which lets callers poll for content before
    // the file has been created.
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // Polls for cond for up to 20 s; a correct program meets it within milliseconds.
  template <class F>
  static bool eventually(F cond) {
    for (int i = 0; i < 2000; ++i) {
      if (cond()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last look after the final sleep, so that a condition met during it still counts.
    return cond();
  }

  // The start time tells apart two processes that had the same pid one after the other.
  struct ProcStat {
    bool present = false;
    char state = '?';
    std::string start_time;
  };
  static ProcStat read_proc_stat(const fs::path& proc) {
    ProcStat st;
    std::ifstream in(proc / "stat");
    std::string line;
    // A process that is gone has no stat file; the result then keeps present at false.
    if (!in || !std::getline(in, line)) return st;
    // Fields after the parenthesised command name: state is the first, start time the 20th.
    auto close_paren = line.rfind(')');
    if (close_paren == std::string::npos) return st;
    // The command name may itself contain blanks and parentheses, so the fields are counted from
    // the last ")": in "42 (a) b) S 1" the state is S.
    std::istringstream rest(line.substr(close_paren + 1));
    std::string field;
    for (int i = 1; rest >> field; ++i) {
      if (i == 1) st.state = field[0];
      if (i == 20) st.start_time = field;
    }
    st.present = true;
    return st;
  }

  // Must stay declared before dir_, which is initialised from it; members are initialised in the
  // order of their declaration.
  vq::test::TempDir tmp_{"vq-process-test"};
  const fs::path dir_ = tmp_.path();
  std::string saved_path_;
};

TEST_F(ProcessTest, StartFailuresGiveTheOperatingSystemText) {
  const std::string missing = "vq-no-such-program-7f3a";
  const std::string enoent = std::strerror(ENOENT);
  auto w = vq::os::run_and_wait(missing, {});
  ASSERT_FALSE(w.has_value());
  EXPECT_EQ(w.error(), enoent);
  auto c = vq::os::run_and_capture(missing, {"x"});
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error(), enoent);
  auto d = vq::os::spawn_detached(missing, {});
  ASSERT_FALSE(d.has_value());
  EXPECT_EQ(d.error(), enoent);
  // A name with a slash is not searched for on PATH, so this covers a missing file given by its
  // full path.
  EXPECT_EQ(vq::os::run_and_wait((dir_ / "absent").string(), {}).error(), enoent);

  // A file that is found on the search path but may not be executed.
  write_script("not-executable", "exit 0", /*executable=*/false);
  ::setenv("PATH", dir_.c_str(), 1);
  // PATH holds only the test's folder here, so no other entry can influence the error.
  auto e = vq::os::run_and_wait("not-executable", {});
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error(), std::strerror(EACCES));
}

TEST_F(ProcessTest, ExitCodesAndSignals) {
  EXPECT_EQ(vq::os::run_and_wait("sh", {"-c", "exit 0"}).value(), 0);
  EXPECT_EQ(vq::os::run_and_wait("sh", {"-c", "exit 3"}).value(), 3);
  EXPECT_EQ(vq::os::run_and_wait("sh", {"-c", "exit 255"}).value(), 255);
  // A child ended by a signal has no exit code; -1 stands for it, outside the range 0 to 255 of
  // real codes.
  EXPECT_EQ(vq::os::run_and_wait("sh", {"-c", "kill -9 $$"}).value(), -1);
  EXPECT_EQ(vq::os::run_and_capture("sh", {"-c", "echo x; exit 7"}).value().exit_code, 7);
}

TEST_F(ProcessTest, ProgramIsLookedUpOnPathAndGetsItsArgumentsUnchanged) {
  // The script can do with a PATH that holds only its own folder: the interpreter is given by its
  // full path, and printf is built into the usual shells.
  write_script("vq-echo-args", "for a in \"$@\"; do printf '[%s]' \"$a\"; done");
  ::setenv("PATH", dir_.c_str(), 1);
  // These arguments would change if a shell came in between: the blank would split one, the empty
  // one would vanish, and $HOME would be expanded.
  auto r = vq::os::run_and_capture("vq-echo-args", {"a b", "", "-x", "\"q\"", "$HOME", "ü"});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->out, "[a b][][-x][\"q\"][$HOME][ü]");
  EXPECT_EQ(r->exit_code, 0);
}

TEST_F(ProcessTest, CaptureReadsEverythingUntilTheEnd) {
  // More than a pipe buffer holds, so the reader must drain while the child writes.
  auto r = vq::os::run_and_capture(
      "sh", {"-c", "i=0; while [ $i -lt 20000 ]; do echo 0123456789; i=$((i+1)); done"});
  ASSERT_TRUE(r.has_value()) << r.error();
  // Each line is ten digits and a newline, 11 bytes, so 220000 bytes in all; a Linux pipe holds
  // 65536 by default.
  EXPECT_EQ(r->out.size(), 20000u * 11u);
  EXPECT_EQ(r->exit_code, 0);
}

TEST_F(ProcessTest, NullDeviceOptions) {
  // Standard input from the null device reads as empty at once.
  SpawnOptions in_null;
  in_null.stdin_mode = Stdio::kNull;
  // cat ends only at the end of its input; with an inherited terminal it would wait there.
  auto r = vq::os::run_and_capture("sh", {"-c", "cat; echo done"}, in_null);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->out, "done\n");

  // Output to the null device does not reach our own streams; inherited output does.
  const fs::path sink = dir_ / "sink";
  auto run_with_our_streams_in_sink = [&](const SpawnOptions& opts) {
    // Text still buffered would otherwise be written after the switch and land in the sink.
    std::fflush(stdout);
    std::fflush(stderr);
    int saved_out = ::dup(1), saved_err = ::dup(2);
    // Opened once for both streams, so they share one file position and "err" follows "out"
    // instead of overwriting it. Mode "w" empties the file, so the second run does not see the
    // first one's output.
    FILE* f = std::fopen(sink.c_str(), "w");
    ::dup2(::fileno(f), 1);
    ::dup2(::fileno(f), 2);
    auto code = vq::os::run_and_wait("sh", {"-c", "echo out; echo err >&2"}, opts);
    ::dup2(saved_out, 1);
    ::dup2(saved_err, 2);
    ::close(saved_out);
    ::close(saved_err);
    // Our own streams are back in place by now, so a failed expectation in the caller is printed
    // where it can be seen.
    std::fclose(f);
    return code;
  };
  SpawnOptions quiet;
  quiet.stdout_mode = Stdio::kNull;
  quiet.stderr_mode = Stdio::kNull;
  EXPECT_EQ(run_with_our_streams_in_sink(quiet).value(), 0);
  EXPECT_EQ(read_file(sink), "");
  EXPECT_EQ(run_with_our_streams_in_sink(SpawnOptions{}).value(), 0);
  EXPECT_EQ(read_file(sink), "out\nerr\n");
}

TEST_F(ProcessTest, DetachedChildRunsOnAndIsReaped) {
  const fs::path pid_file = dir_ / "pid";
  const fs::path go = dir_ / "go";
  // The child waits until the test lets it go: spawn_detached must return before it ends.
  const std::string script = "echo $$ > '" + pid_file.string() + ".tmp'; mv '" + pid_file.string() +
                             ".tmp' '" + pid_file.string() + "'; while [ ! -e '" + go.string() +
                             "' ]; do sleep 0.05; done";
  auto r = vq::os::spawn_detached("sh", {"-c", script});
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_TRUE(eventually([&] { return fs::exists(pid_file); }));
  const std::string pid = read_file(pid_file).substr(0, read_file(pid_file).find('\n'));
  const fs::path proc = fs::path("/proc") / pid;
  EXPECT_TRUE(fs::exists(proc)) << "the child should still be running";
  // Creating this file ends the child's waiting loop.
  std::ofstream(go).put('x');

  // Once it ends, nothing of it stays: an unreaped child would keep /proc/<pid> in state Z.
  const ProcStat first = read_proc_stat(proc);
  ASSERT_TRUE(first.present);
  auto reaped = [&] {
    ProcStat now = read_proc_stat(proc);
    return !now.present || now.start_time != first.start_time;  // gone, or the pid was reused
  };
  EXPECT_TRUE(eventually(reaped)) << "state " << read_proc_stat(proc).state;
}

TEST_F(ProcessTest, ChildrenGetOnlyTheThreeStandardDescriptors) {
  // Descriptors opened without close-on-exec, as libraries of the process do.
  int leaked_file = ::open("/dev/null", O_RDONLY);
  int leaked_pipe[2];
  // A number of 3 or more shows that the standard three were already taken, so this descriptor is
  // one the child must not get.
  ASSERT_GE(leaked_file, 3);
  ASSERT_EQ(::pipe(leaked_pipe), 0);

  // The exact list also shows that the child keeps no spare end of the pipe that captures its
  // output.
  auto waited = vq::os::run_and_capture(VQ_LIST_FDS, {});
  ASSERT_TRUE(waited.has_value()) << waited.error();
  EXPECT_EQ(waited->out, "0\n1\n2\n");

  const fs::path listing = dir_ / "fds";
  SpawnOptions quiet;
  // The null device still occupies descriptor 1, so the list stays at three; the child writes the
  // list to the file named by its argument instead.
  quiet.stdout_mode = Stdio::kNull;
  ASSERT_TRUE(vq::os::spawn_detached(VQ_LIST_FDS, {listing.string()}, quiet).has_value());
  // spawn_detached does not wait for the child, so the file may still be absent or empty at first.
  EXPECT_TRUE(eventually([&] { return read_file(listing) == "0\n1\n2\n"; }))
      << read_file(listing);

  ::close(leaked_file);
  ::close(leaked_pipe[0]);
  ::close(leaked_pipe[1]);
}

TEST_F(ProcessTest, CurrentExePath) {
  auto p = vq::os::current_exe_path();
  ASSERT_TRUE(p.has_value()) << p.error();
  EXPECT_TRUE(fs::path(*p).is_absolute());
  // This is the name of the test program itself, so renaming its build target means changing it
  // here too.
  EXPECT_EQ(fs::path(*p).filename(), "vq_os_process_test");
  EXPECT_TRUE(fs::exists(*p));
}

}  // namespace
