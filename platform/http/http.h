// Blocking HTTPS client on libcurl. TLS verification is always on: the system's trust store, plus
// one extra PEM file when the caller names it. Proxies come from the usual environment variables.
// Nothing here ever prints a header, a body or libcurl's verbose trace, so credentials passed in
// headers cannot reach a diagnostic.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vq::http {

struct ClientOptions {
  std::string user_agent;  // empty: no User-Agent header
  // Bound on reaching the server (TCP and TLS); none leaves libcurl's own.
  std::optional<std::chrono::milliseconds> connect_timeout;
  // Bound on the whole wait for a reply's status line and head, counted from the send.
  std::chrono::milliseconds head_timeout{30'000};
  // Bound on reading the reply body, counted from the start of that read.
  std::chrono::milliseconds body_timeout{30'000};
  std::string extra_ca_file;  // PEM certificates trusted besides the system store; empty: none
  // Bound on the reply body: the transfer ends as soon as more arrives and reading it fails.
  // None: no bound.
  std::optional<std::size_t> max_body_bytes;
};

struct Header {
  std::string name;
  std::string value;
};

struct Request {
  std::string method = "POST";  // "POST" or "GET"
  std::string url;              // https only
  std::vector<Header> headers;
  std::string body;
};

struct TransferState;

// A reply whose head has arrived. The body is read only when asked for; dropping the reply
// without reading it ends the transfer.
class Response {
 public:
  explicit Response(std::unique_ptr<TransferState> state);
  Response(Response&&) noexcept;
  Response& operator=(Response&&) noexcept;
  ~Response();

  int status() const;
  // The whole body, read within the client's body time-out and size bound.
  std::expected<std::string, std::string> read_body();

 private:
  std::unique_ptr<TransferState> state_;
};

struct TrustAnchors;

class Client {
 public:
  // Fails when libcurl cannot make TLS connections here or the extra certificate file cannot be
  // loaded.
  static std::expected<Client, std::string> build(ClientOptions options);

  // Sends the request and waits for the reply head. Fails (without sending anything) when a
  // header cannot stand in an HTTP header, and on any transport failure or time-out. The error
  // text never contains header values or the body.
  std::expected<Response, std::string> send(const Request& request) const;

  const ClientOptions& options() const { return options_; }

 private:
  Client(ClientOptions options, std::shared_ptr<const TrustAnchors> anchors);

  ClientOptions options_;
  std::shared_ptr<const TrustAnchors> anchors_;
};

// True when value may stand in an HTTP header value: no control byte other than tab, no DEL.
bool is_valid_header_value(std::string_view value);

}  // namespace vq::http
