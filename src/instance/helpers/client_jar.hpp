#pragma once
// The game version of an instance read from its client jar, for version files that name none.
// The archive is opened in place and only the few entries that can carry the version are read
// (see instance/version/client_jar.hpp): a client jar is tens of megabytes, and a refresh looks
// at every instance.

#include <filesystem>
#include <optional>
#include <string>

#include "utils/result.hpp"

namespace olvex::instance::helpers {

// The version (none when the archive gives none, or the file is no ZIP archive at all), or the
// system's text when the file cannot be read.
utils::Result<std::optional<std::string>, std::string> game_version_from_client_jar(const std::filesystem::path& jar);

}  // namespace olvex::instance::helpers
