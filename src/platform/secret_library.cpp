// libsecret, loaded when the launcher first asks the desktop's keyring for its token key
// (utils/lazy_library.hpp, platform/secret_store.hpp): the executable is not linked with it,
// and these forwarders define the part of its interface the launcher calls. A function the
// launcher starts to use needs a line here.
//
// Without the library `secret_library_available()` is false and the token key stays in its
// file; the fallbacks below only keep a stray call harmless.

#pragma GCC visibility push(hidden)
#include <libsecret/secret.h>
#pragma GCC visibility pop

#include "platform/secret_store.hpp"
#include "utils/lazy_library.hpp"

namespace {
constinit olvex::utils::LazyLibrary kSecret("libsecret-1.so.0");
}  // namespace

namespace olvex::platform {

bool secret_library_available() { return kSecret.available(); }

}  // namespace olvex::platform

#pragma GCC visibility push(hidden)
extern "C" {

OLVEX_LAZY_FORWARD_VOID(kSecret, secret_service_get,
                        (SecretServiceFlags flags, GCancellable* cancellable, GAsyncReadyCallback callback,
                         gpointer data),
                        (flags, cancellable, callback, data))
OLVEX_LAZY_FORWARD(kSecret, SecretService*, secret_service_get_finish, nullptr, (GAsyncResult * result, GError** error),
                   (result, error))
OLVEX_LAZY_FORWARD_VOID(kSecret, secret_service_disconnect, (void), ())
OLVEX_LAZY_FORWARD_VOID(kSecret, secret_service_search,
                        (SecretService * service, const SecretSchema* schema, GHashTable* attributes,
                         SecretSearchFlags flags, GCancellable* cancellable, GAsyncReadyCallback callback,
                         gpointer data),
                        (service, schema, attributes, flags, cancellable, callback, data))
OLVEX_LAZY_FORWARD(kSecret, GList*, secret_service_search_finish, nullptr,
                   (SecretService * service, GAsyncResult* result, GError** error), (service, result, error))
OLVEX_LAZY_FORWARD_VOID(kSecret, secret_collection_for_alias,
                        (SecretService * service, const gchar* alias, SecretCollectionFlags flags,
                         GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data),
                        (service, alias, flags, cancellable, callback, data))
OLVEX_LAZY_FORWARD(kSecret, SecretCollection*, secret_collection_for_alias_finish, nullptr,
                   (GAsyncResult * result, GError** error), (result, error))
OLVEX_LAZY_FORWARD(kSecret, gboolean, secret_collection_get_locked, TRUE, (SecretCollection * collection),
                   (collection))
OLVEX_LAZY_FORWARD(kSecret, GHashTable*, secret_item_get_attributes, nullptr, (SecretItem * item), (item))
OLVEX_LAZY_FORWARD(kSecret, gboolean, secret_item_get_locked, TRUE, (SecretItem * item), (item))
OLVEX_LAZY_FORWARD(kSecret, SecretValue*, secret_item_get_secret, nullptr, (SecretItem * item), (item))
OLVEX_LAZY_FORWARD_VOID(kSecret, secret_item_create,
                        (SecretCollection * collection, const SecretSchema* schema, GHashTable* attributes,
                         const gchar* label, SecretValue* value, SecretItemCreateFlags flags,
                         GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data),
                        (collection, schema, attributes, label, value, flags, cancellable, callback, data))
OLVEX_LAZY_FORWARD(kSecret, SecretItem*, secret_item_create_finish, nullptr, (GAsyncResult * result, GError** error),
                   (result, error))
OLVEX_LAZY_FORWARD_VOID(kSecret, secret_item_set_secret,
                        (SecretItem * item, SecretValue* value, GCancellable* cancellable,
                         GAsyncReadyCallback callback, gpointer data),
                        (item, value, cancellable, callback, data))
OLVEX_LAZY_FORWARD(kSecret, gboolean, secret_item_set_secret_finish, FALSE,
                   (SecretItem * item, GAsyncResult* result, GError** error), (item, result, error))
OLVEX_LAZY_FORWARD(kSecret, SecretValue*, secret_value_new, nullptr,
                   (const gchar* secret, gssize length, const gchar* content_type), (secret, length, content_type))
OLVEX_LAZY_FORWARD(kSecret, const gchar*, secret_value_get, nullptr, (SecretValue * value, gsize* length),
                   (value, length))
OLVEX_LAZY_FORWARD_VOID(kSecret, secret_value_unref, (gpointer value), (value))

}  // extern "C"
#pragma GCC visibility pop
