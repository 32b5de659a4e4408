/*
 * Fills files in a per-process folder from one running xorshift state, so a file's content depends
 * on the order and sizes of the writes before it.
 */
#include "support/random_tree.hpp"

#include <unistd.h>

#include <fstream>
#include <system_error>

namespace olvex::bench {

namespace fs = std::filesystem;

RandomTree::RandomTree(std::string_view name)
    : root_(fs::path("/dev/shm") / (std::string(name) + "-" + std::to_string(::getpid()))) {
  fs::create_directories(root_);
}

RandomTree::~RandomTree() {
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

std::string_view RandomTree::write_random(const std::string& relative, std::size_t size) {
  // Rounds up to whole words: a size of 13 takes two, and the view below is cut back to 13 bytes.
  block_.resize((size + 7) / 8);
  for (auto& word : block_) {
    x_ ^= x_ << 13;
    x_ ^= x_ >> 7;
    x_ ^= x_ << 17;
    word = x_;
  }
  const fs::path path = root_ / relative;
  fs::create_directories(path.parent_path());
  const std::string_view bytes(reinterpret_cast<const char*>(block_.data()), size);
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

}  // namespace olvex::bench
