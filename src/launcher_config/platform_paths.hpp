#pragma once
// Path text in the form of the system a profile stands for. The configuration stores Windows
// folders as Windows writes them (backslashes), so the rules that build or match such text
// take the separator from the profile rather than from the system the tests run on.

#include <filesystem>
#include <string_view>

#include "platform/platform_profile.hpp"

namespace olvex::launcher_config {

inline char path_separator(const platform::PlatformProfile& profile) {
  return profile.os_name == "windows" ? '\\' : '/';
}

// `base` + separator + `name`, with no separator doubled.
inline std::filesystem::path join_for(const platform::PlatformProfile& profile, const std::filesystem::path& base,
                                      std::string_view name) {
  std::string text = base.native();
  const char sep = path_separator(profile);
  if (!text.empty() && text.back() != sep) text.push_back(sep);
  text.append(name);
  return std::filesystem::path(text);
}

}  // namespace olvex::launcher_config
