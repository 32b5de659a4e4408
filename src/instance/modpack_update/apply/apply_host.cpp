/*
 * The default before_apply does nothing and succeeds; a host may override it.
 */
#include "instance/modpack_update/apply/apply_host.hpp"

namespace olvex::instance::modpack_update::apply {

boost::asio::awaitable<Done> ApplyHost::before_apply() { co_return utils::ok; }

}  // namespace olvex::instance::modpack_update::apply
