// A page that races the installer check: while an install of its download runs, it begins a
// download of the same name and writes unsigned bytes there, again and again. The fake command
// processor opens its file a moment after it starts, as a real installer does, and notes whether
// it got the signed bytes; it must never have got anything else.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "tests/e2e/harness/e2e.h"
#include "tests/support/plain_base64.h"
#include "tests/support/read_file.h"

namespace vq::e2e {

using vq::test::read_file;
namespace {

namespace fs = std::filesystem;

class InstallRace : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    seen_ = sandbox().root() / "seen";
    // Every path argument under a slot's folder is compared with the signed installer 50 ms
    // after the start; "missing" when no file stands there.
    sandbox().add_recording_fake(
        "cmd",
        "sleep 0.05\nfor a in \"$@\"; do case \"$a\" in */varqo-tovrin/*|*/varqo-update/*)\n"
        "  if [ ! -e \"$a\" ]; then echo missing\n"
        "  elif cmp -s \"$a\" '" +
            std::string(VQ_TEST_INSTALLERS_DIR) +
            "/publisher.exe'; then echo signed\n"
            "  else echo OTHER; fi >> '" +
            seen_.string() + "' ;;\nesac; done\n");
  }
  // One word per installer start, in order.
  std::vector<std::string> seen() const {
    std::istringstream in(read_file(seen_));
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
  }
  std::string script(std::string text) const {
    auto put = [&](const std::string& name, const std::string& value) {
      for (std::size_t at; (at = text.find(name)) != std::string::npos;)
        text.replace(at, name.size(), value);
    };
    put("GOOD", js(vq::test::encode_base64(read_file(VQ_TEST_INSTALLERS_DIR "/publisher.exe"))));
    put("BAD", js(vq::test::encode_base64(read_file(VQ_TEST_INSTALLERS_DIR "/unsigned.exe"))));
    return text;
  }
  fs::path seen_;
};

TEST_F(InstallRace, TheCatalogueInstallOnlyEverStartsTheSignedBytes) {
  start_program({platform().panel_address()}, {{"TMPDIR", (sandbox().root() / "tmp").string()}});
  Agent page = page_at(platform().panel_address());
  ASSERT_FALSE(page.id.empty());
  // The rewrite comes from 0 to 39 ms after the install was asked for: before the download is
  // taken out of the slot, during the check, or while the installer runs.
  EvalResult r = hub().eval(page.id, script(R"(
    const shell = window.__VQ_SHELL__;
    const answers = [];
    for (let i = 0; i < 40; i++) {
      await shell.invoke("varqo_tovrin_begin", {filename: "race.exe"});
      await shell.invoke("varqo_tovrin_chunk", {data: GOOD});
      const install = shell.invoke("varqo_tovrin_install", {}).then(
          (v) => JSON.stringify(v), (e) => String(e));
      await new Promise((r) => setTimeout(r, (i * 13) % 40));
      await shell.invoke("varqo_tovrin_begin", {filename: "race.exe"}).catch(() => {});
      await shell.invoke("varqo_tovrin_chunk", {data: BAD}).catch(() => {});
      answers.push(await install);
      await shell.invoke("varqo_tovrin_cancel", {});
    }
    return answers;)"),
                            std::chrono::seconds(120));
  ASSERT_TRUE(r.ok) << describe(r);

  std::size_t ran = 0;
  for (const Json& a : r.value) {
    const std::string answer = a.get<std::string>();
    if (answer == R"({"exit":0})") {
      ++ran;
    } else {
      // The rewrite came first: the install saw the new download, half-made or unsigned.
      EXPECT_TRUE(answer == "incomplete download" ||
                  answer.starts_with("installer signature not accepted: "))
          << answer;
    }
  }
  EXPECT_GT(ran, 10u) << r.value.dump();
  EXPECT_EQ(seen(), std::vector<std::string>(ran, "signed")) << r.value.dump();
}

TEST_F(InstallRace, TheSelfUpdateOnlyEverStartsTheSignedBytes) {
  // Until the program ends, 900 ms after its first install started, the page installs the
  // signed download again and at once writes unsigned bytes under the same name.
  std::size_t starts = 0;
  for (int run = 0; run < 2; ++run) {
    const std::uint64_t before = hub().last_serial();
    Program& program = start_program({platform().panel_address()},
                                     {{"TMPDIR", (sandbox().root() / "tmp").string()}});
    Agent page = page_at(platform().panel_address(), before);
    ASSERT_FALSE(page.id.empty());
    hub().eval(page.id, script(R"(
      const shell = window.__VQ_SHELL__;
      for (;;) {
        await shell.invoke("varqo_update_begin", {filename: "race.exe"});
        await shell.invoke("varqo_update_chunk", {data: GOOD});
        shell.invoke("varqo_update_install", {});
        await shell.invoke("varqo_update_begin", {filename: "race.exe"}).catch(() => {});
        await shell.invoke("varqo_update_chunk", {data: BAD}).catch(() => {});
      })"),
               std::chrono::seconds(5));  // never answers: the program ends
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (program.running() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(milliseconds(20));
    ASSERT_FALSE(program.running());
    EXPECT_EQ(program.exit_code(), 0);
    // The last installer started may still be looking at its file.
    const auto all_seen = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (seen().size() < sandbox().calls("cmd").size() &&
           std::chrono::steady_clock::now() < all_seen)
      std::this_thread::sleep_for(milliseconds(20));
    starts = sandbox().calls("cmd").size();
  }
  EXPECT_GE(starts, 2u);
  EXPECT_EQ(seen(), std::vector<std::string>(starts, "signed"));
}

}  // namespace
}  // namespace vq::e2e
