#include "account/injector_jar.hpp"


#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

#include "account/account_error.hpp"
#include "launcher_config/managed_config.hpp"
#include "platform/app_paths.hpp"
#include "shell/bridge/launch_mode.hpp"
#include "tasks/download/local_range_source.hpp"
#include "tasks/download/zip_directory.hpp"
#include "tasks/download/zip_entry_reader.hpp"
#include "tasks/net/client.hpp"
#include "tasks/net/configured_sources.hpp"
#include "tasks/net/download_source.hpp"
#include "tasks/net/request.hpp"
#include "utils/atomic_file.hpp"
#include "utils/blank_text.hpp"
#include "utils/codec/api.hpp"
#include "utils/codec/record.hpp"
#include "utils/sha256.hpp"

namespace olvex::account {

OLVEX_RECORD_DEFINE(InjectorChecksums, "InjectorChecksums", Lenient,
                    field("sha256", &InjectorChecksums::sha256, Optional));
OLVEX_RECORD_DEFINE(LatestInjectorRelease, "LatestInjectorRelease", Lenient,
                    field("version", &LatestInjectorRelease::version, Required),
                    field("download_url", &LatestInjectorRelease::download_url, Required),
                    field("checksums", &LatestInjectorRelease::checksums, Defaulted));

namespace {

using Status = utils::Result<void, utils::OlvexError>;

constexpr std::size_t kMetadataLimit = std::size_t{1} << 20;
constexpr std::size_t kJarLimit = std::size_t{64} << 20;
constexpr std::uint64_t kManifestLimit = std::uint64_t{1} << 20;

// One writer of the jar and its digest at a time, in this process.
std::mutex& jar_write_mutex() {
  static std::mutex mutex;
  return mutex;
}

utils::OlvexError code(AccountError error) { return utils::OlvexError(error); }

void progress_line(const shell::AppHandle& app, const std::string& text) {
  std::FILE* stream = shell::bridge::console_stream(app.try_state<shell::bridge::LaunchMode>());
  std::fprintf(stream, "%s\n", text.c_str());
  std::fflush(stream);
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::optional<std::string> read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return out.str();
}

std::filesystem::path digest_path(const std::filesystem::path& jar) {
  return jar.parent_path() / (jar.filename().string() + ".sha256");
}

// The jar matches the digest kept when it was written.
bool jar_matches_kept_digest(const std::filesystem::path& jar) {
  const auto kept = read_whole(digest_path(jar));
  const auto bytes = read_whole(jar);
  if (!kept || !bytes) return false;
  std::string digest = *kept;
  while (!digest.empty() && (digest.back() == '\n' || digest.back() == ' ')) digest.pop_back();
  return !digest.empty() && lower(digest) == utils::sha256_hex(*bytes);
}

boost::asio::awaitable<std::optional<std::string>> read_manifest(std::filesystem::path jar) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(jar, ec)) co_return std::nullopt;
  const tasks::download::LocalRangeSource source(jar);
  auto listing = co_await tasks::download::range_zip_central_directory(source);
  if (!listing) co_return std::nullopt;
  for (const auto& entry : listing->entries) {
    if (entry.name != "META-INF/MANIFEST.MF") continue;
    auto content = co_await tasks::download::range_zip_entry_fetch(source, *listing, entry, kManifestLimit);
    if (!content) co_return std::nullopt;
    co_return std::move(content).value();
  }
  co_return std::nullopt;
}

}  // namespace

utils::Result<std::filesystem::path, std::string> get_authlib_injector_jar_path(const shell::AppHandle& app) {
  auto dir = app.paths().app_data_dir();
  if (!dir) return utils::fail(std::move(dir).error());
  return *dir / kInjectorJarName;
}

