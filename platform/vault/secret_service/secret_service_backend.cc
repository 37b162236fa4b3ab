#include "platform/vault/secret_service/secret_service_backend.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <thread>

namespace vq::vault {

namespace {

const SecretSchema& schema() {
  static const SecretSchema s = [] {
    SecretSchema out{};
    out.name = "ir.varqo.desktop.Credential";
    out.flags = SECRET_SCHEMA_NONE;
    out.attributes[0] = {"target", SECRET_SCHEMA_ATTRIBUTE_STRING};
    out.attributes[1] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    out.attributes[2] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return out;
  }();
  return s;
}

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
struct GObjectUnref {
  void operator()(void* o) const { g_object_unref(o); }
};
struct HashUnref {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct ValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
struct ItemListFree {
  void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};

using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
using HashPtr = std::unique_ptr<GHashTable, HashUnref>;
using ItemList = std::unique_ptr<GList, ItemListFree>;

// Bounds one operation: its D-Bus calls all share the cancellable, which a timer cancels when
// the limit has passed. libsecret's own calls would each wait D-Bus's 25 s.
class CallDeadline {
 public:
  explicit CallDeadline(std::chrono::milliseconds limit) : cancellable_(g_cancellable_new()) {
    timer_ = std::thread([this, limit] {
      std::unique_lock lock(mutex_);
      if (!wake_.wait_for(lock, limit, [this] { return done_; }))
        g_cancellable_cancel(cancellable_);
    });
  }
  ~CallDeadline() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    timer_.join();
    g_object_unref(cancellable_);
  }
  CallDeadline(const CallDeadline&) = delete;
  CallDeadline& operator=(const CallDeadline&) = delete;

  GCancellable* get() const { return cancellable_; }
  bool passed() const { return g_cancellable_is_cancelled(cancellable_); }

 private:
  GCancellable* cancellable_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread timer_;
};

std::string describe(const CallDeadline& deadline, const char* what, GError* error) {
  if (deadline.passed()) return std::string(what) + ": the Secret Service did not answer in time";
  std::string text = what;
  if (error != nullptr && error->message != nullptr) {
    text += ": ";
    text += error->message;
  }
  return text;
}

// Attributes of the items written here; a search uses the target name alone.
HashPtr attributes(const EntryName& name, bool all) {
  GHashTable* t = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
  g_hash_table_insert(t, g_strdup("target"), g_strdup(name.target_name.c_str()));
  if (all) {
    g_hash_table_insert(t, g_strdup("service"), g_strdup(name.service.c_str()));
    g_hash_table_insert(t, g_strdup("user"), g_strdup(name.user.c_str()));
  }
  return HashPtr(t);
}

struct Collection {
  std::unique_ptr<SecretCollection, GObjectUnref> collection;  // null: there is no default one
};

std::expected<Collection, std::string> default_collection(const CallDeadline& deadline) {
  GError* raw = nullptr;
  SecretService* service =
      secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, deadline.get(), &raw);
  ErrorPtr error(raw);
  if (service == nullptr)
    return std::unexpected(describe(deadline, "Secret Service unreachable", raw));
  std::unique_ptr<SecretService, GObjectUnref> service_ref(service);
  raw = nullptr;
  SecretCollection* c = secret_collection_for_alias_sync(
      service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, deadline.get(), &raw);
  error.reset(raw);
  if (raw != nullptr) return std::unexpected(describe(deadline, "Secret Service unreachable", raw));
  Collection out;
  out.collection.reset(c);
  if (c != nullptr && secret_collection_get_locked(c))
    return std::unexpected("the default Secret Service collection is locked");
  return out;
}

// Every item of this schema with the target name, whatever its other attributes: an item that
// another program or an older layout wrote counts as the same credential.
std::expected<ItemList, std::string> find_items(const CallDeadline& deadline, SecretCollection* c,
                                                const EntryName& name, SecretSearchFlags flags) {
  GError* raw = nullptr;
  HashPtr attrs = attributes(name, false);
  GList* items =
      secret_collection_search_sync(c, &schema(), attrs.get(), flags, deadline.get(), &raw);
  ErrorPtr error(raw);
  if (raw != nullptr) {
    if (items != nullptr) g_list_free_full(items, g_object_unref);
    return std::unexpected(describe(deadline, "Secret Service search failed", raw));
  }
  return ItemList(items);
}

std::expected<void, std::string> delete_item(const CallDeadline& deadline, SecretItem* item) {
  GError* raw = nullptr;
  gboolean ok = secret_item_delete_sync(item, deadline.get(), &raw);
  ErrorPtr error(raw);
  if (!ok) return std::unexpected(describe(deadline, "Secret Service delete failed", raw));
  return {};
}

bool same_item(SecretItem* a, SecretItem* b) {
  const char* pa = g_dbus_proxy_get_object_path(G_DBUS_PROXY(a));
  const char* pb = g_dbus_proxy_get_object_path(G_DBUS_PROXY(b));
  return pa != nullptr && pb != nullptr && std::strcmp(pa, pb) == 0;
}

}  // namespace

