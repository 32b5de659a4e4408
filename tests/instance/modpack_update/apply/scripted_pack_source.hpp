#pragma once
// A pack service fake for the locate steps.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "instance/modpack_update/packs/pack_locator.hpp"
#include "runtime/virtual_time.hpp"

namespace olvex::instance::modpack_update::apply {

// A pack service that answers every locate with an entry per SHA-1, or with the failure set
// for its version; `stall` makes a locate wait (on a manual clock) until it is cancelled.
class ScriptedPackSource final : public packs::PackSource {
 public:
  boost::asio::awaitable<utils::Result<Located, packs::PackSourceError>> locate(std::int64_t version_id,
                                                                       std::vector<std::string> sha1s) override {
    asked.emplace_back(version_id, sha1s);
    ++calls;
    if (stall) co_await stalled.sleep(std::chrono::hours(24));
    if (auto failure = failures.find(version_id); failure != failures.end()) co_return utils::fail(failure->second);
    Located located;
    for (const std::string& sha1 : sha1s) located.entries[sha1] = EntryLocation{1, 0, 0, 1, 1, 0};
    co_return located;
  }
  boost::asio::awaitable<utils::Result<void, packs::PackSourceError>> fetch(PackLocation, std::uint64_t, std::uint64_t,
                                                                   std::filesystem::path) override {
    co_return utils::ok;
  }
  runtime::Sleeper& sleeper() override { return stalled; }

  std::vector<std::pair<std::int64_t, std::vector<std::string>>> asked;
  std::map<std::int64_t, packs::PackSourceError> failures;
  std::atomic<int> calls{0};
  bool stall = false;
  runtime::VirtualTime stalled{};
};

}  // namespace olvex::instance::modpack_update::apply
