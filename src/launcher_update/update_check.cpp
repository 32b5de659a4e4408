#include "launcher_update/update_check.hpp"

#include "launcher_config/managed_config.hpp"
#include "launcher_update/update_asset.hpp"
#include "shell/app_handle.hpp"
#include "tasks/net/client.hpp"
#include "tasks/net/request.hpp"
#include "tasks/net/response.hpp"
#include "utils/addresses/endpoints.hpp"
#include "utils/ascii_case.hpp"
#include "utils/core_error_codes.hpp"
#include "utils/logging/logger.hpp"
#include "utils/semver.hpp"

namespace olvex::launcher_update {
namespace {

constexpr std::string_view kLogTarget = "app_lib::launcher_config::helpers::updater";
// A release record is a few kilobytes; nothing the service means to send comes near this.
constexpr std::size_t kReleaseBodyLimit = std::size_t{16} << 20;

utils::OlvexError fetch_error() { return utils::OlvexError(utils::LauncherConfigError::FetchError); }

std::optional<std::string> digest_of(const std::optional<std::string>& text) {
  if (!text || text->size() != 64) return std::nullopt;
  for (char c : *text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return std::nullopt;
  }
  return utils::ascii_lower(*text);
}

void remember_digest(const shell::AppHandle& app, const UpdateCandidate& candidate) {
  UpdateDigests& digests = update_digests(app);
  std::lock_guard lock(digests.mutex);
  if (candidate.sha256) {
    digests.by_file_name[candidate.offer.file_name] = *candidate.sha256;
  } else {
    digests.by_file_name.erase(candidate.offer.file_name);
  }
}

}  // namespace

UpdateDigests& update_digests(const shell::AppHandle& app) {
  // Registered on first use: the check and the installation are the only ones that need it.
  app.managed().emplace<UpdateDigests>();
  return app.state<UpdateDigests>();
}

std::optional<UpdateCandidate> candidate_of(const LauncherLatestRelease& release, const PlatformFacts& facts) {
  const std::string version = release_version_text(release.tag);
  if (!utils::parse_semver(version)) return std::nullopt;
  auto asset = select_update_asset(release.assets, facts.os_type, facts.arch, facts.is_portable);
  if (!asset) {
    OLVEX_LOG_WARN(kLogTarget, "No compatible launcher update asset for os={}, arch={}, portable={}", facts.os_type,
                   facts.arch, facts.is_portable ? "true" : "false");
    return std::nullopt;
  }
  auto addresses = update_addresses(asset->downloads);
  if (!addresses) return std::nullopt;
  UpdateCandidate candidate;
  candidate.offer = VersionMetaInfo{version,          asset->name, release.body, release.published_at,
                                    addresses->primary, addresses->fallback};
  candidate.sha256 = digest_of(asset->sha256);
  return candidate;
}

boost::asio::awaitable<utils::Result<std::optional<UpdateCandidate>, utils::OlvexError>> find_launcher_update(
    const tasks::net::HttpClient& client, const PlatformFacts& facts) {
  const auto& table = utils::addresses::endpoints();
  const std::string address = utils::addresses::endpoint_url(
      table.community_web.value_or(std::string(utils::addresses::kCommunityWebAddress)), kLatestReleasePath);
  auto url = utils::url::Url::parse(address);
  if (!url) co_return utils::fail(fetch_error());
  tasks::net::Request request = tasks::net::Request::get(std::move(url).value());
  request.header("Accept", "application/json");
  auto response = co_await client.send(std::move(request));
  if (!response || (response->status() >= 400 && response->status() <= 599)) co_return utils::fail(fetch_error());
  auto body = co_await response->read_all(kReleaseBodyLimit);
  if (!body) co_return utils::fail(fetch_error());
  auto release = read_latest_release(*body);
  if (!release) co_return utils::fail(fetch_error());
  co_return candidate_of(*release, facts);
}

boost::asio::awaitable<utils::Result<std::optional<UpdateCandidate>, utils::OlvexError>> find_launcher_update(
    const shell::AppHandle& app) {
  auto config = launcher_config::get_launcher_config(app);
  if (!config) co_return utils::fail(std::move(config).error());
  const PlatformFacts facts{config->basic_info.os_type, config->basic_info.arch, config->basic_info.is_portable};
  co_return co_await find_launcher_update(app.state<tasks::net::HttpClient>(), facts);
}

VersionMetaInfo offer_against(std::string_view running_version, const std::optional<UpdateCandidate>& candidate) {
  const auto running = utils::parse_semver(running_version);
  if (!running || !candidate) return {};
  const auto latest = utils::parse_semver(candidate->offer.version);
  if (!latest) return {};
  const auto order = utils::compare_semver(*latest, *running);
  if (order > 0) return candidate->offer;
  if (order == 0) return VersionMetaInfo{std::string(kUpToDate), {}, {}, {}, {}, {}};
  return {};
}

boost::asio::awaitable<utils::Result<VersionMetaInfo, utils::OlvexError>> check_launcher_update(
    const shell::AppHandle& app) {
  auto config = launcher_config::get_launcher_config(app);
  if (!config) co_return utils::fail(std::move(config).error());
  const std::string running = config->basic_info.launcher_version;
  if (!utils::parse_semver(running)) co_return VersionMetaInfo{};
  auto found = co_await find_launcher_update(app);
  if (!found || !*found) co_return VersionMetaInfo{};
  VersionMetaInfo answer = offer_against(running, *found);
  if (!answer.download_url.empty()) remember_digest(app, **found);
  co_return answer;
}

}  // namespace olvex::launcher_update
