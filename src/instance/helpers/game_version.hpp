#pragma once
// Ordering of game version ids ("1.20.1", "23w14a", "1.18-pre2", "26.1-snapshot-1"), which their
// text cannot order: an id's place is its position in a list of all known ids, oldest first.
// Two lists serve, the one shipped with the launcher ("assets/game/versions.txt" in the
// resource folder) and the cache the manifest fetch rewrites ("game_versions.txt" in the cache
// folder). Both are read again by every call; a missing or unreadable list is empty.
//
// An id that no list holds counts as newer than every listed one. Only a caller that allows a
// refresh may cause a manifest download, and only when the lists do not hold what it asks for.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "utils/path_helpers.hpp"

namespace olvex::shell {
class AppHandle;
}

namespace olvex::instance {

inline constexpr std::string_view kShippedGameVersionsName = "assets/game/versions.txt";

// "^\d+\..+": a release id (digits, a dot, something more). Compiled once, shared.
const std::regex& release_version_regex();

// The release series of an id: its first white-space-separated token, cut at the first "-",
// at most its first two dot-separated pieces. "1.20.1-pre1" gives "1.20", "23w14a" itself.
std::string normalize_version_id(std::string_view id);

// The series of the nearest release id listed before `position` (the entry at `position`
// itself not looked at), or "" when there is none.
std::string find_last_release_version(const std::vector<std::string>& list, std::size_t position);

// The place an id takes in a list that holds it on more than one line: a comparison of two ids
// counts its first line, the instance list's sort its last.
enum class RepeatedVersion : std::uint8_t { FirstLine, LastLine };

// The id's zero-based line in a version list (oldest first), matched byte for byte; none when the
// list does not hold it. One walk of the list: for a few ids.
std::optional<std::size_t> game_version_position(const std::vector<std::string>& lines, std::string_view id,
                                                 RepeatedVersion repeated);

// Every line of a version list with the number game_version_position gives it: for many ids.
using GameVersionIndex = std::unordered_map<std::string, std::size_t>;
GameVersionIndex game_version_index(const std::vector<std::string>& lines, RepeatedVersion repeated);

// The id's line in the index; none when the list does not hold it.
std::optional<std::size_t> game_version_position(const GameVersionIndex& index, const std::string& id);

// The game-version order of two ids by their places in one list: both listed, by place (less:
// `a` is older); a listed id is older than an unlisted one; two unlisted ids are equal.
std::strong_ordering game_version_order(std::optional<std::size_t> a, std::optional<std::size_t> b);

// What the ordering reads: the folders of the two lists, and how to fetch the manifest so that
// the cache list is rewritten (its outcome is not looked at; empty: no fetch possible). `dirs`
// must outlive the calls.
struct GameVersionSources {
  const utils::AppDirectories* dirs = nullptr;
  std::function<boost::asio::awaitable<void>()> refresh_cache;
};

// less: `a` is older than `b`; greater: newer. Never fails.
boost::asio::awaitable<std::strong_ordering> compare_game_versions(GameVersionSources sources, std::string a,
                                                                   std::string b, bool refresh);
// The release series of any id (a snapshot's is that of the last release before it), or ""
// when it cannot be told. Never fails.
boost::asio::awaitable<std::string> major_game_version(GameVersionSources sources, std::string id, bool refresh);

// The sources of the running application: its folders, and a manifest fetch through the shared
// HTTP client in the configured source order (no fetch when the configuration or the client is
// not registered, or the configuration's lock is poisoned).
GameVersionSources game_version_sources(const shell::AppHandle& app);

boost::asio::awaitable<std::strong_ordering> compare_game_versions(shell::AppHandle app, std::string a,
                                                                   std::string b, bool refresh);
boost::asio::awaitable<std::string> major_game_version(shell::AppHandle app, std::string id, bool refresh);

}  // namespace olvex::instance
