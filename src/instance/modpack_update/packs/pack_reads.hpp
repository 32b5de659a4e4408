#pragma once
// Reading located pack entries into their targets: a planned group with one range request
// into a merged file that is then split, a single entry with a request of its own. A read the
// service refuses is relocated and tried again, at most twice, 500 ms and then 1 s later; a
// merged read that fails otherwise falls back to reading its entries one by one. A failed
// read leaves no piece, merged or target file behind. The counters of the locator grow with
// every successful range request.

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "instance/modpack_update/packs/pack_locator.hpp"
#include "instance/modpack_update/packs/pack_read_plan.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update::packs {

boost::asio::awaitable<utils::Result<void, utils::OlvexError>> fetch_pack_entry(PackLocator& locator, std::string sha1,
                                                                             std::filesystem::path target);

boost::asio::awaitable<utils::Result<void, utils::OlvexError>> locate_packs_task(
    PackLocator& locator, const std::vector<PlannedEntry>& entries, std::string failure);

boost::asio::awaitable<utils::Result<void, utils::OlvexError>> fetch_pack_batch(PackLocator& locator,
                                                                             PackReadGroup group);

}  // namespace olvex::instance::modpack_update::packs
