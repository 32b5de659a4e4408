// The install's locate step raced against the install's cancel request: the runtime task and the
// race it instantiates weigh more to compile than the rest of the install job.
#include "instance/modpack_update/jobs/install_pipeline.hpp"

#include "instance/modpack_update/jobs/install_target.hpp"

namespace olvex::instance::modpack_update {

template boost::asio::awaitable<utils::Result<LocatedInstall, std::string>> with_install_cancel(
    shell::AppHandle app, std::string instance_id, boost::asio::awaitable<utils::Result<LocatedInstall, std::string>> step);

}  // namespace olvex::instance::modpack_update
