// A local HTTPS server for tests: cpp-httplib with the fixture certificate for localhost, on a
// free port. Handlers are set per path; every request that reaches a handler is recorded.
#pragma once

// The build takes httplib's flags from its pkg-config file, which matches the packaged library.
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifndef VQ_TEST_FIXTURES_DIR
#error "VQ_TEST_FIXTURES_DIR must name tests/fixtures"
#endif

namespace vq::test {

struct SeenRequest {
  std::string path;
  std::string body;
  httplib::Headers headers;

  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
  bool has_header(const std::string& name) const { return headers.count(name) != 0; }
};

class TlsServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  explicit TlsServer(std::string host = "127.0.0.1")
      : host_(std::move(host)),
        server_(VQ_TEST_FIXTURES_DIR "/certs/server.pem",
                VQ_TEST_FIXTURES_DIR "/certs/server.key") {
    auto dispatch = [this](const httplib::Request& req, httplib::Response& res) {
      Handler h;
      {
        std::lock_guard lock(mutex_);
        seen_.push_back({req.path, req.body, req.headers});
        auto it = handlers_.find(req.path);
        if (it != handlers_.end()) h = it->second;
      }
      if (h) {
        h(req, res);
      } else {
        res.status = 404;
      }
    };
    server_.Post(".*", dispatch);
    server_.Get(".*", dispatch);
    port_ = server_.bind_to_any_port(host_);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  ~TlsServer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    server_.stop();
    thread_.join();
  }

  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  int port() const { return port_; }
  std::string base() const { return "https://localhost:" + std::to_string(port_); }

  void on(const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    handlers_[path] = std::move(handler);
  }

  // Answers path with status and a JSON body.
  void reply(const std::string& path, int status, std::string body) {
    on(path, [status, body](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      if (!body.empty()) res.set_content(body, "application/json");
    });
  }

  // Holds the request without answering until the server is torn down (or max_wait passes).
  void never_answer(const std::string& path,
                    std::chrono::seconds max_wait = std::chrono::seconds(30)) {
    on(path, [this, max_wait](const httplib::Request&, httplib::Response& res) {
      hold(max_wait);
      res.status = 200;
    });
  }

  // Sends the head of a reply at once, then stalls its body.
  void stall_body(const std::string& path, int status = 200,
                  std::chrono::seconds max_wait = std::chrono::seconds(30)) {
    on(path, [this, status, max_wait](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content_provider(100, "application/json",
                               [this, max_wait](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset == 0) {
                                   sink.write("{", 1);
                                   hold(max_wait);
                                 }
                                 return false;  // ends the connection without the rest
                               });
    });
  }

  std::vector<SeenRequest> requests() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& r : requests()) out.push_back(r.path);
    return out;
  }

 private:
  void hold(std::chrono::seconds max_wait) {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, max_wait, [this] { return stopping_; });
  }

  std::string host_;
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::map<std::string, Handler> handlers_;
  std::vector<SeenRequest> seen_;
};

}  // namespace vq::test
