/*
 * Answers the program's HTTP traffic from one shared function, whichever listener a request
 * arrived on. Each Listener owns an httplib server and the thread that runs it, and passes
 * requests with its port number to FakePlatform::serve(). That function sends agent traffic to the
 * hub, and records other requests before answering them from a test's route or a built-in page.
 * Requests are handled on several threads at once, so the request list, the routes and the extra
 * listeners are guarded by one mutex.
 */
#include "tests/e2e/harness/fake_platform.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>

#ifndef VQ_E2E_SOURCE_DIR
#error "VQ_E2E_SOURCE_DIR must name tests/e2e"
#endif
#ifndef VQ_TEST_FIXTURES_DIR
#error "VQ_TEST_FIXTURES_DIR must name tests/fixtures"
#endif

namespace vq::e2e {

namespace {

// Throws on a file that cannot be opened, so a missing page stops the platform's construction
// instead of being served as empty text.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The smallest transparent GIF, the answer to a fact beacon (an image request).
constexpr unsigned char kPixel[] = {
    0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00,
    0x00, 0xff, 0xff, 0xff, 0x21, 0xf9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00,
    0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};

bool is_launcher_path(const std::string& path) {
  return path == "/" || path == "/index.html" || path == "/index.htm" || path == "/home";
}

}  // namespace

// Binding to port 0 lets the kernel choose, and getsockname() tells which port it was. The socket
// is closed again, so the port is not reserved for the caller. Returns 0 on failure.
int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

Listener::Listener(FakePlatform& platform, bool tls, const std::string& cert)
    : platform_(platform) {
  if (tls) {
    // A `cert` of "server" loads certs/server.pem and its private key certs/server.key.
    const std::string base = std::string(VQ_TEST_FIXTURES_DIR "/certs/") + cert;
    server_ =
        std::make_unique<httplib::SSLServer>((base + ".pem").c_str(), (base + ".key").c_str());
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  // Agents hold a long poll each and the engine opens several connections per origin; a
  // connection kept alive would hold one of the pool's threads for as long as it lives.
  server_->new_task_queue = [] { return new httplib::ThreadPool(48); };
  server_->set_keep_alive_max_count(1);
  // The handler holds `this` and reads port_ when a request arrives, so a Listener must stay at
  // its address; copying is disabled for it, and owners keep it behind a pointer.
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    platform_.serve(port_, req, res);
  };
  // The patterns match any path, which leaves the choice of page or 404 to serve().
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  server_->Options(".*", handler);
}

Listener::~Listener() { stop(); }

// Binding is separate from listening so that a taken port is reported to the caller directly, and
// port_ is final before the serving thread can read it.
bool Listener::start(int port) {
  if (port == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return false;
  } else {
    if (!server_->bind_to_port("127.0.0.1", port)) return false;
    port_ = port;
  }
  // The wait that follows makes start() return only once the server runs, so that a later stop()
  // finds a running server to end.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(milliseconds(1));
  return true;
}

void Listener::stop() {
  // The check allows stop() before start() and more than once, as happens when the platform stops
  // a listener and its destructor does so again. The join can take as long as a request in
  // progress, such as an agent's poll of up to 2 seconds.
  if (thread_.joinable()) {
    server_->stop();
    thread_.join();
  }
}

FakePlatform::FakePlatform()
    : panel_html_(read_text(VQ_E2E_SOURCE_DIR "/pages/panel.html")),
      launcher_html_(read_text(VQ_E2E_SOURCE_DIR "/pages/launcher.html")),
      catalogue_html_(read_text(VQ_E2E_SOURCE_DIR "/pages/catalogue.html")),
      frame_html_(read_text(VQ_E2E_SOURCE_DIR "/pages/frame.html")),
      debug_(std::getenv("VQ_E2E_DEBUG") != nullptr) {
  // Created and started last, since requests may arrive at once and need the pages loaded above.
  https_ = std::make_unique<Listener>(*this, true);
  plain_ = std::make_unique<Listener>(*this, false);
  if (!https_->start() || !plain_->start())
    throw std::runtime_error("cannot start the fake platform");
}

FakePlatform::~FakePlatform() {
  // Listeners first: their threads call back into this object.
  https_->stop();
  plain_->stop();
  for (auto& l : extra_) l->stop();
}

std::string FakePlatform::panel_address() const {
  return origin() + "/app/shop-store?standalone=1&sv=1.0.0.12";
}

bool FakePlatform::start_https_on(int port, const std::string& cert) {
  // On failure the listener is simply destroyed. It is started outside the lock, and moving the
  // pointer afterwards leaves the object its handlers refer to in place.
  auto l = std::make_unique<Listener>(*this, true, cert);
  if (!l->start(port)) return false;
  std::lock_guard lock(mutex_);
  extra_.push_back(std::move(l));
  return true;
}

// The key is the bare path without its query and must match exactly; a second handler for the same
// path replaces the first.
void FakePlatform::route(const std::string& path, Route handler) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(handler);
}

