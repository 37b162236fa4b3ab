// The catalogue's desktop panel driving the bridge's install section through postMessage in the
// real engine: hello, the installed-program list and launch through fake "powershell" and
// "explorer.exe".
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/e2e/harness/e2e.h"
#include "tests/e2e/harness/netns.h"

namespace vq::e2e {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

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
  Agent start_on_catalogue() {
    start_program({"https://localhost/app/tovrin-desktop"});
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

}  // namespace
}  // namespace vq::e2e
