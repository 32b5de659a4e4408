#pragma once
// The two places most game files come from (the publishers' own hosts and the BMCLAPI mirror),
// the base URL of every kind of resource on each, the order in which the configuration wants
// them tried, and the conversion of a URL from one to the other. Host names come from the
// endpoints table; the paths are fixed here.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "utils/addresses/endpoints.hpp"
#include "utils/result.hpp"
#include "utils/url/url.hpp"

namespace olvex::tasks::net {

enum class SourceType : std::uint8_t {
  Official,       // the publishers' own hosts
  BMCLAPIMirror,  // the BMCLAPI download mirror
};

// "Official" / "BMCLAPIMirror".
std::string_view source_type_name(SourceType source) noexcept;

// The kinds of resource with a base URL. Named in code only, never stored.
enum class ResourceType : std::uint8_t {
  VersionManifestV1,
  VersionManifestV2,
  LauncherMeta,
  Launcher,
  Assets,
  Libraries,
  JavaRuntimeList,
  ForgeFilesMaven,
  ForgeApi,
  ForgeMaven,
  ForgeArtifacts,
  LiteLoaderVersions,
  OptiFineApi,
  AuthlibInjector,
  FabricMeta,
  FabricMaven,
  NeoForgeLegacyVersions,
  NeoForgeVersions,
  NeoForgeReleases,
  NeoForgeMaven,
  QuiltMaven,
  QuiltMeta,
};
inline constexpr std::size_t kResourceTypeCount = 22;

// The error text when a source has no base for a kind; callers pass it on as their code.
inline constexpr std::string_view kNoDownloadApi = "NO_DOWNLOAD_API";

// Sources most preferred first; every order made here holds both sources once.
using SourcePriority = std::vector<SourceType>;

// The order for a download-source strategy text, compared exactly: "official" gives official
// first; "auto" gives the mirror first when the network-region flag is set, else official;
// anything else ("mirror", other spellings, the empty text) gives the mirror first.
// `source_priority_from_config` is applied to the "source" strategy (game files, libraries,
// assets, loaders, Java), `source_priority_from_config_2` to the "resource" strategy (the mod
// resource platforms); the rule is the same.
SourcePriority source_priority_from_config(std::string_view strategy, bool is_china_mainland_ip);
SourcePriority source_priority_from_config_2(std::string_view strategy, bool is_china_mainland_ip);
// The order when the configuration cannot be read: the mirror first.
SourcePriority fallback_source_priority();

// The base URL of a kind on a source, or "NO_DOWNLOAD_API" when the source has none (the URL
// parser's text if an overridden host makes a base that does not parse).
utils::Result<utils::url::Url, std::string> get_download_api(
    SourceType source, ResourceType kind, const utils::addresses::Endpoints& table = utils::addresses::endpoints());

// The URL moved onto `target`: the first kind whose base on the other source begins the URL's
// text has that base replaced by the target's. A kind the target has no base for ends the
// search with the URL unchanged; no match leaves it unchanged too. Fails only when the
// converted text does not parse, with the URL parser's text.
utils::Result<utils::url::Url, std::string> convert_url_to_source(
    const utils::url::Url& url, std::span<const ResourceType> kinds, SourceType target,
    const utils::addresses::Endpoints& table = utils::addresses::endpoints());

// One URL per source of `order`, repeats (by text) dropped; the URL alone for an empty order.
utils::Result<std::vector<utils::url::Url>, std::string> url_candidates_by_source(
    const utils::url::Url& url, std::span<const ResourceType> kinds, std::span<const SourceType> order,
    const utils::addresses::Endpoints& table = utils::addresses::endpoints());

struct SplitCandidates {
  utils::url::Url primary;
  std::vector<utils::url::Url> fallbacks;
};
// The candidates as a download's `src` and its fallback sources.
utils::Result<SplitCandidates, std::string> split_url_candidates(
    const utils::url::Url& url, std::span<const ResourceType> kinds, std::span<const SourceType> order,
    const utils::addresses::Endpoints& table = utils::addresses::endpoints());

}  // namespace olvex::tasks::net
