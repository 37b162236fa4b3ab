#include "src/tovrin/launch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/unit/app/test_path.h"
#include "tests/support/temp_dir.h"

namespace vq::tovrin {
namespace {

namespace fs = std::filesystem;

// A folder tree of installed programs, and a fake "explorer.exe" that appends its arguments.
class LaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_.add("explorer.exe", "printf '%s|' \"$#\" \"$@\" >> '" + path_.file("explorer.log") +
                                  ".tmp'; echo >> '" + path_.file("explorer.log") + ".tmp'\n" +
                                  "cat '" + path_.file("explorer.log") + ".tmp' > '" +
                                  path_.file("explorer.log") + "'\n");
  }

  std::string touch(const std::string& rel) {
    const fs::path p = root_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
    return p.string();
  }
  std::string dir(const std::string& rel) {
    fs::create_directories(root_ / rel);
    return (root_ / rel).string();
  }
  // Lines the fake explorer wrote so far ("<count>|<arg>|"), waiting for `n` of them.
  std::vector<std::string> launches(std::size_t n) {
    std::vector<std::string> lines;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
      lines.clear();
      std::ifstream in(path_.file("explorer.log"));
      for (std::string l; std::getline(in, l);) lines.push_back(l);
      if (lines.size() >= n) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return lines;
  }

  vq::test::TempDir tmp_{"vq-launch"};
  const fs::path root_ = tmp_.path();
  testing::FakePath path_;
};

TEST_F(LaunchTest, ChoosesTheProgramAndStartsExplorerWithIt) {
  const std::string app = touch("Varqo/app.exe");
  touch("VARQO2/APP.EXE");
  const std::string folder = dir("Varqo Tools");
  for (const char* name : {"Uninstall.exe", "unins000.exe", "app.exe", "Updater.exe", "readme.txt"})
    touch(std::string("Varqo Tools/") + name);
  dir("Only/Varqo-Dot");
  touch("Only/Varqo-Dot/.exe");
  dir("Varqo-Dirs/Bin.exe");
  touch("Varqo-Dirs/app.exe");
  touch("\xD9\x88\xD8\xA7\xD8\xB1\xD9\x82\xD9\x88/game.EXE");
  touch("Varqo-Link/Zeta.exe");
  fs::create_symlink(root_ / "Varqo-Link/Zeta.exe", root_ / "Varqo-Link/Alpha.exe");

  struct Case {
    std::string path;
    std::string program;
  };
  const std::string r = root_.string();
  const Case cases[] = {
      {"\"" + app + "\"", app},
      {"\"\"" + app + "\"", app},
      {r + "/VARQO2/APP.EXE", r + "/VARQO2/APP.EXE"},
      {folder, folder + "/Updater.exe"},  // "U" sorts before "a"
      {folder + "/", folder + "/Updater.exe"},
      {r + "/Only/Varqo-Dot", r + "/Only/Varqo-Dot/.exe"},
      {r + "/Varqo-Dirs", r + "/Varqo-Dirs/Bin.exe"},  // a folder so named counts too
      {r + "/\xD9\x88\xD8\xA7\xD8\xB1\xD9\x82\xD9\x88",
       r + "/\xD9\x88\xD8\xA7\xD8\xB1\xD9\x82\xD9\x88/game.EXE"},
      {r + "/Varqo-Link", r + "/Varqo-Link/Alpha.exe"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    auto res = launch_program(cases[i].path);
    ASSERT_TRUE(res) << cases[i].path << ": " << res.error();
    const auto lines = launches(i + 1);
    ASSERT_EQ(lines.size(), i + 1) << cases[i].path;
    EXPECT_EQ(lines[i], "1|" + cases[i].program + "|") << cases[i].path;
  }
}

TEST_F(LaunchTest, ErrorsInTheirOrder) {
  touch("Windows/notepad.exe");
  dir("Varqo/Uninstallers");
  touch("Varqo/Uninstallers/unins000.exe");
  touch("Varqo/Uninstallers/readme.txt");
  dir("Varqo/Empty");
  touch("Varqo/app.exe");
  const std::string r = root_.string();
  struct Case {
    std::string path, error;
  };
  const Case cases[] = {
      {r + "/Windows/notepad.exe", "not a Varqo program"},  // exists, but is not ours
      {r + "/Windows/missing.exe", "not a Varqo program"},  // the name test comes first
      {"", "not a Varqo program"},
      {r + "/Varqo/missing.exe", "not installed"},
      {r + "/Varqo/app.exe,0", "not installed"},
      // The system reads a path only up to a NUL: what it would name is not what was tested.
      {std::string("/usr/bin/true\0varqo", 19), "not installed"},
      {r + "/Varqo/app.exe" + std::string("\0", 1), "not installed"},
      {r + "/Varqo/Uninstallers", "no program in this folder"},
      {r + "/Varqo/Empty", "no program in this folder"},
  };
  for (const auto& c : cases) {
    auto res = launch_program(c.path);
    ASSERT_FALSE(res) << c.path;
    EXPECT_EQ(res.error(), c.error) << c.path;
  }
  EXPECT_TRUE(launches(0).empty());
}

TEST_F(LaunchTest, WithoutExplorerTheSystemsTextComesBack) {
  const std::string app = touch("Varqo/app.exe");
  fs::remove(path_.file("explorer.exe"));
  auto res = launch_program(app);
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error(), "No such file or directory");
}

TEST(LowerCase, FullUnicodeMapping) {
  EXPECT_EQ(lower_case("C:\\PROGRAM FILES\\VARQO\\APP.EXE"), "c:\\program files\\varqo\\app.exe");
  EXPECT_EQ(lower_case("\xC4\xB0"), "i\xCC\x87");  // U+0130 lower-cases to two code points
  EXPECT_EQ(lower_case("\xCE\xA3\xCE\xA3"), "\xCF\x83\xCF\x82");  // final sigma
}

}  // namespace
}  // namespace vq::tovrin
