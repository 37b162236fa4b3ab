// A headless shell with the download slots, a panel window listening for update progress, and a
// private temporary folder.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "platform/os/env.h"
#include "src/main/setup.h"
#include "src/main/update.h"
#include "tests/support/plain_base64.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/app/headless_app.h"

namespace vq::testing {

inline std::string base64(std::string_view bytes) { return vq::test::encode_base64(bytes); }

using vq::test::read_file;

class SlotSandbox {
 public:
  SlotSandbox() {
    saved_tmpdir_ = os::get_env("TMPDIR");
    (void)os::set_env("TMPDIR", tmp_.path().string());
    app::register_download_slots(h_.app());
    main_ = h_.open("main", kPanelPage);
    h_.app().add_listener("main", h_.app().top_document(*main_.impl()),
                          std::string(app::kProgressEvent));
  }
  ~SlotSandbox() {
    if (saved_tmpdir_)
      (void)os::set_env("TMPDIR", *saved_tmpdir_);
    else
      (void)os::unset_env("TMPDIR");
  }

  shell::Result<shell::Json> call(const std::string& name,
                                  shell::Json args = shell::Json::object()) {
    return h_.call(main_, name, std::move(args));
  }
  // Makes a call without waiting for it; await_answer() pumps the loop until it is answered.
  using Pending = std::shared_ptr<std::optional<shell::Result<shell::Json>>>;
  Pending start(const std::string& name, shell::Json args = shell::Json::object()) {
    auto out = std::make_shared<std::optional<shell::Result<shell::Json>>>();
    auto* page = static_cast<shell::HeadlessWindow*>(main_.impl());
    shell::App& app = h_.app();
    app.handle_call(main_, page->top_frame(), name, shell::Payload::from_json(std::move(args)),
                    shell::Reply([&app, out](shell::Result<shell::Json> r) {
                      app.run_on_main([out, r = std::move(r)] { *out = r; });
                    }));
    return out;
  }
  shell::Result<shell::Json> await_answer(const Pending& pending) {
    h_.backend().pump_until([&] { return pending->has_value(); }, std::chrono::seconds(30));
    if (!pending->has_value()) return std::unexpected(std::string("<no answer>"));
    return **pending;
  }
  // Begins a download of name in the slot ("update" or "tovrin") and sends bytes in one chunk.
  shell::Result<shell::Json> stream(const std::string& slot, const std::string& name,
                                    std::string_view bytes,
                                    std::optional<std::uint64_t> total = {}) {
    shell::Json args{{"filename", name}};
    if (total) args["total"] = *total;
    auto begun = call("varqo_" + slot + "_begin", args);
    if (!begun) return begun;
    auto sent = call("varqo_" + slot + "_chunk", {{"data", base64(bytes)}});
    if (!sent) return sent;
    return begun;
  }
  // What the main window's document was handed, each as the event's JSON text.
  std::vector<std::string> page_events() {
    std::vector<std::string> out;
    for (const auto& [token, detail] : h_.state("main").state.events) out.push_back(detail);
    return out;
  }

  HeadlessApp& headless() { return h_; }
  shell::App& app() { return h_.app(); }
  const std::filesystem::path& tmp() const { return tmp_.path(); }

 private:
  vq::test::TempDir tmp_{"vq-slots"};
  std::optional<std::string> saved_tmpdir_;
  HeadlessApp h_;
  shell::WindowHandle main_;
};

}  // namespace vq::testing
