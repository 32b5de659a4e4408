/*
 * Lists NeoForge builds from either the official Maven document or the mirror, trying the sources
 * in order until one succeeds. The mirror path sorts already selected items with
 * NeoForgeVersionOrder; the Maven path gets bare version strings, picks those of the asked game
 * version by pattern and sorts them by a numeric key. Both paths report failure as text, which the
 * walk drops before it moves on to the next source.
 */
#include <algorithm>
#include <cstdio>

#include "resource/helpers/loader_meta/meta_fetch.hpp"
#include "resource/helpers/loader_meta/version_rules.hpp"
#include "resource/helpers/loader_meta/version_lists.hpp"
#include "utils/codec/record.hpp"
#include "utils/core_error_codes.hpp"
#include "utils/json/value.hpp"

namespace olvex::resource::helpers::loader_meta {

namespace net = tasks::net;

namespace {

// One build of the mirror's NeoForge list.
struct NeoforgeMetaItem {
  // Neither this nor mcversion is used after decoding; records and ordering are made from version
  // alone.
  std::string raw_version;
  std::string version;
  std::string mcversion;
};

OLVEX_RECORD_DEFINE(NeoforgeMetaItem, "NeoforgeMetaItem", Lenient,
                    field("rawVersion", &NeoforgeMetaItem::raw_version, Required),
                    field("version", &NeoforgeMetaItem::version, Required),
                    field("mcversion", &NeoforgeMetaItem::mcversion, Required));

std::string code(utils::ResourceError error) { return std::string(code_text(error)); }

ModLoaderResourceInfo neoforge_record(std::string version, bool stable) {
  return ModLoaderResourceInfo{instance::ModLoaderType::NeoForge, std::move(version), std::string(), stable,
                               std::nullopt};
}

// Pairs a record with the numbers it is sorted by, so that the version text is parsed once and not
// in each comparison.
struct Keyed {
  std::vector<std::int32_t> key;
  ModLoaderResourceInfo record;
};

LoaderVersions sorted_by_key(std::vector<Keyed> keyed) {
  // Vectors compare element by element, so {47, 1, 106} comes before {47, 1, 84}. Equal keys keep
  // the order of the document.
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.key > b.key; });
  LoaderVersions out;
  out.reserve(keyed.size());
  for (Keyed& entry : keyed) out.push_back(std::move(entry.record));
  return out;
}

// Reads the 1.20.1 document, whose entries need no filtering by game version. Entries that are not
// strings or do not fit the pattern are skipped, but a matched number that read_group cannot read
// fails the whole list.
utils::Result<LoaderVersions, std::string> legacy_records(const json::Value::Array& versions, bool snapshot) {
  std::vector<Keyed> keyed;
  for (const json::Value& element : versions) {
    if (!element.is_string()) continue;
    auto match = match_legacy(element.as_string());
    if (!match) continue;
    std::vector<std::int32_t> key;
    for (std::string_view group : {match->major, match->minor, match->patch}) {
      auto number = read_group(group);
      if (!number) return utils::fail(std::move(number).error());
      key.push_back(*number);
    }
    // Stability comes from the document's single snapshot flag, so all records of one call share
    // it.
    keyed.push_back({std::move(key), neoforge_record(element.as_string(), !snapshot)});
  }
  return sorted_by_key(std::move(keyed));
}

utils::Result<LoaderVersions, std::string> current_records(const json::Value::Array& versions,
                                                           const std::string& game_version) {
  std::vector<Keyed> keyed;
  for (const json::Value& element : versions) {
    if (!element.is_string()) continue;
    const std::string& text = element.as_string();
    // The snapshot form has to be tried first because some texts fit both: "0.251.3" is build 3 of
    // game version "251" here, but would also match as the release 0, 251, 3.
    if (auto snapshot = match_snapshot(text)) {
      if (snapshot->game_version != game_version) continue;
      auto build = read_group(snapshot->build);
      if (!build) return utils::fail(std::move(build).error());
      // "0.25w14craftmine.3-beta" gets the key {3} and is marked unstable.
      keyed.push_back({{*build}, neoforge_record(text, !snapshot->beta)});
      continue;
    }
    auto release = match_release(text);
    if (!release) continue;
    auto g1 = read_group(release->g1);
    if (!g1) return utils::fail(std::move(g1).error());
    auto g2 = read_group(release->g2);
    if (!g2) return utils::fail(std::move(g2).error());
    auto g3 = read_group(release->g3);
    if (!g3) return utils::fail(std::move(g3).error());
    // The document covers many game versions, so each release is mapped back to its own and
    // compared with the asked one: "21.1.77" gives "1.21.1" when "1.21.1" is asked and is kept.
    if (derived_game_version(game_version, *release, *g1, *g2, *g3) != game_version) continue;
    std::int32_t key = *g3;
    if (release->pre_number) {
      auto pre = read_group(*release->pre_number);
      if (!pre) return utils::fail(std::move(pre).error());
      key = *pre;
    }
    keyed.push_back({{key}, neoforge_record(text, !release->pre_word)});
  }
  return sorted_by_key(std::move(keyed));
}

}  // namespace

