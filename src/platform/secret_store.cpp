#include "platform/secret_store.hpp"

#include <libsecret/secret.h>

#include "platform/environment.hpp"
#include "platform/glib_support.hpp"

namespace olvex::platform {
namespace {

struct HashTableUnref {
  void operator()(GHashTable* table) const noexcept { g_hash_table_unref(table); }
};
using HashTablePtr = std::unique_ptr<GHashTable, HashTableUnref>;
struct SecretValueUnref {
  void operator()(SecretValue* value) const noexcept { secret_value_unref(value); }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

using Failure = std::string;

HashTablePtr attribute_table(const SecretStore::Attributes& attributes) {
  HashTablePtr table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
  for (const auto& [name, value] : attributes) g_hash_table_insert(table.get(), g_strdup(name.c_str()), g_strdup(value.c_str()));
  return table;
}

bool exactly(GHashTable* found, const SecretStore::Attributes& wanted) {
  if (found == nullptr || g_hash_table_size(found) != wanted.size()) return false;
  for (const auto& [name, value] : wanted) {
    const auto* held = static_cast<const char*>(g_hash_table_lookup(found, name.c_str()));
    if (held == nullptr || value != held) return false;
  }
  return true;
}

// One exchange with the service: its own bounded main context, the service's proxy made in it,
// and the proxy let go at the end, so nothing of it waits on a context nobody runs.
class Exchange {
 public:
  Exchange() : call_(glib::kSessionBusCallLimit) {}
  ~Exchange() {
    service_.reset();
    secret_service_disconnect();
  }
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  // The next operation of the exchange gets a limit of its own.
  void next_operation() { call_.renew_deadline(glib::kSessionBusCallLimit); }
  bool timed_out() const { return call_.timed_out(); }

  utils::Result<void, Failure> connect() {
    glib::Pending pending;
    secret_service_get(SECRET_SERVICE_OPEN_SESSION, call_.cancellable(), glib::on_ready, &pending);
    GError* raw = nullptr;
    service_.reset(secret_service_get_finish(call_.wait(pending).get(), &raw));
    glib::ErrorPtr error(raw);
    if (!service_) return utils::fail(call_.failure_text("cannot reach the Secret Service", error.get()));
    return utils::ok;
  }
  bool connected() const { return service_ != nullptr; }

  // The item with exactly these attributes, its secret loaded when it is unlocked.
  utils::Result<glib::ObjectPtr<SecretItem>, Failure> find(const SecretStore::Attributes& attributes) {
    HashTablePtr table = attribute_table(attributes);
    glib::Pending pending;
    secret_service_search(service_.get(), nullptr, table.get(),
                          static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
                          call_.cancellable(), glib::on_ready, &pending);
    GError* raw = nullptr;
    GList* items = secret_service_search_finish(service_.get(), call_.wait(pending).get(), &raw);
    glib::ErrorPtr error(raw);
    if (error) return utils::fail(call_.failure_text("the Secret Service's search failed", error.get()));
    glib::ObjectPtr<SecretItem> mine;
    for (GList* entry = items; entry != nullptr; entry = entry->next) {
      auto* item = static_cast<SecretItem*>(entry->data);
      HashTablePtr held(secret_item_get_attributes(item));
      if (!mine && exactly(held.get(), attributes)) mine.reset(static_cast<SecretItem*>(g_object_ref(item)));
    }
    g_list_free_full(items, g_object_unref);
    return mine;
  }

  utils::Result<glib::ObjectPtr<SecretCollection>, Failure> default_collection() {
    glib::Pending pending;
    secret_collection_for_alias(service_.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, call_.cancellable(),
                                glib::on_ready, &pending);
    GError* raw = nullptr;
    glib::ObjectPtr<SecretCollection> collection(secret_collection_for_alias_finish(call_.wait(pending).get(), &raw));
    glib::ErrorPtr error(raw);
    if (error) return utils::fail(call_.failure_text("the keyring's default collection cannot be read", error.get()));
    if (!collection) return utils::fail(Failure("the keyring has no default collection"));
    // Unlocking it would prompt the user.
    if (secret_collection_get_locked(collection.get()) != FALSE) return utils::fail(Failure("the keyring is locked"));
    return collection;
  }

