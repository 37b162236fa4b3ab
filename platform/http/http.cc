/*
 * Sends one HTTPS request per TransferState, driving libcurl's multi interface from blocking
 * calls. Client::send checks the request, sets up the handles and pumps until the reply head is
 * there; the Response then owns the state, and read_body pumps the same transfer to its end. The
 * callbacks write into that state through raw pointers, so it lives on the heap and only its
 * unique_ptr moves. The transfer advances only inside pump, under one deadline for the head and a
 * separate one for the body.
 */
#include "platform/http/http.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <utility>

namespace vq::http {

using Clock = std::chrono::steady_clock;

// Owns one reference to each certificate, so copying is disabled: a copied vector would free them
// twice. Clients and their transfers share one instance.
struct TrustAnchors {
  std::vector<X509*> certs;

  TrustAnchors() = default;
  TrustAnchors(const TrustAnchors&) = delete;
  TrustAnchors& operator=(const TrustAnchors&) = delete;
  ~TrustAnchors() {
    for (X509* c : certs) X509_free(c);
  }
};

struct TransferState {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  curl_slist* headers = nullptr;
  // Keeps the certificates alive for on_ssl_context, which gets only a raw pointer, even if the
  // Client is destroyed before the Response.
  std::shared_ptr<const TrustAnchors> anchors;
  std::chrono::milliseconds body_timeout{0};
  std::optional<std::size_t> max_body_bytes;
  bool too_large = false;
  // May already hold body bytes when send returns, since one pump step can deliver the head and
  // the start of the body.
  std::string received;
  bool head_done = false;
  bool finished = false;
  CURLcode result = CURLE_OK;
  char error_text[CURL_ERROR_SIZE] = {};

