/*
 * Answers version comparisons by handing both ids to the instance module together with the app
 * handle; no order is kept here.
 */
#include "launch/java/app_game_version_order.hpp"

#include "instance/helpers/game_version.hpp"

namespace olvex::launch::java {

boost::asio::awaitable<std::strong_ordering> AppGameVersionOrder::compare(std::string a, std::string b,
                                                                         bool may_refresh) {
  co_return co_await instance::compare_game_versions(app_, std::move(a), std::move(b), may_refresh);
}

}  // namespace olvex::launch::java
