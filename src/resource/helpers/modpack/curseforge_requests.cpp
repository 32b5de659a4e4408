/*
 * Sends the modpack import's requests to the CurseForge sources and decodes the "data" envelope of
 * the answers. The public fetch methods build a path and perhaps a body, fetch() pairs them with a
 * reader that fills its own local value, and request() hands the sources to walk_sources with
 * callbacks for each step. The callbacks share request()'s locals by reference, which is how the
 * outcome of the walk gets back. The request count adds up over the life of the api object.
 */
#include "resource/helpers/modpack/curseforge_requests.hpp"

#include <iostream>

#include "resource/helpers/api_attempt.hpp"
#include "resource/helpers/curseforge/api_key.hpp"
#include "resource/helpers/curseforge/client.hpp"
#include "tasks/net/request.hpp"
#include "utils/codec/api.hpp"
#include "instance/models/instance_error.hpp"
#include "utils/logging/logger.hpp"
#include "utils/url/path_segment.hpp"

namespace olvex::resource::helpers::modpack {

using instance::InstanceError;
using resource::helpers::ResourceApiSource;

namespace {

const std::string kNetworkError(code_text(InstanceError::NetworkError));

// Keeps order and duplicates: 12 and 7 give "[12,7]", no ids give "[]".
std::string ids_array(const std::vector<std::uint64_t>& ids) {
  std::string out = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(ids[i]);
  }
  out += ']';
  return out;
}

std::string id_segment(std::uint64_t id) { return *utils::url::encode_path_segment(std::to_string(id)); }

// The reader keeps a reference to `out`, which must outlive it. It decodes into a local envelope
// first, so a body that is refused leaves `out` as it was.
template <class T>
HttpCurseForgeModpackApi::BodyReader envelope_reader(T& out) {
  return [&out](std::string_view body) -> utils::Result<void, std::string> {
    CurseForgeDataRes<T> envelope;
    if (auto read = codec::decode_text(body, envelope); !read) return utils::fail(read.error().to_string());
    out = std::move(envelope.data);
    return utils::ok;
  };
}

template <class T>
boost::asio::awaitable<ApiResult<T>> fetch(const HttpCurseForgeModpackApi& api, std::string path,
                                           std::optional<std::string> body) {
  // Stays in the coroutine frame while the request is awaited, which keeps the reader's reference
  // valid.
  T value{};
  HttpCurseForgeModpackApi::BodyReader read = envelope_reader(value);
  auto asking = api.request(std::move(path), std::move(body), std::move(read));
  auto done = co_await std::move(asking);
  if (!done) co_return utils::fail(std::move(done).error());
  co_return std::move(value);
}

}  // namespace

// Ids 12 and 7 give {"fileIds":[12,7]}.
std::string curseforge_files_body(const std::vector<std::uint64_t>& ids) {
  return R"({"fileIds":)" + ids_array(ids) + "}";
}

