// Command permissions: which page, in which window, may call which command. The data is built
// into the program and never changes at run time, so every type here is a plain read-only value
// once built; any thread may read it without a lock.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vq::shell {

// One permission of a manifest: the commands it grants and the commands it refuses, by name
// within its command group.
struct Permission {
  std::string identifier;
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
};

// A named group of permissions of one manifest (identifiers within the same manifest).
struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;
};

// The permissions of one command group.
struct PermissionManifest {
  std::map<std::string, Permission, std::less<>> permissions;  // by identifier
  std::optional<PermissionSet> default_set;
  std::map<std::string, PermissionSet, std::less<>> sets;  // by identifier
  std::optional<std::string> scope_description;            // JSON schema text of the scope
};

// A window or web-view label pattern: "*" stands for any run of characters, the empty one
// included; every other character stands for itself, case-sensitively; the whole label must
// match. Copies share one compiled form.
class LabelPattern {
 public:
  explicit LabelPattern(std::string_view pattern);

  bool matches(std::string_view label) const;
  const std::string& text() const { return compiled_->text; }

 private:
  struct Compiled {
    std::string text;
    std::vector<std::string> pieces;  // the literal runs between the stars; one: no star
  };
  std::shared_ptr<const Compiled> compiled_;
};

// A remote page pattern, "<scheme>://<host>" with an optional trailing "/". It admits any
// port, user information, path, query and fragment. A host "*.<domain>" stands for one or more
// labels in front of the domain, at any depth; the bare domain itself is not admitted. Copies
// share one compiled form.
class UrlPattern {
 public:
  static std::expected<UrlPattern, std::string> compile(std::string_view pattern);

  // `scheme` and `hostname` as the URL parser gives them (lower case, ASCII).
  bool matches(std::string_view scheme, std::string_view hostname) const;
  // Parses `address` first; an address that does not parse matches nothing.
  bool matches(std::string_view address) const;
  const std::string& text() const { return compiled_->text; }

 private:
  struct Compiled {
    std::string text;
    std::string scheme;
    std::string host;  // without the "*." of a sub-host pattern
    bool sub_hosts = false;
  };
  explicit UrlPattern(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}
  std::shared_ptr<const Compiled> compiled_;
};

// One grant: the kind of page, and the window and web-view labels it admits. A call is admitted
// when its page fits the context and its window label fits one of `windows` or its web-view
// label one of `webviews`.
struct AccessEntry {
  std::optional<UrlPattern> remote;  // empty: the program's own (local) pages
  std::vector<LabelPattern> windows;
  std::vector<LabelPattern> webviews;
  std::optional<std::uint64_t> scope;  // key into AllowTable::command_scopes

  bool local() const { return !remote.has_value(); }
};

// Values a scope allows and denies, each one JSON text.
struct ResolvedScope {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

// Command key: the command name for the program's own commands, "shell:<group>|<command>" for
// the web-view shell's command groups.
using CommandGrants = std::map<std::string, std::vector<AccessEntry>, std::less<>>;

struct AllowTable {
  CommandGrants allowed;
  CommandGrants denied;
  std::map<std::uint64_t, ResolvedScope> command_scopes;
  std::map<std::string, ResolvedScope, std::less<>> global_scopes;  // by manifest
};

struct Permissions {
  std::map<std::string, PermissionManifest> manifests;  // by manifest name
  AllowTable allow;
};

// A page's origin as the access check compares it. It is judged once, when the page's document
// begins, so that no call has to parse the address again.
struct PageOrigin {
  bool local = false;    // one of the program's own pages (vqapp://localhost/)
  bool parsed = false;   // the address parses; scheme and hostname are only set then
  std::string scheme;    // as the URL parser gives it: lower case
  std::string hostname;  // as the URL parser serializes it: ASCII, lower case

  static PageOrigin of(std::string_view address);
};

// Where a call comes from. `local` is true when the web view shows one of the program's own
// pages; `url` is the page's address (read only when `local` is false).
struct CallSite {
  std::string_view window_label;
  std::string_view webview_label;
  bool local = false;
  std::string_view url;
};

// The text every refused call is answered with: "Command <name> not allowed by ACL".
std::string access_refusal(std::string_view command);

// The check that runs before any command handler. Gives the entries that admit the call, in
// table order, or the refusal text "Command <name> not allowed by ACL".
std::expected<std::vector<const AccessEntry*>, std::string> check_access(const AllowTable& table,
                                                                         std::string_view command,
                                                                         const CallSite& site);

// The same check for a page whose origin was judged already; it allocates nothing.
bool access_allowed(const AllowTable& table, std::string_view command,
                    std::string_view window_label, std::string_view webview_label,
                    const PageOrigin& origin);

}  // namespace vq::shell
