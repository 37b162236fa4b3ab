// Credential store: one secret per target name, kept by the operating system's credential
// service. Backends: secret_service/ (Linux), memory/ (unit tests). Texts and their encoding are
// the caller's; a backend stores the blob it is given, byte for byte.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vq::vault {

// How one credential is named. target_name alone identifies it; the other names are stored with
// it so that the system's own tools can show whose it is.
struct EntryName {
  std::string target_name;
  std::string service;
  std::string user;
  std::string comment;
};

using Blob = std::vector<std::uint8_t>;

class Backend {
 public:
  virtual ~Backend() = default;
  // The stored blob, nothing when no credential has that target name, or the failure's text.
  virtual std::expected<std::optional<Blob>, std::string> read(const EntryName& name) = 0;
  // Creates the credential or replaces the one with the same target name: afterwards exactly one
  // credential has that target name.
  virtual std::expected<void, std::string> write(const EntryName& name,
                                                 std::span<const std::uint8_t> blob) = 0;
  // Removes every credential with that target name; none counts as deleted.
  virtual std::expected<void, std::string> remove(const EntryName& name) = 0;
};

// The system's credential store, for the program to hand to the code that uses a store.
Backend& default_backend();

}  // namespace vq::vault
