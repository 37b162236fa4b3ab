// What the sign-in tests share: a scratch folder, the in-memory credential store handed to the
// library in place of the system's, and helpers to put stored texts into it.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/fs.h"
#include "platform/vault/memory/memory_backend.h"
#include "platform/vault/vault.h"
#include "shared-signin/src/net/store.h"
#include "src/settings/settings.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_dir.h"

namespace vq::test {

inline constexpr const char* kSharedTarget = "shared.ir.varqo.desktop.signin";

// The sign-in tests' scratch folder.
class ScratchDir : public TempDir {
 public:
  ScratchDir() : TempDir("vq-signin-test") {}
};

// Restores the named environment variables when the test ends.
class EnvGuard {
 public:
  explicit EnvGuard(std::vector<std::string> names) {
    for (auto& n : names) {
      const char* v = std::getenv(n.c_str());
      saved_.emplace_back(n, v ? std::optional<std::string>(v) : std::nullopt);
    }
  }
  ~EnvGuard() {
    for (auto& [n, v] : saved_) {
      if (v) {
        ::setenv(n.c_str(), v->c_str(), 1);
      } else {
        ::unsetenv(n.c_str());
      }
    }
  }
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

inline vault::Blob utf16le(const std::u16string& text) {
  vault::Blob out;
  for (char16_t u : text) {
    out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  return out;
}

// ASCII text as the credential holds it.
inline vault::Blob ascii_blob(const std::string& text) {
  return utf16le(std::u16string(text.begin(), text.end()));
}

// The ASCII text that a credential holds, the other way round: a unit outside ASCII reads as
// '?', and an odd last byte is left out.
inline std::string ascii_text(const vault::Blob& blob) {
  std::string s;
  for (std::size_t i = 0; i + 1 < blob.size(); i += 2) {
    const bool ascii = blob[i + 1] == 0 && blob[i] < 0x80;
    s.push_back(ascii ? static_cast<char>(blob[i]) : '?');
  }
  return s;
}

inline void write_text(const std::filesystem::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// Sets a file's last-write time to now minus age (negative: in the future).
inline void set_age(const std::filesystem::path& p, std::chrono::nanoseconds age) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::int64_t ns =
      static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec - age.count();
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = ns / 1'000'000'000;
  times[0].tv_nsec = times[1].tv_nsec = ns % 1'000'000'000;
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

// The last-write time of whatever stands at p, in the lock's unit (os::now_ticks).
inline std::optional<std::int64_t> modified_ticks(const std::filesystem::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  return os::stamp_of(st).modified_ticks;
}

// The library's settings for a test: the given API base, the test certificate and store.
inline signin::SigninSettings signin_settings(vault::Backend& store,
                                              std::string api_base = "https://127.0.0.1:1") {
  return signin::SigninSettings{std::move(api_base), std::string(settings::extra_ca_file()),
                                &store};
}

// Gives each test an in-memory credential store of its own.
class MemoryVaultTest : public ::testing::Test {
 protected:
  void store_text(const std::string& text) { memory_.put(kSharedTarget, ascii_blob(text)); }
  // What the store holds now, as text; nothing when it holds no entry.
  std::optional<std::string> stored_text() const {
    auto blob = memory_.get(kSharedTarget);
    if (!blob) return std::nullopt;
    return ascii_text(*blob);
  }

  // Settings that lead the library to this test's store (and to api_base for the sign-in API).
  signin::SigninSettings settings(std::string api_base = "https://127.0.0.1:1") {
    return signin_settings(memory_, std::move(api_base));
  }

  vault::MemoryBackend memory_;
};

}  // namespace vq::test
