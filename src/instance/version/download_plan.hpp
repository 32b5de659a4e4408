#pragma once
// The download descriptions the version files produce: the engine's parameter record for a
// game file that several sources can serve, and its form as a task parameter for the task
// system.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tasks/net/download_param.hpp"
#include "tasks/task_records.hpp"
#include "utils/result.hpp"
#include "utils/url/url.hpp"

namespace olvex::instance::version {

inline constexpr std::string_view kNoVanillaSource = "no vanilla download source available";
inline constexpr std::uint64_t kVanillaMaxAttempts = 10;

// The first candidate as the source, the others as fallbacks in order, the expected SHA-1
// (none when empty) and resumable transfers of at most 10 attempts.
utils::Result<tasks::net::DownloadParam, std::string> vanilla_download_param(std::vector<utils::url::Url> candidates,
                                                                             std::filesystem::path dest,
                                                                             std::string_view sha1);

// {"taskType":"download", ...the parameter's members}.
utils::Result<tasks::PTaskParam, std::string> to_task_param(const tasks::net::DownloadParam& param);

}  // namespace olvex::instance::version
