/*
 * Forwards an archive read to the reader installed in the application's state, or fails when there
 * is none.
 */
#include "instance/modpack_update/remote/archive_reader.hpp"

#include <utility>

namespace olvex::instance::modpack_update::remote {

boost::asio::awaitable<ArchiveReadResult> read_update_archive(shell::AppHandle app, ArchiveRead request) {
  auto* reader = app.try_state<ArchiveReader>();
  if (reader == nullptr || !reader->read) co_return utils::fail(utils::OlvexError(std::string(kNoArchiveReader)));
  // The copy lives in this coroutine's frame, so the function object outlasts the suspended read.
  auto read = reader->read;
  co_return co_await read(std::move(app), std::move(request));
}

}  // namespace olvex::instance::modpack_update::remote
