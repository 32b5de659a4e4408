#pragma once
// The publish preparation's requests to the service and its hashing of the selection, apart from
// the preparation itself so that neither file's coroutines make one unit too heavy to compile.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/models/instance.hpp"
#include "instance/modpack_publish/pack/publish_pack.hpp"
#include "instance/modpack_publish/service_client.hpp"
#include "instance/modpack_update/changes/publish_defaults.hpp"
#include "shell/app_handle.hpp"
#include "utils/json/value.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_publish::commands {

// SHA-1 values per "/missing" request.
inline constexpr std::size_t kMissingBatch = 5000;

// A signed 64-bit integer, none for any other value (a fraction, a string, a number too large).
std::optional<std::int64_t> signed_id(const json::Value* value);

// The whole body of a 2xx answer parsed; the HTTP client's text when it cannot be read or is no
// JSON.
boost::asio::awaitable<utils::Result<json::Value, utils::OlvexError>> json_body(tasks::net::Response& response);

// The selected files hashed, at most four at once, in selection order, with "hashing" progress
// (0 of n, one per file, n of n); or the first failure in that order.
boost::asio::awaitable<utils::Result<std::vector<pack::HashedPublishFile>, utils::OlvexError>> hash_selection(
    const shell::AppHandle& app, const std::string& instance_id, const std::filesystem::path& version_dir,
    const std::vector<modpack_update::PublishFile>& publishable);

// The line's latest version, the parent of the new one; none for a line without versions.
boost::asio::awaitable<utils::Result<std::optional<std::int64_t>, utils::OlvexError>> fetch_parent(
    shell::AppHandle app, const std::string& project, const Instance& instance, std::string_view loader);

// The SHA-1s of `keys` (ascending) that the service lacks, asked in batches of kMissingBatch.
boost::asio::awaitable<utils::Result<std::set<std::string>, utils::OlvexError>> fetch_missing(
    const shell::AppHandle& app, const PublisherAccess& access, const tasks::net::HttpClient& client,
    const std::vector<std::string>& keys);

// The project's display name from the service; none when it cannot be learnt.
boost::asio::awaitable<std::optional<std::string>> fetch_project_name(shell::AppHandle app, const std::string& slug);

// Asks the service to drop the version; the outcome does not matter (a version left behind is
// the service's to expire).
boost::asio::awaitable<void> withdraw_version(const shell::AppHandle& app, const PublisherAccess& access,
                                              const tasks::net::HttpClient& client, std::int64_t version_id);

}  // namespace olvex::instance::modpack_publish::commands
