/*
 * Runs verify_signer on signed, unsigned and altered installers and compares its verdict as text.
 * Each test copies a fixture into a temporary folder, under a name of its choice and perhaps with
 * one byte changed, then verifies the copy with test_options() or a variation of it. outcome()
 * turns the result into "ok" or the error message, so one string comparison covers both acceptance
 * and the exact reason for refusal.
 */
#include "platform/codesign/authenticode.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/read_file.h"
#include "tests/support/temp_dir.h"
namespace fs = std::filesystem;
using vq::codesign::verify_signer;
using vq::codesign::VerifyOptions;

namespace {

const fs::path kInstallers = VQ_TEST_INSTALLERS_DIR;
constexpr const char* kPrefix = "installer signature not accepted: ";

// Settings under which the fixtures of the test publisher pass: its exact name, plus the test CA
// as an additional root. Tests that need a refusal change one field.
VerifyOptions test_options() {
  VerifyOptions o;
  o.signer = "Korvane Test Publisher";
  o.extra_ca_file = VQ_TEST_CODESIGN_DIR "/ca.pem";
  return o;
}

class CodesignTest : public ::testing::Test {
 protected:
  // A copy of a fixture under another name, optionally with one byte changed.
  fs::path copy(const std::string& fixture, const std::string& name,
                std::string_view change_after = {}) {
    std::string bytes = vq::test::read_file(kInstallers / fixture);
    if (!change_after.empty()) {
      auto at = bytes.find(change_after);
      EXPECT_NE(at, std::string::npos);
      // Flips one bit of the first matched byte: 'K' (0x4b) becomes 'k' (0x6b), and 0x31 becomes
      // 0x11. The check is repeated because the EXPECT above does not stop the function, and
      // writing at npos would be out of bounds.
      if (at != std::string::npos) bytes[at] ^= 0x20;
    }
    fs::path p = dir_ / name;
    // The temporary stream is closed at the end of this statement, so the file is complete on disk
    // before its path is handed out.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

  // Must stay above dir_: members are initialised in the order of declaration, and dir_ reads
  // tmp_.
  vq::test::TempDir tmp_{"vq-codesign"};
  const fs::path dir_ = tmp_.path();
};

std::string outcome(const std::expected<void, std::string>& r) { return r ? "ok" : r.error(); }

TEST_F(CodesignTest, AcceptsOnlyAValidSignatureOfTheTestPublisher) {
  struct Case {
    const char* fixture;
    const char* name;
    const char* reason;  // "ok" for accepted
  };
  const Case cases[] = {
      {"publisher.exe", "setup.exe", "ok"},
      {"publisher.msi", "Setup.MSI", "ok"},
      {"publisher.exe", "SETUP.EXE", "ok"},
      {"unsigned.exe", "setup.exe", "the file is not signed"},
      {"unsigned.msi", "setup.msi", "the file is not signed"},
      {"other.exe", "setup.exe", "signed by \"Someone Else Publisher\", not by the publisher"},
      {"other.msi", "setup.msi", "signed by \"Someone Else Publisher\", not by the publisher"},
      {"stranger.exe", "setup.exe",
       "the signature is not valid or does not chain to a trusted root"},
      {"stranger.msi", "setup.msi",
       "the signature is not valid or does not chain to a trusted root"},
      // The verifier goes by the content, not by the name.
      {"publisher.exe", "tool.bin", "ok"},
      {"publisher.msi", "setup.exe", "ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " as " + c.name);
    // kPrefix is a plain pointer, so the reason has to become a std::string before the two can be
    // joined.
    std::string want = std::string(c.reason) == "ok" ? "ok" : kPrefix + std::string(c.reason);
    EXPECT_EQ(outcome(verify_signer(copy(c.fixture, c.name), test_options())), want);
  }
}

TEST_F(CodesignTest, OneChangedByteAfterSigningIsRefused) {
  // In the executable's code and in the package's string pool, both covered by the signature.
  fs::path exe = copy("publisher.exe", "setup.exe", std::string_view("\x31\xc0\xc3", 3));
  fs::path msi = copy("publisher.msi", "setup.msi", "Korvane Test Installer");
  for (const fs::path& p : {exe, msi}) {
    EXPECT_EQ(
        outcome(verify_signer(p, test_options())),
        kPrefix + std::string("the signature is not valid or does not chain to a trusted root"))
        << p;
  }
}

TEST_F(CodesignTest, TheBuildSettingsDecideWhatIsTrusted) {
  fs::path good = copy("publisher.exe", "setup.exe");
  VerifyOptions o = test_options();

  // An empty name does not mean any publisher; even a well-signed file is refused.
  o.signer.clear();  // the production default
  EXPECT_EQ(outcome(verify_signer(good, o)),
            kPrefix + std::string("this build names no installer publisher"));

  // A prefix, another case and a trailing space: the name has to match exactly.
  for (const char* near : {"Korvane Test", "korvane test publisher", "Korvane Test Publisher "}) {
    o = test_options();
    o.signer = near;
    EXPECT_NE(outcome(verify_signer(good, o)), "ok") << near;
  }

  o = test_options();
  o.extra_ca_file.clear();  // the system store alone does not know the test CA
  EXPECT_EQ(
      outcome(verify_signer(good, o)),
      kPrefix + std::string("the signature is not valid or does not chain to a trusted root"));

  o = test_options();
  // A CA file that cannot be read gets its own message instead of a fall back to the system store.
  o.extra_ca_file = "/nonexistent/ca.pem";
  EXPECT_EQ(outcome(verify_signer(good, o)),
            kPrefix + std::string("the build's trusted certificate cannot be read"));

  o = test_options();
  // The verifier is a separate program. If it cannot be started the file is refused, and the
  // system's error text is part of the message.
  o.verifier = "/nonexistent/osslsigncode";
  EXPECT_EQ(
      outcome(verify_signer(good, o)),
      kPrefix + std::string("the signature verifier cannot be started: No such file or directory"));

  // rfind with position 0 tests whether the text starts with the prefix. The reason for a missing
  // file is left open, but "ok" would fail.
  EXPECT_EQ(outcome(verify_signer(dir_ / "missing.exe", test_options())).rfind(kPrefix, 0), 0u);
}

}  // namespace
