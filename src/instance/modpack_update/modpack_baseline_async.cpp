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
  co_return co_await runtime::run_blocking(std::move(job));
}

boost::asio::awaitable<utils::Result<void, utils::IoError>> save_modpack_baseline_async(fs::path folder,
                                                                                        ModpackBaseline baseline) {
  auto job = [folder = std::move(folder), baseline = std::move(baseline)] { return save_modpack_baseline(baseline, folder); };
  co_return co_await runtime::run_blocking(std::move(job));
}

}  // namespace olvex::instance::modpack_update