  utils::Result<void, Failure> create(SecretCollection* collection, const SecretStore::Attributes& attributes,
                                      const std::string& label, SecretValue* value) {
    HashTablePtr table = attribute_table(attributes);
    glib::Pending pending;
    secret_item_create(collection, nullptr, table.get(), label.c_str(), value, SECRET_ITEM_CREATE_NONE,
                       call_.cancellable(), glib::on_ready, &pending);
    GError* raw = nullptr;
    glib::ObjectPtr<SecretItem> item(secret_item_create_finish(call_.wait(pending).get(), &raw));
    glib::ErrorPtr error(raw);
    if (!item) return utils::fail(call_.failure_text("the keyring item cannot be made", error.get()));
    return utils::ok;
  }

  utils::Result<void, Failure> replace(SecretItem* item, SecretValue* value) {
    glib::Pending pending;
    secret_item_set_secret(item, value, call_.cancellable(), glib::on_ready, &pending);
    GError* raw = nullptr;
    const gboolean set = secret_item_set_secret_finish(item, call_.wait(pending).get(), &raw);
    glib::ErrorPtr error(raw);
    if (set == FALSE) return utils::fail(call_.failure_text("the keyring item cannot be written", error.get()));
    return utils::ok;
  }

 private:
  glib::CallContext call_;
  glib::ObjectPtr<SecretService> service_;
};

utils::Result<void, Failure> reachable() {
  if (!glib::session_bus_address(process_environment())) return utils::fail(Failure("the session has no bus"));
  if (!glib::libraries_available()) return utils::fail(Failure("GLib's GIO library cannot be loaded"));
  if (!secret_library_available()) return utils::fail(Failure("libsecret cannot be loaded"));
  return utils::ok;
}

// Operations over one exchange, connected at the first of them.
class ConnectedStore final : public SecretStore {
 public:
  utils::Result<std::optional<std::string>, std::string> lookup(const Attributes& attributes) override {
    OLVEX_CHECK(begin());
    auto item = exchange_->find(attributes);
    OLVEX_CHECK(note(item));
    if (!*item) return std::optional<std::string>();
    if (secret_item_get_locked(item->get()) != FALSE) return utils::fail(Failure("the keyring item is locked"));
    SecretValuePtr value(secret_item_get_secret(item->get()));
    if (!value) return utils::fail(Failure("the keyring item's secret was not given"));
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return std::optional<std::string>(std::string(bytes, length));
  }

  utils::Result<void, std::string> store(const Attributes& attributes, const std::string& label,
                                         const std::string& secret) override {
    OLVEX_CHECK(begin());
    auto collection = exchange_->default_collection();
    OLVEX_CHECK(note(collection));
    auto item = exchange_->find(attributes);
    OLVEX_CHECK(note(item));
    SecretValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    if (*item) return note(exchange_->replace(item->get(), value.get()));
    return note(exchange_->create(collection->get(), attributes, label, value.get()));
  }

 private:
  // Connects at the first operation; the later ones each get their own limit.
  utils::Result<void, Failure> begin() {
    if (lost_) return utils::fail(*lost_);
    if (exchange_) {
      exchange_->next_operation();
      return utils::ok;
    }
    if (auto reached = reachable(); !reached) return note(std::move(reached));
    exchange_.emplace();
    return note(exchange_->connect());
  }

  // A failure to connect, or no answer in time, is the answer of every later operation.
  template <class T>
  utils::Result<void, Failure> note(const utils::Result<T, Failure>& result) {
    if (result) return utils::ok;
    if (!exchange_ || !exchange_->connected() || exchange_->timed_out()) lost_ = result.error();
    return utils::fail(result.error());
  }

  std::optional<Exchange> exchange_;
  std::optional<Failure> lost_;
};

class SessionSecretStore final : public SecretStore {
 public:
  utils::Result<std::optional<std::string>, std::string> lookup(const Attributes& attributes) override {
    return ConnectedStore().lookup(attributes);
  }

  utils::Result<void, std::string> store(const Attributes& attributes, const std::string& label,
                                         const std::string& secret) override {
    return ConnectedStore().store(attributes, label, secret);
  }

  void in_one_session(const std::function<void(SecretStore&)>& calls) override {
    ConnectedStore connected;
    calls(connected);
  }
};

}  // namespace

SecretStore& session_secret_store() {
  static SessionSecretStore store;
  return store;
}

}  // namespace olvex::platform
