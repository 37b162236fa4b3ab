/*
 * Gives each end-to-end test its own sandbox and fake platform, and prepares the agent script that
 * started programs load into their pages. A test starts a program, waits for a page to report to
 * the platform's hub, and then sends calls into that page through invoke(). Teardown takes a
 * screenshot, stops the programs, prints diagnostics for a failed test and then releases
 * everything in dependency order. The window manager is shared by the whole process and is set up
 * around the tests by a global environment.
 */
#include "tests/e2e/harness/e2e.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>

#include "tests/support/read_file.h"

#ifndef VQ_E2E_PROGRAM
#error "VQ_E2E_PROGRAM must name the test-platform executable"
#endif
#ifndef VQ_E2E_OUTPUT_DIR
#error "VQ_E2E_OUTPUT_DIR must name the folder for screenshots and logs"
#endif

namespace vq::e2e {

using vq::test::read_file;

namespace fs = std::filesystem;

namespace {

const fs::path kOutput = VQ_E2E_OUTPUT_DIR;

// One window manager for the whole test process; the tests that need one (maximize) find it
// running, the others do not mind it.
class DisplayEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // This comes before any program is started, so that orphaned descendants are handed to this
    // process and can be waited for. A missing display is no error here, since each fixture skips
    // its test by itself.
    become_subreaper();
    if (!have_display()) return;
    if (!ensure_window_manager(kOutput / "logs" / "openbox.log"))
      std::cerr << "warning: no window manager could be started on the display\n";
  }
  void TearDown() override { stop_window_manager(); }
};

}  // namespace

// Parameterized tests carry slashes, which would act as folders in a file name:
// "Sizes/WindowTest.Opens/0" becomes "Sizes_WindowTest.Opens_0".
std::string E2eTest::test_name() const {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name)
    if (c == '/') c = '_';
  return name;
}

// GTEST_SKIP returns from this function, so a skipped test leaves sandbox_ null, which TearDown()
// relies on. The platform must exist before the agent script is written, because the script needs
// the port its plain listener got.
void E2eTest::SetUp() {
  if (!have_display())
    GTEST_SKIP() << "DISPLAY is not set: the end-to-end tests need an X display; run them "
                    "under xvfb-run -a -s \"-screen 0 1920x1080x24\" dbus-run-session -- ctest";
  sandbox_ = std::make_unique<Sandbox>();
  platform_ = std::make_unique<FakePlatform>();
  std::string agent = read_file(VQ_E2E_SOURCE_DIR "/agent/agent.js");
  static constexpr std::string_view kMark = "@BEACON_ORIGIN@";
  // The search resumes at the start of the inserted origin, which does not contain the mark, so
  // the loop ends after the last occurrence.
  for (auto pos = agent.find(kMark); pos != std::string::npos; pos = agent.find(kMark, pos))
    agent.replace(pos, kMark.size(), platform_->beacon_origin());
  agent_file_ = sandbox_->root() / "agent.js";
  sandbox_->write_file(agent_file_, agent);
}

void E2eTest::TearDown() {
  if (!sandbox_) return;  // skipped
  // Read before the screenshot is taken, so a screenshot that cannot be saved does not itself
  // switch on the failure output below.
  const bool failed = HasFailure();
  // The screen as the test left it, before anything is closed.
  if (!programs_.empty()) screenshot(failed ? "failed" : "end");
  for (auto& p : programs_) p->stop();
  if (failed) {
    for (auto& p : programs_) {
      std::cerr << "---- program log " << p->log_file() << " (last 4000 bytes)\n";
      std::string log = read_file(p->log_file());
      std::cerr << (log.size() > 4000 ? log.substr(log.size() - 4000) : log) << "\n";
    }
    std::cerr << "---- agents seen:\n";
    for (const auto& a : hub().agents())
      std::cerr << "  #" << a.serial << (a.two_way ? " two-way " : " facts-only ") << a.facts.dump()
                << "\n";
    std::cerr << "---- requests seen:\n";
    for (const auto& r : platform_->requests())
      std::cerr << "  :" << r.port << " " << r.method << " " << r.target << "\n";
    sandbox_->keep();
    std::cerr << "sandbox kept at " << sandbox_->root() << "\n";
  }
  // Programs go first because they run in the sandbox and talk to the platform; the sandbox goes
  // last.
  programs_.clear();
  platform_.reset();
  sandbox_.reset();
}

