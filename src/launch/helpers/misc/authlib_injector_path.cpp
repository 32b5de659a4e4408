#include "launch/helpers/misc/authlib_injector_path.hpp"

namespace olvex::launch {

utils::Result<std::filesystem::path, std::string> get_authlib_injector_jar_path(const platform::AppPaths& paths) {
  auto dir = paths.app_data_dir();
  if (!dir) return utils::fail(std::move(dir).error());
  return *dir / kAuthlibInjectorJar;
}

}  // namespace olvex::launch
