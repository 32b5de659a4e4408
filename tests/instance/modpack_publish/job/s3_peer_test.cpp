// The upload against a real object store: s3rver (npm, tests/peers/s3) over TLS with the test
// CA, which checks query-signed (V2) requests itself and answers each part with its MD5. The
// scripted channel service signs the parts as a channel service would, with the store's key
// pair; afterwards the test completes the multipart upload and reads the object back.

#include <gtest/gtest.h>

#include "instance/modpack_publish/job/upload_step.hpp"
#include "s3_store.hpp"
#include "upload_fixture.hpp"

namespace olvex::instance::modpack_publish::job::testing {
namespace s3_peer_test {

constexpr const char* kObject = "/packs/pack.zip";

class S3PeerTest : public UploadFixture {
 protected:
  void SetUp() override {
    if (auto reason = modpack_publish::testing::S3Store::unavailable()) GTEST_SKIP() << *reason;
    store_server_ = std::make_unique<modpack_publish::testing::S3Store>(ca_, tmp_.path());
    ASSERT_TRUE(store_server_->running()) << "s3rver did not start";
  }

  std::string signed_address(const std::string& method, const std::string& subresources,
                             const std::string& content_type = "", bool tamper = false) const {
    return store_server_->signed_address(method, kObject, subresources, content_type, tamper);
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

  std::unique_ptr<modpack_publish::testing::S3Store> store_server_;
};

TEST_F(S3PeerTest, AWholeUploadCompletesAndTheObjectIsThePack) {
  write_pack(test::http::pattern_bytes(600 * 1024 + 11, 9));
  const std::string upload_id = store_server_->initiate(kObject);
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
  const auto completed = store_server_->complete(kObject, upload_id, etags);
  ASSERT_EQ(completed.status, 200) << completed.body;

  const auto object = store_server_->read(kObject);
  ASSERT_EQ(object.status, 200);
  EXPECT_TRUE(object.body == pack_) << "the object holds " << object.body.size() << " of " << pack_.size() << " bytes";
  EXPECT_EQ(upload_task().status, tasks::PTaskStatus::Completed);
}

TEST_F(S3PeerTest, TheStoreRefusesAnAddressWhoseSignatureDoesNotCoverTheRequest) {
  write_pack(test::http::pattern_bytes(1000, 4));
  const std::string upload_id = store_server_->initiate(kObject);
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
