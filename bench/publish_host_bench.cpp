// A whole publish through `olvex host` as a page drives it, to a real object store (s3rver over
// TLS, tests/peers/s3) behind a channel fake that opens the multipart upload at the store when
// the version is registered, signs each part as the service does, completes the upload on the
// commit and answers published at once; beside `curl` doing the same multipart upload of the
// finished pack (initiate, the part PUTs at the job's part size and concurrency, complete) and
// `aws s3 cp` of the pack, in alternating rounds of one run, each side after a sync.
//
// Each round prints "round publish-upload <our upload ms> <curl's part PUTs ms>" (our upload: from
// the first signing request to the last part's report), "round publish-job <our job ms> <aws ms>"
// (the call to the finished event) and "round publish-job-curl <our job ms> <curl ms>" (curl's
// initiate, part PUTs and complete).
//
//   build/dev/bench/bench_publish_host_bench [--rounds=5] [--mib=256] [--files=264] [--launcher=PATH]
//
// --launcher runs another build of the launcher (an older one, to measure a change beside it).

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "instance/modpack_publish/job/s3_store.hpp"
#include "support/fixture_game_dir.hpp"
#include "support/host_driver.hpp"
#include "support/http/test_ca.hpp"
#include "support/http/test_server.hpp"
#include "support/temp_home.hpp"
#include "support/tool_run.hpp"
#include "utils/json/value.hpp"
#include "utils/md5.hpp"

namespace fs = std::filesystem;
using namespace olvex;
using namespace std::chrono_literals;
using instance::modpack_publish::testing::S3Store;
using test::http::json_reply;
using test::http::RecordedRequest;
using test::http::Reply;

namespace {

// The certificate names, the OLVEX_CONNECT_TO mapping and the account's authUrl are all built from
// this one name, so the host's requests reach the fake and its certificate matches.
constexpr const char* kCommunity = "community.kelm.example";
const std::string kApi = "/api/modpacks";
// The fake's registration answer, the part files cut for curl and the aws chunk size are all
// derived from this value, so the three uploads split the pack alike.
constexpr std::uint64_t kPartSize = 8ull << 20;
// Handed to the host in the registration and resume answers, to curl as --parallel-max and to aws
// as max_concurrent_requests.
constexpr std::uint64_t kConcurrency = 4;
using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// The channel service around the store, one version per round.
class Channel {
 public:
  // Keeps a reference, so the store has to outlive the channel. The version stays 0 until
  // next_version is called, which publish() does before each job.
  Channel(S3Store& store) : store_(store) {}

  // Clears what the previous publish left. It has to run before the job starts, or an old signing
  // time would stay in place and old etags would be sent with the new commit. registered_ and
  // store_upload_ need no reset, because the registration overwrites both.
  void next_version(std::int64_t id) {
    std::lock_guard lock(mutex_);
    version_ = id;
    committed_ = false;
    etags_.clear();
    first_sign_.reset();
    last_report_.reset();
  }
  // Gives -1 until a part has been both signed and reported. The times last until the next
  // next_version, so read them after a publish and before the following one.
  double upload_ms() {
    std::lock_guard lock(mutex_);
    return first_sign_ && last_report_ ? ms_between(*first_sign_, *last_report_) : -1;
  }
  std::string object() {
    std::lock_guard lock(mutex_);
    return object_of(version_);
  }

