#pragma once
// The descriptor file of one progressive task: "task-{id}.json" in the download cache folder,
// holding the task's PDesc as compact JSON. It is rewritten whole at every change of the task,
// through a temporary file in the same folder that is renamed over it, so a reader (and the
// reload after a crash) finds either the previous record or the new one, never a torn one.
// The file is readable and writable by the user only.
//
// It is not synced to disk: it is rewritten every second while a download runs, and losing the
// last second of progress to a power cut costs nothing the next attempt cannot recover.

#include <cstdint>
#include <filesystem>
#include <string>

#include "tasks/task_records.hpp"
#include "utils/file_ops.hpp"
#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::tasks {

// "task-42.json".
std::string descriptor_file_name(std::uint32_t task_id);
// Whether the name is one that descriptor_file_name gives (used by the reload).
bool is_descriptor_file_name(std::string_view name) noexcept;

utils::Result<void, utils::IoError> save_task_descriptor(const PDesc& desc, const std::filesystem::path& path,
                                                         utils::FileOps& ops = utils::system_file_ops());

// The record of a descriptor file, or the reason it cannot be read (the I/O error's or the
// reader's text).
utils::Result<PDesc, std::string> read_task_descriptor(const std::filesystem::path& path);

}  // namespace olvex::tasks