boost::asio::awaitable<utils::Result<LoaderVersions, std::string>> list_neoforge_versions_from_mirror(
    net::HttpClient client, std::string game_version) {
  auto url = meta_url(net::SourceType::BMCLAPIMirror, net::ResourceType::NeoForgeVersions, "list/", game_version);
  if (!url) co_return utils::fail(std::move(url).error());
  auto body = co_await fetch_meta_body(std::move(client), std::move(*url));
  if (!body) co_return utils::fail(code(utils::ResourceError::NetworkError));
  std::vector<NeoforgeMetaItem> items;
  if (!codec::decode_text(*body, items)) co_return utils::fail(code(utils::ResourceError::ParseError));
  const NeoForgeVersionOrder before(game_version);
  std::stable_sort(items.begin(), items.end(),
                   [&](const NeoforgeMetaItem& a, const NeoforgeMetaItem& b) { return before(a.version, b.version); });
  LoaderVersions out;
  out.reserve(items.size());
  for (NeoforgeMetaItem& item : items) {
    // The mirror gives no stability flag in these items, so it is read from the text. This must
    // happen before the version is moved into the record below.
    const bool stable =
        item.version.find("beta") == std::string::npos && item.version.find("alpha") == std::string::npos;
    out.push_back(neoforge_record(std::move(item.version), stable));
  }
  co_return out;
}

boost::asio::awaitable<utils::Result<LoaderVersions, std::string>> list_neoforge_versions_from_maven(
    net::HttpClient client, std::string game_version) {
  // 1.20.1 has its own versions document and its own numbering, so this flag picks both the URL
  // here and the reader at the end.
  const bool legacy = game_version == "1.20.1";
  auto base = net::get_download_api(
      net::SourceType::Official, legacy ? net::ResourceType::NeoForgeLegacyVersions : net::ResourceType::NeoForgeVersions);
  if (!base) co_return utils::fail(std::move(base).error());
  auto body = co_await fetch_meta_body(std::move(client), std::move(*base));
  if (!body) co_return utils::fail(code(utils::ResourceError::NetworkError));
  auto document = json::parse(*body);
  if (!document || !document->is_object()) co_return utils::fail(code(utils::ResourceError::ParseError));
  const json::Value* versions = document->find("versions");
  if (versions == nullptr || !versions->is_array()) co_return utils::fail(code(utils::ResourceError::ParseError));
  if (legacy) {
    const json::Value* snapshot = document->find("is_snapshot");
    // A missing or non-boolean is_snapshot counts as false, which marks the records stable.
    co_return legacy_records(versions->as_array(), snapshot != nullptr && snapshot->is_bool() && snapshot->as_bool());
  }
  co_return current_records(versions->as_array(), game_version);
}

boost::asio::awaitable<utils::Result<LoaderVersions, utils::OlvexError>> list_neoforge_versions(
    net::HttpClient client, net::SourcePriority sources, std::string game_version) {
  for (net::SourceType source : sources) {
    // Each source awaited on its own line: GCC 12 mishandles a co_await inside "?:".
    utils::Result<LoaderVersions, std::string> listed = utils::fail(std::string());
    if (source == net::SourceType::Official) {
      // The client and game version are copied, not moved, since a failure here leads to another
      // turn that needs them.
      listed = co_await list_neoforge_versions_from_maven(client, game_version);
    } else {
      listed = co_await list_neoforge_versions_from_mirror(client, game_version);
    }
    if (listed) co_return std::move(*listed);
    // Standard output carries the front doors' answers, so the note goes to standard error.
    std::fprintf(stderr, "%s failed, fallback\n", std::string(net::source_type_name(source)).c_str());
  }
  co_return utils::fail(utils::OlvexError(utils::ResourceError::NetworkError));
}

}  // namespace olvex::resource::helpers::loader_meta