  // Dispatches on path and method under the lock, which is dropped only around the two calls that
  // wait on the store. The order of the tests matters: the version document is answered before the
  // bearer check, the other requests after it.
  Reply answer(const RecordedRequest& request) {
    const std::string& path = request.path;
    std::unique_lock lock(mutex_);
    const std::string version = kApi + "/versions/" + std::to_string(version_);
    const std::string uploads = kApi + "/uploads/up-" + std::to_string(version_);
    if (path == version && request.method == "GET") {
      // Works on a copy, so the id and slug are added to the answer and not to the stored
      // registration.
      json::Value document = registered_;
      document.as_object().insert_or_assign("id", version_);
      document.as_object().insert_or_assign("project_slug", "kelm-pack");
      return json_reply(json::to_compact_string(document));
    }
    // rfind with position 0 matches only at the start of the header, so any token after "Bearer "
    // is accepted and anything else gets a 401.
    const auto header = request.header("Authorization");
    if (!header || header->rfind("Bearer ", 0) != 0) return json_reply(R"({"detail":"token expired"})", 401);
    // The parsed body is dereferenced only in the branches that expect JSON, so requests without a
    // body can pass through here too.
    const auto body = json::parse(request.body);
    // Echoes the list of hashes back as missing, so no object counts as already held by the
    // service.
    if (path == kApi + "/missing") {
      return json_reply(json::to_compact_string(json::Value::object({{"missing", *body->find("sha1s")}})));
    }
    if (path == kApi + "/versions" && request.method == "POST") {
      registered_ = *body;
      const std::uint64_t size = body->find("pack")->find("size")->as_u64();
      // Rounds up: a 20 MiB pack gives 3 parts of at most 8 MiB, and an exact 16 MiB gives 2 with
      // no empty third.
      const std::uint64_t parts = (size + kPartSize - 1) / kPartSize;
      const std::string object = object_of(version_);
      // The object name is copied before the lock is released, so other requests can be answered
      // while the store opens the upload.
      lock.unlock();
      std::string upload = store_.initiate(object);
      lock.lock();
      // Set before the reply goes out, because the signing requests that follow build their
      // addresses from it.
      store_upload_ = upload;
      // The id "up-101" is the service's own name for the upload of version 101. The store's
      // upload id differs from it and reaches the host only inside the signed addresses.
      return json_reply(json::to_compact_string(json::Value::object(
          {{"id", version_},
           {"project_slug", "kelm-pack"},
           {"upload", json::Value::object({{"id", "up-" + std::to_string(version_)},
                                           {"part_size", kPartSize},
                                           {"part_count", parts},
                                           {"generation", 1},
                                           {"concurrency", kConcurrency}})}})));
    }
    // Reports "uploading" until the commit has succeeded at the store, and "published" from the
    // first query after that.
    if (path == version + "/status") {
      return json_reply(committed_ ? R"({"status":"published","project_slug":"kelm-pack"})" : R"({"status":"uploading"})");
    }
    if (path == version + "/commit" && request.method == "POST") {
      // Copies are taken because the lock is dropped while the store joins the parts, when another
      // request could change these members.
      const auto etags = etags_;
      const std::string object = object_of(version_);
      const std::string upload = store_upload_;
      lock.unlock();
      const S3Store::Answer completed = store_.complete(object, upload, etags);
      lock.lock();
      // A refusal leaves committed_ false, so the status stays "uploading".
      if (completed.status != 200) return json_reply(R"({"detail":"the store refused to complete"})", 500);
      committed_ = true;
      return json_reply("{}");
    }
    if (path == uploads && request.method == "GET") {
      // Lists no finished parts whatever has been reported, and repeats generation 1 from the
      // registration.
      return json_reply(R"({"generation":1,"parts":{},"concurrency":)" + std::to_string(kConcurrency) + "}");
    }
    if (path == uploads + "/parts/sign" && request.method == "POST") {
      // Only the first signing request of a version starts the upload clock; later batches leave
      // it alone.
      if (!first_sign_) first_sign_ = Clock::now();
      json::Value::Object requests;
      // Answers one entry per requested part, keyed by its number as text: part 3 gets key "3" and
      // a query starting "partNumber=3&uploadId=". The addresses point at the store, so the part
      // bytes do not pass through this fake.
      for (const json::Value& part : body->find("parts")->as_array()) {
        const std::string n = std::to_string(part.as_u64());
        requests.insert_or_assign(
            n, json::Value::object({{"url", store_.signed_address("PUT", object_of(version_),
                                                                  "partNumber=" + n + "&uploadId=" + store_upload_)},
                                    {"method", "PUT"},
                                    {"headers", json::Value::object()}}));
      }
      return json_reply(json::to_compact_string(json::Value::object({{"requests", json::Value(std::move(requests))}})));
    }
    const std::string reports = uploads + "/parts/";
    if (path.starts_with(reports) && request.method == "PUT") {
      // The rest of the path is the part number: ".../up-101/parts/3" stores under 3. A repeated
      // report replaces the earlier etag.
      etags_[std::stoul(path.substr(reports.size()))] = body->find("etag")->as_string();
      // Moved forward by each report, so after the upload it holds the time of the last one.
      last_report_ = Clock::now();
      return json_reply("{}");
    }
    return test::http::status_reply(404);
  }

