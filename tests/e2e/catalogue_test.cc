// The catalogue's desktop panel driving the bridge's install section through postMessage in the
// real engine: hello, the installed-program list and launch through fake "powershell" and
// "explorer.exe".
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/e2e/harness/e2e.h"
#include "tests/e2e/harness/netns.h"
#include "tests/support/read_file.h"

namespace vq::e2e {

using vq::test::read_file;
namespace {

namespace fs = std::filesystem;

// Posts `msg` on the page's own window and waits for the first later reply for which the
// JavaScript condition `match` (on `m`) holds; null when none came.
std::string ask_script(const Json& msg, const std::string& match, int wait_ms = 15000) {
  return "const before = window.__tovrinReplies.length;\n"
         "window.postMessage(" +
         js(msg) +
         ", location.origin);\n"
         "const deadline = Date.now() + " +
         std::to_string(wait_ms) +
         ";\n"
         "for (;;) {\n"
         "  const r = window.__tovrinReplies.slice(before).find((m) => " +
         match +
         ");\n"
         "  if (r) return r;\n"
         "  if (Date.now() > deadline) return null;\n"
         "  await new Promise((res) => setTimeout(res, 50));\n"
         "}";
}

class Catalogue : public E2eTest {
 protected:
  Agent start_on_catalogue() {
    start_program({platform().origin() + "/app/tovrin-desktop?standalone=1"});
    return page_at(platform().origin() + "/app/tovrin-desktop?standalone=1");
  }
  Json ask(const Agent& page, const Json& msg, const std::string& match) {
    EvalResult r = hub().eval(page.id, ask_script(msg, match), seconds(30));
    EXPECT_TRUE(r.ok) << describe(r);
    return r.value;
  }
};

TEST_F(Catalogue, HelloListAndLaunchThroughTheFakes) {
  sandbox().add_recording_fake(
      "powershell",
      "printf '\\357\\273\\277%s\\r\\n' "
      "'{\"key\":\"varqo-tools\",\"name\":\"Varqo Tools\",\"version\":\"2.1\",\"location\":\"\","
      "\"icon\":\"\\\"C:\\\\Program Files\\\\Varqo Tools\\\\tool.exe\\\",0\"}'");
  sandbox().add_recording_fake("explorer.exe");
  const fs::path folder = sandbox().root() / "Varqo Tools";
  fs::create_directories(folder);
  sandbox().write_file(folder / "unins000.exe", "x");
  sandbox().write_file(folder / "tool.exe", "x");
  Agent page = start_on_catalogue();
  ASSERT_FALSE(page.id.empty());

  // The unasked hello, then one on request.
  EvalResult first = hub().eval(page.id, "return window.__tovrinReplies.slice(0, 1);");
  EXPECT_TRUE(Answered(first, Json::parse(R"([{"varqoTovrinReply":1,"op":"hello","ok":true}])")));
  EXPECT_EQ(ask(page, {{"varqoTovrin", 1}, {"op", "hello"}}, "m.op === 'hello'"),
            Json::parse(R"({"varqoTovrinReply":1,"op":"hello","ok":true})"));

  EXPECT_EQ(ask(page, {{"varqoTovrin", 1}, {"op", "installed"}, {"id", 7}}, "m.op === 'installed'"),
            Json::parse(R"({"varqoTovrinReply":1,"op":"installed","id":7,"apps":[)"
                        R"({"key":"varqo-tools","name":"Varqo Tools","version":"2.1",)"
                        R"("location":"C:\\Program Files\\Varqo Tools",)"
                        R"("icon":"\"C:\\Program Files\\Varqo Tools\\tool.exe\",0"}]})"));
  const auto runs = sandbox().calls("powershell");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0], (std::vector<std::string>{
                         "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command",
                         read_file(VQ_SOURCE_DIR "/src/tovrin/installed_programs.ps1")}));

  EXPECT_EQ(
      ask(page, {{"varqoTovrin", 1}, {"op", "launch"}, {"id", "a"}, {"path", folder.string()}},
          "m.op === 'launched'"),
      Json::parse(R"({"varqoTovrinReply":1,"op":"launched","id":"a"})"));
  for (int i = 0; i < 100 && sandbox().calls("explorer.exe").empty(); ++i)
    std::this_thread::sleep_for(milliseconds(50));
  EXPECT_EQ(sandbox().calls("explorer.exe"),
            (std::vector<std::vector<std::string>>{{(folder / "tool.exe").string()}}));

  const Json missing = {
      {"varqoTovrin", 1}, {"op", "launch"}, {"id", "b"}, {"path", (folder / "gone.exe").string()}};
  EXPECT_EQ(
      ask(page, missing, "m.op === 'launched'"),
      Json::parse(R"({"varqoTovrinReply":1,"op":"launched","id":"b","error":"not installed"})"));
  fs::remove(sandbox().bin() / "explorer.exe");
  EXPECT_EQ(
      ask(page, {{"varqoTovrin", 1}, {"op", "launch"}, {"id", "c"}, {"path", folder.string()}},
          "m.op === 'launched'")
          .value("error", ""),
      "No such file or directory");
}

