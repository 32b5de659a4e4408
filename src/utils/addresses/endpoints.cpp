#include "utils/addresses/endpoints.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace olvex::utils::addresses {

namespace {
// Every table ever installed stays alive, so a reference handed out never dangles; overrides
// happen a handful of times per process (set-up, tests).
std::mutex g_mutex;
std::vector<std::unique_ptr<const Endpoints>>& tables() {
  static std::vector<std::unique_ptr<const Endpoints>> all;
  return all;
}
std::atomic<const Endpoints*> g_current{nullptr};
}  // namespace

const Endpoints& endpoints() {
  if (const Endpoints* table = g_current.load(std::memory_order_acquire)) return *table;
  std::lock_guard lock(g_mutex);
  if (const Endpoints* table = g_current.load(std::memory_order_acquire)) return *table;
  tables().push_back(std::make_unique<const Endpoints>());
  g_current.store(tables().back().get(), std::memory_order_release);
  return *tables().back();
}

void override_endpoints(Endpoints table) {
  std::lock_guard lock(g_mutex);
  tables().push_back(std::make_unique<const Endpoints>(std::move(table)));
  g_current.store(tables().back().get(), std::memory_order_release);
}

std::string endpoint_url(std::string_view origin, std::string_view path) {
  while (!origin.empty() && origin.back() == '/') origin.remove_suffix(1);
  return std::string(origin) + std::string(path);
}

}  // namespace olvex::utils::addresses
