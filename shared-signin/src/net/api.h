// The platform's sign-in API: the client every shared sign-in operation builds, the four
// exchanges and the common reading of a reply. No text here ever carries a token.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/http/http.h"

namespace vq::signin {

inline constexpr std::string_view SIGNIN_USER_AGENT = "VarqoDesktop-Signin/0.1.0";
inline constexpr std::chrono::milliseconds CONNECT_TIMEOUT{4'000};
inline constexpr std::chrono::milliseconds REQUEST_TIMEOUT{8'000};
inline constexpr std::string_view TICKET_PANEL = "xelva-desktop";
// The replies are a few hundred bytes; a longer body is a bad reply, and is not read further.
inline constexpr std::size_t MAX_REPLY_BYTES = 64 * 1024;

enum class NetError : std::uint8_t { Refused = 0, Unavailable = 1, BadReply = 2 };

// "refused", "unavailable" or "bad-reply".
std::string_view net_error_text(NetError e);

struct RefreshedSession {
  std::string token;          // the new access token
  std::string refresh_token;  // the new refresh token
};

struct ClientSession {
  std::string user_id;
  std::string token;
  std::string refresh_token;
};

struct SigninStore;

// The client with the sign-in user agent, time-outs and reply limit; when that cannot be built,
// one with the library's defaults (and the same limit). Trust: the system store plus
// extra_ca_file, when it is not empty.
http::Client signin_http_client(std::string_view extra_ca_file);

// The exchanges post to the store's API base with the store's client.
std::expected<RefreshedSession, NetError> refresh_session(const SigninStore& store,
                                                          std::string_view refresh_token);
// access is sent as the bearer credential exactly as given.
std::expected<std::string, NetError> mint_ticket(const SigninStore& store, std::string_view access);
std::expected<ClientSession, NetError> exchange_ticket(const SigninStore& store,
                                                       std::string_view ticket);
// Asks the platform to end refresh_token everywhere; the outcome is not looked at.
void send_logout(const SigninStore& store, std::string_view refresh_token);

// 401/403: Refused; another status outside 2xx: Unavailable; else the body as one JSON value,
// BadReply when it cannot be read in time, is longer than MAX_REPLY_BYTES or is not JSON text
// (a NUL byte anywhere included).
std::expected<nlohmann::json, NetError> read_json_reply(http::Response reply);

}  // namespace vq::signin
