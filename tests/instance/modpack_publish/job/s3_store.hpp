#pragma once
// s3rver (npm, tests/peers/s3) as the publish tests' object store: started over TLS with a leaf
// of the test CA for 127.0.0.1, one bucket "packs", its files in a folder of the test. It checks
// query-signed (V2) requests itself under its key pair S3RVER/S3RVER, so the tests sign the
// addresses they hand out as a channel service would, and use the same signing for the store's
// own steps around an upload (initiate, complete, read the object back).

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "runtime/runtime.hpp"
#include "support/http/test_ca.hpp"
#include "support/node_peer.hpp"
#include "tasks/net/client.hpp"

namespace olvex::instance::modpack_publish::testing {

class S3Store {
 public:
  // Why the store cannot run on this machine (npm or node absent, the peers not installed);
  // none when it can.
  static std::optional<std::string> unavailable();

  // Starts the store; running() tells whether it listens.
  S3Store(const test::http::TestCertificateAuthority& ca, const std::filesystem::path& folder);
  ~S3Store();
  S3Store(const S3Store&) = delete;
  S3Store& operator=(const S3Store&) = delete;

  bool running() const { return server_ && server_->port() != 0; }
  std::uint16_t port() const { return server_->port(); }
  // "https://127.0.0.1:<port>"
  const std::string& origin() const { return origin_; }

  // The address of a request signed for `method` on `object` ("/packs/<key>") with its
  // subresources (sorted, as the signature has them), valid for ten minutes; `tamper` changes
  // one byte of the signature.
  std::string signed_address(const std::string& method, const std::string& object, const std::string& subresources,
                             const std::string& content_type = "", bool tamper = false) const;

  struct Answer {
    std::uint16_t status = 0;  // 0: no answer
    std::string body;
  };
  // Blocking; callable from any thread but the store's own.
  Answer send(tasks::net::Request request);

  // A new multipart upload of `object`: its upload id, empty when the store refused.
  std::string initiate(const std::string& object);
  // Completes the upload with each part's ETag (unquoted MD5).
  Answer complete(const std::string& object, const std::string& upload_id,
                  const std::map<std::uint64_t, std::string>& etags);
  Answer read(const std::string& object);

 private:
  std::unique_ptr<runtime::Runtime> runtime_;
  std::unique_ptr<test::NodeServer> server_;
  std::string origin_;
  std::optional<tasks::net::HttpClient> client_;
};

}  // namespace olvex::instance::modpack_publish::testing
