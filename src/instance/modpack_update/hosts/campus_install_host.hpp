#pragma once
// The host a campus install's commit runs with. It is the update's host (downloads, loader and
// component steps, the instance record, progress) with the install's client group added: a
// failed client group stops the apply like a cancel request does, and the commit first waits
// until the client is ready.

#include <filesystem>
#include <string>

#include "instance/modpack_update/hosts/update_apply_host.hpp"

namespace olvex::instance::modpack_update {

class CampusInstallHost final : public UpdateApplyHost {
 public:
  // `context` carries the install's client group (never null) and the loader kind its line
  // check settled.
  CampusInstallHost(ModpackJobContext context, std::filesystem::path instance_dir, std::string target_label,
                    BaselineLoader target_loader);

  // A cancel request, or a client group that failed.
  bool is_cancelled() override;
  // Completes on a cancel request or once the client group fails; a ready group does not
  // complete it.
  boost::asio::awaitable<void> cancelled() override;
  // The install's client readiness step (prepare_install_client).
  boost::asio::awaitable<apply::Done> before_apply() override;
};

// Completes once the group's outcome is Failed.
boost::asio::awaitable<void> wait_client_group_failed(std::shared_ptr<SharedClientGroup> group);

}  // namespace olvex::instance::modpack_update
