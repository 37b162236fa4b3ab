// The two install commands with fake "cmd", "xdg-open" and AppImage programs that record their
// argument vectors, and with real signed installers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "src/main/update.h"
#include "src/tovrin/catalogue_run.h"
#include "tests/unit/app/test_path.h"
#include "tests/unit/tovrin/sandbox.h"

namespace fs = std::filesystem;
using vq::shell::Json;
using vq::testing::slurp;

namespace {

const fs::path kInstallers = VQ_TEST_INSTALLERS_DIR;
constexpr const char* kRefused = "installer signature not accepted: ";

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
  static std::string fixture(const std::string& name) { return slurp(kInstallers / name); }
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

TEST_F(InstallTest, UpdateStartsCmdDetachedAnswersThePathAndExitsLater) {
  fake("cmd");
  auto path = box.stream("update", "Setup.EXE", fixture("publisher.exe"));
  ASSERT_TRUE(path.has_value()) << path.error();
  auto started = std::chrono::steady_clock::now();
  auto r = box.call("varqo_update_install");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_FALSE(box.headless().backend().exit_code().has_value());  // answered first
  // The installer starts from a name of its own, which the answer gives.
  const auto moved = staged("update");
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(*r, moved[0].string());
  EXPECT_EQ(moved[0].filename(), "Setup.EXE");
  EXPECT_TRUE(slurp(moved[0]) == fixture("publisher.exe"));
  EXPECT_FALSE(fs::exists(path->get<std::string>()));
  ASSERT_TRUE(eventually([&] { return ran("cmd"); }));
  EXPECT_TRUE(eventually([&] {
    return args_of("cmd") == "/C\nstart\n\n" + moved[0].string() + "\n/S\n/UPDATE\n/R\n";
  })) << args_of("cmd");

  ASSERT_TRUE(eventually([&] { return box.headless().backend().exit_code().has_value(); }));
  EXPECT_EQ(*box.headless().backend().exit_code(), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(850));
  // The download stays for its installer.
  EXPECT_TRUE(fs::exists(moved[0]));
}

TEST_F(InstallTest, UpdateRefusesWhatIsIncompleteOrNotSigned) {
  fake("cmd");
  const std::string good = fixture("publisher.exe");
  EXPECT_EQ(failure(box.call("varqo_update_install")), "no download in progress");

  ASSERT_TRUE(box.call("varqo_update_begin", {{"filename", "a.exe"}}).has_value());
  EXPECT_EQ(failure(box.call("varqo_update_install")), "incomplete download");  // 0 bytes

  auto path = box.stream("update", "a.exe", good, good.size() + 1)->get<std::string>();
  EXPECT_EQ(failure(box.call("varqo_update_install")), "size mismatch");

  path = box.stream("update", "a.exe", good)->get<std::string>();
  std::ofstream(path, std::ios::app) << "x";  // another process appended
  EXPECT_EQ(failure(box.call("varqo_update_install")), "incomplete download");
  fs::remove(path);
  EXPECT_EQ(failure(box.call("varqo_update_install")), "incomplete download");

  for (const char* name : {"a.exe", "a.AppImage", "a.deb"}) {
    const std::string bytes = std::string(name) == "a.exe" ? fixture("unsigned.exe") : good;
    ASSERT_TRUE(box.stream("update", name, bytes).has_value());
    EXPECT_EQ(failure(box.call("varqo_update_install")).rfind(kRefused, 0), 0u) << name;
  }
  EXPECT_FALSE(ran("cmd"));
  EXPECT_FALSE(box.headless().backend().exit_code().has_value());
}

TEST_F(InstallTest, UpdateWithNothingToStartKeepsRunning) {
  ASSERT_TRUE(box.stream("update", "a.msi", fixture("publisher.msi")).has_value());
  (void)vq::os::set_env("PATH", path_.dir());  // no "cmd" anywhere
  EXPECT_EQ(failure(box.call("varqo_update_install")),
            "Failed to start installer: No such file or directory");
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_FALSE(box.headless().backend().exit_code().has_value());
}

TEST_F(InstallTest, AfterAnUpdateStartedTheSlotsNameHoldsNoFile) {
  path_.add("cmd", "echo run >> \"$0.runs\"\n");
  auto path = box.stream("update", "a.exe", fixture("publisher.exe"));
  ASSERT_TRUE(box.call("varqo_update_install").has_value());
  // The slot still names the download, but what was accepted is out of reach of page calls.
  EXPECT_EQ(failure(box.call("varqo_update_install")), "incomplete download");
  EXPECT_EQ(failure(box.call("varqo_update_chunk", {{"data", "QUJD"}})),
            "No such file or directory");
  EXPECT_TRUE(eventually([&] { return path_.read("cmd.runs") == "run\n"; }));
  ASSERT_TRUE(eventually([&] { return box.headless().backend().exit_code().has_value(); }));
}

TEST_F(InstallTest, ARefusedOrUnstartedUpdateIsLeftAsItWas) {
  const std::string unsigned_bytes = fixture("unsigned.exe");
  auto path = box.stream("update", "a.exe", unsigned_bytes)->get<std::string>();
  EXPECT_EQ(failure(box.call("varqo_update_install")).rfind(kRefused, 0), 0u);
  EXPECT_TRUE(slurp(path) == unsigned_bytes);
  EXPECT_TRUE(staged("update").empty());

  path = box.stream("update", "a.exe", fixture("publisher.exe"))->get<std::string>();
  (void)vq::os::set_env("PATH", path_.dir());  // no "cmd" anywhere
  EXPECT_EQ(failure(box.call("varqo_update_install")),
            "Failed to start installer: No such file or directory");
  EXPECT_TRUE(slurp(path) == fixture("publisher.exe"));
  EXPECT_TRUE(staged("update").empty());
  // The page may go on: more bytes, then the same check.
  EXPECT_EQ(box.call("varqo_update_chunk", {{"data", "QUJD"}}).value(),
            Json(fixture("publisher.exe").size() + 3));
}

TEST_F(InstallTest, UpdateStartForms) {
  struct Case {
    const char* name;
    const char* program;  // "" for the file itself
  };
  const Case cases[] = {{"Setup.EXE", "cmd"},          {"setup.Msi", "cmd"},
                        {"tool.AppImage", ""},         {"tool.deb", "xdg-open"},
                        {"setup.exe.deb", "xdg-open"}, {"a.msi.appimage", ""}};
  for (const auto& c : cases) {
    auto form = vq::app::update_start_form(fs::path("/t/d") / c.name);
    std::string want = *c.program ? c.program : "/t/d/" + std::string(c.name);
    EXPECT_EQ(form.program, want) << c.name;
    EXPECT_EQ(form.no_window, want == "cmd") << c.name;
  }
  EXPECT_EQ(vq::app::update_start_form("/t/d/").program, "xdg-open");

  // An AppImage gets its owner's execute right and is started as itself; xdg-open gets the path.
  fake("xdg-open");
  fs::path image = path_.dir() + "/Tool.AppImage";
  std::ofstream(image) << "#!/bin/sh\necho started > \"$0.ran\"\n";
  fs::permissions(image, fs::perms(0644));
  ASSERT_TRUE(vq::app::start_update_installer(image).has_value());
  EXPECT_TRUE(eventually([&] { return fs::exists(image.string() + ".ran"); }));
  EXPECT_EQ(fs::status(image).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  ASSERT_TRUE(vq::app::start_update_installer("/t/d/x.deb").has_value());
  EXPECT_TRUE(eventually([&] { return args_of("xdg-open") == "/t/d/x.deb\n"; }));
}

TEST_F(InstallTest, CatalogueRunWaitsForCmdAndAnswersItsExitCode) {
  struct Case {
    const char* name;
    const char* fixture;
    std::string ending;
    std::optional<Json> kind;  // absent: not sent
    int exit;
  };
  const Case cases[] = {
      {"Setup.MSI", "publisher.msi", "exit 0", nullptr, 0},
      {"setup.msi.exe", "publisher.exe", "exit 2", "app", 2},
      {"tool.exe", "publisher.exe", "exit 1603", std::nullopt, 1603 & 0xff},  // 8 bits on POSIX
      {"tool.exe", "publisher.exe", "kill -9 $$", "x", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + (" / " + c.ending));
    fake("cmd", c.ending);
    auto path = box.stream("tovrin", c.name, fixture(c.fixture));
    ASSERT_TRUE(path.has_value()) << path.error();
    Json args = Json::object();
    if (c.kind) args["kind"] = *c.kind;
    auto r = box.call("varqo_tovrin_install", args);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(*r, (Json{{"exit", c.exit}}));
    // The installer ran from a private name of its own, which is gone with its folder now.
    const std::string ran_args = args_of("cmd");
    const std::string marker = "/varqo-tovrin/.install-";
    const std::size_t at = ran_args.find(box.tmp().string() + marker);
    ASSERT_NE(at, std::string::npos) << ran_args;
    const std::string file =
        ran_args.substr(at, box.tmp().string().size() + marker.size() + 7 + strlen(c.name));
    EXPECT_EQ(fs::path(file).filename(), c.name);
    EXPECT_FALSE(fs::exists(fs::path(file).parent_path()));
    EXPECT_FALSE(fs::exists(path->get<std::string>()));
    const std::string want = std::string(c.name) == "Setup.MSI"
                                 ? "/C\nstart\n\n/wait\nmsiexec\n/i\n" + file + "\n/qn\n"
                                 : "/C\nstart\n\n/wait\n" + file + "\n/S\n";
    EXPECT_EQ(ran_args, want);
    EXPECT_EQ(failure(box.call("varqo_tovrin_install")), "no download in progress");
  }
}

TEST_F(InstallTest, CatalogueRunDeletesWhatItWillNotStart) {
  fake("cmd");
  const std::string good = fixture("publisher.exe");
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<std::uint64_t> total;
    bool append;
    std::string answer;
  };
  const Case cases[] = {
      {"empty", "", std::nullopt, false, "incomplete download"},
      {"longer than received", good, std::nullopt, true, "incomplete download"},
      {"total not received", good, good.size() * 2, false, "incomplete download"},
      {"unsigned", fixture("unsigned.exe"), std::nullopt, false,
       std::string(kRefused) + "the file is not signed"},
      {"another signer", fixture("other.exe"), std::nullopt, false,
       std::string(kRefused) + "signed by \"Someone Else Publisher\", not by the publisher"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto path = box.stream("tovrin", "setup.exe", c.bytes, c.total)->get<std::string>();
    if (c.append) std::ofstream(path, std::ios::app) << "x";
    EXPECT_EQ(failure(box.call("varqo_tovrin_install", {{"kind", "app"}})), c.answer);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(staged("tovrin").empty());
  }
  EXPECT_FALSE(ran("cmd"));
  EXPECT_NE(failure(box.call("varqo_tovrin_install", {{"kind", 3}})).find("kind"),
            std::string::npos);
}

TEST_F(InstallTest, CatalogueRunWithoutCmdKeepsTheFile) {
  ASSERT_TRUE(box.stream("tovrin", "setup.exe", fixture("publisher.exe")).has_value());
  (void)vq::os::set_env("PATH", path_.dir());
  EXPECT_EQ(failure(box.call("varqo_tovrin_install")), "No such file or directory");
  // It stays in the temporary folder, under the name it was to run as.
  const auto kept = staged("tovrin");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(slurp(kept[0]) == fixture("publisher.exe"));
  EXPECT_EQ(box.call("varqo_tovrin_cancel").value(), Json(nullptr));  // the slot is empty
  EXPECT_TRUE(fs::exists(kept[0]));
}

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

TEST_F(InstallRaceTest, ACatalogueInstallRunsTheBytesItCheckedAndANewDownloadSurvivesIt) {
  ASSERT_TRUE(box.stream("tovrin", "race.exe", good).has_value());
  auto install = box.start("varqo_tovrin_install");
  ASSERT_TRUE(started());
  // The page begins a download of the same name while the installer runs.
  auto again = box.stream("tovrin", "race.exe", bad);
  ASSERT_TRUE(again.has_value()) << again.error();
  let_go();
  auto r = box.await_answer(install);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, (Json{{"exit", 0}}));
  EXPECT_TRUE(path_.read("cmd.seen") == good) << "the installer ran other bytes";

  // The run's clean-up left the new download alone: it goes on and installs on its own.
  auto more = box.call("varqo_tovrin_chunk", {{"data", vq::testing::base64("x")}});
  ASSERT_TRUE(more.has_value()) << more.error();
  EXPECT_EQ(*more, Json(bad.size() + 1));
  EXPECT_TRUE(slurp(again->get<std::string>()) == bad + "x");
  EXPECT_EQ(failure(box.call("varqo_tovrin_install")).rfind(kRefused, 0), 0u);
}

TEST_F(InstallRaceTest, AnUpdateStartsTheBytesItCheckedWhateverThePageWritesAfterTheAnswer) {
  auto path = box.stream("update", "race.exe", good);
  ASSERT_TRUE(path.has_value()) << path.error();
  auto r = box.call("varqo_update_install");
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_TRUE(started());
  // Before the program ends, the page writes other bytes under the name it downloaded to.
  auto again = box.stream("update", "race.exe", bad);
  ASSERT_TRUE(again.has_value()) << again.error();
  let_go();
  ASSERT_TRUE(eventually([&] { return fs::exists(path_.file("cmd.seen")); }));
  EXPECT_TRUE(eventually([&] { return path_.read("cmd.seen") == good; }))
      << "the installer ran other bytes";
  ASSERT_TRUE(eventually([&] { return box.headless().backend().exit_code().has_value(); }));
}

}  // namespace
