#pragma once
// Writing a response body into the partial file of a download.
//
// A download's bytes are never written under its final name: they go to the partial file
// beside it ("<name>.part"), which a later attempt resumes from and which only a complete,
// verified body leaves, by a rename. The body is streamed, never held whole: pieces are
// gathered into batches, and one batch is written on the blocking pool while the next one is
// read from the network.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "runtime/speed_limiter.hpp"
#include "tasks/streams/progress_stream.hpp"
#include "utils/io_error.hpp"

namespace olvex::tasks::download {

// Where the bytes of an unfinished download live: "<destination>.part".
std::filesystem::path partial_path(const std::filesystem::path& destination);

struct BodyOutcome {
  // The first failure: making the folder or opening the file, else reading the body or
  // writing it, else flushing it.
  std::optional<utils::IoError> error;
  // The length of the file afterwards; the start offset when it could not be read.
  std::uint64_t length = 0;
};

// Writes the body into `path` from byte `start` on: with start > 0 the existing file is cut to
// exactly `start` bytes and the body appended; with 0 the file is created or truncated.
// Parent folders are created. Every read of the body passes through the limiter, when given.
boost::asio::awaitable<BodyOutcome> write_download_body(std::filesystem::path path, std::uint64_t start,
                                                        ChunkStream& reader,
                                                        std::optional<runtime::SpeedLimiter> limiter);

}  // namespace olvex::tasks::download
