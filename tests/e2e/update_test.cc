// The self-update end to end: a panel page streams a signed installer into the update slot,
// watches the progress events and asks for the install; the program starts "cmd" and ends.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/e2e/harness/e2e.h"
#include "tests/support/plain_base64.h"
#include "tests/support/read_file.h"

namespace vq::e2e {
namespace {

namespace fs = std::filesystem;

std::string base64(std::string_view bytes) { return vq::test::encode_base64(bytes); }

// Streams the chunks, keeps every progress payload as the page received its text, then installs.
constexpr char kUpdateScript[] = R"(
  const shell = window.__VQ_SHELL__;
  const seen = [];
  await shell.listen("varqo://update-progress", (e) => seen.push(JSON.stringify(e.payload)));
  const path = await shell.invoke("varqo_update_begin", {filename: NAME, total: TOTAL});
  const chunks = CHUNKS;
  const counts = [];
  for (const data of chunks) counts.push(await shell.invoke("varqo_update_chunk", {data}));
  for (let i = 0; i < 100 && seen.length < chunks.length; i++)
    await new Promise((r) => setTimeout(r, 50));
  const installed = await shell.invoke("varqo_update_install", {});
  return {path, counts, seen, installed};)";

class SelfUpdate : public E2eTest {};

TEST_F(SelfUpdate, StreamsChecksStartsTheInstallerAndEnds) {
  const std::string installer = vq::test::read_file(VQ_TEST_INSTALLERS_DIR "/publisher.exe");
  ASSERT_GT(installer.size(), 600u);
  const Json chunks = {base64(installer.substr(0, 600)), base64(installer.substr(600))};

  sandbox().add_recording_fake("cmd");
  const std::filesystem::path tmp = sandbox().root() / "tmp";
  Program& program = start_program({platform().panel_address()}, {{"TMPDIR", tmp.string()}});
  Agent page = page_at(platform().panel_address());
  ASSERT_FALSE(page.id.empty());

  std::string script = kUpdateScript;
  auto put = [&](const std::string& name, const std::string& value) {
    script.replace(script.find(name), name.size(), value);
  };
  put("NAME", js("Korvane Setup.exe"));
  put("TOTAL", std::to_string(installer.size()));
  put("CHUNKS", js(chunks));
  EvalResult r = hub().eval(page.id, script, std::chrono::seconds(30));
  const auto answered = std::chrono::steady_clock::now();
  ASSERT_TRUE(r.ok) << describe(r);

  const std::string path = (tmp / "varqo-update" / "KorvaneSetup.exe").string();
  EXPECT_EQ(r.value["path"], path);
  // The installer starts from a private folder of its own beside the download's name, and stays
  // there for the installer.
  const std::string installed = r.value.value("installed", "");
  const fs::path staged = installed;
  EXPECT_EQ(staged.filename(), "KorvaneSetup.exe");
  EXPECT_EQ(staged.parent_path().parent_path(), tmp / "varqo-update");
  EXPECT_TRUE(staged.parent_path().filename().string().starts_with(".install-")) << installed;
  EXPECT_EQ(r.value["counts"], Json({600, installer.size()}));
  const std::string total = std::to_string(installer.size());
  EXPECT_EQ(r.value["seen"],
            Json({"{\"received\":600,\"total\":" + total + ",\"percent\":" +
                      std::to_string(static_cast<int>(60000.0 / installer.size() + 0.5)) + "}",
                  "{\"received\":" + total + ",\"total\":" + total + ",\"percent\":100}"}));

  // The page had its answer while the program still ran; it ends by itself, with 0.
  EXPECT_TRUE(program.running());
  const auto deadline = answered + std::chrono::seconds(20);
  while (program.running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(20));
  EXPECT_FALSE(program.running());
  EXPECT_EQ(program.exit_code(), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - answered, milliseconds(500));

  auto calls = sandbox().calls("cmd");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0],
            (std::vector<std::string>{"/C", "start", "", installed, "/S", "/UPDATE", "/R"}));
  EXPECT_TRUE(fs::exists(staged));  // left for the installer
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace vq::e2e
