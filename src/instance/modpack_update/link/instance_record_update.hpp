#pragma once
// A change of an instance's "olvexcfg.json" record made on behalf of the release channel (the
// link cut or its follow flag, the loader an install set, the record an apply edited): read
// afresh, changed, saved under the loader life-cycle lock and put into the instance map.

#include <functional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "instance/models/instance.hpp"
#include "shell/app_handle.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update {

using InstanceRecordChange = std::function<void(Instance&)>;

// Runs `change` on the record read afresh from the instance's file (where the instance lives,
// its folder and names, stays the instance map's), saves it and puts it into the map, all
// under the loader life-cycle lock and in the instance's save turn (modify_instance_config). Errors: those of instance_by_id, the file's read or save
// text (the map then keeps its copy), the poisoned-lock text of the map (the file is saved).
boost::asio::awaitable<utils::Result<void, utils::OlvexError>> update_instance_record(shell::AppHandle app,
                                                                                      std::string instance_id,
                                                                                      InstanceRecordChange change);

}  // namespace olvex::instance::modpack_update
