#include <sys/stat.h>

#include <mutex>
#include <string>
#include <string_view>

#include "instance/commands/local_mod_commands.hpp"
#include "instance/helpers/mods/no_replace_rename.hpp"
#include "instance/models/instance_error.hpp"

namespace olvex::instance::commands {
namespace {

constexpr std::string_view kDisabled = ".disabled";

// The name with every trailing ".disabled" removed (enabling) or one more added (disabling).
// A name holding a line break is left alone, as a pattern anchored on lines would; other names
// are worked on as bytes, so a name that is no UTF-8 keeps what it is.
std::string toggled_name(std::string name, bool enable) {
  if (name.find('\n') != std::string::npos) return name;
  if (!enable) return name + std::string(kDisabled);
  while (name.size() >= kDisabled.size() && std::string_view(name).substr(name.size() - kDisabled.size()) == kDisabled) {
    name.resize(name.size() - kDisabled.size());
  }
  return name;
}

}  // namespace

utils::Result<void, utils::OlvexError> toggle_mod_by_extension(const std::filesystem::path& file_path, bool enable) {
  static std::mutex toggle_lock;
  const std::scoped_lock lock(toggle_lock);

  struct stat info {};
  if (::stat(file_path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return utils::fail(InstanceError::FileNotFoundError);

  const std::string name = file_path.filename().string();
  const std::filesystem::path target = file_path.parent_path() / toggled_name(name, enable);
  if (name.empty() || target == file_path) return utils::ok;
  if (auto moved = helpers::mods::rename_no_replace(file_path, target); !moved) return utils::fail(moved.error());
  return utils::ok;
}

}  // namespace olvex::instance::commands
