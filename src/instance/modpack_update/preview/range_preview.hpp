#pragma once
// The update preview by range reads, as the prepare command tries it before downloading a
// platform pack: the archive's listing (from the listing cache, else its central directory),
// its manifest's downloads, the override entries the plan needs, and the plan. Any failure is
// one warning and no preview: the caller then downloads the whole archive. The listing cache
// the preview wrote stays.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/models/instance.hpp"
#include "instance/modpack_update/modpack_baseline.hpp"
#include "instance/modpack_update/plan/optional_record.hpp"
#include "instance/modpack_update/preview/preview.hpp"
#include "instance/modpack_update/workspace/preview_fetch.hpp"
#include "shell/app_handle.hpp"

namespace olvex::instance::modpack_update {

inline constexpr std::string_view kPreviewFetchLogTarget = "app_lib::instance::modpack_update::preview_fetch";

struct RangePreviewRequest {
  std::filesystem::path instance_dir;
  // The instance's name, after which its version files are named.
  std::string version_name;
  // The line the pack must belong to.
  InstanceOrigin origin;
  ModpackBaseline baseline;
  // The optional files the user wants, sorted.
  std::vector<std::string> optional_choice;
  // The target release: its platform, version, label and archive.
  OriginPlatform platform = OriginPlatform::Modrinth;
  std::string version_id;
  std::string label;
  std::string archive_url;
  std::string archive_sha1;
};

struct RangePreview {
  PreviewPlan plan;
  OptionalSelection selection;
};

// Never fails: nothing answers "download the archive instead". Range requests go one at a time
// through the plain shared client to the archive's candidate addresses in the configured order.
boost::asio::awaitable<std::optional<RangePreview>> range_preview(shell::AppHandle app, RangePreviewRequest request);

}  // namespace olvex::instance::modpack_update
