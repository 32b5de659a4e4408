// The baseline's reads and saves on the blocking pool, apart from the record itself so that
// the record's readers build without coroutines (the fuzz target's compiler among them).
#include <utility>

#include "instance/modpack_update/modpack_baseline.hpp"
#include "runtime/blocking_pool.hpp"
#include "storage/json_storage.hpp"

namespace olvex::instance::modpack_update {

namespace fs = std::filesystem;

boost::asio::awaitable<utils::Result<ModpackBaseline, utils::IoError>> load_modpack_baseline(fs::path folder) {
  auto job = [folder = std::move(folder)] { return read_modpack_baseline(folder); };
  auto read = co_await runtime::spawn_blocking(std::move(job));
  if (!read) co_return utils::fail(storage::blocking_failure_to_io(read.error()));
  co_return std::move(*read);
}

boost::asio::awaitable<utils::Result<void, utils::IoError>> save_modpack_baseline_async(fs::path folder,
                                                                                        ModpackBaseline baseline) {
  auto job = [folder = std::move(folder), baseline = std::move(baseline)] { return save_modpack_baseline(baseline, folder); };
  auto saved = co_await runtime::spawn_blocking(std::move(job));
  if (!saved) co_return utils::fail(storage::blocking_failure_to_io(saved.error()));
  co_return std::move(*saved);
}

}  // namespace olvex::instance::modpack_update
