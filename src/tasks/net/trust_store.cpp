#include "tasks/net/trust_store.hpp"

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstdio>

namespace olvex::tasks::net::detail {

const SystemAnchors* SystemAnchors::defaults(CURL* fresh) {
  static const std::unique_ptr<SystemAnchors> anchors = [fresh]() -> std::unique_ptr<SystemAnchors> {
    const char* file = nullptr;
    const char* folder = nullptr;
    if (curl_easy_getinfo(fresh, CURLINFO_CAINFO, &file) != CURLE_OK) return nullptr;
    if (curl_easy_getinfo(fresh, CURLINFO_CAPATH, &folder) != CURLE_OK) return nullptr;
    CaLocations locations{file != nullptr ? file : "", folder != nullptr ? folder : ""};
    if (locations.file.empty() && locations.folder.empty()) return nullptr;
    return load(std::move(locations));
  }();
  return anchors.get();
}

std::unique_ptr<SystemAnchors> SystemAnchors::load(CaLocations locations) {
  std::unique_ptr<SystemAnchors> anchors(new SystemAnchors(std::move(locations)));
  if (anchors->locations_.file.empty()) return anchors;
  // Read as libcurl reads it, certificates and revocation lists alike; only the certificates
  // are kept, since libcurl checks revocation only against a list of its own option.
  X509_STORE* parsed = X509_STORE_new();
  if (parsed == nullptr) return nullptr;
  if (X509_STORE_load_file(parsed, anchors->locations_.file.c_str()) != 1) {
    X509_STORE_free(parsed);
    return nullptr;
  }
  STACK_OF(X509)* certificates = X509_STORE_get1_all_certs(parsed);
  X509_STORE_free(parsed);
  if (certificates == nullptr) return nullptr;
  // The stack's references become the anchors' own.
  anchors->certificates_.reserve(static_cast<std::size_t>(sk_X509_num(certificates)));
  while (X509* certificate = sk_X509_shift(certificates)) anchors->certificates_.push_back(certificate);
  sk_X509_free(certificates);
  return anchors;
}

SystemAnchors::~SystemAnchors() {
  for (X509* certificate : certificates_) X509_free(certificate);
}

utils::Result<std::shared_ptr<ClientTrust>, std::string> ClientTrust::load(
    const std::optional<std::filesystem::path>& extra_ca_file) {
  auto trust = std::shared_ptr<ClientTrust>(new ClientTrust());
  if (!extra_ca_file) return trust;
  const std::filesystem::path& path = *extra_ca_file;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    return utils::fail("cannot read the trust anchors in " + path.string());
  }
  while (X509* certificate = PEM_read_X509(file, nullptr, nullptr, nullptr)) trust->extra_.push_back(certificate);
  std::fclose(file);
  if (trust->extra_.empty()) {
    return utils::fail("no certificate in the trust anchors in " + path.string());
  }
  return trust;
}

ClientTrust::~ClientTrust() {
  X509_STORE_free(store_);
  for (X509* certificate : extra_) X509_free(certificate);
}

X509_STORE* ClientTrust::shared_store(const SystemAnchors* system) {
  std::call_once(made_, [&] {
    if (system == nullptr) return;
    X509_STORE* store = X509_STORE_new();
    if (store == nullptr) return;
    bool complete = true;
    // A certificate already in the store (the bundle's and an extra one alike) is no failure.
    for (X509* certificate : system->certificates()) complete = complete && X509_STORE_add_cert(store, certificate) == 1;
    for (X509* certificate : extra_) complete = complete && X509_STORE_add_cert(store, certificate) == 1;
    // The folder is looked up by subject name while a chain is built, as libcurl's own store does.
    if (complete && !system->folder().empty()) complete = X509_STORE_load_path(store, system->folder().c_str()) == 1;
    // libcurl's flags on every store it makes (no revocation list of ours is ever set): the
    // store's own anchors are tried first, and an intermediate in it is an anchor too.
    if (complete) complete = X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN) == 1;
    if (!complete) {
      X509_STORE_free(store);
      return;
    }
    store_ = store;
  });
  return store_;
}

CURLcode ClientTrust::use_shared_store(CURL*, void* ssl_ctx, void* store) {
  // The context takes a reference of its own and lets go of the store libcurl made for it.
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_ctx), static_cast<X509_STORE*>(store));
  return CURLE_OK;
}

CURLcode ClientTrust::add_extra_anchors(CURL*, void* ssl_ctx, void* opaque) {
  const auto* trust = static_cast<const ClientTrust*>(opaque);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  for (X509* certificate : trust->extra_) {
    // A certificate that is already in the store (a cached store) is fine.
    X509_STORE_add_cert(store, certificate);
  }
  return CURLE_OK;
}

}  // namespace olvex::tasks::net::detail
