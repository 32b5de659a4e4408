/*
 * Orders game versions and finds the release line an id belongs to, using the id's place in text
 * lists, since an id such as "23w31a" does not show its place by itself. Both questions go through
 * the same stages: the shipped list, then the cached one, then, if the caller allows it, one
 * refresh and a second read of the cache. Positions are compared only within one list. The
 * overloads taking an AppHandle build the sources and pass them to the ones that do the work.
 */
#include "instance/helpers/game_version.hpp"

#include <optional>
#include <utility>

#include "instance/version/manifest.hpp"
#include "instance/version/manifest_fetch.hpp"
#include "launcher_config/launcher_config.hpp"
#include "shell/app_handle.hpp"
#include "platform/app_paths.hpp"
#include "tasks/net/client.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::instance {

namespace {

// The pieces of `text` between runs of white space; ill-formed bytes belong to the pieces.
std::vector<std::string_view> white_space_tokens(std::string_view text) {
  // `start` is npos between pieces and otherwise the offset where the current piece began. "1.20.1
  // Pre-Release 1" gives "1.20.1", "Pre-Release" and "1". The pieces are views into `text`, which
  // must outlive them.
  std::vector<std::string_view> tokens;
  std::size_t start = std::string_view::npos;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    const std::optional<char32_t> c = utils::next_utf8(text, pos);
    const bool space = c && utils::is_unicode_white_space(*c);
    if (space && start != std::string_view::npos) {
      tokens.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) tokens.push_back(text.substr(start));
  return tokens;
}

// Needs digits, a dot and at least one more character at the start: "1.20" passes, "23w31a" does
// not. "1.20-pre1" passes as well, as nothing is asked of the rest.
bool is_release(std::string_view text) {
  return std::regex_search(text.begin(), text.end(), release_version_regex());
}

// The place of an id in one list: its first line.
std::optional<std::size_t> position_of(const std::vector<std::string>& list, std::string_view id) {
  return game_version_position(list, id, RepeatedVersion::FirstLine);
}

std::vector<std::string> shipped_list(const GameVersionSources& sources) {
  // An empty list makes each lookup answer none, so callers simply go on to their next stage.
  if (sources.dirs == nullptr) return {};
  return utils::read_resource_or_cached_lines(*sources.dirs, kShippedGameVersionsName, false);
}

std::vector<std::string> cached_list(const GameVersionSources& sources) {
  if (sources.dirs == nullptr) return {};
  return utils::read_resource_or_cached_lines(*sources.dirs, version::kGameVersionsCacheName, true);
}

}  // namespace

std::optional<std::size_t> game_version_position(const std::vector<std::string>& lines, std::string_view id,
                                                 RepeatedVersion repeated) {
  // With the lines a, b, a, the id "a" is found at 0 under FirstLine and at 2 otherwise, where the
  // loop runs on and the last match wins.
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] != id) continue;
    found = i;
    if (repeated == RepeatedVersion::FirstLine) break;
  }
  return found;
}

// The same answers as the line scan above, for many lookups in one list. The two must treat
// repeated lines alike: try_emplace keeps the first position, insert_or_assign overwrites it with
// the latest.
GameVersionIndex game_version_index(const std::vector<std::string>& lines, RepeatedVersion repeated) {
  GameVersionIndex index;
  index.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (repeated == RepeatedVersion::FirstLine) {
      index.try_emplace(lines[i], i);
    } else {
      index.insert_or_assign(lines[i], i);
    }
  }
  return index;
}

std::optional<std::size_t> game_version_position(const GameVersionIndex& index, const std::string& id) {
  const auto found = index.find(id);
  if (found == index.end()) return std::nullopt;
  return found->second;
}

// The lower position is the lesser. A known version comes before an unknown one, and two unknown
// ones are equal, so "equal" does not prove that the ids are the same.
std::strong_ordering game_version_order(std::optional<std::size_t> a, std::optional<std::size_t> b) {
  if (a && b) return *a <=> *b;
  if (a) return std::strong_ordering::less;
  if (b) return std::strong_ordering::greater;
  return std::strong_ordering::equal;
}

const std::regex& release_version_regex() {
  // Compiled once, on first use, as building a std::regex is costly.
  static const std::regex pattern(R"(^\d+\..+)");
  return pattern;
}

// Reduces an id to its first two number parts: "1.20.1-pre1 x" becomes "1.20.1-pre1", then
// "1.20.1", then "1.20". An id without a dot, such as "23w31a", comes back whole.
std::string normalize_version_id(std::string_view id) {
  const auto tokens = white_space_tokens(id);
  // An id that is empty or all white space has no tokens and is used as it is, which avoids
  // front() on an empty vector.
  std::string_view token = tokens.empty() ? id : tokens.front();
  token = token.substr(0, token.find('-'));
  const std::size_t first_dot = token.find('.');
  if (first_dot == std::string_view::npos) return std::string(token);
  const std::size_t second_dot = token.find('.', first_dot + 1);
  // Without a second dot this is npos and substr keeps everything: "1.21" stays "1.21".
  return std::string(token.substr(0, second_dot));
}

