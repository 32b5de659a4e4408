// libssl, loaded with libcurl (tasks/net/curl_library.cpp) instead of at start: the launcher's
// calls into it come from libcurl, on a TLS context libcurl made, so the library is in the
// process by then and is only looked up. A function the launcher starts to use needs a line here.

#pragma GCC visibility push(hidden)
#include <openssl/ssl.h>
#pragma GCC visibility pop

#include "utils/lazy_library.hpp"

namespace {
constinit olvex::utils::LazyLibrary kSsl("libssl.so.3");
}  // namespace

#pragma GCC visibility push(hidden)
extern "C" {

OLVEX_LAZY_FORWARD(kSsl, X509_STORE*, SSL_CTX_get_cert_store, nullptr, (const SSL_CTX* ctx), (ctx))
OLVEX_LAZY_FORWARD_VOID(kSsl, SSL_CTX_set1_cert_store, (SSL_CTX * ctx, X509_STORE* store), (ctx, store))

}  // extern "C"
#pragma GCC visibility pop
