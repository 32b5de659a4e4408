#pragma once
// The change detail page of a modpack instance: every local change with its hunks, against the
// release record the instance has. A campus instance whose record is missing tries to fetch its
// installed version again first (at most twice per process, never while an update holds the
// instance); when it cannot, the answer says it is incomplete.

#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/modpack_update/changes/change_detail.hpp"
#include "instance/modpack_update/link/linked_instance.hpp"
#include "shell/app_handle.hpp"
#include "utils/codec/declare.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update::commands {

struct ChangeDetailReply {
  std::string version_id;
  std::string label;
  // The release record was derived from the baseline and could not be fetched again.
  bool incomplete = false;
  std::vector<ChangeDetail> entries;
};
OLVEX_RECORD_DECLARE(ChangeDetailReply)

// "MODPACK_UPDATE_UNSUPPORTED" for an instance without a modpack origin; the lookup's and the
// baseline's errors unchanged.
boost::asio::awaitable<utils::Result<ChangeDetailReply, utils::OlvexError>> list_modpack_change_detail(
    shell::AppHandle app, std::string instance_id);

// The same for a view already looked up.
boost::asio::awaitable<utils::Result<ChangeDetailReply, utils::OlvexError>> change_detail_of(shell::AppHandle app,
                                                                                            LinkedInstance view);

}  // namespace olvex::instance::modpack_update::commands
