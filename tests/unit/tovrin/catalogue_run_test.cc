// The catalogue installer run: checks, moves out of the page's reach, runs "cmd" and waits for
// it, then deletes the installer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "src/tovrin/catalogue_run.h"
#include "tests/unit/downloads/install_fixture.h"

using vq::shell::Json;
using vq::testing::eventually;
using vq::testing::InstallRaceTest;
using vq::testing::InstallTest;
using vq::testing::kRefused;
using vq::testing::read_file;
namespace fs = std::filesystem;

namespace {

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
  EXPECT_TRUE(read_file(kept[0]) == fixture("publisher.exe"));
  EXPECT_EQ(box.call("varqo_tovrin_cancel").value(), Json(nullptr));  // the slot is empty
  EXPECT_TRUE(fs::exists(kept[0]));
}

// A page that writes to the file name of a download while its install runs: a fake "cmd" that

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
  EXPECT_TRUE(read_file(again->get<std::string>()) == bad + "x");
  EXPECT_EQ(failure(box.call("varqo_tovrin_install")).rfind(kRefused, 0), 0u);
}

}  // namespace
