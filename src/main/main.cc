// Korvane: the desktop shell of the Varqo platform's "shop-store" panel.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "manifest/app/app_context.h"
#include "platform/os/app_identity.h"
#include "platform/os/env.h"
#include "platform/os/fatal.h"
#include "platform/os/thread.h"
#include "platform/shell/webkitgtk/webkitgtk.h"
#include "src/main/cli_modes.h"
#include "src/main/dispatch.h"
#include "src/main/installer_language.h"
#include "src/main/panel.h"
#include "src/main/setup.h"
#include "src/main/start_address.h"
#include "src/settings/settings.h"
#include "src/signin/settings.h"
#include "src/signin/start_decision.h"

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

void set_env_default(const char* name) {
  if (vq::os::get_env(name)) return;  // a present value stays, even an empty one
  if (auto r = vq::os::set_env(name, "1"); !r)
    vq::os::fatal(std::string("cannot set ") + name + ": " + r.error());
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vq;
  // A closed pipe on standard output must not end the command-line modes before their exit
  // code; children get the default disposition back when they start.
  std::signal(SIGPIPE, SIG_IGN);

  std::optional<shell::AppContext> context;
  auto built = os::run_on_thread_with_stack(kContextStack, [&] {
    context.emplace(manifest::build_app_context(manifest::make_asset_table()));
  });
  if (!built) os::fatal("unable to create thread with 8MiB stack: " + built.error());

  os::set_app_identity(context->config.identifier);

  std::vector<std::string> args(argv, argv + argc);
  if (auto mode = app::choose_cli_mode(args); mode != app::CliMode::kNone) {
    int code = app::run_cli_mode(mode);
    std::fflush(nullptr);
    std::_Exit(code);
  }

  set_env_default("WEBKIT_DISABLE_DMABUF_RENDERER");
  set_env_default("WEBKIT_DISABLE_COMPOSITING_MODE");

  const std::string start_address = app::choose_start_address(args);
  const std::string display_name = app::display_name();
  // The program changes its environment only above, before any thread starts. The start
  // decision waits on the credential store (a start of the store's service, on a fresh session)
  // and, with a record, on the sign-in API: it runs while the shell starts up, and the setup step
  // waits for its address before the main window opens.
  const signin::SigninSettings signin_settings = signin::program_signin_settings();
  app::PendingWindowAddress window_address =
      signin::decide_start_address_ahead(signin_settings, start_address);
  // "reg" runs while the shell starts up and the start decision is made, off the way to the
  // first paint.
  app::PendingLanguage language = std::async(std::launch::async, [&config = context->config] {
                                    return app::installer_language(config);
                                  }).share();

  shell::ShellOptions options;
  options.extra_ca_file = std::string(settings::extra_ca_file());
  if (settings::test_build()) {
    // The end-to-end suite's page agent; a production build has no such door.
    if (auto file = os::get_env("VQ_TEST_INIT_SCRIPT_FILE")) {
      std::ifstream in(*file);
      options.extra_init_script.assign(std::istreambuf_iterator<char>(in), {});
    }
  }
  shell::App shell_app(*context, shell::make_webkitgtk_backend(), &app::dispatch_command,
                       std::move(options));
  // Every later sign-in operation runs with the settings the start decision runs with.
  shell_app.manage(signin_settings);
  int code = shell_app.run([&](shell::App& a) {
    return app::setup_app(a, display_name, start_address, std::move(language),
                          std::move(window_address));
  });
  // Background work (jobs, the watcher) is not waited for: the program ends with its loop.
  std::fflush(nullptr);
  std::_Exit(code);
}
