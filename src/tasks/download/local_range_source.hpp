#pragma once
// LocalRangeSource: the range source over an archive file on disk. Each call opens the file
// anew and does its file work as one job on the runtime's blocking pool, so several calls may
// run at once, each with its own file handle. It keeps no state.

#include <filesystem>

#include "tasks/download/range_source.hpp"

namespace olvex::tasks::download {

class LocalRangeSource final : public RangeSource {
 public:
  explicit LocalRangeSource(std::filesystem::path path) : path_(std::move(path)) {}

  // Fails with "cannot stat {path}: {error}", or as range() does.
  boost::asio::awaitable<RangeResult<TailBytes>> tail(std::uint64_t n) const override;
  // Fails with "cannot read {path}: {error}" or "range {offset}+{length} is past the end ({size})".
  boost::asio::awaitable<RangeResult<std::string>> range(std::uint64_t offset, std::uint64_t length) const override;

  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace olvex::tasks::download
