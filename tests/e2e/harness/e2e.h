// The fixture of the end-to-end tests: a fake platform, a sandbox, the page agent, and the
// program under test started on demand; screenshots and logs under the build folder.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/harness/agent_hub.h"
#include "tests/e2e/harness/display.h"
#include "tests/e2e/harness/fake_platform.h"
#include "tests/e2e/harness/program.h"

namespace vq::e2e {

// Generous deadlines: the tests wait for things to happen, they never measure how fast.
inline constexpr milliseconds kPageDeadline = std::chrono::seconds(45);
inline constexpr milliseconds kStateDeadline = std::chrono::seconds(20);

class E2eTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the test-platform program with these arguments after the program path.
  Program& start_program(std::vector<std::string> args,
                         std::map<std::string, std::optional<std::string>> env = {});
  // The page API call `cmd` with `args`, run in the agent's page.
  EvalResult invoke(const Agent& page, const std::string& cmd, const Json& args = Json::object());
  // Waits for a two-way page whose address is exactly `href`.
  Agent page_at(const std::string& href, std::uint64_t after = 0);
  // Waits for a two-way page whose address contains `part`.
  Agent page_containing(const std::string& part, std::uint64_t after = 0);
  // Polls a window query until it answers `expected`; the last answer.
  Json poll_until(const Agent& page, const std::string& cmd, const Json& expected,
                  milliseconds deadline = kStateDeadline, const Json& args = Json::object());
  // Saves a screenshot named after the test (and `suffix`), returns its path.
  std::filesystem::path screenshot(const std::string& suffix = "");
  std::string test_name() const;

  FakePlatform& platform() { return *platform_; }
  AgentHub& hub() { return platform_->hub(); }
  Sandbox& sandbox() { return *sandbox_; }

 private:
  std::unique_ptr<Sandbox> sandbox_;
  std::unique_ptr<FakePlatform> platform_;
  std::vector<std::unique_ptr<Program>> programs_;
  std::filesystem::path agent_file_;
};

// Matchers for EvalResult, in messages that show what the page answered.
::testing::AssertionResult Answered(const EvalResult& r, const Json& expected);
::testing::AssertionResult FailedWith(const EvalResult& r, const std::string& text);
std::string describe(const EvalResult& r);

}  // namespace vq::e2e