TEST_F(Catalogue, RequestsFromAFrameAreIgnored) {
  sandbox().add_recording_fake("powershell", "echo '[]'");
  Agent page = start_on_catalogue();
  ASSERT_FALSE(page.id.empty());
  // A same-origin frame asks first, with the marker and a target origin that lets it through;
  // the page's own request after it is answered, the frame's never.
  EvalResult framed = hub().eval(page.id, R"(
    const f = document.createElement("iframe");
    f.srcdoc = "<script>parent.postMessage({varqoTovrin: 1, op: 'installed', id: 'frame'}, '*');" +
               "parent.postMessage({varqoTovrin: 1, op: 'hello'}, '*');<\/script>";
    const loaded = new Promise((res) => (f.onload = res));
    document.body.appendChild(f);
    await loaded;
    return true;)");
  ASSERT_TRUE(framed.ok) << describe(framed);
  EXPECT_EQ(ask(page, {{"varqoTovrin", 1}, {"op", "installed"}, {"id", "page"}},
                "m.op === 'installed' && m.id === 'page'"),
            Json::parse(R"({"varqoTovrinReply":1,"op":"installed","id":"page","apps":[]})"));
  std::this_thread::sleep_for(milliseconds(500));
  EvalResult all = hub().eval(page.id, "return window.__tovrinReplies;");
  ASSERT_TRUE(all.ok) << describe(all);
  EXPECT_EQ(all.value,
            Json::parse(R"([{"varqoTovrinReply":1,"op":"hello","ok":true},)"
                        R"({"varqoTovrinReply":1,"op":"installed","id":"page","apps":[]}])"));
  EXPECT_EQ(sandbox().calls("powershell").size(), 1u);
}

// Installs need a download address without a port, so the program and the fake platform run in
// a private network namespace where the platform also listens on port 443 of localhost.
class CatalogueInstall : public Catalogue {
 protected:
  void SetUp() override {
    auto ns = PrivateNetwork::enter();
    if (!ns)
      GTEST_SKIP() << "no private network namespace can be made here (" << ns.error()
                   << "): the install tests serve downloads on port 443 of localhost and need "
                      "one (run them as root, as CI does)";
    network_ = std::move(*ns);
    Catalogue::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(platform().start_https_on(443)) << "port 443 is taken inside the namespace";
  }
  void TearDown() override {
    Catalogue::TearDown();
    network_.reset();
  }
  // The program's temporary folder, where the catalogue slot keeps its download.
  fs::path tmp() { return sandbox().root() / "tmp"; }
  Agent start_on_catalogue() {
    fs::create_directories(tmp());
    start_program({"https://localhost/app/tovrin-desktop"}, {{"TMPDIR", tmp().string()}});
    return page_at("https://localhost/app/tovrin-desktop");
  }
  // Sends an install request and waits for its end state; every reply of the job, in order.
  Json install(const Agent& page, const Json& request) {
    Json msg = request;
    msg["varqoTovrin"] = 1;
    msg["op"] = "install";
    const std::string key = request.at("key").get<std::string>();
    const std::string code =
        "const key = " + js(key) + ";\n" +
        "const before = window.__tovrinReplies.length;\n"
        "window.postMessage(" +
        js(msg) +
        ", location.origin);\n"
        "const deadline = Date.now() + 60000;\n"
        "for (;;) {\n"
        "  const mine = window.__tovrinReplies.slice(before).filter((m) => m.key === key);\n"
        "  if (mine.some((m) => m.op === 'state' && "
        "['installed', 'failed', 'cancelled'].includes(m.state))) return mine;\n"
        "  if (Date.now() > deadline) return mine;\n"
        "  await new Promise((res) => setTimeout(res, 50));\n"
        "}";
    EvalResult r = hub().eval(page.id, code, seconds(90));
    EXPECT_TRUE(r.ok) << describe(r);
    return r.value;
  }
  static std::vector<std::string> states(const Json& replies) {
    std::vector<std::string> out;
    for (const auto& m : replies)
      if (m.value("op", "") == "state") out.push_back(m.value("state", ""));
    return out;
  }
  static Json last_state(const Json& replies) {
    for (auto it = replies.rbegin(); it != replies.rend(); ++it)
      if (it->value("op", "") == "state") return *it;
    return nullptr;
  }