  TransferState() = default;
  TransferState(const TransferState&) = delete;
  TransferState& operator=(const TransferState&) = delete;
  ~TransferState() {
    // The easy handle has to leave the multi handle before either is cleaned up, and the header
    // list is freed last because libcurl does not copy it. The null checks let a half-built state
    // be dropped from any early return in send.
    if (multi != nullptr && easy != nullptr) curl_multi_remove_handle(multi, easy);
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (multi != nullptr) curl_multi_cleanup(multi);
    if (headers != nullptr) curl_slist_free_all(headers);
  }
};

namespace {

CURLcode global_init_result() {
  // The static makes the initialisation run once, even with several threads building clients;
  // later calls get the stored result, a failure included.
  static CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
  return result;
}

std::expected<std::shared_ptr<const TrustAnchors>, std::string> load_anchors(
    const std::string& file) {
  auto anchors = std::make_shared<TrustAnchors>();
  if (file.empty()) return anchors;
  std::FILE* f = std::fopen(file.c_str(), "rbe");
  if (f == nullptr) return std::unexpected("cannot open the extra certificate file");
  while (X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr)) anchors->certs.push_back(cert);
  std::fclose(f);
  ERR_clear_error();  // the read that ends the loop leaves an end-of-file error behind
  // A file that was named but yields no certificate is an error, whereas an empty file name gives
  // an empty, valid set.
  if (anchors->certs.empty())
    return std::unexpected("no certificate in the extra certificate file");
  return anchors;
}

// Runs after libcurl has set up the TLS context with the system trust store.
CURLcode on_ssl_context(CURL*, void* ssl_ctx, void* user) {
  auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
  // An SSLKEYLOGFILE in the environment must not expose the session keys.
  SSL_CTX_set_keylog_callback(ctx, nullptr);
  const auto* anchors = static_cast<const TrustAnchors*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(ctx);
  // The store takes its own reference to each certificate, so the shared anchors stay usable for
  // later connections.
  for (X509* cert : anchors->certs) {
    // A certificate that is already in the store is not an error worth failing for.
    if (X509_STORE_add_cert(store, cert) != 1) ERR_clear_error();
  }
  return CURLE_OK;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* s = static_cast<TransferState*>(user);
  size_t len = size * count;
  // libcurl passes one header line per call, and the empty line closes a head. With a 103 followed
  // by a 200, the first empty line is passed over and the second sets head_done.
  bool blank = (len == 2 && data[0] == '\r' && data[1] == '\n') || (len == 1 && data[0] == '\n');
  if (blank) {
    long code = 0;
    curl_easy_getinfo(s->easy, CURLINFO_RESPONSE_CODE, &code);
    // An interim 1xx head is followed by the real one.
    if (code >= 200) s->head_done = true;
  }
  return len;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* s = static_cast<TransferState*>(user);
  size_t len = size * count;
  // received never exceeds the limit, so the subtraction cannot wrap. With a limit of 10 and 8
  // bytes held, a chunk of 2 is taken and a chunk of 3 ends the transfer.
  if (s->max_body_bytes && len > *s->max_body_bytes - s->received.size()) {
    // Taking less than was offered makes libcurl end the transfer at once.
    s->too_large = true;
    return 0;
  }
  s->received.append(data, len);
  return len;
}

std::string transfer_error(const TransferState& s, CURLcode code) {
  std::string text = curl_easy_strerror(code);
  // libcurl fills the buffer only when it has more detail than the code's general text.
  if (s.error_text[0] != '\0') {
    text += ": ";
    text += s.error_text;
  }
  return text;
}

enum class Until { kHead, kEnd };

// Drives the transfer until the reply head (or the end) has arrived or the deadline passes.
std::expected<void, std::string> pump(TransferState& s, Until until, Clock::time_point deadline) {
  for (;;) {
    int running = 0;
    CURLMcode mc = curl_multi_perform(s.multi, &running);
    if (mc != CURLM_OK) return std::unexpected(std::string(curl_multi_strerror(mc)));
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(s.multi, &left)) {
      if (msg->msg == CURLMSG_DONE) {
        s.finished = true;
        s.result = msg->data.result;
      }
    }
    // Tested before finished, so a transfer that fails after its head still yields a Response, and
    // the failure surfaces in read_body.
    if (until == Until::kHead && s.head_done) return {};
    if (s.finished) {
      if (s.result != CURLE_OK) return std::unexpected(transfer_error(s, s.result));
      if (until == Until::kHead) return std::unexpected("the reply ended without a head");
      return {};
    }
    auto now = Clock::now();
    if (now >= deadline) return std::unexpected("timed out");
    auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    // The cast rounds down, so 1 is added: with 0.4 ms left the wait is 1 ms instead of a busy
    // loop. With 2500 ms left it is 1000, after which the loop polls again.
    int wait_ms = static_cast<int>(
        std::clamp<std::chrono::milliseconds::rep>(remaining.count() + 1, 1, 1000));
    mc = curl_multi_poll(s.multi, nullptr, 0, wait_ms, nullptr);
    if (mc != CURLM_OK) return std::unexpected(std::string(curl_multi_strerror(mc)));
  }
}

bool is_token_char(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

}  // namespace

// The cast to unsigned keeps bytes from 0x80 up, such as UTF-8 text, out of the control range. CR
// and LF are refused, so a value cannot start another header line.
bool is_valid_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char ch) {
    auto b = static_cast<unsigned char>(ch);
    return (b < 0x20 && b != '\t') || b == 0x7F;
  });
}

// The special members are defined here because unique_ptr needs the complete TransferState to
// destroy it.
Response::Response(std::unique_ptr<TransferState> state) : state_(std::move(state)) {}
Response::Response(Response&&) noexcept = default;
Response& Response::operator=(Response&&) noexcept = default;
Response::~Response() = default;

int Response::status() const {
  long code = 0;
  curl_easy_getinfo(state_->easy, CURLINFO_RESPONSE_CODE, &code);
  return static_cast<int>(code);
}

std::expected<std::string, std::string> Response::read_body() {
  auto deadline = Clock::now() + state_->body_timeout;
  auto r = pump(*state_, Until::kEnd, deadline);
  // Looked at before r, since pump reports the cut-off transfer only as a general write error.
  if (state_->too_large) return std::unexpected("the reply body is larger than allowed");
  if (!r) return std::unexpected(r.error());
  return std::move(state_->received);
}

Client::Client(ClientOptions options, std::shared_ptr<const TrustAnchors> anchors)
    : options_(std::move(options)), anchors_(std::move(anchors)) {}

