#include "platform/vault/secret_service/secret_service_backend.h"

#include <libsecret/secret.h>

#include <memory>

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

std::string describe(const char* what, GError* error) {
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

std::expected<Collection, std::string> default_collection() {
  GError* raw = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw);
  ErrorPtr error(raw);
  if (service == nullptr) return std::unexpected(describe("Secret Service unreachable", raw));
  std::unique_ptr<SecretService, GObjectUnref> service_ref(service);
  raw = nullptr;
  SecretCollection* c = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                         SECRET_COLLECTION_NONE, nullptr, &raw);
  error.reset(raw);
  if (raw != nullptr) return std::unexpected(describe("Secret Service unreachable", raw));
  Collection out;
  out.collection.reset(c);
  if (c != nullptr && secret_collection_get_locked(c))
    return std::unexpected("the default Secret Service collection is locked");
  return out;
}

std::expected<ItemList, std::string> find_items(SecretCollection* c, const EntryName& name,
                                                SecretSearchFlags flags) {
  GError* raw = nullptr;
  HashPtr attrs = attributes(name, false);
  GList* items = secret_collection_search_sync(c, &schema(), attrs.get(), flags, nullptr, &raw);
  ErrorPtr error(raw);
  if (raw != nullptr) {
    if (items != nullptr) g_list_free_full(items, g_object_unref);
    return std::unexpected(describe("Secret Service search failed", raw));
  }
  return ItemList(items);
}

}  // namespace

std::expected<std::optional<Blob>, std::string> SecretServiceBackend::read(const EntryName& name) {
  std::lock_guard lock(mutex_);
  auto c = default_collection();
  if (!c) return std::unexpected(c.error());
  if (c->collection == nullptr) return std::optional<Blob>();
  auto items =
      find_items(c->collection.get(), name,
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
  auto c = default_collection();
  if (!c) return std::unexpected(c.error());
  if (c->collection == nullptr)
    return std::unexpected("there is no default Secret Service collection");
  std::unique_ptr<SecretValue, ValueUnref> value(
      secret_value_new(reinterpret_cast<const gchar*>(blob.data()),
                       static_cast<gssize>(blob.size()), "application/octet-stream"));
  HashPtr attrs = attributes(name, true);
  GError* raw = nullptr;
  SecretItem* item =
      secret_item_create_sync(c->collection.get(), &schema(), attrs.get(), name.target_name.c_str(),
                              value.get(), SECRET_ITEM_CREATE_REPLACE, nullptr, &raw);
  ErrorPtr error(raw);
  if (item == nullptr) return std::unexpected(describe("Secret Service write failed", raw));
  g_object_unref(item);
  return {};
}

std::expected<void, std::string> SecretServiceBackend::remove(const EntryName& name) {
  std::lock_guard lock(mutex_);
  auto c = default_collection();
  if (!c) return std::unexpected(c.error());
  if (c->collection == nullptr) return {};
  auto items = find_items(c->collection.get(), name, SECRET_SEARCH_ALL);
  if (!items) return std::unexpected(items.error());
  for (GList* l = items->get(); l != nullptr; l = l->next) {
    GError* raw = nullptr;
    gboolean ok = secret_item_delete_sync(static_cast<SecretItem*>(l->data), nullptr, &raw);
    ErrorPtr error(raw);
    if (!ok) return std::unexpected(describe("Secret Service delete failed", raw));
  }
  return {};
}

}  // namespace vq::vault