std::expected<std::optional<Blob>, std::string> SecretServiceBackend::read(const EntryName& name) {
  std::lock_guard lock(mutex_);
  CallDeadline deadline(call_limit_);
  auto c = default_collection(deadline);
  if (!c) return std::unexpected(c.error());
  if (c->collection == nullptr) return std::optional<Blob>();
  auto items =
      find_items(deadline, c->collection.get(), name,
                 static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS));
  if (!items) return std::unexpected(items.error());
  if (items->get() == nullptr) return std::optional<Blob>();
  auto* item = static_cast<SecretItem*>(items->get()->data);
  if (secret_item_get_locked(item)) return std::unexpected("the credential is locked");
  std::unique_ptr<SecretValue, ValueUnref> value(secret_item_get_secret(item));
  if (value == nullptr) return std::unexpected("the credential's secret could not be loaded");
  gsize length = 0;
  const gchar* data = secret_value_get(value.get(), &length);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
  return std::optional<Blob>(Blob(bytes, bytes + length));
}

std::expected<void, std::string> SecretServiceBackend::write(const EntryName& name,
                                                             std::span<const std::uint8_t> blob) {
  std::lock_guard lock(mutex_);
  CallDeadline deadline(call_limit_);
  auto c = default_collection(deadline);
  if (!c) return std::unexpected(c.error());
  if (c->collection == nullptr)
    return std::unexpected("there is no default Secret Service collection");
  std::unique_ptr<SecretValue, ValueUnref> value(
      secret_value_new(reinterpret_cast<const gchar*>(blob.data()),
                       static_cast<gssize>(blob.size()), "application/octet-stream"));
  HashPtr attrs = attributes(name, true);
  GError* raw = nullptr;
  // The replacement comes first, so that a failure leaves the earlier credential in place.
  SecretItem* created =
      secret_item_create_sync(c->collection.get(), &schema(), attrs.get(), name.target_name.c_str(),
                              value.get(), SECRET_ITEM_CREATE_REPLACE, deadline.get(), &raw);
  ErrorPtr error(raw);
  if (created == nullptr)
    return std::unexpected(describe(deadline, "Secret Service write failed", raw));
  std::unique_ptr<SecretItem, GObjectUnref> item(created);
  // It replaced only an item with the very same attributes; the read takes whichever item of
  // the target comes first, so every other one goes.
  auto items = find_items(deadline, c->collection.get(), name, SECRET_SEARCH_ALL);
  if (!items) return std::unexpected(items.error());
  for (GList* l = items->get(); l != nullptr; l = l->next) {
    auto* other = static_cast<SecretItem*>(l->data);
    if (same_item(other, item.get())) continue;
    if (auto gone = delete_item(deadline, other); !gone) return gone;
  }
  return {};
}

std::expected<void, std::string> SecretServiceBackend::remove(const EntryName& name) {
  std::lock_guard lock(mutex_);
  CallDeadline deadline(call_limit_);
  auto c = default_collection(deadline);
  if (!c) return std::unexpected(c.error());
  if (c->collection == nullptr) return {};
  auto items = find_items(deadline, c->collection.get(), name, SECRET_SEARCH_ALL);
  if (!items) return std::unexpected(items.error());
  for (GList* l = items->get(); l != nullptr; l = l->next) {
    if (auto gone = delete_item(deadline, static_cast<SecretItem*>(l->data)); !gone) return gone;
  }
  return {};
}

}  // namespace vq::vault
