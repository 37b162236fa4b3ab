// The local fake platform: HTTPS servers with the fixture certificate that serve the panel and
// launcher pages, and a plain HTTP listener on 127.0.0.1 for the agents' facts. All of them
// serve the agent's command endpoints and record every request they see.
#pragma once

#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness/agent_hub.h"

namespace vq::e2e {

struct SeenRequest {
  int port = 0;
  std::string method;
  std::string target;  // path and query, as sent
  std::string path;
  std::string cookie;  // the Cookie header, empty when none was sent
  std::string body;
  Clock::time_point at;
};

class FakePlatform;

// One listening server of the fake platform.
class Listener {
 public:
  // A TLS listener presents tests/fixtures/certs/<cert>.pem.
  Listener(FakePlatform& platform, bool tls, const std::string& cert = "server");
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Binds 127.0.0.1 on `port` (0: any free port) and serves; false when the port is taken.
  bool start(int port = 0);
  void stop();
  int port() const { return port_; }

 private:
  FakePlatform& platform_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

class FakePlatform {
 public:
  FakePlatform();
  ~FakePlatform();

  // The main HTTPS server, on a free port.
  int https_port() const { return https_->port(); }
  // The plain listener for the agents' facts.
  int plain_port() const { return plain_->port(); }
  std::string origin() const { return "https://localhost:" + std::to_string(https_port()); }
  std::string panel_address() const;  // the panel page with the real panel's query
  std::string beacon_origin() const { return "http://127.0.0.1:" + std::to_string(plain_port()); }

  // A further HTTPS server on a given port, e.g. one that comes up later on an address that
  // was closed at start-up, presenting the fixture certificate `cert`. It lives until the
  // platform ends.
  bool start_https_on(int port, const std::string& cert = "server");

  AgentHub& hub() { return hub_; }
  std::vector<SeenRequest> requests() const;
  // Waits until a request matching pred has been seen.
  bool wait_request(const std::function<bool(const SeenRequest&)>& pred, milliseconds timeout);

  // Serves path (after recording the request) with handler instead of the built-in pages.
  using Route = std::function<void(const httplib::Request&, httplib::Response&)>;
  void route(const std::string& path, Route handler);

  // Called by the listeners.
  void serve(int port, const httplib::Request& req, httplib::Response& res);

 private:
  AgentHub hub_;
  mutable std::mutex mutex_;
  std::condition_variable seen_changed_;
  std::vector<SeenRequest> seen_;
  std::string panel_html_, launcher_html_, catalogue_html_;
  std::map<std::string, Route> routes_;
  std::string frame_html_;  // /__agent/frame: runs the script in its fragment, tells its parent
  bool debug_ = false;      // VQ_E2E_DEBUG: every request to standard error
  std::unique_ptr<Listener> https_, plain_;
  std::vector<std::unique_ptr<Listener>> extra_;
};

// A port on 127.0.0.1 that nothing listens on at the moment of the call.
int free_port();

}  // namespace vq::e2e
