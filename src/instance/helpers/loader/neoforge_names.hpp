#pragma once
// What a NeoForge version text names: its channel (the 1.20.1 builds live in the Maven artifact
// "forge", every other build in "neoforge"), the coordinates of its installer jar and client
// patch file, and the URLs its installer jar is fetched from on each download source.

#include <span>
#include <string>
#include <string_view>

#include "tasks/net/download_source.hpp"
#include "utils/result.hpp"

namespace olvex::instance::helpers::loader {

enum class NeoForgeChannel { Legacy, Current };

// Legacy when the text begins with "1.20.1-" (compared byte for byte), current otherwise.
NeoForgeChannel neoforge_channel(std::string_view version) noexcept;
// "forge" for the legacy channel, "neoforge" for the current one.
std::string_view neoforge_artifact(std::string_view version) noexcept;

// "net.neoforged:{artifact}:{version}-installer": the local copy lies in a folder named after the
// version and "-installer", unlike the repository's.
std::string neoforge_installer_coordinate(std::string_view version);
// "net.neoforged:{artifact}:{version}:clientdata@lzma".
std::string neoforge_clientdata_coordinate(std::string_view version);

// The installer jar's URLs. Current channel: per source of the order its own URL (the mirror's
// "/neoforge/version/{version}/download/installer", the NeoForge Maven's
// "net/neoforged/neoforge/{version}/neoforge-{version}-installer.jar"), then the other one.
// Legacy channel: the NeoForge Maven's "net/neoforged/forge/..." first, then the same path under
// the mirror's "/maven/", whatever the order. The version is put in as one path segment; a
// version that cannot be one (empty, "." or "..") fails with "INVALID_SOURCE_PATH".
utils::Result<tasks::net::SplitCandidates, std::string> neoforge_installer_urls(
    std::span<const tasks::net::SourceType> sources, std::string_view version,
    const utils::addresses::Endpoints& table = utils::addresses::endpoints());

// The URL of a version record or install profile moved onto each source of the order (by the
// kinds, in order), repeats dropped, the URL itself last when no conversion gave it. Fails with
// the conversion's text.
utils::Result<tasks::net::SplitCandidates, std::string> neoforge_url_candidates(
    const utils::url::Url& url, std::span<const tasks::net::ResourceType> kinds,
    std::span<const tasks::net::SourceType> sources,
    const utils::addresses::Endpoints& table = utils::addresses::endpoints());

}  // namespace olvex::instance::helpers::loader
