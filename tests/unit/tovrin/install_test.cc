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
  EXPECT_EQ(*r, *path);
  EXPECT_FALSE(box.headless().backend().exit_code().has_value());  // answered first
  ASSERT_TRUE(eventually([&] { return ran("cmd"); }));
  EXPECT_TRUE(eventually([&] {
    return args_of("cmd") == "/C\nstart\n\n" + path->get<std::string>() + "\n/S\n/UPDATE\n/R\n";
  })) << args_of("cmd");

  ASSERT_TRUE(eventually([&] { return box.headless().backend().exit_code().has_value(); }));
  EXPECT_EQ(*box.headless().backend().exit_code(), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(850));
  // The download stays for its installer, and the slot keeps it.
  EXPECT_TRUE(fs::exists(path->get<std::string>()));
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

TEST_F(InstallTest, ASecondUpdateCallStartsTheInstallerAgain) {
  path_.add("cmd", "echo run >> \"$0.runs\"\n");
  auto path = box.stream("update", "a.exe", fixture("publisher.exe"));
  EXPECT_EQ(box.call("varqo_update_install").value(), *path);
  EXPECT_EQ(box.call("varqo_update_install").value(), *path);
  EXPECT_TRUE(eventually([&] { return path_.read("cmd.runs") == "run\nrun\n"; }));
  ASSERT_TRUE(eventually([&] { return box.headless().backend().exit_code().has_value(); }));
  // Both exit threads have asked before the shell goes.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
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
    const std::string file = path->get<std::string>();
    const std::string want = std::string(c.name) == "Setup.MSI"
                                 ? "/C\nstart\n\n/wait\nmsiexec\n/i\n" + file + "\n/qn\n"
                                 : "/C\nstart\n\n/wait\n" + file + "\n/S\n";
    EXPECT_EQ(args_of("cmd"), want);
    EXPECT_FALSE(fs::exists(file));  // deleted whatever the code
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
  }
  EXPECT_FALSE(ran("cmd"));
  EXPECT_NE(failure(box.call("varqo_tovrin_install", {{"kind", 3}})).find("kind"),
            std::string::npos);
}

TEST_F(InstallTest, CatalogueRunWithoutCmdKeepsTheFile) {
  auto path = box.stream("tovrin", "setup.exe", fixture("publisher.exe"))->get<std::string>();
  (void)vq::os::set_env("PATH", path_.dir());
  EXPECT_EQ(failure(box.call("varqo_tovrin_install")), "No such file or directory");
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(box.call("varqo_tovrin_cancel").value(), Json(nullptr));  // the slot is empty
  EXPECT_TRUE(fs::exists(path));
}

TEST(ExitValue, WindowsCodesOf2To31AndMoreAreNegative) {
  const std::pair<std::uint32_t, std::int32_t> cases[] = {{0, 0},
                                                          {2, 2},
                                                          {1603, 1603},
                                                          {0x7fffffff, 0x7fffffff},
                                                          {0x80000000u, INT32_MIN},
                                                          {0xc0000005u, -1073741819},
                                                          {0xffffffffu, -1}};
  for (auto [code, value] : cases) EXPECT_EQ(vq::tovrin::exit_value(code), value) << code;
}

}  // namespace
