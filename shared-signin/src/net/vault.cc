#include "shared-signin/src/net/vault.h"

#include <cstdint>
#include <vector>

#include "platform/text/utf8.h"

namespace vq::signin {

namespace {

constexpr std::string_view kComment = "Varqo desktop credential layer, version 1";

vault::EntryName store_name(const VaultEntry& entry) {
  return vault::EntryName{entry.target_name, entry.service, entry.user_name, entry.comment};
}

// UTF-8 to UTF-16 little-endian; fails on malformed UTF-8.
std::expected<std::vector<std::uint8_t>, std::string> encode_utf16le(std::string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() * 2);
  auto unit = [&out](char32_t u) {
    out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    out.push_back(static_cast<std::uint8_t>((u >> 8) & 0xFF));
  };
  while (!text.empty()) {
    auto cp = vq::text::decode_utf8(text);
    if (!cp) return std::unexpected("the text is not UTF-8");
    if (cp->value < 0x10000) {
      unit(cp->value);
    } else {
      char32_t v = cp->value - 0x10000;
      unit(0xD800 + (v >> 10));
      unit(0xDC00 + (v & 0x3FF));
    }
    text.remove_prefix(cp->length);
  }
  return out;
}

std::expected<std::string, std::string> decode_utf16le(const std::vector<std::uint8_t>& blob) {
  if (blob.size() % 2 != 0) return std::unexpected("the stored secret has an odd size");
  std::string out;
  out.reserve(blob.size() / 2);
  std::size_t n = blob.size() / 2;
  auto at = [&blob](std::size_t i) {
    return static_cast<char16_t>(blob[2 * i] | (blob[2 * i + 1] << 8));
  };
  for (std::size_t i = 0; i < n; ++i) {
    char16_t u = at(i);
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= n || at(i + 1) < 0xDC00 || at(i + 1) > 0xDFFF)
        return std::unexpected("the stored secret is not UTF-16 text");
      char32_t cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (at(i + 1) - 0xDC00);
      vq::text::append_utf8(out, cp);
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return std::unexpected("the stored secret is not UTF-16 text");
    } else {
      vq::text::append_utf8(out, u);
    }
  }
  return out;
}

}  // namespace

VaultTarget vault_target() {
  return VaultTarget{std::string(VAULT_SERVICE), std::string(kVaultUser)};
}

std::expected<VaultEntry, std::string> open_vault_entry(const VaultTarget& target) {
  VaultEntry e;
  e.target_name = target.user + "." + target.service;
  e.user_name = target.user;
  e.service = target.service;
  e.comment = std::string(kComment);
  if (e.target_name.empty() || e.target_name.size() > 32767)
    return std::unexpected("the credential's target name is empty or too long");
  if (e.user_name.size() > 513) return std::unexpected("the credential's user name is too long");
  if (e.alias.size() > 256 || e.comment.size() > 256)
    return std::unexpected("the credential's alias or comment is too long");
  return e;
}

std::expected<std::optional<std::string>, std::string> vault_read(vault::Backend& store,
                                                                  const VaultEntry& entry) {
  auto blob = store.read(store_name(entry));
  if (!blob) return std::unexpected(blob.error());
  if (!*blob) return std::optional<std::string>();
  auto text = decode_utf16le(**blob);
  if (!text) return std::unexpected(text.error());
  return std::optional<std::string>(std::move(*text));
}

std::expected<void, std::string> vault_write(vault::Backend& store, const VaultTarget& target,
                                             std::string_view text) {
  auto entry = open_vault_entry(target);
  if (!entry) return std::unexpected(entry.error());
  auto blob = encode_utf16le(text);
  if (!blob) return std::unexpected(blob.error());
  if (blob->size() > kVaultMaxUnits * 2)
    return std::unexpected("the text is longer than the credential can hold");
  return store.write(store_name(*entry), *blob);
}

std::expected<void, std::string> vault_delete(vault::Backend& store, const VaultTarget& target) {
  auto entry = open_vault_entry(target);
  if (!entry) return std::unexpected(entry.error());
  return store.remove(store_name(*entry));
}

}  // namespace vq::signin
