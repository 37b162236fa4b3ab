#include "src/tovrin/installed.h"

#include <gtest/gtest.h>

#include "platform/os/fs.h"
#include "tests/unit/app/test_path.h"

namespace vq::tovrin {
namespace {

// A fake "powershell" that prints the test's chosen bytes when its arguments are exactly the
// listing's, the embedded script unchanged as the last, and an entry naming the fault otherwise.
class ListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)os::write_file(path_.file("expected-script"), installed_programs_script());
    path_.add("powershell",
              "if [ $# -eq 6 ] && [ \"$1 $2 $3 $4 $5\" = '-NoProfile -NonInteractive "
              "-ExecutionPolicy Bypass -Command' ] && printf '%s' \"$6\" | cmp -s - '" +
                  path_.file("expected-script") + "'; then cat '" + path_.file("output") +
                  "'; else echo '[{\"fault\":\"arguments\"}]'; fi\n"
                  "echo 'errors are not read' >&2\n"
                  "exit 3\n");
  }
  Json list(std::string_view output) {
    (void)os::write_file(path_.file("output"), output);
    return list_installed_programs();
  }
  testing::FakePath path_;
};

TEST_F(ListingTest, OutputRules) {
  const std::string entry =
      R"({"key":"varqo-tools","name":"Varqo Tools","version":"1.2","location":"C:\\Varqo","icon":""})";
  const Json entry_json = Json::parse(entry);
  struct Case {
    const char* what;
    std::string output;
    Json expected;
  };
  const Case cases[] = {
      {"empty array", "[]", Json::array()},
      {"bare object", entry, Json::array({entry_json})},
      {"two BOMs and CR LF", "\xEF\xBB\xBF\xEF\xBB\xBF[" + entry + "]\r\n",
       Json::array({entry_json})},
      {"white space both ends", " \t\n[" + entry + "] \n", Json::array({entry_json})},
      {"broken UTF-8", "[{\"key\":\"a\xFF\xC3\"}]", Json::parse(R"([{"key":"a\ufffd\ufffd"}])")},
      {"not JSON", "Get-ItemProperty : access denied", Json::array()},
      {"no output", "", Json::array()},
      {"a number", "42", Json::array()},
      {"null", "null", Json::array()},
      {"a text", "\"[]\"", Json::array()},
      {"a BOM inside", "[]\xEF\xBB\xBF", Json::array()},
      {"number element", "[1," + entry + "]", Json::array({1, entry_json})},
  };
  for (const auto& c : cases) EXPECT_EQ(list(c.output), c.expected) << c.what;
}

TEST_F(ListingTest, FillsLocationsOfTheEntries) {
  const Json got =
      list(R"([{"location":"","icon":"\"C:\\Program Files\\Varqo Tools\\tool.exe\",0"},)"
           R"({"location":"","icon":"tool.exe"},{"location":"","icon":""}])");
  EXPECT_EQ(got, Json::parse(R"([{"location":"C:\\Program Files\\Varqo Tools",)"
                             R"("icon":"\"C:\\Program Files\\Varqo Tools\\tool.exe\",0"},)"
                             R"({"location":"","icon":"tool.exe"},{"location":"","icon":""}])"));
}

TEST(Listing, NoPowershellGivesAnEmptyArray) {
  testing::FakePath path;
  EXPECT_EQ(list_installed_programs(), Json::array());
  path.add("powershell", "exit 0\n");
  EXPECT_EQ(list_installed_programs(), Json::array());
  path.add("powershell", "kill -9 $$\n");
  EXPECT_EQ(list_installed_programs(), Json::array());
}

TEST(FillInstallLocation, Cases) {
  struct Case {
    const char* entry;
    const char* expected;  // nullptr: unchanged
  };
  const Case cases[] = {
      {R"({"location":"D:\\Kept","icon":"C:\\Varqo\\app.exe"})", nullptr},
      {R"({"icon":"C:\\Varqo\\app.exe"})",
       R"({"icon":"C:\\Varqo\\app.exe","location":"C:\\Varqo"})"},
      {R"({"location":7,"icon":"C:\\Varqo\\app.exe"})",
       R"({"icon":"C:\\Varqo\\app.exe","location":"C:\\Varqo"})"},
      {R"({"location":"","icon":"\"\"C:\\Varqo\\app.exe\"\""})",
       R"({"location":"C:\\Varqo","icon":"\"\"C:\\Varqo\\app.exe\"\""})"},
      {R"({"location":"","icon":"C:\\app.exe,1,2"})",
       R"({"location":"C:\\","icon":"C:\\app.exe,1,2"})"},
      {R"({"location":"","icon":"C:\\"})", nullptr},
      {R"({"location":"","icon":",0"})", nullptr},
      {R"({"location":"","icon":5})", nullptr},
      {R"({"location":""})", nullptr},
      {R"({"location":"","icon":"C:\\\u0648\u0627\u0631\u0642\u0648\\a.exe"})",
       R"({"location":"C:\\\u0648\u0627\u0631\u0642\u0648","icon":"C:\\\u0648\u0627\u0631\u0642\u0648\\a.exe"})"},
      {R"("C:\\Varqo\\app.exe")", nullptr},
      {R"([{"icon":"C:\\Varqo\\app.exe"}])", nullptr},
  };
  for (const auto& c : cases) {
    const Json entry = Json::parse(c.entry);
    EXPECT_EQ(fill_install_location(entry), Json::parse(c.expected ? c.expected : c.entry))
        << c.entry;
  }
}

TEST(WindowsParent, PathRules) {
  struct Case {
    std::string_view path;
    std::optional<std::string_view> parent;
  };
  const Case cases[] = {
      {"C:\\Program Files\\Varqo\\app.exe", "C:\\Program Files\\Varqo"},
      {"C:/Varqo/bin/app.exe", "C:/Varqo/bin"},
      {"C:\\Varqo\\", "C:\\"},
      {"C:\\Varqo\\bin\\\\", "C:\\Varqo"},
      {"C:\\Varqo\\.\\app.exe", "C:\\Varqo"},
      {"C:\\Varqo\\..", "C:\\Varqo"},
      {"C:\\app.exe", "C:\\"},
      {"C:app.exe", "C:"},
      {"C:\\", std::nullopt},
      {"C:", std::nullopt},
      {"", std::nullopt},
      {"\\", std::nullopt},
      {"app.exe", ""},
      {".\\app.exe", "."},
      {"Varqo\\app.exe", "Varqo"},
      {"\\Varqo\\app.exe", "\\Varqo"},
      {"\\app.exe", "\\"},
      {"\\\\server\\share\\Varqo\\app.exe", "\\\\server\\share\\Varqo"},
      {"\\\\server\\share\\app.exe", "\\\\server\\share\\"},
      {"//server/share/app.exe", "//server/share/"},
      {"\\\\server\\share", std::nullopt},
      {"\\\\?\\C:\\Varqo\\app.exe", "\\\\?\\C:\\Varqo"},
      {"\\\\?\\C:\\Varqo/app.exe", "\\\\?\\C:\\"},
      {"\\\\?\\UNC\\server\\share\\app.exe", "\\\\?\\UNC\\server\\share\\"},
      {"\\\\.\\pipe\\x", "\\\\.\\pipe\\"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(windows_parent(c.path), c.parent) << c.path;
  }
}

}  // namespace
}  // namespace vq::tovrin