std::string find_last_release_version(const std::vector<std::string>& list, std::size_t position) {
  for (std::size_t i = std::min(position, list.size()); i-- > 0;) {
    if (is_release(utils::trim_unicode_white_space(list[i]))) return normalize_version_id(list[i]);
  }
  return {};
}

// The parameters are taken by value so that they live in the coroutine's frame across the
// suspension.
boost::asio::awaitable<std::strong_ordering> compare_game_versions(GameVersionSources sources, std::string a,
                                                                   std::string b, bool refresh) {
  const std::vector<std::string> shipped = shipped_list(sources);
  std::optional<std::size_t> pa = position_of(shipped, a);
  std::optional<std::size_t> pb = position_of(shipped, b);
  if (pa && pb) co_return game_version_order(pa, pb);

  // Both positions from one list: a position in the shipped list means nothing in the cache.
  std::vector<std::string> cached = cached_list(sources);
  // Both are looked up again, even one already found in the shipped list. If one is still missing
  // and no refresh may be made, the order rests on known before unknown.
  pa = position_of(cached, a);
  pb = position_of(cached, b);
  if ((pa && pb) || !refresh || !sources.refresh_cache) co_return game_version_order(pa, pb);

  co_await sources.refresh_cache();
  // The refresh hands back no list, so its effect is seen only by reading the cache again. This
  // second answer is final, whether or not the ids were found.
  cached = cached_list(sources);
  co_return game_version_order(position_of(cached, a), position_of(cached, b));
}

boost::asio::awaitable<std::string> major_game_version(GameVersionSources sources, std::string id, bool refresh) {
  const std::string_view plain = utils::trim_unicode_white_space(id);
  if (plain.empty()) co_return std::string();
  // Answered from the text alone, without reading a list: "1.20.4" gives "1.20".
  if (is_release(plain)) co_return normalize_version_id(id);

  const std::vector<std::string> shipped = shipped_list(sources);
  // A hit settles the answer, even an empty one when no release stands before it; the cache is
  // asked only when the id is not in this list. An id found in no list also ends as an empty
  // string.
  if (auto at = position_of(shipped, id)) co_return find_last_release_version(shipped, *at);
  std::vector<std::string> cached = cached_list(sources);
  if (auto at = position_of(cached, id)) co_return find_last_release_version(cached, *at);
  if (!refresh || !sources.refresh_cache) co_return std::string();

  co_await sources.refresh_cache();
  cached = cached_list(sources);
  if (auto at = position_of(cached, id)) co_return find_last_release_version(cached, *at);
  co_return std::string();
}

GameVersionSources game_version_sources(const shell::AppHandle& app) {
  GameVersionSources sources;
  // Borrowed, not copied: the paths must outlive the sources.
  sources.dirs = &app.paths();
  // The lambda is a coroutine, and its captured `app` lives in the lambda object, not in the
  // coroutine's frame. The std::function holding it must therefore stay alive until the await
  // ends, as it does in the callers above, which keep `sources` in their own frames.
  sources.refresh_cache = [app]() -> boost::asio::awaitable<void> {
    auto* config = app.try_state<launcher_config::ManagedLauncherConfig>();
    auto* client = app.try_state<tasks::net::HttpClient>();
    // Returning early is no error for the caller: it reads the cache again and finds it unchanged.
    if (config == nullptr || client == nullptr) co_return;
    tasks::net::SourcePriority order;
    {
      // The lock covers only the copying of the source order and is released before the fetch is
      // awaited, so the configuration is not blocked while the network is busy.
      auto locked = config->lock();
      if (!locked) co_return;  // an earlier holder failed: no fetch, the lists as they are
      order = version::game_source_order(**locked);
    }
    // Only the rewritten cache matters; the list itself and any failure are dropped.
    auto fetched = co_await version::get_game_version_manifest(*client, std::move(order), app.paths());
    (void)fetched;
  };
  return sources;
}

boost::asio::awaitable<std::strong_ordering> compare_game_versions(shell::AppHandle app, std::string a, std::string b,
                                                                   bool refresh) {
  GameVersionSources sources = game_version_sources(app);
  // Awaiting here, rather than handing the inner awaitable back, keeps `app` in this frame while
  // the inner coroutine uses the paths borrowed from it.
  co_return co_await compare_game_versions(std::move(sources), std::move(a), std::move(b), refresh);
}

boost::asio::awaitable<std::string> major_game_version(shell::AppHandle app, std::string id, bool refresh) {
  GameVersionSources sources = game_version_sources(app);
  co_return co_await major_game_version(std::move(sources), std::move(id), refresh);
}

}  // namespace olvex::instance
