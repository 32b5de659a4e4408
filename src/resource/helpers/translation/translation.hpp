#pragma once
// Translated descriptions of CurseForge and Modrinth resources from the MCIM mirror's
// translation service, by resource id: what the process-wide translation cache knows is taken
// from it, the rest asked for in batches of 50, one batch after another, and every answer (a
// text or the fact that there is none) remembered in the cache. A failed batch only leaves
// its ids out, to be asked again; nothing here fails.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "resource/helpers/translation_cache.hpp"
#include "resource/models/other_resource.hpp"
#include "shell/app_handle.hpp"
#include "tasks/net/client.hpp"
#include "utils/codec/declare.hpp"

namespace olvex::resource::helpers::translation {

inline constexpr std::string_view kLogTarget = "app_lib::resource::helpers::translation";
inline constexpr std::size_t kTranslationBatch = 50;

// Resource id, as the caller wrote it, to its translated description (never empty).
using TranslationMap = std::map<std::string, std::string>;

// A reply item: an object (keys in any order, unknown keys skipped) or an array of the fields
// in this order; a missing field is empty (0 for the mod id).
struct ModrinthTranslationItem {
  std::string project_id;
  std::string translated;
  friend bool operator==(const ModrinthTranslationItem&, const ModrinthTranslationItem&) = default;
};
OLVEX_RECORD_DECLARE(ModrinthTranslationItem)

struct CurseForgeTranslationItem {
  std::uint64_t modid = 0;
  std::string translated;
  friend bool operator==(const CurseForgeTranslationItem&, const CurseForgeTranslationItem&) = default;
};
OLVEX_RECORD_DECLARE(CurseForgeTranslationItem)

// The ids without empty ones and repeats, each where it first came.
std::vector<std::string> dedup_resource_ids(const std::vector<std::string>& ids);

// The map of one reply body, none for anything but an array of well-formed items. Items
// without an id or a translation say nothing; a later item for an id replaces an earlier one.
std::optional<TranslationMap> parse_modrinth_translations(std::string_view text);
std::optional<TranslationMap> parse_curseforge_translations(std::string_view text);

// An id that reads as an unsigned 64-bit decimal number ("+" allowed before the digits), as
// CurseForge ids go into a request.
std::optional<std::uint64_t> curseforge_mod_id(std::string_view id) noexcept;

// "https://<mirror>/translate/modrinth" or ".../translate/curseforge".
std::string translation_url(TranslationPlatform platform);

// One request for one batch through the mirror gate; none when it failed (logged). A
// CurseForge batch without a numeric id is answered empty without a request.
boost::asio::awaitable<std::optional<TranslationMap>> request_translation_batch(tasks::net::HttpClient client,
                                                                                TranslationPlatform platform,
                                                                                std::vector<std::string> batch);

// An empty map at once for a source without translations.
boost::asio::awaitable<TranslationMap> translate_descriptions(shell::AppHandle app, models::OtherResourceSource source,
                                                              std::vector<std::string> ids);

}  // namespace olvex::resource::helpers::translation
