#pragma once
// The CurseForge API (version 1) on its two sources: the official API ("/v1", only with an API
// key) and the MCIM mirror ("/curseforge/v1"). A request walks the given source order, passes
// the mirror gate on the mirror, and falls over to the next source on any failure (no answer,
// a status outside 200 to 299, a body that is not the expected record); the first success
// wins, else the last failure's code, or "NO_DOWNLOAD_API" when no source could be asked.
// Ids go into the path as one percent-encoded segment.
//
//   using instance::platforms::curseforge::CurseForgeFile;
//   using instance::platforms::curseforge::CurseForgeListRes;
//   auto files = co_await curseforge_api_get<CurseForgeListRes<CurseForgeFile>>(
//       app, resource_source_order(app), ResourceApiEndpoint::Versions, "238222", QueryPayload{...});

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/platforms/curseforge/records.hpp"
#include "resource/helpers/api_attempt.hpp"
#include "resource/helpers/api_source.hpp"
#include "shell/app_handle.hpp"
#include "utils/codec/api.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::tasks::net {
class Request;
}

namespace olvex::resource::helpers::curseforge {

inline constexpr std::string_view kLogTarget = "app_lib::resource::helpers::curseforge::misc";

// The source's base, without a trailing "/": the official "/v1" or the mirror's "/curseforge/v1".
std::string curseforge_api_base(ResourceApiSource source);

// The source's base and the endpoint's path; "PARSE_ERROR" for Versions or Project without an
// id, or with one that cannot be a path segment ("", "." or "..").
utils::Result<std::string, utils::OlvexError> curseforge_endpoint_url(ResourceApiSource source,
                                                                     ResourceApiEndpoint endpoint,
                                                                     std::optional<std::string_view> id);

// The mod loader type number of a loader name, any case: forge and legacyforge 1, fabric 4,
// quilt 5, neoforge 6; none for any other name.
std::optional<std::uint32_t> curseforge_loader_type_id(std::string_view loader);

// "accept: application/json", and the API key as "x-api-key" for the official source when
// there is one. A key that is no valid header value makes the request unsendable.
void curseforge_request_headers(tasks::net::Request& request, ResourceApiSource source);

// The two members of the POST "/mods" body in the order a caller sends them: the lookups of
// local mods put "modIds" first, the modpack import writes them alphabetically.
enum class ModsBodyOrder : std::uint8_t { IdsFirst, Alphabetical };

// {"modIds":[7,3],"filterPcOnly":false} or {"filterPcOnly":false,"modIds":[7,3]}: the ids as
// given, repetitions kept, no spaces.
std::string curseforge_mods_body(const std::vector<std::uint64_t>& ids, ModsBodyOrder order);

// "https://<cdn>/files/<id/1000>/<id%1000>/<name>", the name percent-encoded byte by byte
// except ASCII letters, digits and "-._~"; none for a name that cannot be one path segment
// ("", "." or "..", which a URL reads as no step or a step up).
std::optional<std::string> curseforge_cdn_url(std::uint64_t file_id, std::string_view file_name);

// "CurseForge request to <url> failed with status <status>" under `target`, for a failure that
// is an answer outside 200 to 299; nothing for any other failure.
void log_status_failure(std::string_view target, std::string_view url, const AttemptFailure& failure);

// The walk over the sources, handing each answer's text to `read`.
boost::asio::awaitable<utils::Result<void, utils::OlvexError>> curseforge_api_get_with(
    shell::AppHandle app, ResourceSourceOrder sources, ResourceApiEndpoint endpoint,
    std::optional<std::string> id, RequestPayload body, ApiBodyReader read);

template <class T>
boost::asio::awaitable<utils::Result<T, utils::OlvexError>> curseforge_api_get(shell::AppHandle app,
                                                                             ResourceSourceOrder sources,
                                                                             ResourceApiEndpoint endpoint,
                                                                             std::optional<std::string> id,
                                                                             RequestPayload body) {
  T value{};
  ApiBodyReader read = [&value](std::string_view text) -> json::Status {
    T parsed{};
    OLVEX_CHECK(codec::decode_text(text, parsed));
    value = std::move(parsed);
    return utils::ok;
  };
  auto got = co_await curseforge_api_get_with(app, std::move(sources), endpoint, std::move(id), std::move(body),
                                              std::move(read));
  if (!got) co_return utils::fail(std::move(got).error());
  co_return std::move(value);
}

struct CurseForgeFilesQuery {
  std::optional<std::string> game_version;
  std::uint32_t index = 0;
};

// The query of one page of a mod's files: "index", "pageSize" 50, "gameVersion" when given,
// "modLoaderType" unless the loader is "All" or has no number.
std::map<std::string, std::string> curseforge_files_query(std::string_view loader, const CurseForgeFilesQuery& query);

// One page (at most 50) of a mod's files, in the answer's order.
boost::asio::awaitable<utils::Result<std::vector<instance::platforms::curseforge::CurseForgeFile>, utils::OlvexError>>
fetch_curseforge_mod_files(
    shell::AppHandle app, ResourceSourceOrder sources, std::string mod_id, std::string loader,
    CurseForgeFilesQuery query);

}  // namespace olvex::resource::helpers::curseforge