boost::asio::awaitable<utils::Result<void, std::string>> HttpCurseForgeModpackApi::request(
    std::string path, std::optional<std::string> body, BodyReader read) const {
  const bool has_key = !resource::helpers::curseforge::curseforge_api_key().empty();
  std::optional<std::string> last;
  std::optional<std::string> refused;
  bool done = false;
  resource::helpers::SourceWalk walk{
      .prepare = [&](ResourceApiSource source, resource::helpers::SourceRequest& asked) {
        // Without a key the official source is passed over before a URL is built for it.
        if (source == ResourceApiSource::Official && !has_key) return resource::helpers::SourceTurn::Pass;
        asked.url = resource::helpers::curseforge::curseforge_api_base(source) + path;
        // The body is copied, not moved, because this callback may run again for the next source.
        resource::helpers::RequestPayload payload = resource::helpers::PlainPayload{};
        if (body) payload = resource::helpers::JsonPayload{*body};
        asked.request = resource::helpers::build_api_request(asked.url, payload);
        // A request that failed to build gets no headers; `failed` later recognises it by
        // failure.built.
        if (asked.request) resource::helpers::curseforge::curseforge_request_headers(*asked.request, source);
        // Cleared for each source, so the decode error of an earlier one is not reported for this
        // one.
        refused.reset();
        return resource::helpers::SourceTurn::Ask;
      },
      .read = [&](std::string_view text) -> json::Status {
        auto decoded = read(text);
        if (decoded) return utils::ok;
        // Kept beside the returned error, as `failed` falls back to this text when the failure
        // carries no detail.
        refused = std::move(decoded).error();
        return utils::fail(json::JsonError{json::JsonErrorCategory::Data, *refused});
      },
      .options = {.before_send = [this] { request_count_.fetch_add(1); }, .raw_body = true},
      .answered = [&](ResourceApiSource) {
        done = true;
        return true;
      },
      .failed =
          [&](ResourceApiSource, const std::string& url, const resource::helpers::AttemptFailure& failure) {
            if (failure.code == utils::ResourceError::NetworkError) {
              // A request that could not be built was not sent, but its attempt counts.
              if (!failure.built) request_count_.fetch_add(1);
              if (failure.status) {
                resource::helpers::curseforge::log_status_failure(kCurseForgeLogTarget, url, failure);
              } else {
                // The error names the URL and the failure, never a header value.
                OLVEX_LOG_WARN(kCurseForgeLogTarget, "CurseForge request to {} failed: {}", url, failure.detail);
              }
              // Network failures reach the caller as the bare code; the status or detail goes to
              // the log only.
              last = kNetworkError;
            } else {
              // Other failures keep their own text: the failure's detail, else the reader's error,
              // else an empty text.
              std::string text = failure.detail.empty() ? refused.value_or(std::string()) : failure.detail;
              std::cerr << text << '\n';
              last = std::move(text);
            }
          },
  };
  // Awaited in this frame, so the locals that the callbacks refer to outlive the walk.
  auto walking = resource::helpers::walk_sources(client_, sources_, std::move(walk));
  co_await std::move(walking);
  if (done) co_return utils::ok;
  // Each failure overwrites `last`, so the final one is reported: a decode error followed by a
  // network failure gives the network error. The same code stands in when no failure was recorded,
  // as when the only source was passed over.
  co_return utils::fail(last.value_or(kNetworkError));
}

// The list is returned as it came: its length and order are not compared with `ids`, so callers
// have to match projects by id.
boost::asio::awaitable<ApiResult<std::vector<CurseForgeProject>>> HttpCurseForgeModpackApi::curseforge_modpack_fetch_mods(
    std::vector<std::uint64_t> ids) const {
  // Named, not temporaries in the awaited call: GCC 12 destroys those too early.
  std::string path = "/mods";
  std::optional<std::string> body =
      resource::helpers::curseforge::curseforge_mods_body(ids, resource::helpers::curseforge::ModsBodyOrder::Alphabetical);
  auto fetching = fetch<std::vector<CurseForgeProject>>(*this, std::move(path), std::move(body));
  co_return co_await std::move(fetching);
}

// Here too files must be matched by their own id, which is 0 when the answer left it out.
boost::asio::awaitable<ApiResult<std::vector<CurseForgeFileData>>>
HttpCurseForgeModpackApi::curseforge_modpack_fetch_mod_files(std::vector<std::uint64_t> ids) const {
  std::string path = "/mods/files";
  std::optional<std::string> body = curseforge_files_body(ids);
  auto fetching = fetch<std::vector<CurseForgeFileData>>(*this, std::move(path), std::move(body));
  co_return co_await std::move(fetching);
}

boost::asio::awaitable<ApiResult<CurseForgeProject>> HttpCurseForgeModpackApi::curseforge_modpack_fetch_project(
    std::uint64_t id) const {
  // Project 42 gives "/mods/42". With no body, request() sends the plain payload.
  std::string path = "/mods/" + id_segment(id);
  auto fetching = fetch<CurseForgeProject>(*this, std::move(path), std::nullopt);
  co_return co_await std::move(fetching);
}

boost::asio::awaitable<ApiResult<CurseForgeFileData>> HttpCurseForgeModpackApi::curseforge_modpack_fetch_file(
    std::uint64_t mod_id, std::uint64_t file_id) const {
  // Project 42 and file 7 give "/mods/42/files/7"; the ids in the answer are not compared with
  // those asked for.
  std::string path = "/mods/" + id_segment(mod_id) + "/files/" + id_segment(file_id);
  auto fetching = fetch<CurseForgeFileData>(*this, std::move(path), std::nullopt);
  co_return co_await std::move(fetching);
}

}  // namespace olvex::resource::helpers::modpack
