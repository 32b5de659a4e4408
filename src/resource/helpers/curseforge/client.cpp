/*
 * Builds CurseForge addresses, headers, queries and bodies, and runs requests over the official
 * API and the mirror. The general request supplies walk_sources with callbacks that make the URL,
 * add the headers and record how the walk ends; the typed template and the mod file listing are
 * built on it. State lives in the request's own frame, apart from the key and the endpoint table,
 * which are looked up when needed.
 */
#include "resource/helpers/curseforge/client.hpp"

#include "resource/helpers/curseforge/api_key.hpp"
#include "shell/app_handle.hpp"
#include "tasks/net/request.hpp"
#include "tasks/net/shared_clients.hpp"
#include "utils/addresses/endpoints.hpp"
#include "utils/logging/logger.hpp"
#include "utils/url/path_segment.hpp"

namespace olvex::resource::helpers::curseforge {

namespace net = tasks::net;
using instance::platforms::curseforge::CurseForgeFile;
using instance::platforms::curseforge::CurseForgeListRes;
using utils::OlvexError;
using utils::ResourceError;

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string curseforge_api_base(ResourceApiSource source) {
  const utils::addresses::Endpoints& table = utils::addresses::endpoints();
  if (source == ResourceApiSource::Official) return utils::addresses::endpoint_url(table.curseforge_api, "/v1");
  return "https://" + table.mcim_host + "/curseforge/v1";
}

utils::Result<std::string, OlvexError> curseforge_endpoint_url(ResourceApiSource source, ResourceApiEndpoint endpoint,
                                                              std::optional<std::string_view> id) {
  const std::string base = curseforge_api_base(source);
  // Encoding is put off until an endpoint needs the id, so Search, FileLookup and Categories
  // ignore a missing or unusable one. Versions and Project leave the switch when it gives nothing,
  // which leads to the shared error at the end.
  const auto segment = [&]() -> std::optional<std::string> {
    if (!id) return std::nullopt;
    return utils::url::encode_path_segment(*id);
  };
  switch (endpoint) {
    case ResourceApiEndpoint::Search: return base + "/mods/search";
    case ResourceApiEndpoint::FileLookup: return base + "/fingerprints";
    case ResourceApiEndpoint::Categories: return base + "/categories";
    case ResourceApiEndpoint::Versions: {
      auto encoded = segment();
      if (!encoded) break;
      // The id "238222" gives the base followed by "/mods/238222/files".
      return base + "/mods/" + *encoded + "/files";
    }
    case ResourceApiEndpoint::Project: {
      auto encoded = segment();
      if (!encoded) break;
      return base + "/mods/" + *encoded;
    }
  }
  return utils::fail(OlvexError(ResourceError::ParseError));
}

std::optional<std::uint32_t> curseforge_loader_type_id(std::string_view loader) {
  std::string name(loader);
  // Only ASCII letters are folded, whatever the locale, so "NeoForge" matches "neoforge" and gives
  // 6.
  for (char& c : name) c = lower(c);
  if (name == "forge" || name == "legacyforge") return 1;
  if (name == "fabric") return 4;
  if (name == "quilt") return 5;
  if (name == "neoforge") return 6;
  return std::nullopt;
}

void curseforge_request_headers(net::Request& request, ResourceApiSource source) {
  request.header("accept", "application/json");
  // The mirror's request leaves here, before the key is even fetched.
  if (source != ResourceApiSource::Official) return;
  const std::string key = curseforge_api_key();
  // A key that cannot be a header value marks the request invalid without echoing it.
  if (!key.empty()) request.header("x-api-key", key);
}

// The JSON is put together by hand because the order of its members is part of the contract. No
// escaping is needed, as the ids are plain numbers; an empty list gives "modIds":[].
std::string curseforge_mods_body(const std::vector<std::uint64_t>& ids, ModsBodyOrder order) {
  std::string list = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) list += ',';
    list += std::to_string(ids[i]);
  }
  list += ']';
  if (order == ModsBodyOrder::Alphabetical) return R"({"filterPcOnly":false,"modIds":)" + list + "}";
  return R"({"modIds":)" + list + R"(,"filterPcOnly":false})";
}

std::optional<std::string> curseforge_cdn_url(std::uint64_t file_id, std::string_view file_name) {
  auto name = utils::url::encode_path_segment(file_name);
  if (!name) return std::nullopt;
  // The id is split at the thousands and neither part is padded with zeros: 4567890 gives
  // "4567/890", and 4567012 gives "4567/12".
  return "https://" + utils::addresses::endpoints().curseforge_cdn_host + "/files/" + std::to_string(file_id / 1000) +
         "/" + std::to_string(file_id % 1000) + "/" + *name;
}

