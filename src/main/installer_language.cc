/*
 * Asks the registry, through a windowless child process, which language the installer stored.
 * installer_language builds the keys to try and stops at the first whose output ends in a number;
 * language_from_reg_output does the parsing and works on its argument alone.
 */
#include "src/main/installer_language.h"

#include <charconv>
#include <cstdint>
#include <vector>

#include "platform/os/process.h"
#include "platform/text/utf8.h"

namespace vq::app {

RegLanguage language_from_reg_output(std::string_view out) {
  // The last token, tokens being separated by Unicode white space.
  std::size_t tok_begin = 0, tok_end = 0;
  bool in_token = false;
  for (std::size_t i = 0; i < out.size();) {
    std::size_t at = i;
    // An ill-formed sequence is part of a token, as U+FFFD would be.
    if (const std::int32_t cp = text::read_utf8(out, i); cp >= 0 && text::is_white_space(cp)) {
      in_token = false;
    } else {
      if (!in_token) tok_begin = at;
      in_token = true;
      tok_end = i;
    }
  }
  // A token ends at 1 or later, so 0 means that the output was empty or all white space.
  if (tok_end == 0) return {};
  std::string_view token = out.substr(tok_begin, tok_end - tok_begin);
  if (token.starts_with('+')) token.remove_prefix(1);
  if (token.empty()) return {};
  // Refuses signs and hexadecimal alike: "0x429" gives no number.
  for (char c : token)
    if (c < '0' || c > '9') return {};
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  // A value above 4294967295 does not fit and counts as no number.
  if (ec != std::errc() || end != token.data() + token.size()) return {};
  // The low ten bits hold the primary language, so regional variants fall together: 1065 is 0x429
  // and gives 0x29, "fa"; 2057 is 0x809 and gives 0x09, "en".
  switch (value & 0x3FF) {
    case 0x29:
      return {RegAnswer::kNumber, "fa"};
    case 0x09:
      return {RegAnswer::kNumber, "en"};
    case 0x01:
      return {RegAnswer::kNumber, "ar"};
    default:
      return {RegAnswer::kNumber, std::nullopt};
  }
}

std::optional<std::string> installer_language(const shell::AppConfig& config) {
  std::vector<std::string> candidates;
  if (config.publisher) candidates.push_back(*config.publisher);
  // The second candidate is the identifier's second part: "com.example.app" gives "example".
  // Without a dot there is none.
  if (auto dot = config.identifier.find('.'); dot != std::string::npos) {
    auto next = config.identifier.find('.', dot + 1);
    candidates.push_back(config.identifier.substr(
        dot + 1, next == std::string::npos ? std::string::npos : next - dot - 1));
  }
  const std::string product = config.product_name.value_or("");
  for (const auto& candidate : candidates) {
    std::string key = "HKCU\\Software\\" + candidate + "\\" + product;
    os::SpawnOptions opts;
    opts.no_window = true;
    opts.stdin_mode = os::Stdio::kNull;
    opts.stderr_mode = os::Stdio::kNull;
    auto run = os::run_and_capture("reg", {"query", key, "/v", "Installer Language"}, opts);
    if (!run) continue;
    RegLanguage lang = language_from_reg_output(run->out);
    // A number ends the search even when its language is not one of the three.
    if (lang.answer == RegAnswer::kNumber) return lang.language;
  }
  return std::nullopt;
}

}  // namespace vq::app
