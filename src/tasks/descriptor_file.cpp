#include "tasks/descriptor_file.hpp"

#include <sys/random.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string_view>

#include "utils/atomic_file.hpp"
#include "utils/codec/api.hpp"

namespace olvex::tasks {
namespace {

constexpr mode_t kDescriptorMode = 0600;
constexpr int kNameAttempts = 16;

std::filesystem::path temporary_beside(const std::filesystem::path& target) {
  std::uint64_t random = 0;
  if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
    random = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(random));
  return target.parent_path() / ("." + target.filename().native() + suffix);
}

utils::Result<void, utils::IoError> write_all(utils::FileOps& ops, int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    auto written = ops.write(fd, bytes);
    if (!written) {
      if (written.error().kind() == utils::IoErrorKind::Interrupted) continue;
      return utils::fail(std::move(written).error());
    }
    if (*written == 0) {
      return utils::fail(utils::IoError::custom(utils::IoErrorKind::WriteZero, std::string(utils::kWriteZeroMessage)));
    }
    bytes.remove_prefix(std::min(*written, bytes.size()));
  }
  return utils::ok;
}

}  // namespace

std::string descriptor_file_name(std::uint32_t task_id) { return "task-" + std::to_string(task_id) + ".json"; }

bool is_descriptor_file_name(std::string_view name) noexcept {
  constexpr std::string_view prefix = "task-";
  constexpr std::string_view suffix = ".json";
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
  const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  if (digits.empty() || digits.size() > 10 || (digits.size() > 1 && digits.front() == '0')) return false;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value <= 0xFFFFFFFFull;
}

utils::Result<void, utils::IoError> save_task_descriptor(const PDesc& desc, const std::filesystem::path& path,
                                                         utils::FileOps& ops) {
  auto text = codec::encode_compact(desc);
  if (!text) return utils::fail(utils::IoError::custom(utils::IoErrorKind::InvalidData, text.error().to_string()));
  std::filesystem::path temporary;
  int fd = -1;
  for (int attempt = 1;; ++attempt) {
    temporary = temporary_beside(path);
    auto created = ops.create_new(temporary, kDescriptorMode);
    if (created) {
      fd = *created;
      break;
    }
    if (created.error().kind() != utils::IoErrorKind::AlreadyExists || attempt == kNameAttempts) {
      return utils::fail(std::move(created).error());
    }
  }
  auto written = write_all(ops, fd, *text);
  auto closed = ops.close(fd);
  if (written && !closed) written = std::move(closed);
  if (written) written = ops.rename(temporary, path);
  if (!written) (void)ops.remove(temporary);
  return written;
}

utils::Result<PDesc, std::string> read_task_descriptor(const std::filesystem::path& path) {
  auto text = utils::read_text_file(path);
  if (!text) return utils::fail(text.error().to_string());
  PDesc desc;
  if (auto read = codec::decode_text(*text, desc); !read) return utils::fail(read.error().to_string());
  return desc;
}

}  // namespace olvex::tasks
