#pragma once
// A pack the publish command has just built, on its way to the disk while the job goes on: the
// build only wrote it, under its first name beside the record, and a blocking job flushes it
// and then names it at the job's pack path as well (pack::settle_publish_pack). The record
// saved meanwhile names the pack path, where nothing stands until the bytes are on the disk: a
// machine that goes down before leaves a job whose pack is missing, which a resume builds
// again, never one whose pack lost its bytes. The job of this run reads the pack where it was
// written.

#include <filesystem>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "runtime/join_handle.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_publish::job {

class PendingPack {
 public:
  PendingPack(std::filesystem::path written, runtime::JoinHandle<utils::Result<bool, utils::OlvexError>> settling)
      : written_(std::move(written)), settling_(std::move(settling)) {}

  // Where the build wrote the pack; it stays there until the job's files are removed.
  const std::filesystem::path& written() const noexcept { return written_; }

  // Waits for the flush and the naming: whether the pack has its name (false on a file system
  // without hard links, pack::name_publish_pack then), or the failure's text (a blocking job
  // lost: its error's). Only the first call waits, later ones answer the same.
  boost::asio::awaitable<utils::Result<bool, std::string>> settled();

 private:
  std::filesystem::path written_;
  runtime::JoinHandle<utils::Result<bool, utils::OlvexError>> settling_;
  std::optional<utils::Result<bool, std::string>> outcome_;
};

}  // namespace olvex::instance::modpack_publish::job
