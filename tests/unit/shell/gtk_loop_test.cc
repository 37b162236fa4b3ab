// The real engine's loop: work queued "later" from the main thread runs after the caller has
// returned to the loop, never inside the call.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vq::shell
