/*
 * Turns a version text into an artifact name, Maven coordinates and ordered download URLs. The
 * artifact name follows from the version's prefix, and the coordinates and the installer path are
 * built on it. Both URL functions collect candidates in order of preference through add_once and
 * end in split, which makes the first one primary and the rest fallbacks. Nothing is fetched here
 * and no state is kept; a failure comes back as text.
 */
#include "instance/helpers/loader/neoforge_names.hpp"

#include <vector>

#include "instance/models/instance_error.hpp"
#include "utils/url/path_segment.hpp"

namespace olvex::instance::helpers::loader {

namespace net = tasks::net;
using utils::url::Url;

namespace {

// The closing hyphen is part of the test: "1.20.1-47.1.100" matches, while "1.20.10-1" and a bare
// "1.20.1" do not.
constexpr std::string_view kLegacyPrefix = "1.20.1-";

// The first occurrence keeps its place, so a URL added again later cannot move down or be tried
// twice.
void add_once(std::vector<Url>& list, Url url) {
  for (const Url& have : list) {
    if (have == url) return;
  }
  list.push_back(std::move(url));
}

// The list must hold at least one URL, since front() is taken unchecked; both callers add one
// unconditionally before they get here.
net::SplitCandidates split(std::vector<Url> list) {
  net::SplitCandidates out;
  out.primary = std::move(list.front());
  out.fallbacks.assign(std::make_move_iterator(list.begin() + 1), std::make_move_iterator(list.end()));
  return out;
}

// The path goes into the URL as given, so whatever came from a version text must already be
// encoded.
utils::Result<Url, std::string> joined(net::SourceType source, net::ResourceType kind, const std::string& path,
                                       const utils::addresses::Endpoints& table) {
  auto base = net::get_download_api(source, kind, table);
  if (!base) return utils::fail(std::move(base).error());
  auto url = base->join(path);
  if (!url) return utils::fail(utils::url::error_text(url.error()));
  return std::move(url).value();
}

}  // namespace

NeoForgeChannel neoforge_channel(std::string_view version) noexcept {
  return version.starts_with(kLegacyPrefix) ? NeoForgeChannel::Legacy : NeoForgeChannel::Current;
}

std::string_view neoforge_artifact(std::string_view version) noexcept {
  return neoforge_channel(version) == NeoForgeChannel::Legacy ? "forge" : "neoforge";
}

std::string neoforge_installer_coordinate(std::string_view version) {
  return "net.neoforged:" + std::string(neoforge_artifact(version)) + ":" + std::string(version) + "-installer";
}

std::string neoforge_clientdata_coordinate(std::string_view version) {
  return "net.neoforged:" + std::string(neoforge_artifact(version)) + ":" + std::string(version) + ":clientdata@lzma";
}

utils::Result<net::SplitCandidates, std::string> neoforge_installer_urls(std::span<const net::SourceType> sources,
                                                                         std::string_view version,
                                                                         const utils::addresses::Endpoints& table) {
  // Encoding comes before any path is built, so a slash inside the version cannot add a folder
  // level.
  auto segment = utils::url::encode_path_segment(version);
  if (!segment) return utils::fail(std::string(code_text(InstanceError::InvalidSourcePath)));
  const std::string artifact(neoforge_artifact(version));
  // The version appears twice, as folder and in the file name: "1.20.1-47.1.100" gives
  // "net/neoforged/forge/1.20.1-47.1.100/forge-1.20.1-47.1.100-installer.jar".
  const std::string maven_path =
      "net/neoforged/" + artifact + "/" + *segment + "/" + artifact + "-" + *segment + "-installer.jar";
  auto official = joined(net::SourceType::Official, net::ResourceType::NeoForgeReleases, maven_path, table);
  if (!official) return utils::fail(std::move(official).error());

  std::vector<Url> list;
  if (neoforge_channel(version) == NeoForgeChannel::Legacy) {
    auto mirror = joined(net::SourceType::BMCLAPIMirror, net::ResourceType::NeoForgeMaven, maven_path, table);
    if (!mirror) return utils::fail(std::move(mirror).error());
    add_once(list, std::move(*official));
    add_once(list, std::move(*mirror));
    return split(std::move(list));
  }
  // The mirror's path has no artifact name in it, so the Maven path built above serves the
  // official URL alone.
  auto mirror = joined(net::SourceType::BMCLAPIMirror, net::ResourceType::NeoForgeReleases,
                       *segment + "/download/installer", table);
  if (!mirror) return utils::fail(std::move(mirror).error());
  // Any source other than Official counts as the mirror. The two calls after the loop fill in what
  // the order left out: an order with just the mirror gives mirror, official; an empty one gives
  // official, mirror.
  for (net::SourceType source : sources) add_once(list, source == net::SourceType::Official ? *official : *mirror);
  add_once(list, *official);
  add_once(list, *mirror);
  return split(std::move(list));
}

utils::Result<net::SplitCandidates, std::string> neoforge_url_candidates(const Url& url,
                                                                         std::span<const net::ResourceType> kinds,
                                                                         std::span<const net::SourceType> sources,
                                                                         const utils::addresses::Endpoints& table) {
  std::vector<Url> list;
  for (net::SourceType source : sources) {
    // One failed conversion ends the whole call, even when earlier sources already gave a URL.
    auto converted = net::convert_url_to_source(url, kinds, source, table);
    if (!converted) return utils::fail(std::move(converted).error());
    add_once(list, std::move(*converted));
  }
  add_once(list, url);
  return split(std::move(list));
}

}  // namespace olvex::instance::helpers::loader
