#include "launcher_update/update_asset.hpp"

#include <array>

#include "utils/ascii_case.hpp"

namespace olvex::launcher_update {
namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool fits_os(std::string_view lower_name, std::string_view os_type) {
  if (os_type == "windows") return lower_name.ends_with(".exe");
  if (os_type == "macos") return contains(lower_name, "macos") || contains(lower_name, "darwin");
  if (os_type == "linux") return contains(lower_name, "linux");
  return contains(lower_name, os_type);
}

bool fits_arch(std::string_view lower_name, std::string_view arch) {
  static constexpr std::array<std::string_view, 3> kX64 = {"x86_64", "x64", "amd64"};
  static constexpr std::array<std::string_view, 2> kArm64 = {"aarch64", "arm64"};
  static constexpr std::array<std::string_view, 2> kX86 = {"i686", "x86"};
  const auto any = [&](const auto& aliases) {
    for (std::string_view alias : aliases) {
      if (contains(lower_name, alias)) return true;
    }
    return false;
  };
  if (arch == "x86_64") return any(kX64);
  if (arch == "aarch64") return any(kArm64);
  if (arch == "x86") return any(kX86);
  return contains(lower_name, arch);
}

}  // namespace

std::optional<LauncherReleaseAsset> select_update_asset(const std::vector<LauncherReleaseAsset>& assets,
                                                        std::string_view os_type, std::string_view arch,
                                                        bool is_portable) {
  const std::string_view wanted = is_portable ? "portable" : "setup";
  for (const LauncherReleaseAsset& asset : assets) {
    if (!utils::ascii_iequals(asset.kind, wanted) || !launcher_config::is_plain_file_name(asset.name)) continue;
    const std::string lower = utils::ascii_lower(asset.name);
    if (fits_os(lower, os_type) && fits_arch(lower, arch)) return asset;
  }
  return std::nullopt;
}

std::optional<UpdateAddresses> update_addresses(const launcher_config::LauncherAssetDownloads& downloads) {
  auto primary = launcher_config::parse_https_url(downloads.mirror);
  if (!primary) primary = launcher_config::parse_https_url(downloads.github);
  if (!primary) return std::nullopt;
  UpdateAddresses out{primary->text(), {}};
  if (auto github = launcher_config::parse_https_url(downloads.github); github && github->text() != out.primary) {
    out.fallback = github->text();
  }
  return out;
}

}  // namespace olvex::launcher_update
