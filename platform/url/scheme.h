#pragma once

// The special schemes: the parser, the serializer and the origin treat URLs with one of these
// apart from all others.

#include <cstdint>
#include <string_view>

namespace vq::url::detail {

enum class Scheme : std::uint8_t { kOther, kHttp, kHttps, kWs, kWss, kFtp, kFile };

inline Scheme classify(std::string_view s) {
  if (s == "http") return Scheme::kHttp;
  if (s == "https") return Scheme::kHttps;
  if (s == "ws") return Scheme::kWs;
  if (s == "wss") return Scheme::kWss;
  if (s == "ftp") return Scheme::kFtp;
  if (s == "file") return Scheme::kFile;
  return Scheme::kOther;
}

// -1 for a scheme without a default port.
inline int default_port(Scheme s) {
  switch (s) {
    case Scheme::kHttp:
    case Scheme::kWs:
      return 80;
    case Scheme::kHttps:
    case Scheme::kWss:
      return 443;
    case Scheme::kFtp:
      return 21;
    default:
      return -1;
  }
}

}  // namespace vq::url::detail
