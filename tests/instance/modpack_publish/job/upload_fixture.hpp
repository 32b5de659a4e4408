#pragma once
// What the upload steps' tests share: a running application whose waits run in virtual time, a
// scripted channel service on loopback (the member's authorised request stands in as a plain
// request with a bearer token), an object store over TLS with the test CA that keeps every part
// it is sent and answers its MD5 as ETag, the job's pack file and its pack upload task.
//
// Each channel route and the store answer by default as a well-behaved service does; a test
// scripts a route with a function that answers the n-th request (from 1) itself, or gives none
// to let the default answer.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/modpack_publish/job/upload_job.hpp"
#include "instance/modpack_publish/job/upload_pass.hpp"
#include "runtime/virtual_time.hpp"
#include "shell/app.hpp"
#include "shell/shell_test_app.hpp"
#include "support/http/test_ca.hpp"
#include "support/http/test_server.hpp"
#include "support/temp_dir.hpp"
#include "tasks/task_test_support.hpp"

namespace olvex::instance::modpack_publish::job::testing {

using test::http::RecordedRequest;
using test::http::Reply;

inline constexpr const char* kUploadId = "up-1";
inline constexpr std::int64_t kVersionId = 7;
inline constexpr const char* kMemberBearer = "Bearer member-token";

// Answers the n-th request of a route, or leaves it to the default.
using Script = std::function<std::optional<Reply>(const RecordedRequest&, int n)>;

class UploadFixture : public ::testing::Test {
 protected:
  UploadFixture();
  ~UploadFixture() override;

  // The pack file of the job, with this content.
  void write_pack(std::string bytes);
  static record::RecordedUpload session(std::uint64_t part_size, std::uint32_t part_count,
                                        std::uint32_t generation = 3) {
    return record::RecordedUpload{kUploadId, part_size, part_count, generation};
  }
  // The job's record: its id, version, the pack written last and this upload session.
  record::JobRecord job_record(std::optional<record::RecordedUpload> upload = std::nullopt) const;
  ChannelRoad road();
  // The job of the pack written last, its upload task waiting.
  UploadJob job();
  tasks::PDesc upload_task() const { return upload_task_->snapshot(); }

  template <class T>
  T run(boost::asio::awaitable<T> work) {
    auto joined = shell_.runtime->spawn(std::move(work)).wait();
    EXPECT_TRUE(joined) << "the work did not finish";
    return std::move(joined).value();
  }
  // One pass over `parts` with the given concurrency, from nothing sent.
  PartOutcome pass(UploadJob& job, const record::RecordedUpload& upload, std::deque<std::uint32_t> parts,
                   std::uint64_t concurrency = 3);
  std::chrono::seconds waited() const;

  // Forgets every script, count, stored part and recorded request, for the next row of a table.
  void reset_services();

  // Scripts of the channel's routes and of the store (its n counts the PUTs of one part).
  void script(const std::string& route, Script answer);
  void script_store(std::function<std::optional<Reply>(std::uint32_t part, int n, const RecordedRequest&)> answer);
  // The channel requests whose path is the route's ("sign", "report", "probe", "session", "status",
  // "commit"), and the store's PUTs (of one part, or all).
  std::vector<RecordedRequest> channel_requests(const std::string& route) const;
  std::vector<RecordedRequest> store_puts(std::optional<std::uint32_t> part = std::nullopt) const;
  // The most parts the store held at once.
  std::size_t most_parts_at_once() const { return most_at_once_.load(); }
  // The pack as the store holds it: its last stored body of each part, in part order.
  std::string stored_pack() const;
  // The reports' JSON bodies, in the order they came.
  std::vector<json::Value> reports() const;
  // An answer is lost on the way back for the requests this says so of (the request went out).
  void lose_answers(std::function<bool(const ServiceRequest&)> lost) { lose_ = std::move(lost); }
  // The store's answers wait this long (real time), so that parts overlap.
  void slow_store(std::chrono::milliseconds delay) { store_delay_ = delay.count(); }
  // The store holds each PUT until `parts` are in flight at once (fewer when fewer of the
  // pack's `total` parts are left to come), whatever the machine's speed, then answers them
  // after the slow_store delay; most_parts_at_once then shows whether more were sent together.
  void gather_store(std::size_t parts, std::size_t total);
  // The card is stopped for the next `looks` looks of the pass.
  void stop_card_for(int looks) { stopped_looks_ = looks; }

  static std::string md5_of(const std::string& bytes);
  std::string store_url(const std::string& path_and_query) const { return store_.url(path_and_query); }

  olvex::test::TempDir tmp_{"olvex-publish-upload"};
  shell::test::TestShell shell_;
  shell::App app_;
  runtime::VirtualTime time_;
  test::http::TestCertificateAuthority ca_;
  test::http::TestServer channel_;
  test::http::TestServer store_;
  std::shared_ptr<tasks::test::FakeHost> host_;
  tasks::SharedTaskHandle upload_task_;
  std::string pack_;
  std::filesystem::path pack_path_;

 private:
  Reply answer_channel(const RecordedRequest& request);
  Reply answer_store(const RecordedRequest& request);
  std::string route_of(const RecordedRequest& request) const;

  mutable std::mutex mutex_;
  std::map<std::string, Script> scripts_;
  std::map<std::string, int> counts_;
  std::function<std::optional<Reply>(std::uint32_t, int, const RecordedRequest&)> store_script_;
  std::map<std::uint32_t, int> store_counts_;
  std::map<std::uint32_t, std::string> stored_;
  std::function<bool(const ServiceRequest&)> lose_;
  std::atomic<std::chrono::milliseconds::rep> store_delay_{0};
  std::atomic<std::size_t> at_once_{0};
  std::atomic<std::size_t> most_at_once_{0};
  std::mutex gather_mutex_;
  std::condition_variable gathered_;
  std::size_t gather_parts_ = 0;
  std::size_t gather_left_ = 0;
  std::atomic<int> stopped_looks_{0};
  std::optional<tasks::net::HttpClient> channel_client_;
  std::optional<tasks::net::HttpClient> transfer_client_;
};

}  // namespace olvex::instance::modpack_publish::job::testing