void log_status_failure(std::string_view target, std::string_view url, const AttemptFailure& failure) {
  if (failure.status) OLVEX_LOG_WARN(target, "CurseForge request to {} failed with status {}", url, status_text(failure));
}

// The callbacks capture this frame's locals by reference, which holds only because the walk is
// awaited to its end before the function returns. The payload is not moved into a request, so the
// same one serves each source asked.
boost::asio::awaitable<utils::Result<void, OlvexError>> curseforge_api_get_with(shell::AppHandle app,
                                                                               ResourceSourceOrder sources,
                                                                               ResourceApiEndpoint endpoint,
                                                                               std::optional<std::string> id,
                                                                               RequestPayload body, ApiBodyReader read) {
  const net::HttpClient client = app.state<net::ApiClient>().client;
  const bool has_key = !curseforge_api_key().empty();
  FirstAnswer end;
  SourceWalk walk{
      .prepare = [&](ResourceApiSource source, SourceRequest& asked) {
        // Passing over a source records no failure. With no key and an order holding just the
        // official source, nothing is asked and the outcome is NoDownloadApi.
        if (source == ResourceApiSource::Official && !has_key) return SourceTurn::Pass;
        auto url = curseforge_endpoint_url(source, endpoint, id);
        if (!url) {
          // An id that cannot be a path segment would fail on the other source as well, so the
          // walk stops instead of trying it.
          end.unaddressable = std::move(url).error();
          return SourceTurn::Stop;
        }
        asked.url = std::move(*url);
        // An unparsable URL leaves the request unset, yet the turn is still Ask, so the walk
        // reports it as a failed attempt and moves on.
        asked.request = build_api_request(asked.url, body);
        if (asked.request) curseforge_request_headers(*asked.request, source);
        return SourceTurn::Ask;
      },
      .read = std::move(read),
      .options = {},
      .answered = end.on_answer(),
      .failed =
          [&](ResourceApiSource source, const std::string& url, const AttemptFailure& failure) {
            // A bad status yields two warnings, this one with the URL and status and the next with
            // the source and error message. Other failures yield only the second.
            log_status_failure(kLogTarget, url, failure);
            OlvexError error(failure.code);
            OLVEX_LOG_WARN(kLogTarget, "CurseForge request via {} failed: {}", resource_api_source_name(source),
                           error.message);
            // Each failure replaces the one before, so the error returned is that of the last
            // source that failed.
            end.last = std::move(error);
          },
  };
  auto walking = walk_sources(client, std::move(sources), std::move(walk));
  co_await std::move(walking);
  // The result is read only now, since the callbacks write to it during the walk.
  co_return std::move(end).outcome();
}

// Loader "Fabric", version "1.20.1" and index 50 give gameVersion=1.20.1, index=50,
// modLoaderType=4 and pageSize=50. An unknown loader name drops the filter without an error, so
// files for every loader may come back.
std::map<std::string, std::string> curseforge_files_query(std::string_view loader, const CurseForgeFilesQuery& query) {
  std::map<std::string, std::string> pairs{{"index", std::to_string(query.index)}, {"pageSize", "50"}};
  if (query.game_version) pairs.emplace("gameVersion", *query.game_version);
  if (loader != "All") {
    if (auto type = curseforge_loader_type_id(loader)) pairs.emplace("modLoaderType", std::to_string(*type));
  }
  return pairs;
}

boost::asio::awaitable<utils::Result<std::vector<CurseForgeFile>, OlvexError>> fetch_curseforge_mod_files(
    shell::AppHandle app, ResourceSourceOrder sources, std::string mod_id, std::string loader,
    CurseForgeFilesQuery query) {
  // Named, not a temporary in the awaited call: GCC 12 destroys those too early.
  RequestPayload payload = QueryPayload{curseforge_files_query(loader, query)};
  // A single page is fetched per call; a caller that wants more files calls again with another
  // index.
  auto page = co_await curseforge_api_get<CurseForgeListRes<CurseForgeFile>>(
      std::move(app), std::move(sources), ResourceApiEndpoint::Versions, std::move(mod_id), std::move(payload));
  if (!page) co_return utils::fail(std::move(page).error());
  co_return std::move(page->data);
}

}  // namespace olvex::resource::helpers::curseforge
