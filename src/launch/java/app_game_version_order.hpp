#pragma once
// The game-version order of the running launcher: the shipped list, the cache, the manifest.

#include <compare>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "launch/java/java_selection.hpp"
#include "shell/app_handle.hpp"

namespace olvex::launch::java {

class AppGameVersionOrder final : public GameVersionOrder {
 public:
  explicit AppGameVersionOrder(shell::AppHandle app) : app_(std::move(app)) {}
  boost::asio::awaitable<std::strong_ordering> compare(std::string a, std::string b, bool may_refresh) override;

 private:
  shell::AppHandle app_;
};

}  // namespace olvex::launch::java
