// The self-update's install: checks, moves out of the page's reach, starts the installer
// without waiting, answers and ends the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "src/main/update.h"
#include "tests/unit/downloads/install_fixture.h"

using vq::shell::Json;
using vq::testing::eventually;
using vq::testing::InstallRaceTest;
using vq::testing::InstallTest;
using vq::testing::kRefused;
using vq::testing::read_file;
namespace fs = std::filesystem;

namespace {

TEST_F(InstallTest, UpdateStartsCmdDetachedAnswersThePathAndExitsLater) {
  fake("cmd");
  auto path = box.stream("update", "Setup.EXE", fixture("publisher.exe"));
  ASSERT_TRUE(path.has_value()) << path.error();
  auto r = box.call("varqo_update_install");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_FALSE(box.headless().backend().exit_code().has_value());  // answered first
  // The installer starts from a name of its own, which the answer gives.
  const auto moved = staged("update");
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(*r, moved[0].string());
  EXPECT_EQ(moved[0].filename(), "Setup.EXE");
  EXPECT_TRUE(read_file(moved[0]) == fixture("publisher.exe"));
  EXPECT_FALSE(fs::exists(path->get<std::string>()));
  ASSERT_TRUE(eventually([&] { return ran("cmd"); }));
  EXPECT_TRUE(eventually([&] {
    return args_of("cmd") == "/C\nstart\n\n" + moved[0].string() + "\n/S\n/UPDATE\n/R\n";
  })) << args_of("cmd");

  // The program ends with 0 once 900 ms have passed on the loop's clock, not before.
  auto& backend = box.headless().backend();
  backend.advance_clock(std::chrono::milliseconds(899));
  EXPECT_FALSE(backend.exit_code().has_value());
  backend.advance_clock(std::chrono::milliseconds(1));
  ASSERT_TRUE(backend.exit_code().has_value());
  EXPECT_EQ(*backend.exit_code(), 0);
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
  EXPECT_EQ(box.headless().backend().timers_waiting(), 0u);
  box.headless().backend().advance_clock(std::chrono::seconds(10));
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
  box.headless().backend().advance_clock(std::chrono::milliseconds(900));
  EXPECT_EQ(box.headless().backend().exit_code(), 0);
}

TEST_F(InstallTest, ARefusedOrUnstartedUpdateIsLeftAsItWas) {
  const std::string unsigned_bytes = fixture("unsigned.exe");
  auto path = box.stream("update", "a.exe", unsigned_bytes)->get<std::string>();
  EXPECT_EQ(failure(box.call("varqo_update_install")).rfind(kRefused, 0), 0u);
  EXPECT_TRUE(read_file(path) == unsigned_bytes);
  EXPECT_TRUE(staged("update").empty());

  path = box.stream("update", "a.exe", fixture("publisher.exe"))->get<std::string>();
  (void)vq::os::set_env("PATH", path_.dir());  // no "cmd" anywhere
  EXPECT_EQ(failure(box.call("varqo_update_install")),
            "Failed to start installer: No such file or directory");
  EXPECT_TRUE(read_file(path) == fixture("publisher.exe"));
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
  box.headless().backend().advance_clock(std::chrono::milliseconds(900));
  EXPECT_EQ(box.headless().backend().exit_code(), 0);
}

}  // namespace
