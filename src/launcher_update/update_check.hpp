#pragma once
// The update check: the latest release from the community web service, the file that fits the
// running build, and the offer against the running version. Nothing is stored but the digest of
// the offered file (UpdateDigests), which the installation checks the downloaded file against.

#include <boost/asio/awaitable.hpp>

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "launcher_update/release_records.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::shell {
class AppHandle;
}
namespace olvex::tasks::net {
class HttpClient;
}

namespace olvex::launcher_update {

inline constexpr std::string_view kLatestReleasePath = "/api/launcher/latest";

// The SHA-256 (lower-case hex) of each file name an offer named, as the service gave it. Kept for
// the run only; a name offered again without a digest loses the one it had.
struct UpdateDigests {
  std::mutex mutex;
  std::map<std::string, std::string> by_file_name;
};
UpdateDigests& update_digests(const shell::AppHandle& app);

struct UpdateCandidate {
  VersionMetaInfo offer;
  // Lower-case, when the chosen asset had 64 hex digits.
  std::optional<std::string> sha256;
};

struct PlatformFacts {
  std::string os_type;
  std::string arch;
  bool is_portable = false;
};

// The release from the service (FETCH_ERROR for any fault of the request, its status or its
// body) and its candidate; none when the tag is no version or no file fits (logged) or the
// chosen file has no https address.
boost::asio::awaitable<utils::Result<std::optional<UpdateCandidate>, utils::OlvexError>> find_launcher_update(
    const tasks::net::HttpClient& client, const PlatformFacts& facts);
boost::asio::awaitable<utils::Result<std::optional<UpdateCandidate>, utils::OlvexError>> find_launcher_update(
    const shell::AppHandle& app);

// The candidate from a release that was read, as find_launcher_update makes it.
std::optional<UpdateCandidate> candidate_of(const LauncherLatestRelease& release, const PlatformFacts& facts);

// The offer, "up2date" or the empty record, against the running version.
VersionMetaInfo offer_against(std::string_view running_version, const std::optional<UpdateCandidate>& candidate);

// The command: fails only on a poisoned configuration lock.
boost::asio::awaitable<utils::Result<VersionMetaInfo, utils::OlvexError>> check_launcher_update(
    const shell::AppHandle& app);

}  // namespace olvex::launcher_update
