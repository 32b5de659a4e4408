#pragma once
// Inside the HTTP client: the certificate store its TLS connections verify their peers against.
//
// Left to itself, libcurl builds a fresh store for every connection and, its library built with
// both a CA file and a CA folder, caches none of them: each connection parsed the whole system
// bundle again (some 140 certificates; through OpenSSL 3's decoders that took 50 to 150 ms of
// a core, and the lanes' first connections did it side by side, contending for the library's
// locks). Instead the bundle is parsed once per process, and each client verifies every one of
// its connections against one store of its own: the bundle's certificates, the same CA folder
// looked up by subject, its extra anchors (OLVEX_CA_FILE) and the flags libcurl sets. The
// anchors and the rules are libcurl's own; only the parsing is no longer repeated.
//
// Only the client's own sources include this header.

#include <curl/curl.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "utils/result.hpp"

typedef struct x509_st X509;
typedef struct x509_store_st X509_STORE;

namespace olvex::tasks::net::detail {

// Where the system's trust anchors are: libcurl's built-in CA file and CA folder (either may be
// empty).
struct CaLocations {
  std::string file;
  std::string folder;
};

// The certificates of the system's CA file, parsed once.
class SystemAnchors {
 public:
  // The process's: libcurl's built-in locations, read once from `fresh`, an easy handle none of
  // whose CA options were set. None when libcurl names neither, or when its file cannot be read:
  // then libcurl loads the anchors itself, as it always did, and reports a failure in its own
  // words.
  static const SystemAnchors* defaults(CURL* fresh);
  // None when the file is named and cannot be read.
  static std::unique_ptr<SystemAnchors> load(CaLocations locations);
  ~SystemAnchors();
  SystemAnchors(const SystemAnchors&) = delete;
  SystemAnchors& operator=(const SystemAnchors&) = delete;

  const std::string& folder() const noexcept { return locations_.folder; }
  const std::vector<X509*>& certificates() const noexcept { return certificates_; }

 private:
  explicit SystemAnchors(CaLocations locations) : locations_(std::move(locations)) {}
  CaLocations locations_;
  std::vector<X509*> certificates_;
};

// One client's trust: its extra anchors, and the store all its connections share.
class ClientTrust {
 public:
  // Reads the extra anchors of `extra_ca_file` (none without one); the client builder's error
  // text when the file cannot be read or holds no certificate.
  static utils::Result<std::shared_ptr<ClientTrust>, std::string> load(
      const std::optional<std::filesystem::path>& extra_ca_file);
  ~ClientTrust();
  ClientTrust(const ClientTrust&) = delete;
  ClientTrust& operator=(const ClientTrust&) = delete;

  bool has_extra_anchors() const noexcept { return !extra_.empty(); }

  // Thread-safe: the store over the given system anchors, made on the first call (whose anchors
  // it keeps); none without anchors or when it cannot be made (libcurl then loads its own for
  // each connection).
  X509_STORE* shared_store(const SystemAnchors* system);

  // libcurl's CURLOPT_SSL_CTX_FUNCTION with a shared store as its data: the context verifies
  // against it instead of the one libcurl made for it.
  static CURLcode use_shared_store(CURL* easy, void* ssl_ctx, void* store);
  // The same with the client itself as its data, for a context that keeps libcurl's own store:
  // the extra anchors are added to it.
  static CURLcode add_extra_anchors(CURL* easy, void* ssl_ctx, void* trust);

 private:
  ClientTrust() = default;
  std::vector<X509*> extra_;
  std::once_flag made_;
  X509_STORE* store_ = nullptr;
};

}  // namespace olvex::tasks::net::detail