 private:
  // Takes the version as an argument and reads no member, so it needs no lock itself; callers read
  // version_ under theirs. Version 101 gives "/packs/version-101.zip".
  static std::string object_of(std::int64_t version) { return "/packs/version-" + std::to_string(version) + ".zip"; }

  S3Store& store_;
  // Guards the members below it, which both the request handler and the calls from main use.
  std::mutex mutex_;
  std::int64_t version_ = 0;
  bool committed_ = false;
  // The body of the latest registration, served again when the version document is fetched.
  json::Value registered_;
  std::string store_upload_;
  // Keyed by part number, so iteration runs in ascending order, the order in which S3 wants parts
  // listed on completion.
  std::map<std::uint64_t, std::string> etags_;
  std::optional<Clock::time_point> first_sign_;
  std::optional<Clock::time_point> last_report_;
};

void put(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  // The temporary stream is closed at the end of the statement, so the file is complete when the
  // caller hands it to another process.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Returns the text after the first "--name=" found, so "--rounds=7" gives "7", or the fallback
// when there is none. Arguments nobody asks for are ignored.
std::string flag(int argc, char** argv, const std::string& name, const std::string& fallback) {
  const std::string lead = "--" + name + "=";
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]).starts_with(lead)) return std::string(argv[i]).substr(lead.size());
  }
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = std::stoi(flag(argc, argv, "rounds", "5"));
  const std::uint64_t mib = std::stoull(flag(argc, argv, "mib", "256"));
  const std::uint64_t files = std::stoull(flag(argc, argv, "files", "264"));
  if (auto reason = S3Store::unavailable()) {
    std::fprintf(stderr, "bench_publish_host_bench: %s\n", reason->c_str());
    return 1;
  }

  // The order of these declarations matters, since destruction runs in reverse: the host goes
  // first, then the community server whose route refers to the channel, then the channel, then the
  // store it refers to.
  test::TempHome home;
  test::http::TestCertificateAuthority ca;
  fs::create_directories(home.root() / "store");
  S3Store store(ca, home.root() / "store");
  if (!store.running()) {
    std::fprintf(stderr, "bench_publish_host_bench: s3rver did not start\n");
    return 1;
  }
  Channel channel(store);
  test::http::TestServer::Options options;
  options.ca = &ca;
  options.names = {kCommunity};
  test::http::TestServer community(options);
  // One route takes the requests, because Channel::answer does its own matching of paths and
  // methods.
  community.route("*", [&](const RecordedRequest& request) { return channel.answer(request); });

  const fs::path data_home = home.environment().at("XDG_DATA_HOME");
  const fs::path game_dir = test::make_fixture_game_dir(home.root() / "games");
  // The fixture instance, its files and the account file are written before the host is started
  // below, so it finds them in place.
  test::write_launcher_config(data_home, {{"Fixture", game_dir}});
  const fs::path dir = test::fixture_version_path(game_dir, test::kFixtureFabric);
  // Mods of random bytes (stored in the pack as they are) and a few compressible texts.
  std::mt19937_64 random(7);
  const std::uint64_t texts = files >= 8 ? 8 : 0;
  // With the defaults, 256 MiB over 264 - 8 = 256 jars makes 1 MiB each. The texts, about 64 KiB
  // apiece, come on top of that.
  const std::uint64_t jar_size = (mib << 20) / (files - texts);
  json::Value::Array selected;
  for (std::uint64_t i = 0; i < files; ++i) {
    const bool text = i < texts;
    const std::string path = text ? "config/c" + std::to_string(i) + ".toml" : "mods/m" + std::to_string(i) + ".jar";
    std::string bytes;
    if (text) {
      // Adds whole lines until 64 KiB is reached, so a text may end slightly above it. The
      // repeated "key" and " = " are what compresses.
      for (int line = 0; bytes.size() < 64 * 1024; ++line) bytes += "key" + std::to_string(line) + " = " + std::to_string(random() % 1000) + "\n";
    } else {
      bytes.resize(jar_size);
      // Fills whole 8-byte words; a shorter tail keeps the zeros from resize. The generator's
      // fixed seed gives the same bytes on each run with the same flags.
      for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) {
        const std::uint64_t word = random();
        std::memcpy(bytes.data() + at, &word, 8);
      }
    }
    put(dir / path, bytes);
    // Paths are relative to the version directory, and the same selection is sent with each
    // publish.
    selected.push_back(json::Value::object({{"path", path}}));
  }
  fs::create_directories(data_home / "Olvex");
  // Gives the host a member's session and an auth server under kCommunity; the channel refuses
  // requests that carry no bearer token.
  std::ofstream(data_home / "Olvex" / "olvex.account.json", std::ios::binary)
      << R"({"players":[],"authServers":[{"authUrl":"https://)" << kCommunity
      << R"(/skinapi/","clientId":null,"metadata":null,"timestamp":0}],"vkelmAccount":{"subject":"7","username":"Member","avatarUrl":"","userGroup":"admin","profiles":[]})"
      << R"(,"vkelmSession":{"accessToken":"secret-access-1","refreshToken":"secret-refresh-1"},"isOauthProcessing":false})";

  test::HostDriver::Options host_options;
  host_options.env = home.environment();
  const std::string store_port = std::to_string(store.port());
  const fs::path ca_file = ca.write_certificate(home.root() / "ca.pem");
  // Three mappings in the style of curl's --connect-to: the community name goes to the fake's
  // port, the store's address to itself, and the last, with empty host and port, sends other
  // addresses to local port 1. The specific entries stand before the catch-all.
  host_options.env["OLVEX_CONNECT_TO"] = std::string(kCommunity) + ":443:127.0.0.1:" + std::to_string(community.port()) +
                                         ",127.0.0.1:" + store_port + ":127.0.0.1:" + store_port + ",::127.0.0.1:1";
  // Both the community fake and the store are set up with this test CA; curl and aws are given the
  // same file.
  host_options.env["OLVEX_CA_FILE"] = ca_file.string();
  if (const std::string launcher = flag(argc, argv, "launcher", ""); !launcher.empty()) host_options.executable = launcher;
  test::HostDriver host(host_options);
  // Done before any publish is timed, so the host's start does not count towards a job.
  if (!host.call("retrieve_instance_list").ok) {
    std::fprintf(stderr, "bench_publish_host_bench: the instance list failed\n");
    return 1;
  }

  // One publish: the job's time, or a negative one when it failed.
  std::int64_t version = 100;
  // Each call takes a fresh version, the first being 101 with number "1.0.101", so objects of
  // earlier rounds are not overwritten.
  auto publish = [&]() -> double {
    channel.next_version(++version);
    const json::Value args = json::Value::object(
        {{"instanceId", std::string(test::kFixtureFabric.id)},
         {"project", json::Value()},
         {"newProject", json::Value::object({{"name", "Kelm Pack"}})},
         {"versionNumber", "1.0." + std::to_string(version)},
         {"changelog", "bench"},
         {"files", json::Value(selected)},
         {"rules", json::Value::array()}});
    const auto started = Clock::now();
    // The call returns once the job is accepted or refused; the work goes on in the host and ends
    // with the event awaited below.
    const auto answer = host.call("publish_campus_modpack", args);
    if (!answer.ok) {
      std::fprintf(stderr, "publish refused: %s\n", json::to_compact_string(answer.value).c_str());
      return -1;
    }
    const auto finished = host.wait_event("modpack-publish:finished", 600s);
    const auto ended = Clock::now();
    // The finished event also announces failure, with an "error" in its payload, so its arrival
    // alone is no success. After 600 seconds without it there is no event at all.
    if (!finished || finished->find("payload")->find("error") != nullptr) {
      std::fprintf(stderr, "publish failed: %s\n", finished ? json::to_compact_string(*finished).c_str() : "no event");
      return -1;
    }
    return ms_between(started, ended);
  };

  // A first publish leaves the finished pack at the store: the references send that one.
  if (publish() < 0) return 1;
  // The channel still names the version just published, because only the next publish moves it on.
  const S3Store::Answer object = store.read(channel.object());
  if (object.status != 200) return 1;
  const fs::path work = home.root() / "reference";
  fs::create_directories(work);
  const fs::path pack = work / "pack.zip";
  put(pack, object.body);
  const std::uint64_t part_count = (object.body.size() + kPartSize - 1) / kPartSize;
  std::map<std::uint64_t, std::string> etags;
  std::vector<fs::path> part_files;
  // S3 numbers parts from 1, hence the n - 1 in the offset. substr cuts the last piece short: for
  // 20 MiB, part 3 starts at 16 MiB and holds 4 MiB.
  for (std::uint64_t n = 1; n <= part_count; ++n) {
    const std::string bytes = object.body.substr((n - 1) * kPartSize, kPartSize);
    // For a plain part upload S3's ETag is the MD5 of the bytes, so the etags are worked out here,
    // outside the timing, and curl's answers can be discarded.
    etags[n] = utils::md5_hex(bytes);
    part_files.push_back(work / ("part-" + std::to_string(n)));
    put(part_files.back(), bytes);
  }
  // Goes to stderr, leaving stdout to the "round" lines.
  std::fprintf(stderr, "pack %zu bytes, %llu parts of %llu MiB, %llu at once\n", object.body.size(),
               static_cast<unsigned long long>(part_count), static_cast<unsigned long long>(kPartSize >> 20),
               static_cast<unsigned long long>(kConcurrency));

  int curl_round = 0;
  double curl_parts_ms = 0;
  // Returns the time from initiate to complete, or -1 on failure, and leaves the time of the part
  // PUTs alone in curl_parts_ms. Each call uploads under a new key.
  auto curl = [&]() -> double {
    const std::string key = "/packs/curl-" + std::to_string(++curl_round) + ".zip";
    const auto started = Clock::now();
    const std::string upload = store.initiate(key);
    if (upload.empty()) return -1;
    const fs::path config = work / "curl.cfg";
    {
      // The inner scope closes the stream, so the whole config is on file before curl reads it.
      std::ofstream out(config);
      for (std::uint64_t n = 1; n <= part_count; ++n) {
        // Each part adds three config entries, and curl pairs the nth upload-file with the nth url
        // and output.
        out << "upload-file = \"" << part_files[n - 1].string() << "\"\nurl = \""
            << store.signed_address("PUT", key, "partNumber=" + std::to_string(n) + "&uploadId=" + upload)
            << "\"\noutput = \"/dev/null\"\n";
      }
    }
    const auto sent = bench::run_tool({"curl", "-s", "--no-progress-meter", "--fail", "--parallel", "--parallel-max", std::to_string(kConcurrency),
                                       "--cacert", ca_file.string(), "-K", config.string()});
    if (!sent || sent->exit_code != 0) return -1;
    curl_parts_ms = sent->ms;
    if (store.complete(key, upload, etags).status != 200) return -1;
    return ms_between(started, Clock::now());
  };

  // Without a working aws command the benchmark still runs and leaves out the "publish-job" lines.
  const bool have_aws = std::system("aws --version > /dev/null 2>&1") == 0;
  const fs::path aws_config = work / "aws.cfg";
  // Threshold and chunk size are both 8MB, so a larger pack goes up in parts like the others.
  std::ofstream(aws_config) << "[default]\nregion = us-east-1\ns3 =\n  max_concurrent_requests = " << kConcurrency
                            << "\n  multipart_chunksize = " << (kPartSize >> 20) << "MB\n  multipart_threshold = "
                            << (kPartSize >> 20) << "MB\n";
  int aws_round = 0;
  // The variables are set in this process for the tool to inherit; the host is already running and
  // does not see them. The credentials path names a file that is not created, which keeps the
  // user's own credentials out.
  auto aws = [&]() -> double {
    ::setenv("AWS_ACCESS_KEY_ID", "S3RVER", 1);
    ::setenv("AWS_SECRET_ACCESS_KEY", "S3RVER", 1);
    ::setenv("AWS_CONFIG_FILE", aws_config.c_str(), 1);
    ::setenv("AWS_SHARED_CREDENTIALS_FILE", (work / "none").c_str(), 1);
    ::setenv("AWS_CA_BUNDLE", ca_file.c_str(), 1);
    const auto ran = bench::run_tool({"aws", "--endpoint-url", store.origin(), "s3", "cp", "--only-show-errors",
                                      pack.string(), "s3://packs/aws-" + std::to_string(++aws_round) + ".zip"});
    if (!ran || ran->exit_code != 0) return -1;
    return ran->ms;
  };

  for (int round = 0; round < rounds; ++round) {
    double job = 0, upload = 0, by_curl = 0, by_aws = 0;
    // The sync writes out what the previous side left dirty, so its disk traffic is not charged
    // here. The upload time is read at once, before another publish resets it.
    auto ours = [&] {
      ::sync();
      job = publish();
      upload = channel.upload_ms();
    };
    // curl and aws each get their own sync, so neither pays for the other's writes.
    auto references = [&] {
      ::sync();
      by_curl = curl();
      ::sync();
      by_aws = have_aws ? aws() : -1;
    };
    // Even rounds run ours first and odd rounds the references, so neither side regularly gains
    // from going second.
    if (round % 2 == 0) {
      ours();
      references();
    } else {
      references();
      ours();
    }
    // Only our job and curl are required. A negative aws time merely drops its line below.
    if (job < 0 || by_curl < 0) {
      std::fprintf(stderr, "round %d failed (job %.0f, curl %.0f)\n", round, job, by_curl);
      return 1;
    }
    std::printf("round publish-upload %.1f %.1f\n", upload, curl_parts_ms);
    std::printf("round publish-job-curl %.1f %.1f\n", job, by_curl);
    if (by_aws >= 0) std::printf("round publish-job %.1f %.1f\n", job, by_aws);
    std::fflush(stdout);
  }
  // Closing the input lets the host end, and waiting for its exit means its logs are finished
  // before they are read.
  host.close_input();
  host.wait_exit();
  // The job's own stage times and each part's (prepared, handed over, answered), for the curious.
  for (const auto& entry : fs::recursive_directory_iterator(home.root())) {
    if (entry.path().extension() != ".log") continue;
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      if (line.find("Modpack publish") != std::string::npos || line.find("] Part ") != std::string::npos) {
        std::fprintf(stderr, "%s\n", line.c_str());
      }
    }
  }
  return 0;
}
