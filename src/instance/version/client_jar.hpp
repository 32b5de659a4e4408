#pragma once
// The game version of a client jar, read from inside the archive: its "version.json", else
// the string literals of the client's main class, else those of the server's main class. The
// jar is read in place with libzip; nothing is extracted or written.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct zip;  // libzip's archive handle (zip_t)

namespace olvex::instance::version {

// The version text (possibly empty), or none when no step gives one. Never fails: an entry
// that is missing, unreadable or unparsable moves on to the next step.
std::optional<std::string> detect_game_version_from_client_jar(struct zip* archive);

// Opens the jar read-only and asks the archive; none when it cannot be opened as a ZIP file.
std::optional<std::string> detect_game_version_from_client_jar_file(const std::filesystem::path& jar);

// The rules of the three steps on what was read, for callers that hold the texts already.
// From "version.json": the id before its first " / ", or none when the document is no object
// with a string "id".
std::optional<std::string> version_from_version_json(std::string_view document);
// From the client class's string constants: the first "Minecraft Minecraft " text, with
// "Beta " turned into "b".
std::optional<std::string> version_from_client_strings(const std::vector<std::optional<std::string>>& strings);
// From the server class's string constants: the nearest text with a digit before the first
// one beginning "Can't keep up!".
std::optional<std::string> version_from_server_strings(const std::vector<std::optional<std::string>>& strings);

}  // namespace olvex::instance::version
