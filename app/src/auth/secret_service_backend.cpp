// The credential store on the Secret Service, through libsecret's blocking calls.

#include <libsecret/secret.h>

#include <memory>
#include <string>
#include <string_view>

#include "auth/credential_backend.h"
#include "util/utf8.h"

namespace auth {

namespace {

// Matching ignores the schema name, so entries made by other tools with the same two attributes (for
// example `secret-tool store service KorrinTarvineCloud account NAME`) are the same entries.
const SecretSchema* schema() {
  static const SecretSchema s = [] {
    SecretSchema v{};
    v.name = "com.korrintarvine.cloud.Credential";
    v.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    v.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    v.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return v;
  }();
  return &s;
}

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GObjectUnref {
  void operator()(gpointer o) const { g_object_unref(o); }
};
template <class T>
using ObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct SecretValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using ValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

struct HashTableUnref {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using AttributesPtr = std::unique_ptr<GHashTable, HashTableUnref>;

struct Handle {
  ObjectPtr<SecretService> service;
  // None when the service has no default collection yet.
  ObjectPtr<SecretCollection> collection;
};

util::Error error_of(GError* raw) {
  ErrorPtr e(raw);
  return util::Error{e && e->message ? e->message : "The credential store failed without a reason"};
}

// D-Bus carries attribute values as NUL-terminated UTF-8; a name that doesn't fit would silently address
// another entry (cut at the NUL) or be rejected deep inside GLib, so it is refused up front.
bool fits_attribute(const std::string& s) { return s.find('\0') == std::string::npos && util::is_utf8(s); }

AttributesPtr attributes_of(const CredentialEntry& entry) {
  AttributesPtr a(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(a.get(), const_cast<char*>("service"), const_cast<char*>(entry.service.c_str()));
  g_hash_table_insert(a.get(), const_cast<char*>("account"), const_cast<char*>(entry.account.c_str()));
  return a;
}

const Handle& handle_of(const CredentialEntry& entry) { return *static_cast<const Handle*>(entry.handle.get()); }

util::Result<CredentialEntry> address(const std::string& service, const std::string& account) {
  if (!fits_attribute(service) || !fits_attribute(account)) {
    return util::Error{"The credential store cannot hold this account name: it must be UTF-8 text without NUL"};
  }
  GError* err = nullptr;
  // Opening a session proves the service is really there, not merely a name on the bus.
  ObjectPtr<SecretService> svc(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &err));
  if (!svc) return error_of(err);
  ObjectPtr<SecretCollection> collection(
      secret_collection_for_alias_sync(svc.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &err));
  if (err != nullptr) return error_of(err);
  if (collection && secret_collection_get_locked(collection.get())) {
    // Gives the user the store's own unlock prompt; a dismissed or impossible prompt leaves it locked.
    GList one{collection.get(), nullptr, nullptr};
    // The count, not the cached Locked property: the property catches up only when a main loop runs.
    const gint unlocked = secret_service_unlock_sync(svc.get(), &one, nullptr, nullptr, &err);
    if (err != nullptr) return error_of(err);
    if (unlocked < 1) return util::Error{"The credential store is locked"};
  }
  auto handle = std::make_shared<Handle>(Handle{std::move(svc), std::move(collection)});
  return CredentialEntry{service, account, std::move(handle)};
}

util::Result<std::string> read(const CredentialEntry& entry) {
  GError* err = nullptr;
  auto attrs = attributes_of(entry);
  ValuePtr value(secret_service_lookup_sync(handle_of(entry).service.get(), schema(), attrs.get(), nullptr, &err));
  if (err != nullptr) return error_of(err);
  if (!value) return util::Error{"No such entry in the credential store"};
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  std::string secret(bytes, length);
  if (!util::is_utf8(secret)) return util::Error{"The stored secret is not text"};
  return secret;
}

// An entry is one address: items with the same two attributes made elsewhere (another collection, another
// tool's schema) would otherwise shadow the new secret on the next lookup.
void remove_others(const CredentialEntry& entry, GHashTable* attrs, const char* keep_path) {
  GError* err = nullptr;
  GList* items = secret_service_search_sync(handle_of(entry).service.get(), schema(), attrs, SECRET_SEARCH_ALL,
                                            nullptr, &err);
  ErrorPtr ignored(err);
  for (GList* i = items; i != nullptr; i = i->next) {
    auto* item = static_cast<SecretItem*>(i->data);
    if (g_strcmp0(g_dbus_proxy_get_object_path(G_DBUS_PROXY(item)), keep_path) != 0) {
      GError* del = nullptr;
      secret_item_delete_sync(item, nullptr, &del);
      ErrorPtr also_ignored(del);
    }
  }
  g_list_free_full(items, g_object_unref);
}

util::Status write(const CredentialEntry& entry, const std::string& secret) {
  if (!util::is_utf8(secret)) return util::Error{"The credential store holds only UTF-8 text"};
  GError* err = nullptr;
  auto attrs = attributes_of(entry);
  ValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
  const std::string label = "Korrin Tarvine Cloud (" + entry.account + ")";
  const Handle& h = handle_of(entry);
  if (!h.collection) {
    // No default collection yet: the service creates one for the item.
    if (!secret_service_store_sync(h.service.get(), schema(), attrs.get(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                   value.get(), nullptr, &err)) {
      return error_of(err);
    }
    return util::Status::ok_status();
  }
  ObjectPtr<SecretItem> item(secret_item_create_sync(h.collection.get(), schema(), attrs.get(), label.c_str(),
                                                     value.get(), SECRET_ITEM_CREATE_REPLACE, nullptr, &err));
  if (!item) return error_of(err);
  remove_others(entry, attrs.get(), g_dbus_proxy_get_object_path(G_DBUS_PROXY(item.get())));
  return util::Status::ok_status();
}

util::Status remove(const CredentialEntry& entry) {
  GError* err = nullptr;
  auto attrs = attributes_of(entry);
  secret_service_clear_sync(handle_of(entry).service.get(), schema(), attrs.get(), nullptr, &err);
  if (err != nullptr) return error_of(err);
  return util::Status::ok_status();
}

}  // namespace

CredentialBackend secret_service_backend() { return {address, read, write, remove}; }

}  // namespace auth
