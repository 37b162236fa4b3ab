// The real engine's loop: work queued "later" from the main thread runs after the caller has
// returned to the loop, never inside the call; timers run from the loop after their delay.
#include <gtest/gtest.h>

#include <thread>

#include "platform/shell/shell.h"
#include "platform/shell/webkitgtk/webkitgtk.h"

namespace vq::shell {
namespace {

TEST(GtkLoop, WorkQueuedLaterFromTheMainThreadRunsAfterTheCaller) {
  AppContext ctx;
  ctx.config.identifier = "io.varqo.desktop.shop-store.loop-test";
  App app(ctx, make_webkitgtk_backend(), [](Invocation&) { return false; });
  std::vector<std::string> order;
  const int code = app.run([&](App& a) -> Result<void> {
    EXPECT_TRUE(a.is_main_thread());
    a.run_on_main_later([&] {
      order.push_back("later");
      a.exit(3);
    });
    order.push_back("setup returns");
    return {};
  });
  EXPECT_EQ(code, 3);
  EXPECT_EQ(order, (std::vector<std::string>{"setup returns", "later"}));
}

// Timers of the real loop: each runs once its delay has passed, the shorter first, and once the
// loop has ended none is taken, so a caller knows to do without it.
TEST(GtkLoop, TimersRunAfterTheirDelayAndNoneIsTakenOnceTheLoopHasEnded) {
  using namespace std::chrono;
  AppContext ctx;
  ctx.config.identifier = "io.varqo.desktop.shop-store.loop-test";
  App app(ctx, make_webkitgtk_backend(), [](Invocation&) { return false; });
  std::vector<std::string> order;
  steady_clock::time_point start, long_ran;
  const int code = app.run([&](App& a) -> Result<void> {
    start = steady_clock::now();
    EXPECT_TRUE(a.run_on_main_after(milliseconds(60), [&] {
      long_ran = steady_clock::now();
      order.push_back("60");
      a.exit(4);
    }));
    EXPECT_TRUE(a.run_on_main_after(milliseconds(20), [&] {
      EXPECT_TRUE(a.is_main_thread());
      order.push_back("20");
    }));
    return {};
  });
  EXPECT_EQ(code, 4);
  EXPECT_EQ(order, (std::vector<std::string>{"20", "60"}));
  EXPECT_GE(long_ran - start, milliseconds(60));
  EXPECT_FALSE(app.run_on_main_after(milliseconds(1), [] {}));
}

// The test build of the backend checks the thread of every window operation: a window used from
// another thread stops the program at once.
TEST(GtkLoopDeathTest, AWindowUsedOffTheMainThreadStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        AppContext ctx;
        ctx.config.identifier = "io.varqo.desktop.shop-store.loop-test";
        App app(ctx, make_webkitgtk_backend(), [](Invocation&) { return false; });
        WindowConfig cfg;
        cfg.label = "main";
        cfg.url = WindowUrl::external("about:blank");
        cfg.visible = false;
        auto w = app.create_window(cfg);
        if (w) std::thread([&] { (void)w->impl()->set_title("x"); }).join();
      },
      "a window was used off the main thread");
}

}  // namespace
}  // namespace vq::shell
