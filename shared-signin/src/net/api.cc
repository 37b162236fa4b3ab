#include "shared-signin/src/net/api.h"

#include <optional>
#include <utility>

#include "platform/os/fatal.h"
#include "shared-signin/src/net/store.h"

namespace vq::signin {

namespace {

std::string json_string(std::string_view s) {
  return nlohmann::json(std::string(s))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::expected<http::Response, NetError> post_json(const SigninStore& store, std::string_view path,
                                                  std::string body,
                                                  std::optional<std::string_view> bearer) {
  http::Request request;
  request.url = store.api_base + std::string(path);
  request.headers.push_back({"Content-Type", "application/json"});
  if (bearer) request.headers.push_back({"Authorization", "Bearer " + std::string(*bearer)});
  request.body = std::move(body);
  auto reply = store.client.send(request);
  if (!reply) return std::unexpected(NetError::Unavailable);
  return std::move(*reply);
}

const std::string* string_member(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

}  // namespace

std::string_view net_error_text(NetError e) {
  switch (e) {
    case NetError::Refused:
      return "refused";
    case NetError::Unavailable:
      return "unavailable";
    case NetError::BadReply:
      return "bad-reply";
  }
  return "unavailable";
}

http::Client signin_http_client(std::string_view extra_ca_file) {
  std::string extra_ca(extra_ca_file);
  http::ClientOptions options;
  options.user_agent = std::string(SIGNIN_USER_AGENT);
  options.connect_timeout = CONNECT_TIMEOUT;
  options.head_timeout = REQUEST_TIMEOUT;
  options.body_timeout = REQUEST_TIMEOUT;
  options.extra_ca_file = extra_ca;
  options.max_body_bytes = MAX_REPLY_BYTES;
  if (auto client = http::Client::build(options)) return std::move(*client);
  http::ClientOptions defaults;  // no user agent, no connect time-out, 30 s
  defaults.extra_ca_file = extra_ca;
  defaults.max_body_bytes = MAX_REPLY_BYTES;
  if (auto client = http::Client::build(defaults)) return std::move(*client);
  // Every sign-in operation needs the client; without one nothing can go on.
  os::fatal("shared sign-in: no HTTPS client can be built");
}

std::expected<nlohmann::json, NetError> read_json_reply(http::Response reply) {
  int status = reply.status();
  if (status == 401 || status == 403) return std::unexpected(NetError::Refused);
  if (status < 200 || status > 299) return std::unexpected(NetError::Unavailable);
  auto body = reply.read_body();
  if (!body) return std::unexpected(NetError::BadReply);
  // A byte-order mark is not JSON white space, and the parser would take a NUL byte for the end
  // of the input and never look at what follows it.
  if (body->starts_with("\xEF\xBB\xBF") || body->find('\0') != std::string::npos)
    return std::unexpected(NetError::BadReply);
  nlohmann::json value = nlohmann::json::parse(*body, nullptr, false);
  if (value.is_discarded()) return std::unexpected(NetError::BadReply);
  return value;
}

namespace {

// Posts `body` and reads a successful reply that must be a JSON object.
std::expected<nlohmann::json, NetError> post_for_object(const SigninStore& store,
                                                        std::string_view path, std::string body,
                                                        std::optional<std::string_view> access) {
  auto reply = post_json(store, path, std::move(body), access);
  if (!reply) return std::unexpected(reply.error());
  auto value = read_json_reply(std::move(*reply));
  if (value && !value->is_object()) return std::unexpected(NetError::BadReply);
  return value;
}

}  // namespace

std::expected<RefreshedSession, NetError> refresh_session(const SigninStore& store,
                                                          std::string_view refresh_token) {
  auto value =
      post_for_object(store, "/api/auth/refresh",
                      "{\"refreshToken\":" + json_string(refresh_token) + "}", std::nullopt);
  if (!value) return std::unexpected(value.error());
  const std::string* token = string_member(*value, "token");
  const std::string* refresh = string_member(*value, "refreshToken");
  if (token == nullptr || refresh == nullptr) return std::unexpected(NetError::BadReply);
  return RefreshedSession{*token, *refresh};
}

std::expected<std::string, NetError> mint_ticket(const SigninStore& store,
                                                 std::string_view access) {
  auto value = post_for_object(store, "/api/sso/ticket",
                               "{\"panel\":" + json_string(TICKET_PANEL) + "}", access);
  if (!value) return std::unexpected(value.error());
  const std::string* ticket = string_member(*value, "ticket");
  if (ticket == nullptr || ticket->size() < 16) return std::unexpected(NetError::BadReply);
  return *ticket;
}

std::expected<ClientSession, NetError> exchange_ticket(const SigninStore& store,
                                                       std::string_view ticket) {
  auto value = post_for_object(store, "/api/sso/client-session",
                               "{\"ticket\":" + json_string(ticket) + "}", std::nullopt);
  if (!value) return std::unexpected(value.error());
  auto user = value->find("user");
  if (user == value->end() || !user->is_object()) return std::unexpected(NetError::BadReply);
  const std::string* id = string_member(*user, "id");
  const std::string* token = string_member(*value, "token");
  const std::string* refresh = string_member(*value, "refreshToken");
  if (id == nullptr || id->empty() || token == nullptr || refresh == nullptr)
    return std::unexpected(NetError::BadReply);
  return ClientSession{*id, *token, *refresh};
}

void send_logout(const SigninStore& store, std::string_view refresh_token) {
  // The reply, whatever it is, is dropped unread.
  (void)post_json(store, "/api/auth/logout",
                  "{\"everywhere\":true,\"refreshToken\":" + json_string(refresh_token) + "}",
                  std::nullopt);
}

}  // namespace vq::signin
