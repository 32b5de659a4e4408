#include "resource/helpers/mcim_gate.hpp"

#include <memory>
#include <string>

#include "tasks/net/mcim.hpp"

namespace olvex::resource::helpers {

runtime::Semaphore& mcim_semaphore() {
  // Leaked on purpose: a request still in flight while the process ends must find it open.
  static const auto* const holder =
      new std::shared_ptr<runtime::Semaphore>(runtime::Semaphore::create(kMcimPermits).value());
  return **holder;
}

boost::asio::awaitable<std::optional<runtime::SemaphorePermit>> acquire_mcim_permit(std::string_view url) {
  if (!tasks::net::is_mcim_url(url)) co_return std::nullopt;
  auto permit = co_await mcim_semaphore().acquire();
  // The semaphore is never closed, so the wait cannot fail.
  if (!permit) co_return std::nullopt;
  co_return std::move(permit).value();
}

}  // namespace olvex::resource::helpers
