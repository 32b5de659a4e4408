#pragma once
// A folder of files with pseudo-random content in /dev/shm for the benchmarks that read many
// files: the same bytes on every run (one xorshift stream), the folder removed with everything
// in it when the tree goes.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace olvex::bench {

class RandomTree {
 public:
  // "/dev/shm/<name>-<pid>".
  explicit RandomTree(std::string_view name);
  ~RandomTree();
  RandomTree(const RandomTree&) = delete;
  RandomTree& operator=(const RandomTree&) = delete;

  const std::filesystem::path& root() const { return root_; }

  // Writes the next `size` bytes of the stream as `relative`, making its folders; the bytes stay
  // valid until the next call.
  std::string_view write_random(const std::string& relative, std::size_t size);

 private:
  std::filesystem::path root_;
  std::uint64_t x_ = 0x9E3779B97F4A7C15ull;
  std::vector<std::uint64_t> block_;
};

}  // namespace olvex::bench
