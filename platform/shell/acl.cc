#include "platform/shell/acl.h"

#include <algorithm>
#include <utility>

#include "platform/text/ascii.h"
#include "platform/url/url.h"

namespace vq::shell {

namespace {

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
// A pattern's host must already be in the form the URL parser serializes (ASCII, lower case,
// punycode for international names), otherwise it could never match; IP addresses are not
// patterns this program needs.
bool valid_pattern_host(std::string_view host) {
  if (host.empty()) return false;
  std::string_view last_label;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = host.find('.', start);
    const std::string_view label =
        host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (label.empty()) return false;
    for (char c : label) {
      if (!(is_ascii_alpha(c) || is_ascii_digit(c) || c == '-')) return false;
    }
    last_label = label;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return !std::all_of(last_label.begin(), last_label.end(), is_ascii_digit);
}

bool valid_scheme(std::string_view scheme) {
  if (scheme.empty() || !is_ascii_alpha(scheme.front())) return false;
  return std::all_of(scheme.begin(), scheme.end(), [](char c) {
    return is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
  });
}

// "one or more labels": every label in front of the domain must be non-empty, so that
// "a..domain" or ".domain" (which the URL parser keeps as written) are not taken for sub-hosts.
bool is_label_run(std::string_view prefix) {
  return !prefix.empty() && prefix.front() != '.' && prefix.back() != '.' &&
         prefix.find("..") == std::string_view::npos;
}

bool context_matches(const AccessEntry& entry, const PageOrigin& origin) {
  if (entry.local()) return origin.local;
  if (origin.local || !origin.parsed) return false;
  return entry.remote->matches(origin.scheme, origin.hostname);
}

bool any_label_matches(const std::vector<LabelPattern>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [label](const LabelPattern& p) { return p.matches(label); });
}

}  // namespace

LabelPattern::LabelPattern(std::string_view pattern) {
  auto compiled = std::make_shared<Compiled>();
  compiled->text = std::string(pattern);
  std::size_t start = 0;
  while (true) {
    const std::size_t star = pattern.find('*', start);
    if (star == std::string_view::npos) {
      compiled->pieces.emplace_back(pattern.substr(start));
      break;
    }
    compiled->pieces.emplace_back(pattern.substr(start, star - start));
    start = star + 1;
  }
  compiled_ = std::move(compiled);
}

bool LabelPattern::matches(std::string_view label) const {
  const std::vector<std::string>& pieces = compiled_->pieces;
  if (pieces.size() == 1) return label == pieces.front();
  const std::string& head = pieces.front();
  const std::string& tail = pieces.back();
  if (label.size() < head.size() + tail.size()) return false;
  if (!label.starts_with(head) || !label.ends_with(tail)) return false;
  // Between the fixed ends, taking each inner piece at its first occurrence leaves the most room
  // for the pieces after it, so a greedy scan finds a match whenever one exists.
  std::string_view middle = label.substr(head.size(), label.size() - head.size() - tail.size());
  for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
    const std::size_t at = middle.find(pieces[i]);
    if (at == std::string_view::npos) return false;
    middle.remove_prefix(at + pieces[i].size());
  }
  return true;
}

std::expected<UrlPattern, std::string> UrlPattern::compile(std::string_view pattern) {
  const auto invalid = [pattern] {
    return std::unexpected("invalid URL pattern: " + std::string(pattern));
  };
  const std::size_t separator = pattern.find("://");
  if (separator == std::string_view::npos) return invalid();
  const std::string_view scheme = pattern.substr(0, separator);
  std::string_view host = pattern.substr(separator + 3);
  if (host.ends_with('/')) host.remove_suffix(1);
  auto compiled = std::make_shared<Compiled>();
  if (host.starts_with("*.")) {
    compiled->sub_hosts = true;
    host.remove_prefix(2);
  }
  if (!valid_scheme(scheme) || !valid_pattern_host(host)) return invalid();
  compiled->text = std::string(pattern);
  compiled->scheme = text::ascii_lower(scheme);
  compiled->host = text::ascii_lower(host);
  return UrlPattern(std::move(compiled));
}

bool UrlPattern::matches(std::string_view scheme, std::string_view hostname) const {
  const Compiled& c = *compiled_;
  if (scheme != c.scheme) return false;
  if (!c.sub_hosts) return hostname == c.host;
  if (hostname.size() < c.host.size() + 2 || !hostname.ends_with(c.host)) return false;
  const std::string_view front = hostname.substr(0, hostname.size() - c.host.size());
  if (!front.ends_with('.')) return false;
  return is_label_run(front.substr(0, front.size() - 1));
}

bool UrlPattern::matches(std::string_view address) const {
  const std::optional<url::Url> parsed = url::parse(address);
  return parsed && matches(parsed->scheme(), parsed->hostname());
}

PageOrigin PageOrigin::of(std::string_view address) {
  PageOrigin origin;
  const std::optional<url::Url> parsed = url::parse(address);
  if (!parsed) return origin;
  origin.parsed = true;
  origin.scheme = std::string(parsed->scheme());
  origin.hostname = std::string(parsed->hostname());
  origin.local = origin.scheme == "vqapp" && origin.hostname == "localhost";
  return origin;
}

std::string access_refusal(std::string_view command) {
  std::string text = "Command ";
  text.append(command);
  text.append(" not allowed by ACL");
  return text;
}

namespace {

// Calls `admitted` with every allowed entry that admits the call, in table order, unless a
// denied entry refuses it first; false when the call is refused before the allowed entries.
template <class F>
bool each_admitting_entry(const AllowTable& table, std::string_view command,
                          std::string_view window_label, std::string_view webview_label,
                          const PageOrigin& origin, F&& admitted) {
  const auto allowed = table.allowed.find(command);
  if (allowed == table.allowed.end()) return false;
  const auto denied = table.denied.find(command);
  if (denied != table.denied.end() &&
      std::any_of(denied->second.begin(), denied->second.end(),
                  [&origin](const AccessEntry& e) { return context_matches(e, origin); })) {
    return false;
  }
  for (const AccessEntry& entry : allowed->second) {
    if (!context_matches(entry, origin)) continue;
    if (any_label_matches(entry.windows, window_label) ||
        any_label_matches(entry.webviews, webview_label)) {
      if (!admitted(entry)) break;
    }
  }
  return true;
}

}  // namespace

std::expected<std::vector<const AccessEntry*>, std::string> check_access(const AllowTable& table,
                                                                         std::string_view command,
                                                                         const CallSite& site) {
  PageOrigin origin;
  if (site.local) {
    origin.local = true;
  } else {
    // The caller says whether the page is local; an address is only ever read as a remote one.
    origin = PageOrigin::of(site.url);
    origin.local = false;
  }
  std::vector<const AccessEntry*> matched;
  each_admitting_entry(table, command, site.window_label, site.webview_label, origin,
                       [&](const AccessEntry& e) {
                         matched.push_back(&e);
                         return true;
                       });
  if (matched.empty()) return std::unexpected(access_refusal(command));
  return matched;
}

bool access_allowed(const AllowTable& table, std::string_view command,
                    std::string_view window_label, std::string_view webview_label,
                    const PageOrigin& origin) {
  bool any = false;
  each_admitting_entry(table, command, window_label, webview_label, origin,
                       [&](const AccessEntry&) {
                         any = true;
                         return false;
                       });
  return any;
}

}  // namespace vq::shell
