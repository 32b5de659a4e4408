#pragma once
// What the two halves of the mod file identification share: the managed state they reach, the
// batches they cut, and the results they make. Internal to this folder.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/helpers/mods/local_mod_translations.hpp"
#include "instance/helpers/mods/mod_lookup_result.hpp"
#include "instance/helpers/mods/remote_lookups.hpp"
#include "shell/app_handle.hpp"

namespace olvex::instance::helpers::mods {

using IdentificationClock = std::chrono::steady_clock;

inline std::uint64_t ms_since(IdentificationClock::time_point since) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(IdentificationClock::now() - since).count());
}

inline ManagedLocalModTranslations* cache_of(const shell::AppHandle& app) {
  return app.try_state<ManagedLocalModTranslations>();
}

inline std::uint64_t now_of(const ManagedLocalModTranslations* cache) {
  return cache != nullptr && cache->now ? cache->now() : unix_seconds_now();
}

inline const LocalModRemoteLookups* lookups_of(const shell::AppHandle& app) {
  return app.try_state<LocalModRemoteLookups>();
}

template <class T>
std::vector<std::vector<T>> batches_of(const std::vector<T>& items, std::size_t size) {
  std::vector<std::vector<T>> out;
  for (std::size_t at = 0; at < items.size(); at += size) {
    out.emplace_back(items.begin() + static_cast<std::ptrdiff_t>(at),
                     items.begin() + static_cast<std::ptrdiff_t>(std::min(items.size(), at + size)));
  }
  return out;
}

// A result with no texts, to be kept.
inline ModLookupResult settled(TranslationOrigin origin, std::uint64_t now) {
  return ModLookupResult{LocalModTranslationEntry{std::nullopt, std::nullopt, now, origin}, true};
}

// The translation service's answer; every id unanswered when there is no service.
boost::asio::awaitable<ModTranslations> translate(const shell::AppHandle& app, const LocalModRemoteLookups& lookups,
                                                  ModPlatform platform, std::vector<std::string> ids);

std::optional<std::string> display_name(const shell::AppHandle& app, const LocalModRemoteLookups& lookups,
                                        std::string_view slug, std::string_view kind, ModPlatform platform);

}  // namespace olvex::instance::helpers::mods
