#pragma once
// The whole configuration shared through the settings-sharing service of the launcher family,
// and taken back by the code it answers with:
//
//   export_launcher_config  -     spawned  the share code
//   import_launcher_config  code  spawned  the configuration after the import
//
// The export sends {"json_data": <the configuration in its sorted value form>, "version":
// <the application's version>} to "/api-corvil/settings" and changes nothing here. The import
// sends {"code", "version"} to "/api-corvil/validate" and puts the answer's configuration in
// place of the current one, keeping what belongs to this machine (kImportKeptKeyPaths), then
// saves. Every failure of an exchange answers FETCH_ERROR, a refusal of the service its code;
// the configuration is locked only after the answer has arrived, never across the wait.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "launcher_config/launcher_config.hpp"
#include "utils/file_ops.hpp"
#include "utils/json/value.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::tasks::net {
class HttpClient;
}

namespace olvex::lib::settings {

// Answers above this are no configuration.
inline constexpr std::size_t kSettingsBodyLimit = std::size_t{16} << 20;

// The compact document of an export; "path contains invalid UTF-8 characters" when a path of
// the configuration is not text, and then nothing may be sent.
utils::Result<std::string, utils::OlvexError> shared_settings_document(const launcher_config::LauncherConfig& config,
                                                                       std::string_view version);
// {"code","version"}, compact.
std::string validation_request_body(std::string_view code, std::string_view version);

// The share code of an export's answer: a status of 200 to 299 and a JSON object whose "code"
// is a string; FETCH_ERROR otherwise.
utils::Result<std::string, utils::OlvexError> share_code_from_answer(std::uint16_t status, std::string_view body);
// Whether an import's answer carries a configuration (a status of 200 to 299: the body is the
// configuration's text itself, read by apply_imported_launcher_config, whose refusal is
// FETCH_ERROR), or the code of a refusal: INVALID_CODE, CODE_EXPIRED and VERSION_MISMATCH by the
// exact "message", else FETCH_ERROR. A refusal whose body is not JSON is FETCH_ERROR.
utils::Result<void, utils::OlvexError> accepted_import_answer(std::uint16_t status, std::string_view body);

boost::asio::awaitable<utils::Result<std::string, utils::OlvexError>> export_launcher_config(
    const tasks::net::HttpClient& client, launcher_config::ManagedLauncherConfig& managed, std::string version);

// `config_path`: where the imported configuration is saved. A failed save answers its I/O text
// and leaves the import in memory.
boost::asio::awaitable<utils::Result<launcher_config::LauncherConfig, utils::OlvexError>> import_launcher_config(
    const tasks::net::HttpClient& client, launcher_config::ManagedLauncherConfig& managed,
    std::filesystem::path config_path, std::string version, std::string code,
    utils::FileOps& ops = utils::system_file_ops());

}  // namespace olvex::lib::settings