 private:
  std::unique_ptr<PrivateNetwork> network_;
};

TEST_F(CatalogueInstall, AddressRuleAndAMissingDownload) {
  Agent page = start_on_catalogue();
  ASSERT_FALSE(page.id.empty());
  const std::string with_port =
      "https://localhost:" + std::to_string(platform().https_port()) + "/dl/tool.exe";
  EXPECT_EQ(install(page, {{"key", "port"}, {"url", with_port}}),
            Json::parse(R"([{"varqoTovrinReply":1,"op":"state","key":"port","state":"failed",)"
                        R"("reason":"not a Varqo address"}])"));

  const Json missing = install(page, {{"key", "gone"}, {"url", "https://localhost/dl/gone.exe"}});
  EXPECT_EQ(states(missing), (std::vector<std::string>{"downloading", "failed"}));
  EXPECT_EQ(last_state(missing).value("reason", ""), "download 404");
  EXPECT_TRUE(platform().wait_request(
      [](const SeenRequest& r) { return r.port == 443 && r.path == "/dl/gone.exe"; }, seconds(1)));
}

// The signed 5 MiB installer, served at /dl/VarqoSetup.exe, and a fake "cmd" that records its
// arguments and the digest of the installer it was given, then exits with the code in cmd-exit.
class CatalogueDownload : public CatalogueInstall {
 protected:
  void SetUp() override {
    CatalogueInstall::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    installer_ = read_file(VQ_E2E_INSTALLER);
    ASSERT_GT(installer_.size(), 5u * 1024 * 1024);
    platform().route("/dl/VarqoSetup.exe", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(installer_, "application/octet-stream");
    });
    set_exit_code(0);
    sandbox().add_recording_fake("cmd", "sha256sum \"$5\" | cut -d' ' -f1 > \"" +
                                            (sandbox().root() / "cmd-digest").string() +
                                            "\"\nexit $(cat \"" +
                                            (sandbox().root() / "cmd-exit").string() + "\")");
  }
  void set_exit_code(int code) {
    sandbox().write_file(sandbox().root() / "cmd-exit", std::to_string(code));
  }
  std::string installer_digest() {
    const auto out = sandbox().root() / "digest-of-fixture";
    std::string cmd = "sha256sum '" + std::string(VQ_E2E_INSTALLER) + "' | cut -d' ' -f1 > '" +
                      out.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return read_file(out);
  }
  std::string installer_;
};

TEST_F(CatalogueDownload, InstallsThroughTheSlotAndTheInstallerRun) {
  Agent page = start_on_catalogue();
  ASSERT_FALSE(page.id.empty());
  const std::size_t size = installer_.size();
  const Json replies = install(page, {{"key", "varqo-setup"},
                                      {"url", "https://localhost/dl/VarqoSetup.exe"},
                                      {"size", size},
                                      {"kind", "exe"}});
  EXPECT_EQ(states(replies),
            (std::vector<std::string>{"downloading", "verifying", "installing", "installed"}));
  EXPECT_EQ(last_state(replies),
            Json::parse(R"({"varqoTovrinReply":1,"op":"state",)"
                        R"("key":"varqo-setup","state":"installed","path":""})"));
  Json progress = Json::array();
  for (const auto& m : replies)
    if (m.value("op", "") == "progress") progress.push_back(m);
  ASSERT_FALSE(progress.empty());
  for (const auto& p : progress) EXPECT_EQ(p.value("total", 0u), size) << p.dump();
  EXPECT_EQ(progress.back(), (Json{{"varqoTovrinReply", 1},
                                   {"op", "progress"},
                                   {"key", "varqo-setup"},
                                   {"received", size},
                                   {"total", size},
                                   {"rate", 0}}));

  // Three chunk calls: two of at least 2 MiB, then the rest.
  EvalResult blocks = hub().eval(page.id, "return window.__tovrinBlocks;");
  ASSERT_TRUE(blocks.ok) << describe(blocks);
  ASSERT_EQ(blocks.value.size(), 3u) << blocks.value.dump();
  EXPECT_GE(blocks.value[0].get<std::size_t>(), 2u * 1024 * 1024);
  EXPECT_GE(blocks.value[1].get<std::size_t>(), 2u * 1024 * 1024);
  EXPECT_EQ(blocks.value[0].get<std::size_t>() + blocks.value[1].get<std::size_t>() +
                blocks.value[2].get<std::size_t>(),
            size);

  // The command processor ran the very bytes that were served, silently.
  const auto runs = sandbox().calls("cmd");
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_EQ(runs[0].size(), 6u);
  EXPECT_EQ((std::vector<std::string>(runs[0].begin(), runs[0].begin() + 4)),
            (std::vector<std::string>{"/C", "start", "", "/wait"}));
  // It ran from a private folder of its own in the slot's folder, gone with the installer.
  const fs::path ran = runs[0][4];
  EXPECT_EQ(ran.filename(), "VarqoSetup.exe");
  EXPECT_EQ(ran.parent_path().parent_path(), tmp() / "varqo-tovrin");
  EXPECT_TRUE(ran.parent_path().filename().string().starts_with(".install-")) << ran;
  EXPECT_FALSE(fs::exists(ran.parent_path()));
  EXPECT_EQ(runs[0][5], "/S");
  EXPECT_EQ(read_file(sandbox().root() / "cmd-digest"), installer_digest());
}

