/*
 * Turns a page's command call into work: the name is looked up in tables grouped by length, and a
 * switch then starts the matching handler. Handlers read their arguments first, then answer
 * through the call's reply, either on the spot, from a task on the async runtime or from the
 * blocking pool. A call handed to a task is moved out of the caller's Invocation, so nothing may
 * use that object afterwards.
 */
#include "src/main/dispatch.h"

#include <cstring>

#include "platform/shell/args.h"
#include "src/main/panel.h"
#include "src/main/tts.h"
#include "src/main/update.h"
#include "src/main/window_commands.h"
#include "src/signin/commands.h"
#include "src/tovrin/catalogue_run.h"
#include "src/tovrin/installed.h"
#include "src/tovrin/launch.h"
#include "src/tovrin/catalogue_download.h"

namespace vq::app {

namespace {

using shell::Invocation;
using shell::Json;
using shell::Result;

// One table row. The text must be exactly as long as its table's number says, because match
// compares that many bytes and looks for no terminator.
struct Name {
  const char* text;
  Command command;
};

// Grouped by length, so a name is compared only with the names of its own length.
constexpr Name kLen8[] = {{"tts_stop", Command::kTtsStop}};
constexpr Name kLen9[] = {{"tts_speak", Command::kTtsSpeak}};
constexpr Name kLen13[] = {{"tts_available", Command::kTtsAvailable}};
constexpr Name kLen15[] = {{"varqo_gate_open", Command::kGateOpen},
                           {"varqo_gate_show", Command::kGateShow},
                           {"varqo_app_ready", Command::kAppReady}};
constexpr Name kLen16[] = {{"varqo_window_ctl", Command::kWindowCtl}};
constexpr Name kLen17[] = {{"varqo_open_window", Command::kOpenWindow},
                           {"varqo_signin_mint", Command::kSigninMint}};
constexpr Name kLen18[] = {
    {"varqo_signin_share", Command::kSigninShare}, {"varqo_signin_state", Command::kSigninState},
    {"varqo_update_begin", Command::kUpdateBegin}, {"varqo_update_chunk", Command::kUpdateChunk},
    {"varqo_tovrin_begin", Command::kTovrinBegin}, {"varqo_tovrin_chunk", Command::kTovrinChunk}};
constexpr Name kLen19[] = {{"varqo_signin_forget", Command::kSigninForget},
                           {"varqo_tovrin_cancel", Command::kTovrinCancel},
                           {"varqo_tovrin_launch", Command::kTovrinLaunch}};
constexpr Name kLen20[] = {{"varqo_update_install", Command::kUpdateInstall},
                           {"varqo_tovrin_install", Command::kTovrinInstall}};
constexpr Name kLen21[] = {{"varqo_open_app_window", Command::kOpenAppWindow}};
constexpr Name kLen22[] = {{"varqo_tovrin_installed", Command::kTovrinInstalled}};
constexpr Name kLen24[] = {{"varqo_signin_forget_here", Command::kSigninForgetHere}};

// Len comes from the case label that checked the name's size, so p has Len readable bytes. memcmp
// is used because a string_view need not end in a zero byte.
template <std::size_t Len, std::size_t N>
std::optional<Command> match(const char* p, const Name (&names)[N]) {
  for (const auto& n : names)
    if (std::memcmp(p, n.text, Len) == 0) return n.command;
  return std::nullopt;
}

// Uses up the call's reply, so a handler does nothing more with the call after this.
void answer(Invocation& inv, Result<Json> r) { inv.reply.send(std::move(r)); }

// A speech rate: any number, as a 32-bit float; missing or null is 1.0.
Result<float> arg_rate(const Invocation& inv, std::string_view key) {
  // The outer layer of v is a read error; the inner one is empty when the key is missing.
  auto v = shell::arg_value(inv, key);
  if (!v) return std::unexpected(v.error());
  if (!*v || (*v)->is_null()) return 1.0f;
  if (!(*v)->is_number()) return std::unexpected(shell::type_error(inv, key, **v, "f32"));
  // Whole numbers pass too: 2 is read as the double 2.0 and then narrowed to 2.0f.
  return static_cast<float>((*v)->get<double>());
}

// Runs the call on the async runtime; the task owns the call from here on.
template <class Body>
void run_as_task(Invocation& inv, Body body) {
  // Read before the move on the next line, after which inv is no longer to be used.
  shell::App* app = inv.app;
  auto call = std::make_shared<Invocation>(std::move(inv));
  // The closure keeps the call alive until body has returned; copies of the closure share the same
  // call.
  app->runtime().spawn([call, body]() mutable { body(*call); });
}

// Declares var from expr and, on an error, answers with it and returns from the surrounding void
// function. It expands to several statements, so it cannot be the unbraced body of an if. Used
// several times in a row, it reports the first bad argument and leaves the later ones unread.
#define VQ_TRY_ARG(var, expr) \
  auto var = (expr);          \
  if (!var) return answer(inv, std::unexpected(var.error()))

void do_tts_speak(Invocation& inv) {
  VQ_TRY_ARG(text, shell::arg_text(inv, "text"));
  VQ_TRY_ARG(lang, shell::arg_optional_text(inv, "lang"));
  VQ_TRY_ARG(rate, arg_rate(inv, "rate"));
  auto r = tts_speak(*text, *lang, *rate);
  if (!r) return answer(inv, std::unexpected(r.error()));
  // Success has no value to report, so the page receives JSON null.
  answer(inv, Json(nullptr));
}

void do_window_ctl(Invocation& inv) {
  VQ_TRY_ARG(op, shell::arg_text(inv, "op"));
  VQ_TRY_ARG(width, shell::arg_optional_number(inv, "width"));
  VQ_TRY_ARG(height, shell::arg_optional_number(inv, "height"));
  answer(inv, window_ctl(*inv.app, inv.window, *op, *width, *height));
}

void do_open_window(Invocation& inv) {
  VQ_TRY_ARG(url, shell::arg_text(inv, "url"));
  VQ_TRY_ARG(width, shell::arg_optional_number(inv, "width"));
  VQ_TRY_ARG(height, shell::arg_optional_number(inv, "height"));
  VQ_TRY_ARG(label, shell::arg_optional_text(inv, "label"));
  VQ_TRY_ARG(title, shell::arg_optional_text(inv, "title"));
  answer(inv, open_window(*inv.app, *url, *width, *height, *label, *title));
}

void do_open_app_window(Invocation& inv) {
  VQ_TRY_ARG(url, shell::arg_text(inv, "url"));
  answer(inv, open_app_window(*url));
}

void do_tovrin_launch(Invocation& inv) {
  VQ_TRY_ARG(path, shell::arg_text(inv, "path"));
  auto r = tovrin::launch_program(*path);
  if (!r) return answer(inv, std::unexpected(r.error()));
  answer(inv, Json(nullptr));
}

// The listing waits for PowerShell, so it runs on the blocking pool; the reply travels with it.
void do_tovrin_installed(Invocation& inv) {
  // The reply is moved out because inv may be gone when the listing ends: the task that owns the
  // call finishes as soon as this function returns.
  auto reply = std::make_shared<shell::Reply>(std::move(inv.reply));
  inv.app->runtime().spawn_blocking<Json>([] { return tovrin::list_installed_programs(); },
                                          [reply](Result<Json> r) { reply->send(std::move(r)); });
}

// The sign-in commands' gate: the calling document must be the program's own page. It runs
// only after every argument was read, so an argument error wins over "no".
bool own_page(const Invocation& inv) { return is_own_page(inv.window.label(), inv.page.get()); }

Result<Json> refused() { return std::unexpected(std::string("no")); }

void do_signin_mint(Invocation& inv) {
  VQ_TRY_ARG(access, shell::arg_text(inv, "access"));
  if (!own_page(inv)) return answer(inv, refused());
  // Nothing is answered here on the good path: signin_mint receives the call, and the reply with
  // it.
  signin::signin_mint(inv, std::move(*access));
}

void do_signin_share(Invocation& inv) {
  VQ_TRY_ARG(ticket, shell::arg_text(inv, "ticket"));
  if (!own_page(inv)) return answer(inv, refused());
  signin::signin_share(inv, std::move(*ticket));
}

// With no argument to read, the page check comes first. The address passed on is the built-in
// panel address, not one supplied by the page.
void do_signin_forget_here(Invocation& inv) {
  if (!own_page(inv)) return answer(inv, refused());
  signin::signin_forget_here(inv, panel_url());
}

#undef VQ_TRY_ARG

}  // namespace

// The length picks the table, so a name is compared with six rows at most, and an unlisted length,
// such as that of an empty name, gives nullopt without reading p. For example,
// "varqo_tovrin_chunk" has 18 characters and matches the last row of kLen18. A new name needs a
// row in the table of its length, plus a case here when that length is new.
std::optional<Command> recognize_command(std::string_view name) {
  const char* p = name.data();
  switch (name.size()) {
    case 8:
      return match<8>(p, kLen8);
    case 9:
      return match<9>(p, kLen9);
    case 13:
      return match<13>(p, kLen13);
    case 15:
      return match<15>(p, kLen15);
    case 16:
      return match<16>(p, kLen16);
    case 17:
      return match<17>(p, kLen17);
    case 18:
      return match<18>(p, kLen18);
    case 19:
      return match<19>(p, kLen19);
    case 20:
      return match<20>(p, kLen20);
    case 21:
      return match<21>(p, kLen21);
    case 22:
      return match<22>(p, kLen22);
    case 24:
      return match<24>(p, kLen24);
    default:
      return std::nullopt;
  }
}

// The cases differ in where the work runs. Those that call a handler directly run it on the
// calling thread, while run_as_task queues the work and the answer comes later. After run_as_task
// inv has been moved from, so those cases do nothing but return true.
bool dispatch_command(Invocation& inv) {
  auto command = recognize_command(inv.name);
  if (!command) return false;
  switch (*command) {
    case Command::kTtsStop:
      tts_stop();
      answer(inv, Json(nullptr));
      return true;
    case Command::kTtsSpeak:
      do_tts_speak(inv);
      return true;
    case Command::kTtsAvailable:
      answer(inv, Json(tts_available()));
      return true;
    // Both names lead to the same handler, so a page may use either.
    case Command::kGateOpen:
    case Command::kGateShow:
      answer(inv, gate_show(inv.window, inv.page.get()));
      return true;
    case Command::kAppReady:
      answer(inv, app_ready(inv.window, inv.page.get()));
      return true;
    case Command::kWindowCtl:
      run_as_task(inv, do_window_ctl);
      return true;
    case Command::kOpenWindow:
      run_as_task(inv, do_open_window);
      return true;
    case Command::kOpenAppWindow:
      do_open_app_window(inv);
      return true;
    case Command::kTovrinInstalled:
      // Two hops: the task takes over the call, then the handler passes the slow listing to the
      // blocking pool, so the async runtime does not wait for it.
      run_as_task(inv, do_tovrin_installed);
      return true;
    case Command::kTovrinLaunch:
      do_tovrin_launch(inv);
      return true;
    case Command::kUpdateBegin:
      // The update and Tovrin handlers below take the call itself and answer it, which is why no
      // answer follows them here.
      varqo_update_begin(inv);
      return true;
    case Command::kUpdateChunk:
      varqo_update_chunk(inv);
      return true;
    case Command::kUpdateInstall:
      varqo_update_install(inv);
      return true;
    case Command::kTovrinBegin:
      tovrin::varqo_tovrin_begin(inv);
      return true;
    case Command::kTovrinChunk:
      tovrin::varqo_tovrin_chunk(inv);
      return true;
    case Command::kTovrinCancel:
      tovrin::varqo_tovrin_cancel(inv);
      return true;
    case Command::kTovrinInstall:
      run_as_task(inv, tovrin::varqo_tovrin_install);
      return true;
    case Command::kSigninMint:
      run_as_task(inv, do_signin_mint);
      return true;
    case Command::kSigninShare:
      run_as_task(inv, do_signin_share);
      return true;
    case Command::kSigninState:
      // The explicit Result<Json> gives both branches of the conditional the same type.
      answer(inv, own_page(inv) ? Result<Json>(signin::signin_state(*inv.app)) : refused());
      return true;
    case Command::kSigninForget:
      run_as_task(inv, signin::signin_forget);
      return true;
    case Command::kSigninForgetHere:
      run_as_task(inv, do_signin_forget_here);
      return true;
    default:
      // Commands whose modules are not part of this build yet.
      return false;
  }
}

}  // namespace vq::app