std::optional<std::string> manifest_implementation_version(std::string_view manifest) {
  constexpr std::string_view kKey = "Implementation-Version:";
  for (;;) {
    const std::size_t end = manifest.find('\n');
    std::string_view line = manifest.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with(kKey)) {
      std::string_view value = line.substr(kKey.size());
      value = value.substr(0, value.find(':'));
      return std::string(utils::trim(value, " \t"));
    }
    if (end == std::string_view::npos) return std::nullopt;
    manifest.remove_prefix(end + 1);
  }
}

boost::asio::awaitable<utils::Result<void, utils::OlvexError>> ensure_authlib_injector_jar(shell::AppHandle app) {
  tasks::net::SourcePriority order;
  {
    auto config = app.state<launcher_config::ManagedLauncherConfig>().lock();
    if (!config) co_return utils::fail(utils::OlvexError(config.error()));
    order = tasks::net::source_priority_from_config(**config);
  }
  const tasks::net::HttpClient& client = app.state<tasks::net::HttpClient>();
  auto jar = get_authlib_injector_jar_path(app);

  std::optional<tasks::net::Response> answer;
  for (const tasks::net::SourceType source : order) {
    auto base = tasks::net::get_download_api(source, tasks::net::ResourceType::AuthlibInjector);
    if (!base) co_return utils::fail(utils::OlvexError(base.error()));
    auto url = base->join("artifact/latest.json");
    if (!url) co_return utils::fail(utils::OlvexError(url.error()));
    auto response = co_await client.send(tasks::net::Request::get(std::move(*url)));
    if (!response) {
      // Offline: a jar that still matches what was verified when it was written will do.
      if (jar && jar_matches_kept_digest(*jar)) co_return utils::ok;
      co_return utils::fail(code(AccountError::NetworkError));
    }
    if (response->status() >= 200 && response->status() <= 299) {
      answer = std::move(response).value();
      break;
    }
  }
  if (!answer) {
    if (jar && jar_matches_kept_digest(*jar)) co_return utils::ok;
    co_return utils::fail(utils::OlvexError(tasks::net::kNoDownloadApi));
  }
  auto body = co_await answer->read_all(kMetadataLimit);
  if (!body) co_return utils::fail(code(AccountError::ParseError));
  LatestInjectorRelease release;
  if (!codec::decode_text(*body, release) || !release.checksums.sha256) {
    co_return utils::fail(code(AccountError::ParseError));
  }
  std::optional<std::string> local;
  if (jar) {
    if (auto manifest = co_await read_manifest(*jar)) local = manifest_implementation_version(*manifest);
  }
  if (local && *local == release.version) {
    progress_line(app, "Authlib-Injector up to date: " + release.version);
    co_return utils::ok;
  }
  progress_line(app, "Authlib-Injector new version downloading: " + release.version);
  auto download_url = utils::url::Url::parse(release.download_url);
  if (!download_url) co_return utils::fail(utils::OlvexError(download_url.error()));
  // Code that the game runs comes over TLS only.
  if (download_url->scheme() != "https") co_return utils::fail(code(AccountError::NetworkError));
  if (!jar) co_return utils::fail(utils::OlvexError(jar.error()));
  auto response = co_await client.send(tasks::net::Request::get(std::move(*download_url)));
  if (!response || response->status() < 200 || response->status() > 299) {
    co_return utils::fail(code(AccountError::NetworkError));
  }
  auto bytes = co_await response->read_all(kJarLimit);
  if (!bytes) co_return utils::fail(code(AccountError::NetworkError));
  const std::string digest = utils::sha256_hex(*bytes);
  if (digest != lower(*release.checksums.sha256)) co_return utils::fail(code(AccountError::NetworkError));
  std::lock_guard lock(jar_write_mutex());
  std::error_code ec;
  std::filesystem::create_directories(jar->parent_path(), ec);
  if (!utils::write_file_atomically(*jar, *bytes)) co_return utils::fail(code(AccountError::SaveError));
  if (!utils::write_file_atomically(digest_path(*jar), digest + "\n")) {
    co_return utils::fail(code(AccountError::SaveError));
  }
  co_return utils::ok;
}

}  // namespace olvex::account
