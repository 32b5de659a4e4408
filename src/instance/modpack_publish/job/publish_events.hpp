#pragma once
// The progress of a publish's preparation as the pages see it: "modpack-publish:progress" to the
// main window with {"instanceId", "stage", "done", "total"}; the stages are "hashing" and
// "packing". A failure to send is ignored.

#include <cstdint>
#include <string_view>

#include "shell/app_handle.hpp"

namespace olvex::instance::modpack_publish::job {

inline constexpr std::string_view kPublishProgressEvent = "modpack-publish:progress";
inline constexpr std::string_view kHashingStage = "hashing";
inline constexpr std::string_view kPackingStage = "packing";

void emit_publish_progress(const shell::AppHandle& app, std::string_view instance_id, std::string_view stage,
                           std::uint64_t done, std::uint64_t total);

}  // namespace olvex::instance::modpack_publish::job
