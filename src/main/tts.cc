#include "src/main/tts.h"

#include <cmath>
#include <string>
#include <vector>

#include "platform/os/process.h"
#include "platform/text/utf8.h"

namespace vq::app {
namespace {

constexpr const char* kSpeechProgram = "spd-say";
constexpr int kMaxSpokenScalars = 400;

// Process-wide availability cache. Only tts_available touches it, always on the main thread.
bool g_probed = false;
bool g_available = false;

vq::os::SpawnOptions quiet_options() {
  vq::os::SpawnOptions opts;
  opts.stdout_mode = vq::os::Stdio::kNull;
  opts.stderr_mode = vq::os::Stdio::kNull;
  return opts;
}

// The first max_scalars Unicode scalar values of text; an invalid byte sequence counts as one.
std::string_view cut_to_scalars(std::string_view text, int max_scalars) {
  std::size_t i = 0;
  for (int n = 0; n < max_scalars && i < text.size(); ++n) (void)vq::text::read_utf8(text, i);
  return text.substr(0, i);
}

void cancel_speech() {
  // Whether the cancel ran is of no consequence: the next speech is started either way.
  (void)vq::os::run_and_wait(kSpeechProgram, {"-C"}, quiet_options());
}

}  // namespace

std::optional<std::string> find_spd_say() {
  auto code = vq::os::run_and_wait("which", {kSpeechProgram}, quiet_options());
  if (code && *code == 0) return std::string(kSpeechProgram);
  return std::nullopt;
}

bool tts_available() {
  if (!g_probed) {
    g_available = find_spd_say().has_value();
    g_probed = true;
  }
  return g_available;
}

void tts_stop() {
  if (find_spd_say()) cancel_speech();
}

int speech_rate_argument(float rate) {
  // fmaxf/fminf rather than comparisons, so that a NaN rate lands on the lower bound.
  const float c = std::fminf(2.0f, std::fmaxf(0.1f, rate));
  const float v = (c - 1.0f) * 100.0f;
  return static_cast<int>(std::roundf(v));
}

std::string_view speech_language(std::string_view lang) {
  return lang.substr(0, lang.find_first_of("-_"));
}

std::expected<void, std::string> tts_speak(std::string_view text, std::optional<std::string> lang,
                                           float rate) {
  auto program = find_spd_say();
  if (!program) return std::unexpected(std::string("no tts backend"));

  // An argument vector ends at a NUL, so the speech program would get only the text before the
  // first one. In UTF-8 a zero byte is always U+0000 itself.
  std::string whole(text);
  std::erase(whole, '\0');
  const std::string_view spoken = cut_to_scalars(whole, kMaxSpokenScalars);
  if (vq::text::trim_white_space(spoken).empty()) return {};

  cancel_speech();

  std::vector<std::string> args = {"-r", std::to_string(speech_rate_argument(rate))};
  if (lang) {
    args.emplace_back("-l");
    args.emplace_back(speech_language(*lang));
  }
  // The text may begin with "-"; after the marker it can only be text.
  args.emplace_back("--");
  args.emplace_back(spoken);

  return vq::os::spawn_detached(*program, args, quiet_options());
}

}  // namespace vq::app
