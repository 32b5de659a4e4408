#pragma once
// Where the authlib-injector agent jar lives: "authlib-injector.jar" in the launcher's data
// folder.

#include <filesystem>
#include <string>

#include "platform/app_paths.hpp"
#include "utils/result.hpp"

namespace olvex::launch {

inline constexpr const char* kAuthlibInjectorJar = "authlib-injector.jar";

// Fails with the path resolver's text when the data folder cannot be told.
utils::Result<std::filesystem::path, std::string> get_authlib_injector_jar_path(const platform::AppPaths& paths);

}  // namespace olvex::launch
