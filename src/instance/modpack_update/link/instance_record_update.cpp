#include "instance/modpack_update/link/instance_record_update.hpp"

#include <utility>

#include "instance/helpers/loader/loader_lifecycle.hpp"
#include "instance/models/instance_config.hpp"
#include "instance/models/instance_map.hpp"
#include "instance/models/instance_save_lock.hpp"
#include "instance/modpack_update/link/instance_lookup.hpp"

namespace olvex::instance::modpack_update {

boost::asio::awaitable<utils::Result<void, utils::OlvexError>> update_instance_record(shell::AppHandle app,
                                                                                      std::string instance_id,
                                                                                      InstanceRecordChange change) {
  auto guard = co_await helpers::loader::LOADER_LIFECYCLE_LOCK.lock();
  auto found = co_await instance_by_id(app, instance_id);
  if (!found) co_return utils::fail(std::move(found).error());
  // The turn spans the map's change too: a settings command of this instance in between would
  // otherwise leave the map with an older record than the file.
  const InstanceSaveTurn turn = co_await lock_instance_save(instance_id);
  auto saved = co_await modify_instance_config(turn, std::move(*found), std::move(change));
  if (!saved) co_return utils::fail(utils::OlvexError(saved.error().to_string()));
  auto map = app.state<ManagedInstanceMap>().lock();
  if (!map) co_return utils::fail(utils::OlvexError(olvex_message(map.error())));
  (**map).insert_or_assign(instance_id, std::move(*saved));
  co_return utils::ok;
}

}  // namespace olvex::instance::modpack_update
