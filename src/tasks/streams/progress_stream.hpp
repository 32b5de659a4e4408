#pragma once
// The byte stream of one transfer, counted through the task's progress handle.
//
// ChunkStream is the shape of a response body as the transfer reads it: chunks of bytes, an
// error item (the body failed) or the end. stream_progress_reporter wraps one so that:
// - while the task is InProgress, every chunk is added to the task's current amount, and once
//   per due tick the descriptor is saved and progress reported;
// - while the task is Stopped, the wrapper parks without reading, keeping the connection, until
//   the task is resumed (or cancelled);
// - in any other status the stream ends at once, which the transfer sees as an early end.
// The handle's lock is never held while the wrapped stream is read.

#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "tasks/streams/progress_handle.hpp"
#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::tasks {

using ChunkItem = utils::Result<std::string, utils::IoError>;

class ChunkStream {
 public:
  virtual ~ChunkStream() = default;
  // The next item; none at the end of the stream.
  virtual boost::asio::awaitable<std::optional<ChunkItem>> next() = 0;
};

std::unique_ptr<ChunkStream> stream_progress_reporter(std::unique_ptr<ChunkStream> inner, SharedTaskHandle handle);

}  // namespace olvex::tasks
