/*
 * Turns a request path into a file's bytes and content type: the path becomes a table key, the
 * stored bytes are decompressed, and the key's extension picks the type. Nothing is cached, so
 * each successful lookup decompresses the file again. An unknown path and a broken stream both end
 * as nullopt, which the caller cannot tell apart.
 */
#include "platform/shell/assets.h"

#include <brotli/decode.h>

#include <array>
#include <cstdint>
#include <utility>

#include "platform/text/ascii.h"

namespace vq::shell {
namespace {

std::optional<std::string> decompress(std::span<const std::uint8_t> compressed) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::string out;
  std::array<std::uint8_t, 16384> buffer;
  std::size_t available_in = compressed.size();
  const std::uint8_t* next_in = compressed.data();
  // Starting with this value gets the loop entered even for empty input, which the decoder then
  // reports as NEEDS_MORE_INPUT.
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::size_t available_out = buffer.size();
    std::uint8_t* next_out = buffer.data();
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    // Only the filled part of the buffer is taken: 40000 bytes come out as 16384, 16384 and 7232.
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
  }
  // A stream that ends early (NEEDS_MORE_INPUT) is as broken as one that does not decode, and
  // bytes after the end of the stream mean the stored value is not what was compressed.
  const bool ok = result == BROTLI_DECODER_RESULT_SUCCESS && available_in == 0;
  BrotliDecoderDestroyInstance(state);
  if (!ok) return std::nullopt;
  return out;
}

// "app.js" becomes "/app.js". Only the root gets an index page: "/docs/" is looked up as it
// stands.
std::string key_for(std::string_view request_path) {
  if (request_path.empty() || request_path == "/") return "/index.html";
  if (request_path.front() == '/') return std::string(request_path);
  return "/" + std::string(request_path);
}

// Folds only `a`, so the extensions in kTypes have to be lower case to match.
bool equals_lower(std::string_view a, std::string_view lower_b) {
  if (a.size() != lower_b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (text::ascii_lower(a[i]) != lower_b[i]) return false;
  }
  return true;
}

}  // namespace

std::string_view mime_type_for(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"html", "text/html"},        {"htm", "text/html"},     {"js", "text/javascript"},
      {"mjs", "text/javascript"},   {"css", "text/css"},      {"json", "application/json"},
      {"png", "image/png"},         {"svg", "image/svg+xml"}, {"ico", "image/x-icon"},
      {"wasm", "application/wasm"}, {"txt", "text/plain"},
  };
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // The last dot counts: "app.min.js" is looked up as "js", and a name ending in a dot has an
  // empty extension, which matches nothing.
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    const std::string_view extension = name.substr(dot + 1);
    for (const auto& [known, mime] : kTypes) {
      if (equals_lower(extension, known)) return mime;
    }
  }
  return "application/octet-stream";
}

std::optional<ServedAsset> lookup_asset(const AssetTable& assets, std::string_view request_path) {
  const std::string key = key_for(request_path);
  const auto it = assets.files.find(key);
  if (it == assets.files.end()) return std::nullopt;
  auto bytes = decompress(it->second);
  if (!bytes) return std::nullopt;
  // The type comes from the key, not the request: "/" has no extension, but its key "/index.html"
  // gives text/html.
  return ServedAsset{std::move(*bytes), std::string(mime_type_for(key))};
}

}  // namespace vq::shell
