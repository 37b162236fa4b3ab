// Authenticode signatures of Windows executables and installer packages: a valid signature,
// chaining to a trusted root, whose signing certificate names the expected publisher.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vq::codesign {

// Every refusal begins with this text, followed by ": " and the reason.
inline constexpr std::string_view kNotAccepted = "installer signature not accepted";

struct VerifyOptions {
  // The subject common name the signing certificate must carry, compared exactly. Empty: no
  // installer is accepted.
  std::string signer;
  // PEM certificates trusted as roots besides the system store; empty: none.
  std::string extra_ca_file;
  // The verifier program and the system's roots; tests point these elsewhere.
  std::string verifier = "/usr/bin/osslsigncode";
  std::string system_ca_file = "/etc/ssl/certs/ca-certificates.crt";
};

// Fails closed: anything but a positive result is a refusal, one text beginning kNotAccepted.
// What kind of file it is, the verifier tells from its content.
std::expected<void, std::string> verify_signer(const std::filesystem::path& file,
                                               const VerifyOptions& options);

}  // namespace vq::codesign
