#pragma once
// The language preset of a new instance: with the launcher shown in Simplified Chinese, the
// game starts in Chinese too, through the "lang:" line of its "options.txt". Game versions
// before 1.1 have no language setting; 1.11 changed the code's spelling to lower case.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "instance/helpers/game_version.hpp"
#include "utils/file_ops.hpp"
#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::helpers::options_txt {

inline constexpr std::string_view kOptionsFileName = "options.txt";
inline constexpr std::string_view kPresetLauncherLanguage = "zh-Hans";

// The game's language code for a launcher language and game version: "zh_CN" from 1.1, "zh_cn"
// from 1.11, none for another launcher language or an older game. The version lists are read,
// the manifest is not fetched (an id no list holds counts as new).
boost::asio::awaitable<std::optional<std::string>> preset_language_code(GameVersionSources sources,
                                                                        std::string launcher_language,
                                                                        std::string game_version);

// "lang:<code>\n" as "options.txt" in `game_dir`, unless something is there under that name
// already (a shared game directory keeps the user's own options). True when it wrote the file.
utils::Result<bool, utils::IoError> write_language_preset(const std::filesystem::path& game_dir, std::string_view code,
                                                          utils::FileOps& ops = utils::system_file_ops());

}  // namespace olvex::instance::helpers::options_txt
