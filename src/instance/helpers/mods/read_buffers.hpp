#pragma once
// The buffers a mod listing reads its files into, handed from one file to the next: a listing
// holds at most one buffer per permit, and a buffer that has held a large jar keeps its room
// for the next one. Fresh buffers for every file would leave the allocator's per-thread pools
// each keeping a file's worth, well past the one file per logical processor the listing means
// to hold.

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace olvex::instance::helpers::mods {

class ReadBufferPool {
 public:
  // A free buffer, or an empty one when none is free.
  std::string take();
  void give(std::string buffer);

 private:
  std::mutex mutex_;
  std::vector<std::string> free_;
};

// The whole file in `buffer` (its earlier content replaced, its room reused); false when the
// file cannot be opened or read. Blocking.
bool read_whole_file_into(const std::filesystem::path& path, std::string& buffer);

}  // namespace olvex::instance::helpers::mods
