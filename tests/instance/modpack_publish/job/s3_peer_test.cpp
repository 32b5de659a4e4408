// The upload against a real object store: s3rver (npm, tests/peers/s3) over TLS with the test
// CA, which checks query-signed (V2) requests itself and answers each part with its MD5. The
// scripted channel service signs the parts as a channel service would, with the store's key
// pair; afterwards the test completes the multipart upload and reads the object back.

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>

#include "instance/modpack_publish/job/upload_step.hpp"
#include "support/node_peer.hpp"
#include "upload_fixture.hpp"
#include "utils/url/path_segment.hpp"

namespace olvex::instance::modpack_publish::job::testing {
namespace s3_peer_test {

namespace net = tasks::net;
namespace asio = boost::asio;
using namespace std::chrono_literals;

constexpr const char* kKeyPair = "S3RVER";
constexpr const char* kObject = "/packs/pack.zip";

std::filesystem::path store_folder() { return olvex::test::peers_folder() / "s3"; }

std::string base64(const unsigned char* bytes, std::size_t size) {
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

class S3PeerTest : public UploadFixture {
 protected:
  void SetUp() override {
    if (std::system("npm --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "npm is absent, so s3rver is not installed";
    if (!std::filesystem::exists(store_folder() / "node_modules" / "s3rver") ||
        std::system("node --version > /dev/null 2>&1") != 0) {
      GTEST_SKIP() << "s3rver is not installed (npm absent, or scripts/peers.sh not run)";
    }
    const auto leaf = ca_.issue({"127.0.0.1"});
    std::ofstream(tmp_.path() / "store-key.pem") << leaf.private_key_pem;
    std::ofstream(tmp_.path() / "store-cert.pem") << leaf.certificate_pem;
    std::filesystem::create_directories(tmp_.path() / "store");
    store_server_ = std::make_unique<olvex::test::NodeServer>(
        store_folder() / "store.mjs", std::vector<std::string>{(tmp_.path() / "store").string(),
                                                               (tmp_.path() / "store-key.pem").string(),
                                                               (tmp_.path() / "store-cert.pem").string()});
    ASSERT_NE(store_server_->port(), 0) << "s3rver did not start";
    origin_ = "https://127.0.0.1:" + std::to_string(store_server_->port());
    net::ClientOptions options;
    options.routing = net::Routing{};
    options.routing->extra_ca_file = ca_.write_certificate(tmp_.path() / "store-ca.pem");
    s3_client_ = net::HttpClient::build(shell_.runtime->executor(), options).value();
  }

  static std::int64_t expires() { return static_cast<std::int64_t>(std::time(nullptr)) + 600; }

  // The address of a request signed for `method` on the object, with its subresources (sorted,
  // as the signature has them); `tamper` changes one byte of the signature.
  std::string signed_address(const std::string& method, const std::string& subresources,
                             const std::string& content_type = "", bool tamper = false) const {
    const std::int64_t until = expires();
    std::string signature = v2_signature(method, content_type, until,
                                         std::string(kObject) + (subresources.empty() ? "" : "?" + subresources));
    if (tamper) signature[0] = signature[0] == 'A' ? 'B' : 'A';
    return origin_ + kObject + "?" + (subresources.empty() ? "" : subresources + "&") + "AWSAccessKeyId=" + kKeyPair +
           "&Expires=" + std::to_string(until) + "&Signature=" + utils::url::encode_unreserved(signature);
  }

  struct Answer {
    std::uint16_t status = 0;
    std::string body;
  };
  Answer send(net::Request request) {
    return run([](net::HttpClient client, net::Request sent) -> asio::awaitable<Answer> {
      auto response = co_await client.send(std::move(sent));
      if (!response) co_return Answer{};
      auto body = co_await response->read_all(64 << 20);
      co_return Answer{response->status(), body ? *body : std::string()};
    }(*s3_client_, std::move(request)));
  }

  std::string initiate() {
    net::Request request("POST", utils::url::Url::parse(signed_address("POST", "uploads")).value());
    const Answer answer = send(std::move(request));
    EXPECT_EQ(answer.status, 200) << answer.body;
    const auto open = answer.body.find("<UploadId>");
    const auto close = answer.body.find("</UploadId>");
    if (open == std::string::npos || close == std::string::npos) return {};
    return answer.body.substr(open + 10, close - open - 10);
  }

  // The channel service's signing: each asked part gets an address signed for it.
  void sign_parts(const std::string& upload_id, std::string content_type = "", bool tamper = false,
                  std::string sent_type = "") {
    script("sign", [=, this](const RecordedRequest& request, int) -> std::optional<Reply> {
      json::Value::Object requests;
      const json::Value asked = json::parse(request.body).value();
      for (const auto& part : asked.find("parts")->as_array()) {
        const std::string n = std::to_string(part.as_u64());
        json::Value::Object headers;
        if (!sent_type.empty()) headers.insert_or_assign("Content-Type", sent_type);
        requests.insert_or_assign(
            n, json::Value::object({{"url", signed_address("PUT", "partNumber=" + n + "&uploadId=" + upload_id,
                                                           content_type, tamper)},
                                    {"method", "PUT"},
                                    {"headers", json::Value(std::move(headers))}}));
      }
      return test::http::json_reply(json::to_compact_string(json::Value::object({{"requests", json::Value(std::move(requests))}})));
    });
  }

  utils::Result<void, std::string> upload(std::uint64_t part_size, std::uint32_t parts) {
    UploadJob upload_job = job();
    record::JobRecord record = job_record(session(part_size, parts));
    return run(upload_pack(upload_job, record, SaveRecord{}));
  }

  std::unique_ptr<olvex::test::NodeServer> store_server_;
  std::string origin_;
  std::optional<net::HttpClient> s3_client_;
};

TEST_F(S3PeerTest, AWholeUploadCompletesAndTheObjectIsThePack) {
  write_pack(test::http::pattern_bytes(600 * 1024 + 11, 9));
  const std::string upload_id = initiate();
  ASSERT_FALSE(upload_id.empty());
  sign_parts(upload_id);
  const auto done = upload(256 * 1024, 3);
  ASSERT_TRUE(done) << done.error();

  // The reports carry the digests the store answered; completing with them makes the object.
  std::map<std::uint64_t, std::string> etags;
  for (const auto& report : channel_requests("report")) {
    const auto n = std::stoull(report.path.substr(report.path.rfind('/') + 1));
    etags[n] = json::parse(report.body)->find("etag")->as_string();
  }
  ASSERT_EQ(etags.size(), 3u);
  std::string complete = "<CompleteMultipartUpload>";
  for (const auto& [n, etag] : etags) {
    complete += "<Part><PartNumber>" + std::to_string(n) + "</PartNumber><ETag>\"" + etag + "\"</ETag></Part>";
  }
  complete += "</CompleteMultipartUpload>";
  net::Request finish("POST",
                      utils::url::Url::parse(signed_address("POST", "uploadId=" + upload_id, "application/xml")).value());
  finish.header("Content-Type", "application/xml").body(complete);
  const Answer completed = send(std::move(finish));
  ASSERT_EQ(completed.status, 200) << completed.body;

  const Answer object = send(net::Request::get(utils::url::Url::parse(signed_address("GET", "")).value()));
  ASSERT_EQ(object.status, 200);
  EXPECT_TRUE(object.body == pack_) << "the object holds " << object.body.size() << " of " << pack_.size() << " bytes";
  EXPECT_EQ(upload_task().status, tasks::PTaskStatus::Completed);
}

TEST_F(S3PeerTest, TheStoreRefusesAnAddressWhoseSignatureDoesNotCoverTheRequest) {
  write_pack(test::http::pattern_bytes(1000, 4));
  const std::string upload_id = initiate();
  ASSERT_FALSE(upload_id.empty());
  struct Case {
    const char* name;
    bool tamper;
    std::string sent_type;
  };
  for (const Case& c : {Case{"one changed signature byte", true, ""}, Case{"a type the signature did not cover", false, "application/zip"}}) {
    SCOPED_TRACE(c.name);
    reset_services();
    sign_parts(upload_id, "", c.tamper, c.sent_type);
    const auto done = upload(1000, 1);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "HTTP 403 Forbidden: SignatureDoesNotMatch");
    EXPECT_TRUE(channel_requests("report").empty());
  }
}

}  // namespace s3_peer_test
}  // namespace olvex::instance::modpack_publish::job::testing
