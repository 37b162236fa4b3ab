#include <gtest/gtest.h>

#include "headless_app.h"
#include "test_path.h"

namespace vq::app {
namespace {

using shell::Json;
using testing::HeadlessApp;
using testing::kPanelPage;

TEST(TovrinCommands, InstalledAnswersFromTheBlockingJob) {
  testing::FakePath path;
  path.add("powershell",
           "sleep 0.2; printf '%s' '{\"key\":\"varqo\",\"icon\":\"C:\\\\V\\\\a.exe\"}'\n");
  HeadlessApp h;
  auto w = h.open("main", kPanelPage);
  auto r = h.call(w, "varqo_tovrin_installed", shell::Payload::from_bytes({1, 2}));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, Json::parse(R"([{"key":"varqo","icon":"C:\\V\\a.exe","location":"C:\\V"}])"));
}

TEST(TovrinCommands, LaunchReadsItsPathFirst) {
  testing::FakePath path;
  HeadlessApp h;
  auto w = h.open("main", kPanelPage);
  EXPECT_EQ(h.call(w, "varqo_tovrin_launch").error(),
            "invalid args `path` for command `varqo_tovrin_launch`: command varqo_tovrin_launch "
            "missing required key path");
  EXPECT_EQ(h.call(w, "varqo_tovrin_launch", {{"path", "/bin/sh"}}).error(), "not a Varqo program");
  EXPECT_EQ(h.call(w, "varqo_tovrin_launch", {{"path", "/no/Varqo/app.exe"}}).error(),
            "not installed");
}

}  // namespace
}  // namespace vq::app
