#include "launcher_config/backgrounds.hpp"

#include <system_error>

#include "utils/io_error.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::launcher_config {

namespace {

bool has_image_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name == "..") return false;
  std::string extension(name.substr(dot + 1));
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension == "jpg" || extension == "jpeg" || extension == "png" || extension == "gif" || extension == "webp";
}

}  // namespace

utils::Result<std::vector<std::string>, std::string> list_custom_backgrounds(const std::filesystem::path& app_data_dir) {
  const std::filesystem::path folder = app_data_dir / kBackgroundsFolder;
  std::error_code ec;
  (void)std::filesystem::status(folder, ec);
  if (ec) return std::vector<std::string>{};
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return utils::fail(utils::IoError::from_error_code(ec).to_string());
  std::vector<std::string> names;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().native();
    if (!utils::is_valid_utf8(name) || !has_image_extension(name)) continue;
    names.push_back(std::move(name));
  }
  return names;
}

}  // namespace olvex::launcher_config
