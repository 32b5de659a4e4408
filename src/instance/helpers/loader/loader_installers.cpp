/*
 * Moves one loader component to Downloading, first in the caller's instance and then in the saved
 * configuration, and tells the caller whether to go on with the install. The answer false means
 * that the install is already under way or done, while an error means that OptiFine is absent or
 * the save failed.
 */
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
  // NotDownloaded and DownloadFailed get past this test, so a failed install can be started again,
  // while a second start during a running one changes nothing.
  if (*status == ModLoaderStatus::Downloading || *status == ModLoaderStatus::Installing ||
      *status == ModLoaderStatus::Installed) {
    co_return false;
  }
  *status = ModLoaderStatus::Downloading;
  // The change is applied to the record that the save hands in, which need not equal `instance`,
  // so OptiFine is looked for again before its status is touched.
  InstanceChange downloading = [step](Instance& record) {
    if (step == LoaderStep::ModLoader) {
      record.mod_loader.status = ModLoaderStatus::Downloading;
    } else if (record.optifine) {
      record.optifine->status = ModLoaderStatus::Downloading;
    }
  };
  auto saved = co_await modify_instance_config(instance, std::move(downloading), UnreadConfig::UseKnown);
  if (!saved) co_return utils::fail(saved.error().to_string());
  co_return true;
}

}  // namespace olvex::instance::helpers::loader
