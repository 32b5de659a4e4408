#include "resource/helpers/curseforge/fingerprint_lookup.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "resource/helpers/api_attempt.hpp"
#include "resource/helpers/api_source.hpp"
#include "resource/helpers/curseforge/api_key.hpp"
#include "resource/helpers/curseforge/client.hpp"
#include "resource/helpers/page_records.hpp"
#include "tasks/net/request.hpp"
#include "tasks/net/shared_clients.hpp"
#include "utils/codec/api.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::resource::helpers::curseforge {

namespace net = tasks::net;
using instance::platforms::curseforge::CurseForgeFingerprintMatch;
using instance::platforms::curseforge::CurseForgeFingerprintRes;
using utils::OlvexError;
using utils::ResourceError;

namespace {

std::string fingerprints_body(const std::vector<std::uint32_t>& fingerprints) {
  std::string body = "{\"fingerprints\":[";
  for (std::size_t i = 0; i < fingerprints.size(); ++i) {
    if (i > 0) body += ",";
    body += std::to_string(fingerprints[i]);
  }
  return body + "]}";
}

std::vector<std::uint32_t> unique_in_order(const std::vector<std::uint32_t>& fingerprints) {
  std::vector<std::uint32_t> out;
  std::set<std::uint32_t> seen;
  for (std::uint32_t fingerprint : fingerprints) {
    if (seen.insert(fingerprint).second) out.push_back(fingerprint);
  }
  return out;
}

}  // namespace

FingerprintFiles index_fingerprint_matches(const std::vector<CurseForgeFingerprintMatch>& matches,
                                           const std::vector<std::uint32_t>& asked) {
  FingerprintFiles out;
  for (const CurseForgeFingerprintMatch& match : matches) {
    if (!match.file) continue;
    std::uint32_t key = match.file->file_fingerprint;
    if (key == 0) {
      if (asked.size() != 1) continue;
      key = asked.front();
    }
    if (std::find(asked.begin(), asked.end(), key) == asked.end()) continue;
    out.insert_or_assign(key, *match.file);
  }
  return out;
}

boost::asio::awaitable<utils::Result<FingerprintFiles, OlvexError>> curseforge_fingerprint_files(
    shell::AppHandle app, std::vector<std::uint32_t> fingerprints) {
  ResourceSourceOrder sources = resource_source_order(app);
  if (curseforge_api_key().empty()) std::erase(sources, ResourceApiSource::Official);
  if (sources.empty()) co_return utils::fail(OlvexError(ResourceError::NoDownloadApi));

  const net::HttpClient client = app.state<net::ApiClient>().client;
  std::vector<std::uint32_t> pending = unique_in_order(fingerprints);
  const std::size_t total = pending.size();
  FingerprintFiles found;
  bool answered = false;
  std::optional<OlvexError> unaddressable;
  CurseForgeFingerprintRes answer;
  SourceWalk walk{
      .prepare = [&](ResourceApiSource source, SourceRequest& asked) {
        if (pending.empty()) return SourceTurn::Stop;
        auto url = curseforge_endpoint_url(source, ResourceApiEndpoint::FileLookup, std::nullopt);
        if (!url) {
          unaddressable = std::move(url).error();
          return SourceTurn::Stop;
        }
        asked.url = std::move(*url);
        answer = {};
        asked.request = build_api_request(asked.url, JsonPayload{fingerprints_body(pending)});
        if (asked.request) curseforge_request_headers(*asked.request, source);
        return SourceTurn::Ask;
      },
      .read = [&answer](std::string_view text) { return codec::decode_text(text, answer); },
      .options = {},
      .answered = [&](ResourceApiSource) {
        FingerprintFiles matched = index_fingerprint_matches(answer.data.exact_matches, pending);
        std::erase_if(pending, [&](std::uint32_t fingerprint) {
          auto hit = matched.find(fingerprint);
          if (hit == matched.end()) return false;
          found.insert_or_assign(fingerprint, std::move(hit->second));
          matched.erase(hit);
          return true;
        });
        answered = true;
        return false;
      },
      .failed =
          [&](ResourceApiSource source, const std::string& url, const AttemptFailure& failure) {
            log_status_failure(kLogTarget, url, failure);
            OLVEX_LOG_WARN(kLogTarget, "CurseForge fingerprint lookup via {} failed: {}",
                           resource_api_source_name(source), OlvexError(failure.code).message);
            answered = false;
          },
  };
  auto walking = walk_sources(client, std::move(sources), std::move(walk));
  co_await std::move(walking);
  if (unaddressable) co_return utils::fail(std::move(*unaddressable));
  const std::size_t absent = answered ? pending.size() : 0;
  if (found.size() + absent < total) co_return utils::fail(OlvexError(ResourceError::NetworkError));
  co_return std::move(found);
}

boost::asio::awaitable<utils::Result<std::map<std::uint32_t, models::OtherResourceFileInfo>, OlvexError>>
curseforge_fingerprint_lookup(shell::AppHandle app, std::vector<std::uint32_t> fingerprints) {
  auto asking = curseforge_fingerprint_files(std::move(app), std::move(fingerprints));
  auto files = co_await std::move(asking);
  if (!files) co_return utils::fail(std::move(files).error());
  std::map<std::uint32_t, models::OtherResourceFileInfo> out;
  for (const auto& [fingerprint, file] : *files) out.emplace(fingerprint, curseforge_file_to_resource_file(file));
  co_return out;
}

}  // namespace olvex::resource::helpers::curseforge
