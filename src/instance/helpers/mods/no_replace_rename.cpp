#include "instance/helpers/mods/no_replace_rename.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace olvex::instance::helpers::mods {

utils::Result<void, utils::IoError> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to,
                                                       utils::FileOps& ops) {
  auto renamed = ops.rename_at(AT_FDCWD, from.string(), AT_FDCWD, to.string(), false);
  if (renamed) return utils::ok;
  const auto code = renamed.error().raw_os_error();
  if (code != EINVAL && code != ENOSYS && code != ENOTSUP) return renamed;
  // The file system cannot rename without replacing: a link fails on an existing name just
  // the same, and the old name goes only once the new one exists.
  if (::link(from.c_str(), to.c_str()) != 0) return utils::fail(utils::IoError::last_os_error());
  if (::unlink(from.c_str()) != 0) {
    const auto error = utils::IoError::last_os_error();
    ::unlink(to.c_str());
    return utils::fail(error);
  }
  return utils::ok;
}

}  // namespace olvex::instance::helpers::mods
