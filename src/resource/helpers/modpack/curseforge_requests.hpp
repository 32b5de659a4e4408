#pragma once
// The four CurseForge requests of a modpack import, behind one interface so that the batch
// lookup knows nothing of bases, keys or HTTP. The HTTP form asks each source of its order at
// most once (the official API only with a key, the mirror through the process-wide gate) and
// answers the first envelope that reads; a failure answers "NETWORK_ERROR" (no answer, a
// status outside 200 to 299, no source to ask) or the reader's text for a body that does not
// read, whichever came last. Every attempt is counted.

#include <atomic>
#include <functional>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "resource/helpers/modpack/curseforge_records.hpp"
#include "resource/helpers/api_source.hpp"
#include "tasks/net/client.hpp"
#include "utils/result.hpp"

namespace olvex::resource::helpers::modpack {

inline constexpr std::string_view kCurseForgeLogTarget = "app_lib::instance::helpers::modpack::curseforge";

template <class T>
using ApiResult = utils::Result<T, std::string>;

class CurseForgeModpackApi {
 public:
  virtual ~CurseForgeModpackApi() = default;
  // POST "/mods" with {"filterPcOnly":false,"modIds":[...]}.
  virtual boost::asio::awaitable<ApiResult<std::vector<CurseForgeProject>>> curseforge_modpack_fetch_mods(
      std::vector<std::uint64_t> ids) const = 0;
  // POST "/mods/files" with {"fileIds":[...]}.
  virtual boost::asio::awaitable<ApiResult<std::vector<CurseForgeFileData>>> curseforge_modpack_fetch_mod_files(
      std::vector<std::uint64_t> ids) const = 0;
  // GET "/mods/{id}".
  virtual boost::asio::awaitable<ApiResult<CurseForgeProject>> curseforge_modpack_fetch_project(
      std::uint64_t id) const = 0;
  // GET "/mods/{modId}/files/{fileId}".
  virtual boost::asio::awaitable<ApiResult<CurseForgeFileData>> curseforge_modpack_fetch_file(
      std::uint64_t mod_id, std::uint64_t file_id) const = 0;
};

class HttpCurseForgeModpackApi final : public CurseForgeModpackApi {
 public:
  HttpCurseForgeModpackApi(resource::helpers::ResourceSourceOrder sources, tasks::net::HttpClient client)
      : sources_(std::move(sources)), client_(std::move(client)) {}

  boost::asio::awaitable<ApiResult<std::vector<CurseForgeProject>>> curseforge_modpack_fetch_mods(
      std::vector<std::uint64_t> ids) const override;
  boost::asio::awaitable<ApiResult<std::vector<CurseForgeFileData>>> curseforge_modpack_fetch_mod_files(
      std::vector<std::uint64_t> ids) const override;
  boost::asio::awaitable<ApiResult<CurseForgeProject>> curseforge_modpack_fetch_project(
      std::uint64_t id) const override;
  boost::asio::awaitable<ApiResult<CurseForgeFileData>> curseforge_modpack_fetch_file(
      std::uint64_t mod_id, std::uint64_t file_id) const override;

  // Attempts sent or tried so far.
  std::uint64_t request_count() const noexcept { return request_count_.load(); }

  // Reads the body of one answer into the caller's envelope.
  using BodyReader = std::function<utils::Result<void, std::string>(std::string_view body)>;
  // The walk over the sources for a path with an optional JSON body.
  boost::asio::awaitable<utils::Result<void, std::string>> request(std::string path, std::optional<std::string> body,
                                                                   BodyReader read) const;

 private:
  resource::helpers::ResourceSourceOrder sources_;
  tasks::net::HttpClient client_;
  mutable std::atomic<std::uint64_t> request_count_{0};
};

// {"fileIds":[7,3]}: the ids as given, no spaces.
std::string curseforge_files_body(const std::vector<std::uint64_t>& ids);

}  // namespace olvex::resource::helpers::modpack