std::expected<Client, std::string> Client::build(ClientOptions options) {
  if (global_init_result() != CURLE_OK) return std::unexpected("libcurl cannot be initialised");
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  // The extra trust anchors are handed to OpenSSL directly.
  if ((info->features & CURL_VERSION_SSL) == 0 || info->ssl_version == nullptr ||
      std::string_view(info->ssl_version).find("OpenSSL") == std::string_view::npos)
    return std::unexpected("libcurl has no OpenSSL support");
  // The file is read once per client; later changes to it do not affect this client.
  auto anchors = load_anchors(options.extra_ca_file);
  if (!anchors) return std::unexpected(anchors.error());
  return Client(std::move(options), std::move(*anchors));
}

std::expected<Response, std::string> Client::send(const Request& request) const {
  for (const Header& h : request.headers) {
    if (h.name.empty() || !std::all_of(h.name.begin(), h.name.end(), is_token_char))
      return std::unexpected("a header name is not allowed");
    if (!is_valid_header_value(h.value)) return std::unexpected("a header value is not allowed");
  }
  if (request.method != "POST" && request.method != "GET")
    return std::unexpected("unsupported method");

  auto state = std::make_unique<TransferState>();
  TransferState& s = *state;
  s.anchors = anchors_;
  s.body_timeout = options_.body_timeout;
  s.max_body_bytes = options_.max_body_bytes;
  s.easy = curl_easy_init();
  s.multi = curl_multi_init();
  if (s.easy == nullptr || s.multi == nullptr) return std::unexpected("libcurl is out of memory");

  for (const Header& h : request.headers) {
    std::string line = h.name + ": " + h.value;
    // On failure the append returns null and leaves the old list intact, so s.headers is replaced
    // only on success and the state can still free it.
    curl_slist* next = curl_slist_append(s.headers, line.c_str());
    if (next == nullptr) return std::unexpected("libcurl is out of memory");
    s.headers = next;
  }
  // A body over 1 KiB would otherwise wait for a 100-continue that many servers never send.
  if (curl_slist* next = curl_slist_append(s.headers, "Expect:")) s.headers = next;

  bool ok = true;
  // Remembers any failure, so a single check after the last option covers them all.
  auto set = [&ok](CURLcode c) { ok = ok && c == CURLE_OK; };
  CURL* e = s.easy;
  set(curl_easy_setopt(e, CURLOPT_URL, request.url.c_str()));
  set(curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https"));
  set(curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L));
  set(curl_easy_setopt(e, CURLOPT_ERRORBUFFER, s.error_text));
  set(curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L));
  set(curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L));
  set(curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &on_ssl_context));
  set(curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, const_cast<TrustAnchors*>(anchors_.get())));
  set(curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));
  set(curl_easy_setopt(e, CURLOPT_HTTPHEADER, s.headers));
  set(curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header));
  set(curl_easy_setopt(e, CURLOPT_HEADERDATA, &s));
  set(curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body));
  set(curl_easy_setopt(e, CURLOPT_WRITEDATA, &s));
  if (!options_.user_agent.empty())
    set(curl_easy_setopt(e, CURLOPT_USERAGENT, options_.user_agent.c_str()));
  if (options_.connect_timeout)
    set(curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(options_.connect_timeout->count())));
  // The size has to be set before the copy, or libcurl would measure the body with strlen and stop
  // at a NUL. A GET ignores request.body.
  if (request.method == "POST") {
    set(curl_easy_setopt(e, CURLOPT_POST, 1L));
    set(curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size())));
    set(curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, request.body.data()));
  }
  if (!ok) return std::unexpected("the request cannot be built");
  if (curl_multi_add_handle(s.multi, s.easy) != CURLM_OK)
    return std::unexpected("the request cannot be started");

  auto deadline = Clock::now() + options_.head_timeout;
  // On an error or time-out the local state is destroyed, which ends the transfer.
  if (auto r = pump(s, Until::kHead, deadline); !r) return std::unexpected(r.error());
  return Response(std::move(state));
}

}  // namespace vq::http