Program& E2eTest::start_program(std::vector<std::string> args,
                                std::map<std::string, std::optional<std::string>> env) {
  // Set after the caller's values, so the prepared agent is used even if `env` names another one.
  env["VQ_TEST_INIT_SCRIPT_FILE"] = agent_file_.string();
  RunOptions options{std::move(args), std::move(env)};
  std::string log_name = test_name();
  // The first program logs to "Suite.Test.log", the second to "Suite.Test-2.log", so they do not
  // overwrite each other.
  if (!programs_.empty()) log_name += "-" + std::to_string(programs_.size() + 1);
  programs_.push_back(std::make_unique<Program>(VQ_E2E_PROGRAM, *sandbox_, std::move(options),
                                                kOutput / "logs" / (log_name + ".log")));
  // The vector holds pointers, so this reference stays valid when later programs are added, until
  // TearDown() clears the list.
  return *programs_.back();
}

EvalResult E2eTest::invoke(const Agent& page, const std::string& cmd, const Json& args) {
  return hub().eval(page.id,
                    "return await window.__VQ_SHELL__.invoke(" + js(cmd) + ", " + js(args) + ");");
}

// A timeout records a non-fatal failure and returns a default Agent, so the test carries on and
// its later calls use that empty agent's id.
Agent E2eTest::page_at(const std::string& href, std::uint64_t after) {
  auto a =
      hub().wait_for_page([&](const std::string& h) { return h == href; }, kPageDeadline, after);
  if (!a) {
    ADD_FAILURE() << "no page at " << href << " reported within the deadline";
    return Agent{};
  }
  return *a;
}

Agent E2eTest::page_containing(const std::string& part, std::uint64_t after) {
  auto a =
      hub().wait_for_page([&](const std::string& h) { return h.find(part) != std::string::npos; },
                          kPageDeadline, after);
  if (!a) {
    ADD_FAILURE() << "no page with \"" << part << "\" in its address reported within the deadline";
    return Agent{};
  }
  return *a;
}

// Asks at least once, even with a zero deadline, and checks the time only between calls, so a slow
// answer can overrun it. A failed call is returned as its description in a JSON string, which lets
// the caller's comparison show the reason.
Json E2eTest::poll_until(const Agent& page, const std::string& cmd, const Json& expected,
                         milliseconds deadline, const Json& args) {
  const auto end = Clock::now() + deadline;
  Json last;
  do {
    EvalResult r = invoke(page, cmd, args);
    last = r.ok ? r.value : Json(describe(r));
    if (r.ok && r.value == expected) return last;
    std::this_thread::sleep_for(milliseconds(200));
  } while (Clock::now() < end);
  return last;
}

fs::path E2eTest::screenshot(const std::string& suffix) {
  fs::path file =
      kOutput / "screenshots" / (test_name() + (suffix.empty() ? "" : "-" + suffix) + ".png");
  if (!save_screenshot(file)) ADD_FAILURE() << "cannot save the screenshot " << file;
  return file;
}

std::string describe(const EvalResult& r) {
  // `answered` is tested first because without an answer `ok` says nothing about the page.
  if (!r.answered) return "(no answer: " + r.error + ")";
  if (r.ok) return "resolved with " + r.value.dump();
  return "rejected with \"" + r.error + "\"";
}

::testing::AssertionResult Answered(const EvalResult& r, const Json& expected) {
  if (r.answered && r.ok && r.value == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "expected the page to get " << expected.dump() << ", it " << describe(r);
}

::testing::AssertionResult FailedWith(const EvalResult& r, const std::string& text) {
  // The error text must match in full; a message that merely contains `text` is a mismatch.
  if (r.answered && !r.ok && r.error == text) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "expected a rejection with \"" << text << "\", the page " << describe(r);
}

}  // namespace vq::e2e

// GoogleTest takes ownership of the environment, sets it up before the first test and tears it
// down after the last one.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new vq::e2e::DisplayEnvironment);
  return RUN_ALL_TESTS();
}
