#pragma once

// The URL serializer, run while the parser reads its input. The parser's states produce the
// components in serialization order, so each is appended to the href once, with its delimiter,
// and its offsets recorded in the Url; the states append a component's own text to out()
// themselves. What the serializer decides at the end is decided here where it is cheapest:
// the ':' and '@' of empty credentials are taken back when the host is reached, and finish()
// puts "/." in front of a host-less path that starts with "//".

#include <cstdint>
#include <string>
#include <utility>

#include "platform/url/encoding.h"
#include "platform/url/path.h"
#include "platform/url/url.h"

namespace vq::url::detail {

class Serializer {
 public:
  explicit Serializer(std::size_t capacity) {
    url_.href_.reserve(capacity);
    url_.path_begin_ = Url::kNone;
  }

  // The href written so far.
  std::string& out() { return url_.href_; }
  std::uint32_t pos() const { return static_cast<std::uint32_t>(url_.href_.size()); }
  std::uint32_t host_begin() const { return url_.host_begin_; }
  std::uint32_t path_begin() const { return url_.path_begin_; }
  Url take() { return std::move(url_); }

  // --- scheme and authority ---------------------------------------------------------------

  // The scheme and its ':' are in the href; what comes until an authority is empty.
  void end_scheme() {
    url_.scheme_end_ = pos() - 1;
    empty_authority_here();
  }

  void copy_scheme(const Url& base) {
    out().append(base.href_, 0, base.scheme_end_ + 1);
    end_scheme();
  }

  void start_authority() {
    out().append("//");
    url_.has_host_ = true;
    empty_authority_here();
  }

  // The username is in the href and a password follows.
  void end_username() {
    url_.username_end_ = pos();
    out().push_back(':');
  }

  // The href holds username [":" password] "@" with the credentials' text ending at
  // `credentials_end`, then whatever was read of the host since. The ':' goes when the
  // password is empty, the '@' when both are. Returns where the host begins.
  std::size_t end_credentials(std::size_t credentials_end, bool password_token_seen) {
    if (!password_token_seen) {
      url_.username_end_ = static_cast<std::uint32_t>(credentials_end);
    } else if (credentials_end == url_.username_end_ + 1) {
      out().erase(url_.username_end_, 1);
      --credentials_end;
    }
    url_.password_begin_ = url_.password_end_ = static_cast<std::uint32_t>(credentials_end);
    if (password_token_seen && credentials_end != url_.username_end_) {
      url_.password_begin_ = url_.username_end_ + 1;
    }
    if (credentials_end == url_.username_begin_) {
      out().erase(credentials_end, 1);
    } else {
      ++credentials_end;
    }
    return credentials_end;
  }

  void start_host(std::size_t at) { url_.host_begin_ = static_cast<std::uint32_t>(at); }
  void end_host() { url_.host_end_ = url_.port_begin_ = url_.port_end_ = pos(); }

  // A port that is not the scheme's default.
  void write_port(std::uint32_t value) {
    out().push_back(':');
    url_.port_begin_ = pos();
    append_decimal(out(), value);
    url_.port_end_ = pos();
  }

  // Username, password, host and port of the base; the schemes match, so do the offsets.
  void copy_authority(const Url& base) {
    if (!base.has_host_) return;
    out().append(base.href_, base.scheme_end_ + 1, base.port_end_ - base.scheme_end_ - 1);
    url_.has_host_ = true;
    url_.username_begin_ = base.username_begin_;
    url_.username_end_ = base.username_end_;
    url_.password_begin_ = base.password_begin_;
    url_.password_end_ = base.password_end_;
    url_.host_begin_ = base.host_begin_;
    url_.host_end_ = base.host_end_;
    url_.port_begin_ = base.port_begin_;
    url_.port_end_ = base.port_end_;
  }

  void copy_host(const Url& base) {
    out().append(base.hostname());
    end_host();
  }

  // --- path, query and fragment -------------------------------------------------------------

  void start_path() {
    if (url_.path_begin_ == Url::kNone) url_.path_begin_ = pos();
  }

  void set_opaque_path() { url_.opaque_path_ = true; }

  void copy_path(const Url& base) {
    start_path();
    out().append(base.pathname());
  }

  // Drops the last path segment, except a file URL's lone drive letter.
  void shorten_path(bool file) {
    const std::string_view path = std::string_view(out()).substr(url_.path_begin_);
    if (path.empty()) return;
    const std::size_t last = path.rfind('/');
    if (file && last == 0 && path.size() == 3 &&
        is_normalized_windows_drive_letter(path.substr(1))) {
      return;
    }
    out().resize(url_.path_begin_ + last);
  }

  void start_query() {
    end_path();
    out().push_back('?');
    url_.query_begin_ = pos();
  }

  void copy_query(const Url& base) {
    if (base.query_begin_ == Url::kNone) return;
    start_query();
    out().append(base.href_, base.query_begin_, base.query_end() - base.query_begin_);
  }

  void start_fragment() {
    end_path();
    out().push_back('#');
    url_.fragment_begin_ = pos();
  }

  void finish() {
    end_path();
    const std::string_view path = std::string_view(out()).substr(url_.path_begin_);
    if (!url_.has_host_ && !url_.opaque_path_ && path.size() >= 2 && path[0] == '/' &&
        path[1] == '/') {
      out().insert(url_.path_begin_, "/.");
      url_.path_begin_ += 2;
      url_.path_end_ += 2;
      if (url_.query_begin_ != Url::kNone) url_.query_begin_ += 2;
      if (url_.fragment_begin_ != Url::kNone) url_.fragment_begin_ += 2;
    }
  }

 private:
  void empty_authority_here() {
    const std::uint32_t p = pos();
    url_.username_begin_ = url_.username_end_ = url_.password_begin_ = url_.password_end_ = p;
    url_.host_begin_ = url_.host_end_ = url_.port_begin_ = url_.port_end_ = p;
  }

  void end_path() {
    start_path();
    if (!path_ended_) {
      url_.path_end_ = pos();
      path_ended_ = true;
    }
  }

  Url url_;
  bool path_ended_ = false;
};

}  // namespace vq::url::detail
