// The signed-out check on the in-memory engine: when it acts, what it does to the main window,
// that a sign-out is acted on once, the focus hook, and the watch ending with the window.

#include "src/signin/watch.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "headless_app.h"
#include "src/signin/switch.h"
#include "tests/unit/signin/test_support.h"

namespace vq::signin {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;
using vq::testing::HeadlessApp;

constexpr char kStart[] = "https://localhost/app/shop-store?from=cli";
constexpr char kHandOff[] = "https://localhost/api/sso/session?ticket=t&next=%2F";
const std::string kLine =
    "[varqo-signin] signed out elsewhere: clearing this app's cookies and showing the sign-in "
    "wall\n";

std::int64_t read_marker_or_zero(const std::optional<std::string>& text) {
  return text ? std::stoll(*text) : 0;
}

class SignedOutCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VARQO_SIGNIN_DIR", scratch_.path().c_str(), 1);
    main_ = h_.open("main", kHandOff);
  }
  void set_marker(const std::string& text) {
    test::write_text(scratch_.path() / "signed-out-at", text);
  }
  // Runs the check on the main thread and lets queued completions run.
  std::pair<bool, std::string> check(const std::string& start = kStart) {
    CaptureStderr();
    bool alive = check_signed_out_elsewhere(main_, start);
    h_.backend().pump_until([] { return false; }, std::chrono::milliseconds(20));
    return {alive, GetCapturedStderr()};
  }
  shell::HeadlessWindowState& state() { return h_.state("main").state; }

  test::EnvGuard env_{{"VARQO_SIGNIN_DIR"}};
  test::ScratchDir scratch_;
  HeadlessApp h_;
  shell::WindowHandle main_;
};

TEST_F(SignedOutCheck, ActsOnlyOnANewerMarker) {
  struct Case {
    const char* name;
    std::optional<std::string> marker;
    std::int64_t generation;
    bool acts;
  };
  const Case cases[] = {
      {"no marker, nothing seen", std::nullopt, 0, false},
      {"marker already accounted for", "1700000000000\n", 1700000000000, false},
      {"older marker", "1699999999999\n", 1700000000000, false},
      {"malformed marker", "12a\n", 0, false},
      {"newer marker", "1700000000001\n", 1700000000000, true},
      {"first sign-out ever", "5\n", 0, true},
      {"negative generation, no marker", std::nullopt, -3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(scratch_.path() / "signed-out-at");
    if (c.marker) set_marker(*c.marker);
    SIGNIN_GENERATION.store(c.generation);
    state().ops.clear();
    state().url = kHandOff;

    auto [alive, log] = check();
    EXPECT_TRUE(alive);
    if (c.acts) {
      EXPECT_EQ(log, kLine);
      EXPECT_EQ(state().ops, (std::vector<std::string>{"clear", "clear_done", "navigate"}));
      EXPECT_EQ(state().url, kStart);  // the plain start address, never the hand-off one
      EXPECT_EQ(SIGNIN_GENERATION.load(), read_marker_or_zero(c.marker));
      // The same sign-out is not acted on twice.
      state().ops.clear();
      auto [again_alive, again_log] = check();
      EXPECT_TRUE(again_alive);
      EXPECT_EQ(again_log, "");
      EXPECT_TRUE(state().ops.empty());
    } else {
      EXPECT_EQ(log, "");
      EXPECT_TRUE(state().ops.empty());
      EXPECT_EQ(state().url, kHandOff);
      EXPECT_EQ(SIGNIN_GENERATION.load(), c.generation);
    }
  }
}

TEST_F(SignedOutCheck, StartAddressThatDoesNotParseOnlyClears) {
  set_marker("9\n");
  SIGNIN_GENERATION.store(0);
  auto [alive, log] = check("not an address");
  EXPECT_TRUE(alive);
  EXPECT_EQ(log, kLine);
  // Clears, and no navigation follows the clearing.
  EXPECT_EQ(state().ops, (std::vector<std::string>{"clear", "clear_done"}));
  EXPECT_EQ(state().url, kHandOff);
}

TEST_F(SignedOutCheck, FocusGainedChecksAtOnceOtherEventsDoNot) {
  set_marker("9\n");
  for (auto event : {shell::WindowEvent::kUnfocused, shell::WindowEvent::kDestroyed}) {
    SIGNIN_GENERATION.store(0);
    on_main_window_event(main_, kStart, event);
    EXPECT_TRUE(state().ops.empty());
    EXPECT_EQ(SIGNIN_GENERATION.load(), 0);
  }
  CaptureStderr();
  on_main_window_event(main_, kStart, shell::WindowEvent::kFocused);
  h_.backend().pump_until([&] { return state().url == kStart; });
  EXPECT_EQ(GetCapturedStderr(), kLine);
  EXPECT_EQ(SIGNIN_GENERATION.load(), 9);
}

// The watch checks from the main loop: first one interval after it starts, then an interval after
// each check, and it ends at the first check that finds the window gone.
TEST_F(SignedOutCheck, WatchChecksEveryIntervalUntilTheWindowIsGone) {
  using std::chrono::milliseconds;
  SIGNIN_GENERATION.store(0);
  auto& backend = h_.backend();
  watch_signed_out(h_.app(), main_, kStart);
  for (const std::string marker : {"9\n", "10\n"}) {
    SCOPED_TRACE(marker);
    set_marker(marker);
    state().ops.clear();
    CaptureStderr();
    backend.advance_clock(WATCH_INTERVAL - milliseconds(1));
    EXPECT_TRUE(state().ops.empty());
    backend.advance_clock(milliseconds(1));
    EXPECT_EQ(GetCapturedStderr(), kLine);
    EXPECT_EQ(state().ops, (std::vector<std::string>{"clear", "clear_done", "navigate"}));
    EXPECT_EQ(backend.timers_waiting(), 1u);
  }
  // Checks that find nothing new go on as well.
  backend.advance_clock(WATCH_INTERVAL * 3);
  EXPECT_EQ(backend.timers_waiting(), 1u);

  ASSERT_TRUE(h_.close(main_));
  backend.advance_clock(WATCH_INTERVAL);
  EXPECT_EQ(backend.timers_waiting(), 0u);
  EXPECT_FALSE(check_signed_out_elsewhere(main_, kStart));
}

}  // namespace
}  // namespace vq::signin
