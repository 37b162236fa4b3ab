// Speech for the panel, driven through the outside speech client "spd-say". All of these run on
// the main thread (the dispatcher calls them one at a time), so the availability cache is a pair
// of plain flags.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vq::app {

// "spd-say" when "which" finds it on the search path, nothing otherwise. Starts "which" and waits.
std::optional<std::string> find_spd_say();

// Whether speech works. Probes once per process; later installs or removals of the speech
// program do not change the answer until the program restarts.
bool tts_available();

// Cancels all speech when the speech program is there; does nothing otherwise. Never fails.
void tts_stop();

// Speaks the first 400 characters of text (cancelling what is being spoken), at rate (1.0 is
// normal speed) and in the language part of lang. A blank text speaks and cancels nothing. Fails
// with "no tts backend", or with the operating system's text when the speech program cannot be
// started. The speaking process is not waited for.
std::expected<void, std::string> tts_speak(std::string_view text, std::optional<std::string> lang,
                                           float rate);

// The speech program's rate argument for rate: clamped to 0.1 .. 2.0, then (rate - 1) x 100
// rounded half away from zero, all in 32-bit arithmetic, giving -90 .. 100.
int speech_rate_argument(float rate);

// The part of lang before its first "-" or "_" (all of it when it holds neither).
std::string_view speech_language(std::string_view lang);

}  // namespace vq::app
