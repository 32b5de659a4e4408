#pragma once
// The records that describe a progressive task and its group. One JSON form serves the
// descriptor file, the task lists the pages ask for and the "Created" event: compact, keys in
// member order, the payload object beginning with its "taskType" tag.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tasks/download_payload.hpp"
#include "tasks/task_status.hpp"
#include "utils/codec/declare.hpp"

namespace olvex::tasks {

// A step of a longer job (the modpack jobs), shown to the pages under `filename`. Never run by
// the download scheduler.
struct UploadParam {
  std::string filename;

  friend bool operator==(const UploadParam&, const UploadParam&) = default;
};
OLVEX_RECORD_DECLARE(UploadParam)

// What one task does: {"taskType":"download",...the download's members} or
// {"taskType":"upload","filename":...}.
struct PTaskParam {
  std::variant<DownloadParam, UploadParam> value;

  bool is_download() const noexcept { return value.index() == 0; }
  bool is_upload() const noexcept { return value.index() == 1; }
  const DownloadParam* download() const noexcept { return std::get_if<DownloadParam>(&value); }
  DownloadParam* download() noexcept { return std::get_if<DownloadParam>(&value); }
  const UploadParam* upload() const noexcept { return std::get_if<UploadParam>(&value); }

  static PTaskParam of(DownloadParam param) { return PTaskParam{std::move(param)}; }
  static PTaskParam of(UploadParam param) { return PTaskParam{std::move(param)}; }

  friend bool operator==(const PTaskParam&, const PTaskParam&) = default;
};
OLVEX_JSON_DECLARE(PTaskParam)

struct PDesc {
  std::uint32_t task_id = 0;
  std::optional<std::string> task_group;
  // Bytes for a download; 0 while unknown.
  std::int64_t total = 0;
  std::int64_t current = 0;
  PTaskParam payload;
  PTaskStatus status = PTaskStatus::Waiting;

  friend bool operator==(const PDesc&, const PDesc&) = default;
};
OLVEX_RECORD_DECLARE(PDesc)

struct PGroupDesc {
  std::string task_group;
  std::vector<PDesc> task_descs;
  PGroupStatus status = PGroupStatus::Started;

  friend bool operator==(const PGroupDesc&, const PGroupDesc&) = default;
};
OLVEX_RECORD_DECLARE(PGroupDesc)

// About the length of the group's JSON text, from its first task's: an answer of thousands of
// tasks is then written into one buffer of about its size.
std::size_t answer_size_guess(const PGroupDesc& group);
// The same for the task list: every group's guess, and the list around them.
std::size_t answer_size_guess(const std::vector<PGroupDesc>& groups);

}  // namespace olvex::tasks