TEST_F(CatalogueDownload, SizeMismatchInstallerFailureAndCancel) {
  // The rest of the download waits until the test lets it go, so a cancel finds it running.
  // The server's thread may still be in the provider when this test's body has returned, so the
  // flag is shared with it rather than borrowed from this frame.
  auto release = std::make_shared<std::atomic<bool>>(false);
  platform().route("/dl/Stalled.exe",
                   [this, release](const httplib::Request&, httplib::Response& res) {
                     res.set_content_provider(
                         installer_.size(), "application/octet-stream",
                         [this, release](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                           if (offset < 1024 * 1024)
                             return sink.write(installer_.data() + offset, 1024 * 1024);
                           for (int i = 0; i < 400 && !*release; ++i)
                             std::this_thread::sleep_for(milliseconds(50));
                           return false;
                         });
                   });
  Agent page = start_on_catalogue();
  ASSERT_FALSE(page.id.empty());

  const Json off = install(page, {{"key", "off"},
                                  {"url", "https://localhost/dl/VarqoSetup.exe"},
                                  {"size", installer_.size() + 5000}});
  EXPECT_EQ(states(off), (std::vector<std::string>{"downloading", "verifying", "failed"}));
  EXPECT_EQ(last_state(off).value("reason", ""), "size differs from the catalogue");
  EXPECT_TRUE(sandbox().calls("cmd").empty());

  // Exit codes of POSIX processes have 8 bits: the fake's 1603 reaches the shell as 1603 & 255.
  set_exit_code(1603);
  const Json exit =
      install(page, {{"key", "exit"}, {"url", "https://localhost/dl/VarqoSetup.exe"}});
  EXPECT_EQ(states(exit),
            (std::vector<std::string>{"downloading", "verifying", "installing", "failed"}));
  EXPECT_EQ(last_state(exit).value("reason", ""), "installer exit " + std::to_string(1603 & 255));

  EvalResult started = hub().eval(page.id, R"(
    window.postMessage({varqoTovrin: 1, op: "install", key: "slow",
                        url: "https://localhost/dl/Stalled.exe"}, location.origin);
    return true;)");
  ASSERT_TRUE(started.ok) << describe(started);
  ASSERT_TRUE(platform().wait_request(
      [](const SeenRequest& r) { return r.path == "/dl/Stalled.exe"; }, seconds(20)));
  const fs::path partial = tmp() / "varqo-tovrin" / "Stalled.exe";
  for (int i = 0; i < 200 && !fs::exists(partial); ++i)
    std::this_thread::sleep_for(milliseconds(50));
  EXPECT_TRUE(fs::exists(partial)) << "the download never reached the slot";
  EvalResult cancelled = hub().eval(page.id, R"(
    window.postMessage({varqoTovrin: 1, op: "cancel", key: "slow"}, location.origin);
    const deadline = Date.now() + 20000;
    for (;;) {
      const mine = window.__tovrinReplies.filter((m) => m.key === "slow" && m.op === "state");
      const end = mine.find((m) => ["installed", "failed", "cancelled"].includes(m.state));
      if (end || Date.now() > deadline) return {states: mine.map((m) => m.state), end: end || null};
      await new Promise((res) => setTimeout(res, 50));
    })",
                                    seconds(30));
  *release = true;
  ASSERT_TRUE(cancelled.ok) << describe(cancelled);
  EXPECT_EQ(cancelled.value["states"], Json::parse(R"(["downloading","cancelled"])"));
  // The abort ends a pending read, so the reason is the engine's text for it.
  EXPECT_FALSE(cancelled.value["end"].value("reason", "").empty()) << cancelled.value.dump();
  // The bridge's cancel call empties the slot and deletes the partial file.
  for (int i = 0; i < 100 && fs::exists(partial); ++i)
    std::this_thread::sleep_for(milliseconds(50));
  EXPECT_FALSE(fs::exists(partial));
  EXPECT_EQ(sandbox().calls("cmd").size(), 1u);
}

}  // namespace
}  // namespace vq::e2e
