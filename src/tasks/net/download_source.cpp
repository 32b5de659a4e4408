#include "tasks/net/download_source.hpp"

#include <array>
#include <optional>
#include <string>
#include <unordered_map>

namespace olvex::tasks::net {
namespace {

using utils::addresses::Endpoints;
using utils::url::Url;

// One row of the base table: the official host (a member of the endpoints table, none when the
// official side has no base) and path, and the mirror's path on its main or second host.
struct BaseRow {
  std::string Endpoints::*official_host;
  std::string_view official_path;
  bool mirror_second_host;
  std::string_view mirror_path;
};

constexpr std::string_view kJavaRuntimeList =
    "/v1/products/java-runtime/2ec0cc96c44e5a76b9c8b7c39df7210883d12871/all.json";

// In the order of ResourceType.
const std::array<BaseRow, kResourceTypeCount> kBases = {{
    {&Endpoints::mojang_launcher_meta, "/mc/game/version_manifest.json", false, "/mc/game/version_manifest.json"},
    {&Endpoints::mojang_launcher_meta, "/mc/game/version_manifest_v2.json", false, "/mc/game/version_manifest_v2.json"},
    {&Endpoints::mojang_launcher_meta, "/", false, "/"},
    {&Endpoints::mojang_launcher, "/", false, "/"},
    {&Endpoints::mojang_assets, "/", false, "/assets/"},
    {&Endpoints::mojang_libraries, "/", false, "/maven/"},
    {&Endpoints::mojang_launcher_meta, kJavaRuntimeList, false, kJavaRuntimeList},
    {&Endpoints::forge_files, "/maven/", false, "/maven/"},
    {nullptr, {}, false, "/forge/"},
    {&Endpoints::forge_maven, "/", false, "/maven/"},
    {&Endpoints::forge_maven, "/net/minecraftforge/forge/", false, "/forge/download/"},
    {&Endpoints::liteloader, "/versions/versions.json", true, "/maven/com/mumfrey/liteloader/versions.json"},
    {nullptr, {}, false, "/optifine/"},
    {&Endpoints::authlib_injector, "/", false, "/mirrors/authlib-injector/"},
    {&Endpoints::fabric_meta, "/", false, "/fabric-meta/"},
    {&Endpoints::fabric_maven, "/", false, "/maven/"},
    {&Endpoints::neoforge_maven, "/api/maven/versions/releases/net/neoforged/forge/", false, "/neoforge/"},
    {&Endpoints::neoforge_maven, "/api/maven/versions/releases/net/neoforged/neoforge/", false, "/neoforge/"},
    {&Endpoints::neoforge_maven, "/releases/", false, "/neoforge/version/"},
    {&Endpoints::neoforge_maven, "/releases/", false, "/maven/"},
    {&Endpoints::quilt_maven, "/repository/release/", false, "/maven/"},
    {&Endpoints::quilt_meta, "/", false, "/quilt-meta/"},
}};

// The origin text of a host entry without a trailing slash, so that an overridden entry with
// one does not double it.
std::string_view origin_of(const std::string& host) {
  std::string_view origin = host;
  while (!origin.empty() && origin.back() == '/') origin.remove_suffix(1);
  return origin;
}

// A base's text parsed, or the parser's error text. The bases are a few dozen texts, and a
// loader's install asks for two of them for every library on every source: each thread keeps
// the ones it has parsed (a parse depends on the text alone).
utils::Result<Url, std::string> parse_base(std::string text) {
  thread_local std::unordered_map<std::string, Url> parsed_bases;
  if (auto known = parsed_bases.find(text); known != parsed_bases.end()) return known->second;
  auto parsed = Url::parse(text);
  if (!parsed) return utils::fail(std::string(utils::url::error_text(parsed.error())));
  // The table may be overridden any number of times: the memory stays bounded.
  if (parsed_bases.size() >= 256) parsed_bases.clear();
  parsed_bases.emplace(std::move(text), *parsed);
  return std::move(parsed).value();
}

// The base of a kind on a source, parsed. A download of a loader's library asks for up to eight
// bases to place its URL on both sources: each thread keeps the last one of every kind and
// source with the host text it was made from, and hands it out without a copy while that text
// is still the table's. The pointer holds until this thread asks again for the same kind and
// source under another host.
utils::Result<const Url*, std::string> base_of(SourceType source, ResourceType kind, const Endpoints& table) {
  const BaseRow& row = kBases[static_cast<std::size_t>(kind)];
  const std::string* host = nullptr;
  std::string_view path;
  if (source == SourceType::Official) {
    if (row.official_host == nullptr) return utils::fail(std::string(kNoDownloadApi));
    host = &(table.*row.official_host);
    path = row.official_path;
  } else {
    host = row.mirror_second_host ? &table.bmclapi_second : &table.bmclapi;
    path = row.mirror_path;
  }
  struct Kept {
    std::string host;
    std::optional<Url> base;
  };
  thread_local std::array<std::array<Kept, kResourceTypeCount>, 2> kept;
  Kept& slot = kept[source == SourceType::Official ? 0 : 1][static_cast<std::size_t>(kind)];
  if (!slot.base || slot.host != *host) {
    auto parsed = parse_base(std::string(origin_of(*host)) + std::string(path));
    if (!parsed) return utils::fail(std::move(parsed).error());
    slot.host = *host;
    slot.base = std::move(parsed).value();
  }
  return &*slot.base;
}

SourceType other_than(SourceType source) {
  return source == SourceType::Official ? SourceType::BMCLAPIMirror : SourceType::Official;
}

}  // namespace

std::string_view source_type_name(SourceType source) noexcept {
  return source == SourceType::Official ? "Official" : "BMCLAPIMirror";
}

SourcePriority source_priority_from_config(std::string_view strategy, bool is_china_mainland_ip) {
  if (strategy == "official") return {SourceType::Official, SourceType::BMCLAPIMirror};
  if (strategy == "auto" && !is_china_mainland_ip) return {SourceType::Official, SourceType::BMCLAPIMirror};
  return {SourceType::BMCLAPIMirror, SourceType::Official};
}

SourcePriority source_priority_from_config_2(std::string_view strategy, bool is_china_mainland_ip) {
  return source_priority_from_config(strategy, is_china_mainland_ip);
}

SourcePriority fallback_source_priority() { return {SourceType::BMCLAPIMirror, SourceType::Official}; }

utils::Result<Url, std::string> get_download_api(SourceType source, ResourceType kind, const Endpoints& table) {
  OLVEX_TRY(const Url* base, base_of(source, kind, table));
  return *base;
}

utils::Result<Url, std::string> convert_url_to_source(const Url& url, std::span<const ResourceType> kinds,
                                                      SourceType target, const Endpoints& table) {
  const std::string& text = url.text();
  for (const ResourceType kind : kinds) {
    // A missing base ends or skips the search; a base that an overridden host broke is an error.
    auto target_base = base_of(target, kind, table);
    if (!target_base) {
      if (target_base.error() == kNoDownloadApi) return url;
      return utils::fail(std::move(target_base).error());
    }
    auto other_base = base_of(other_than(target), kind, table);
    if (!other_base) {
      if (other_base.error() == kNoDownloadApi) continue;
      return utils::fail(std::move(other_base).error());
    }
    const std::string& prefix = (*other_base)->text();
    if (text.compare(0, prefix.size(), prefix) != 0) continue;
    auto converted = (*target_base)->extended(std::string_view(text).substr(prefix.size()));
    if (!converted) return utils::fail(std::string(utils::url::error_text(converted.error())));
    return std::move(converted).value();
  }
  return url;
}

utils::Result<std::vector<Url>, std::string> url_candidates_by_source(const Url& url,
                                                                      std::span<const ResourceType> kinds,
                                                                      std::span<const SourceType> order,
                                                                      const Endpoints& table) {
  if (order.empty()) return std::vector<Url>{url};
  std::vector<Url> candidates;
  for (const SourceType source : order) {
    OLVEX_TRY(Url converted, convert_url_to_source(url, kinds, source, table));
    bool seen = false;
    for (const Url& kept : candidates) seen = seen || kept.text() == converted.text();
    if (!seen) candidates.push_back(std::move(converted));
  }
  return candidates;
}

utils::Result<SplitCandidates, std::string> split_url_candidates(const Url& url, std::span<const ResourceType> kinds,
                                                                 std::span<const SourceType> order,
                                                                 const Endpoints& table) {
  OLVEX_TRY(std::vector<Url> candidates, url_candidates_by_source(url, kinds, order, table));
  SplitCandidates split{std::move(candidates.front()), {}};
  split.fallbacks.assign(std::make_move_iterator(candidates.begin() + 1), std::make_move_iterator(candidates.end()));
  return split;
}

}  // namespace olvex::tasks::net
