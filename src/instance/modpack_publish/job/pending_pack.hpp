#pragma once
// A pack just written in the job's work folder and not yet known to be on the disk, while the
// job goes on: a blocking job flushes it and only then names it at the job's pack path as well
// (pack::settle_publish_pack). The record, which names the pack path, so never names a pack
// whose bytes a machine going down could lose: until the flush is through nothing stands
// there, and a resume finds the pack missing and builds it again. The upload reads the pack
// where it was written; the job waits for the flush before its commit.

#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "instance/modpack_publish/record/job_record.hpp"
#include "runtime/join_handle.hpp"
#include "shell/app_handle.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_publish::job {

// The flush and the naming of a written pack (pack::settle_publish_pack's form).
using SettleCall = std::function<utils::Result<bool, utils::OlvexError>(const std::filesystem::path& written,
                                                                        const std::filesystem::path& pack)>;

class PendingPack {
 public:
  // The flush and the naming of the pack at the job's written pack path, started on the blocking
  // pool (`settle` none: pack::settle_publish_pack with the system's file calls); once named, its
  // size and time are remembered so that a later check need not read it.
  static PendingPack start(const shell::AppHandle& app, const record::PublishJobPaths& paths,
                           SettleCall settle = nullptr);
  // A flush already running: `settling` answers whether the pack at `written` got its name
  // `pack` (false where the file system has no hard links) or the fault.
  PendingPack(std::filesystem::path written, std::filesystem::path pack,
              runtime::JoinHandle<utils::Result<bool, utils::OlvexError>> settling)
      : written_(std::move(written)), pack_(std::move(pack)), settling_(std::move(settling)) {}

  PendingPack(PendingPack&&) noexcept = default;
  PendingPack& operator=(PendingPack&&) noexcept = default;

  // Where the pack was written; it stays there until the job's files are removed (moved to the
  // pack path by settled() where the file system has no hard links).
  const std::filesystem::path& written() const noexcept { return written_; }

  // Waits for the flush and the naming; on a file system without hard links the flushed pack is
  // renamed to the pack path now, the upload being done with it. The fault text otherwise (a
  // blocking job lost: its error's).
  boost::asio::awaitable<utils::Result<void, std::string>> settled() &&;

 private:
  std::filesystem::path written_;
  std::filesystem::path pack_;
  runtime::JoinHandle<utils::Result<bool, utils::OlvexError>> settling_;
};

// Blocks while a flush started by PendingPack::start for `pack_path` runs, also one whose job
// has ended meanwhile: a pack built again at the written pack path before that flush names it
// would be named unflushed. Blocking.
void wait_for_pack_flush(const std::filesystem::path& pack_path);

}  // namespace olvex::instance::modpack_publish::job
