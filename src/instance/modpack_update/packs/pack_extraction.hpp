#pragma once
// Turning the stored bytes of one pack entry into its target file, and cutting the entries of
// a merged read out of the merged file. Blocking file work for the blocking pool. The content
// is checked piece by piece (64 KiB at a time) against the located size, the CRC-32 and the
// SHA-1 the entry was asked for: a deflated piece is inflated into the target, and inflation
// stops as soon as the content would pass its size; a stored piece is checked where it lies
// and renamed to the target only once it passed. A failed extraction leaves no target.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "instance/modpack_update/packs/pack_location.hpp"
#include "instance/modpack_update/packs/pack_read_plan.hpp"
#include "utils/file_ops.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update::packs {

inline constexpr std::size_t kExtractPieceBytes = 65'536;

// The target's directory and its file name followed by ".pack" (the piece of a single read).
std::filesystem::path pack_sibling_path(const std::filesystem::path& target);
// The first target's file name followed by ".pack-merged".
std::filesystem::path pack_merged_path(const std::filesystem::path& first_target);

// Errors: "MODPACK_UPDATE_VERIFY_FAILED" (a piece of another length, content past or short of
// its size, another CRC-32 or SHA-1), "MODPACK_UPDATE_REMOTE_INVALID" (an unknown compression,
// before the target is touched), a file fault text. The piece is left to the caller (a stored
// one that passed has become the target).
utils::Result<void, utils::OlvexError> extract_pack_entry(const std::filesystem::path& piece,
                                                          const EntryLocation& entry, std::string_view sha1,
                                                          const std::filesystem::path& target,
                                                          utils::FileOps& ops = utils::system_file_ops());

// Cuts each entry out of the merged file (which starts at `first_offset` of the pack) into its
// piece and extracts it, in order, stopping at the first failure. Neither the pieces nor the
// merged file remain afterwards.
utils::Result<void, utils::OlvexError> split_merged_read(const std::vector<PlannedEntry>& entries,
                                                         const std::filesystem::path& merged, std::uint64_t first_offset,
                                                         utils::FileOps& ops = utils::system_file_ops());

}  // namespace olvex::instance::modpack_update::packs
