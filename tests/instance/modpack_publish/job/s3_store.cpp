/*
 * Runs an S3-compatible store as a local Node process over TLS and talks to it with query-signed
 * requests. The constructor brings up a runtime, the server and then an HTTP client that accepts
 * the test CA. An upload starts with initiate(), whose id goes into the signed part addresses and
 * then into complete(); read() fetches the finished object. These three sign their own address and
 * go through send(), which blocks until the answer is in and turns transport failures into a
 * default Answer.
 */
#include "s3_store.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdlib>
#include <ctime>
#include <fstream>

#include <boost/asio/awaitable.hpp>

#include "utils/url/path_segment.hpp"
#include "utils/url/url.hpp"

namespace olvex::instance::modpack_publish::testing {

namespace fs = std::filesystem;
namespace net = tasks::net;

namespace s3_store_signing {

// Used both as the access key id in the address and as the HMAC key. The HMAC call passes its
// length as a literal 6, so the two change together.
constexpr const char* kKeyPair = "S3RVER";

fs::path store_folder() { return test::peers_folder() / "s3"; }

std::string base64(const unsigned char* bytes, std::size_t size) {
  // EVP_EncodeBlock also writes a terminating NUL, hence the extra byte. A 20-byte SHA-1 MAC needs
  // 4 * 7 + 1 = 29 bytes, and the resize to the returned 28 drops the NUL.
  std::string out(4 * ((size + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes, static_cast<int>(size));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

// A V2 query signature: HMAC-SHA1 under the store's secret over method, Content-MD5 (none),
// Content-Type, expiry and the resource with its subresources.
std::string v2_signature(const std::string& method, const std::string& content_type, std::int64_t expires,
                         const std::string& resource) {
  const std::string to_sign = method + "\n\n" + content_type + "\n" + std::to_string(expires) + "\n" + resource;
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha1(), kKeyPair, 6, reinterpret_cast<const unsigned char*>(to_sign.data()), to_sign.size(), mac, &length);
  return base64(mac, length);
}

}  // namespace s3_store_signing

std::optional<std::string> S3Store::unavailable() {
  if (std::system("npm --version > /dev/null 2>&1") != 0) return "npm is absent, so s3rver is not installed";
  if (!test::peer_installed_in("s3", "s3rver")) {
    return "s3rver is not installed (npm absent, or scripts/peers.sh not run)";
  }
  return std::nullopt;
}

S3Store::S3Store(const test::http::TestCertificateAuthority& ca, const fs::path& folder) {
  auto built = runtime::Runtime::create(runtime::Runtime::Options{.workers = 1});
  // Without a runtime the store does not start, and running() says so.
  if (!built) return;
  runtime_ = std::move(built).value();
  // The certificate names the same IP as origin_, which the client checks during the TLS
  // handshake.
  const auto leaf = ca.issue({"127.0.0.1"});
  std::ofstream(folder / "store-key.pem") << leaf.private_key_pem;
  std::ofstream(folder / "store-cert.pem") << leaf.certificate_pem;
  fs::create_directories(folder / "store");
  server_ = std::make_unique<test::NodeServer>(
      s3_store_signing::store_folder() / "store.mjs",
      std::vector<std::string>{(folder / "store").string(), (folder / "store-key.pem").string(),
                               (folder / "store-cert.pem").string()});
  // On a failed start client_ stays null, so send() returns a default Answer.
  if (!running()) return;
  origin_ = "https://127.0.0.1:" + std::to_string(server_->port());
  net::ClientOptions options;
  options.routing = net::Routing{};
  options.routing->extra_ca_file = ca.write_certificate(folder / "store-ca.pem");
  client_ = net::HttpClient::build(runtime_->executor(), options).value();
}

S3Store::~S3Store() {
  // The client was built on the runtime's executor, so it goes before the runtime.
  client_.reset();
  server_.reset();
  runtime_.reset();
}

std::string S3Store::signed_address(const std::string& method, const std::string& object,
                                    const std::string& subresources, const std::string& content_type,
                                    bool tamper) const {
  namespace signing = s3_store_signing;
  const std::int64_t until = static_cast<std::int64_t>(std::time(nullptr)) + 600;
  // The same subresources string is signed and sent, in the caller's order. V2 signing wants them
  // sorted, as in partNumber=1&uploadId=x.
  const std::string resource = object + (subresources.empty() ? "" : "?" + subresources);
  std::string signature = signing::v2_signature(method, content_type, until, resource);
  // The replacement always differs from the original and is still a base64 character, so only the
  // signature's value is wrong, not its form.
  if (tamper) signature[0] = signature[0] == 'A' ? 'B' : 'A';
  // Base64 can hold '+', '/' and '=', which must be escaped to survive in a query.
  return origin_ + object + "?" + (subresources.empty() ? "" : subresources + "&") +
         "AWSAccessKeyId=" + signing::kKeyPair + "&Expires=" + std::to_string(until) +
         "&Signature=" + utils::url::encode_unreserved(signature);
}

S3Store::Answer S3Store::send(net::Request request) {
  if (!client_) return {};
  // The lambda captures nothing and takes its arguments by value, so the coroutine frame owns them
  // across suspensions.
  auto exchange = [](net::HttpClient client, net::Request sent) -> boost::asio::awaitable<Answer> {
    auto response = co_await client.send(std::move(sent));
    if (!response) co_return Answer{};
    // Whole packs are read back: the publish benchmark's is 256 MiB.
    auto body = co_await response->read_all(std::size_t{1} << 30);
    // A failed body read keeps the status but leaves the body empty.
    co_return Answer{response->status(), body ? *body : std::string()};
  };
  auto joined = runtime_->spawn(exchange(*client_, std::move(request))).wait();
  return joined ? std::move(joined).value() : Answer{};
}

std::string S3Store::initiate(const std::string& object) {
  const Answer answer =
      send(net::Request("POST", utils::url::Url::parse(signed_address("POST", object, "uploads")).value()));
  const auto open = answer.body.find("<UploadId>");
  const auto close = answer.body.find("</UploadId>");
  if (answer.status != 200 || open == std::string::npos || close == std::string::npos) return {};
  // 10 is the length of "<UploadId>". With the tag at 50 and the closing tag at 65, the id is the
  // 5 characters from 60.
  return answer.body.substr(open + 10, close - open - 10);
}

S3Store::Answer S3Store::complete(const std::string& object, const std::string& upload_id,
                                  const std::map<std::uint64_t, std::string>& etags) {
  std::string document = "<CompleteMultipartUpload>";
  // The map iterates in ascending part number, the order S3 requires in this document.
  for (const auto& [n, etag] : etags) {
    document += "<Part><PartNumber>" + std::to_string(n) + "</PartNumber><ETag>\"" + etag + "\"</ETag></Part>";
  }
  document += "</CompleteMultipartUpload>";
  // The signed content type must equal the header set below, or the signature does not match.
  const std::string address = signed_address("POST", object, "uploadId=" + upload_id, "application/xml");
  net::Request request("POST", utils::url::Url::parse(address).value());
  request.header("Content-Type", "application/xml").body(document);
  return send(std::move(request));
}

S3Store::Answer S3Store::read(const std::string& object) {
  return send(net::Request::get(utils::url::Url::parse(signed_address("GET", object, "")).value()));
}

}  // namespace olvex::instance::modpack_publish::testing
