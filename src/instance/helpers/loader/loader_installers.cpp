#include "instance/helpers/loader/loader_installers.hpp"

#include "instance/models/instance_config.hpp"

namespace olvex::instance::helpers::loader {

boost::asio::awaitable<utils::Result<bool, std::string>> persist_instance_for_loader(Instance& instance, LoaderStep step) {
  ModLoaderStatus* status = nullptr;
  if (step == LoaderStep::ModLoader) {
    status = &instance.mod_loader.status;
  } else {
    if (!instance.optifine) co_return utils::fail(std::string("the instance has no OptiFine to install"));
    status = &instance.optifine->status;
  }
  if (*status == ModLoaderStatus::Downloading || *status == ModLoaderStatus::Installing ||
      *status == ModLoaderStatus::Installed) {
    co_return false;
  }
  *status = ModLoaderStatus::Downloading;
  auto saved = co_await save_instance_config(instance);
  if (!saved) co_return utils::fail(saved.error().to_string());
  co_return true;
}

}  // namespace olvex::instance::helpers::loader
