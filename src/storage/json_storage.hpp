#pragma once
// load_json and save_json: the generic routines that keep one record per JSON file (instance
// configuration, version JSON, asset index, modpack baseline, release record). The record
// brings its own reader and pretty writer through the codec; these routines only move bytes.
//
// Reading and writing the file run on the runtime's blocking pool; decoding, encoding and the
// creation of parent folders run in the calling task. A save goes through the atomic writer
// (temporary file beside the target, then rename), so a crash never leaves a torn file; the
// bytes written are exactly the record's pretty form.
//
// Include this only from the .cpp files of records that are stored this way: it pulls in the
// codec templates and Asio.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "runtime/blocking_pool.hpp"
#include "storage/json_file.hpp"
#include "utils/atomic_file.hpp"
#include "utils/codec/api.hpp"
#include "utils/file_fault.hpp"
#include "utils/io_error.hpp"
#include "utils/json/json_error.hpp"

namespace olvex::storage {

// The I/O error of a blocking job that could not give its result: "background task failed".
utils::IoError blocking_failure_to_io(const runtime::BlockingError& error);

// Reads the whole file (valid UTF-8 or "stream did not contain valid UTF-8") and decodes it
// into T; only white space may follow the value.
template <class T>
boost::asio::awaitable<utils::Result<T, utils::IoError>> load_json(std::filesystem::path path) {
  // The job is a named local: g++ 12 mishandles lambda temporaries inside co_await.
  auto job = [path] { return utils::read_text_file(path); };
  auto text = co_await runtime::spawn_blocking(std::move(job));
  if (!text) co_return utils::fail(blocking_failure_to_io(text.error()));
  if (!*text) co_return utils::fail(std::move(*text).error());
  T record{};
  if (auto decoded = codec::decode_text(**text, record); !decoded) {
    co_return utils::fail(json_error_to_io(decoded.error()));
  }
  co_return record;
}

// Creates the parent folders, encodes the record in its pretty form and replaces the file.
template <class T>
boost::asio::awaitable<utils::Result<void, utils::IoError>> save_json(const T& record,
                                                                      std::filesystem::path path) {
  if (path.has_parent_path()) {
    if (auto made = utils::create_dir_all(path.parent_path()); !made) {
      co_return utils::fail(std::move(made).error());
    }
  }
  auto bytes = codec::encode_pretty(record);
  if (!bytes) co_return utils::fail(json_error_to_io(bytes.error()));
  auto job = [path, bytes = std::move(*bytes)] { return utils::write_file_atomically(path, bytes); };
  co_return co_await runtime::run_blocking(std::move(job));
}

// save_json for the records whose failures name their file: every failure is wrapped as a
// file fault with the full path and the given directory as root, so the message shows the file
// relative to that directory. JSON encoding errors are invalid data and pass through unchanged.
template <class T>
boost::asio::awaitable<utils::Result<void, utils::IoError>> save_json_in(
    const T& record, const std::filesystem::path& root, const std::filesystem::path& relative) {
  auto path = root / relative;
  auto saved = co_await save_json(record, path);
  if (!saved) co_return utils::fail(utils::wrap_file_fault(std::move(saved).error(), path, root));
  co_return utils::ok;
}

}  // namespace olvex::storage
