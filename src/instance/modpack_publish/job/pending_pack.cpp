#include "instance/modpack_publish/job/pending_pack.hpp"

#include <utility>

#include "runtime/join_error.hpp"

namespace olvex::instance::modpack_publish::job {

boost::asio::awaitable<utils::Result<bool, std::string>> PendingPack::settled() {
  if (!outcome_) {
    auto joined = co_await std::move(settling_).join();
    if (!joined) {
      outcome_ = utils::fail(runtime::olvex_message(joined.error()));
    } else if (!*joined) {
      outcome_ = utils::fail(std::move(*joined).error().message);
    } else {
      outcome_ = utils::Result<bool, std::string>(**joined);
    }
  }
  co_return *outcome_;
}

}  // namespace olvex::instance::modpack_publish::job
