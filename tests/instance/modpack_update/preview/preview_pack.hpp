#pragma once
// Platform pack archives for the preview tests, written at test time by Python's zipfile or by
// Info-ZIP (tests/data/modpack_update/preview/make_pack.py), and a range source over one that
// counts what is read, entry by entry.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/test_data.hpp"
#include "tasks/download/local_range_source.hpp"
#include "tasks/download/zip_listing.hpp"
#include "utils/json/writer.hpp"

namespace olvex::instance::modpack_update::testing {

struct PackEntry {
  std::string name;
  std::string text{};
  bool stored = false;
  std::optional<std::string> symlink{};
  bool encrypted = false;
  // Written as this many copies of `text` instead (large entries).
  std::optional<std::uint64_t> repeat{};
  // The content as hexadecimal digits (bytes that are no UTF-8).
  std::optional<std::string> hex{};
};

struct PackForm {
  std::string tool = "zipfile";  // or "zip" (Info-ZIP)
  std::string form = "plain";    // "descriptors", "zip64", "multidisk"
};

inline std::string pack_spec(const std::vector<PackEntry>& entries, const PackForm& form) {
  std::string out;
  json::Writer writer(out);
  writer.begin_object();
  writer.key("tool");
  writer.string(form.tool);
  writer.key("form");
  writer.string(form.form);
  writer.key("entries");
  writer.begin_array();
  for (const PackEntry& entry : entries) {
    writer.begin_object();
    writer.key("name");
    writer.string(entry.name);
    if (entry.symlink) {
      writer.key("symlink");
      writer.string(*entry.symlink);
    } else if (entry.hex) {
      writer.key("hex");
      writer.string(*entry.hex);
    } else if (entry.repeat) {
      writer.key("repeat");
      writer.string(entry.text);
      writer.key("count");
      writer.u64(*entry.repeat);
    } else {
      writer.key("text");
      writer.string(entry.text);
    }
    writer.key("stored");
    writer.boolean(entry.stored);
    writer.key("encrypted");
    writer.boolean(entry.encrypted);
    writer.end_object();
  }
  writer.end_array();
  writer.end_object();
  return out;
}

// Writes `dir`/`name`; a failing script fails the running test.
inline std::filesystem::path make_pack(const std::filesystem::path& dir, const std::string& name,
                                       const std::vector<PackEntry>& entries, const PackForm& form = {}) {
  std::filesystem::create_directories(dir);
  const std::filesystem::path spec = dir / (name + ".spec.json");
  const std::filesystem::path archive = dir / name;
  {
    std::FILE* file = std::fopen(spec.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    if (file == nullptr) return archive;
    const std::string text = pack_spec(entries, form);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }
  const std::string script = test::data_path("modpack_update/preview/make_pack.py").string();
  // The system interpreter when there is one: a version manager's shim costs seconds a start.
  const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  const std::string command = python + " '" + script + "' '" + spec.string() + "' '" + archive.string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return archive;
}

inline std::string read_bytes_of(const std::filesystem::path& path) {
  std::string bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  EXPECT_NE(file, nullptr) << path;
  if (file == nullptr) return bytes;
  char block[65536];
  for (std::size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;) bytes.append(block, got);
  std::fclose(file);
  return bytes;
}

// The archive on disk, with every range read recorded by its offset.
class CountingSource final : public tasks::download::RangeSource {
 public:
  explicit CountingSource(std::filesystem::path path) : inner_(std::move(path)) {}

  boost::asio::awaitable<tasks::download::RangeResult<tasks::download::TailBytes>> tail(
      std::uint64_t n) const override {
    ++tails;
    co_return co_await inner_.tail(n);
  }
  boost::asio::awaitable<tasks::download::RangeResult<std::string>> range(std::uint64_t offset,
                                                                          std::uint64_t length) const override {
    {
      std::lock_guard lock(mutex_);
      offsets_.push_back(offset);
    }
    co_return co_await inner_.range(offset, length);
  }

  // Reads that began at the entry's local header: one per read of the entry.
  int reads_of(const tasks::download::ZipEntry& entry) const {
    std::lock_guard lock(mutex_);
    int count = 0;
    for (std::uint64_t offset : offsets_) count += offset == entry.header_offset ? 1 : 0;
    return count;
  }
  std::size_t range_count() const {
    std::lock_guard lock(mutex_);
    return offsets_.size();
  }
  void clear() {
    std::lock_guard lock(mutex_);
    offsets_.clear();
  }

  mutable std::atomic<int> tails{0};

 private:
  tasks::download::LocalRangeSource inner_;
  mutable std::mutex mutex_;
  mutable std::vector<std::uint64_t> offsets_;
};

inline const tasks::download::ZipEntry& entry_named(const tasks::download::ZipListing& listing,
                                                    const std::string& name) {
  for (const auto& entry : listing.entries) {
    if (entry.name == name) return entry;
  }
  ADD_FAILURE() << "no entry " << name;
  static const tasks::download::ZipEntry none;
  return none;
}

}  // namespace olvex::instance::modpack_update::testing