std::vector<SeenRequest> FakePlatform::requests() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

// Looks through the whole list, so a request seen before this call counts too. `pred` runs with
// mutex_ held and must not call requests() or route(), which would deadlock.
bool FakePlatform::wait_request(const std::function<bool(const SeenRequest&)>& pred,
                                milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return seen_changed_.wait_for(lock, timeout, [&] {
    for (const auto& r : seen_)
      if (pred(r)) return true;
    return false;
  });
}

void FakePlatform::serve(int port, const httplib::Request& req, httplib::Response& res) {
  res.set_header("Access-Control-Allow-Origin", "*");
  res.set_header("Cache-Control", "no-store");
  // A browser sends this preflight before some cross-origin requests. It is answered here and does
  // not enter the request list, nor do the agent paths below.
  if (req.method == "OPTIONS") {
    res.set_header("Access-Control-Allow-Methods", "GET, POST");
    res.set_header("Access-Control-Allow-Headers", "*");
    res.status = 204;
    return;
  }
  const std::string& path = req.path;
  if (debug_)
    std::cerr << "[fake platform :" << port << "] " << req.method << " " << req.target << "\n";
  if (path.starts_with("/__agent/")) {
    if (path == "/__agent/beacon") {
      // With exceptions turned off, malformed text gives a discarded JSON value, which the hub
      // receives like any other.
      hub_.on_facts(Json::parse(req.get_param_value("d"), nullptr, false));
      res.set_content(reinterpret_cast<const char*>(kPixel), sizeof kPixel, "image/gif");
    } else if (path == "/__agent/hello") {
      hub_.on_hello(Json::parse(req.body, nullptr, false));
      res.status = 204;
    } else if (path == "/__agent/next") {
      // A long poll: the request is held for up to 2 seconds for a command, then answered with 204
      // so that the agent can ask again.
      if (auto cmd = hub_.next_for(req.get_param_value("id"), seconds(2))) {
        res.set_content(cmd->dump(), "application/json");
      } else {
        res.status = 204;
      }
    } else if (path == "/__agent/frame") {
      res.set_content(frame_html_, "text/html; charset=utf-8");
    } else if (path == "/__agent/result") {
      hub_.on_result(Json::parse(req.body, nullptr, false));
      res.status = 204;
    } else {
      res.status = 404;
    }
    return;
  }

  // The handler is copied under the lock but called after it is released, so it may use route() or
  // requests() itself, and a slow one does not hold up other requests.
  Route route;
  {
    std::lock_guard lock(mutex_);
    seen_.push_back(SeenRequest{port, req.method, req.target, path, req.get_header_value("Cookie"),
                                req.body, Clock::now()});
    if (auto it = routes_.find(path); it != routes_.end()) route = it->second;
  }
  seen_changed_.notify_all();
  if (route) return route(req, res);
  // Must come before the general "/app/" test, which would match too: "/app/tovrin-desktop/x" gets
  // the catalogue, "/app/tovrin-desktop2" the panel.
  if (path == "/app/tovrin-desktop" || path.starts_with("/app/tovrin-desktop/"))
    return res.set_content(catalogue_html_, "text/html; charset=utf-8");
  if (is_launcher_path(path)) return res.set_content(launcher_html_, "text/html; charset=utf-8");
  if (path.starts_with("/app/")) return res.set_content(panel_html_, "text/html; charset=utf-8");
  res.status = 404;
  res.set_content("not found", "text/plain");
}

}  // namespace vq::e2e
