/*
 * Picks the language code that suits a game version and writes it as the whole content of a new
 * options file. The two functions share no state: the first yields a code or nothing, and the
 * second writes the code it is given without checking it.
 */
#include "instance/helpers/options_txt/options_txt.hpp"

#include <system_error>

#include "utils/atomic_file.hpp"

namespace olvex::instance::helpers::options_txt {

namespace fs = std::filesystem;

boost::asio::awaitable<std::optional<std::string>> preset_language_code(GameVersionSources sources,
                                                                        std::string launcher_language,
                                                                        std::string game_version) {
  if (launcher_language != kPresetLauncherLanguage) co_return std::nullopt;
  if (co_await compare_game_versions(sources, game_version, "1.1", false) == std::strong_ordering::less) {
    co_return std::nullopt;
  }
  const bool before_lower_case = co_await compare_game_versions(sources, game_version, "1.11", false) ==
                                 std::strong_ordering::less;
  co_return std::string(before_lower_case ? "zh_CN" : "zh_cn");
}

utils::Result<bool, utils::IoError> write_language_preset(const fs::path& game_dir, std::string_view code,
                                                          utils::FileOps& ops) {
  const fs::path file = game_dir / kOptionsFileName;
  std::error_code ec;
  // The status is that of the name itself, so a symbolic link whose target is gone still counts as
  // present and is not replaced.
  const fs::file_status status = fs::symlink_status(file, ec);
  if (!ec && fs::exists(status)) return false;
  // An absent file can be reported through `ec` too, so that code goes on to the write; another
  // error leaves the file's state unknown and ends the call.
  if (ec && ec != std::errc::no_such_file_or_directory) return utils::fail(utils::IoError::from_error_code(ec));
  const std::string text = "lang:" + std::string(code) + "\n";
  OLVEX_CHECK(utils::write_file_atomically(file, text, ops));
  return true;
}

}  // namespace olvex::instance::helpers::options_txt
