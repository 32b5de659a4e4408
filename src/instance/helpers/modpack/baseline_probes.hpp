#pragma once
// What the instance holds of the files a modpack baseline records: each file's digest under
// its enabled name, its ".disabled" name or both, the same for a whole set of paths, and the
// files whose name on disk differs only in letter case. Also the digest checks that fetched
// and staged files go through. The probes never change the instance; only a fetched file that
// fails its check is deleted.
//
// The `_blocking` forms run on the runtime's blocking pool, one job per call.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "utils/io_error.hpp"
#include "utils/result.hpp"
#include "utils/sha1_stream.hpp"

namespace olvex::instance::helpers::modpack {

using utils::Sha1Digest;

struct FileProbe {
  enum class Kind { Missing, Enabled, Disabled, Both };
  std::optional<Sha1Digest> enabled;   // the file under its own name
  std::optional<Sha1Digest> disabled;  // the file under its name and ".disabled"
  Kind kind() const noexcept;
};

// A baseline path found on disk only in another letter case.
struct CaseVariant {
  std::string baseline_path;
  std::string disk_path;
  FileProbe probe;
};

// `relative` ("/"-separated) under `version_dir`, then the same with ".disabled". A name that
// exists but is no regular file is "<relative>[.disabled] is not a regular file" (invalid
// input); a hashing error carries a file fault with `version_dir` as root.
utils::Result<FileProbe, utils::IoError> probe_instance_file(const std::filesystem::path& version_dir,
                                                             const std::string& relative);

// Every path in byte order; the first error ends the work.
utils::Result<std::map<std::string, FileProbe>, utils::IoError> probe_baseline_paths(
    const std::filesystem::path& version_dir, const std::set<std::string>& paths);
boost::asio::awaitable<utils::Result<std::map<std::string, FileProbe>, utils::IoError>> probe_baseline_paths_blocking(
    std::filesystem::path version_dir, std::set<std::string> paths);

// For each path that `probes` does not find (in byte order): the first entry of its folder, in
// listing order, whose name is the wanted one or the wanted one and ".disabled", letter case
// aside; kept when that name (without a lower-case ".disabled") probes as present. Folders that
// cannot be listed and probes that fail add nothing.
std::vector<CaseVariant> find_case_variants(const std::filesystem::path& version_dir, const std::set<std::string>& paths,
                                            const std::map<std::string, FileProbe>& probes);
boost::asio::awaitable<std::vector<CaseVariant>> find_case_variants_blocking(std::filesystem::path version_dir,
                                                                             std::set<std::string> paths,
                                                                             std::map<std::string, FileProbe> probes);

// sha1_file_hex on the blocking pool; "background task failed" when the job is lost.
boost::asio::awaitable<utils::Result<Sha1Digest, utils::IoError>> sha1_file_hex_blocking(std::filesystem::path path);

struct ExpectedFile {
  std::string sha1;  // compared byte for byte: letter case counts
  std::uint64_t size = 0;
  std::filesystem::path path;
};

// One answer per entry, in order: the file hashes to exactly that SHA-1 and size. Errors are
// false.
std::vector<bool> files_match(const std::vector<ExpectedFile>& files);
boost::asio::awaitable<std::vector<bool>> files_match_blocking(std::vector<ExpectedFile> files);

// The SHA-1 alone; errors are false.
bool file_sha1_matches(const std::filesystem::path& path, const std::string& sha1);
boost::asio::awaitable<bool> file_sha1_matches_blocking(std::filesystem::path path, std::string sha1);

// In order, up to the first failure: a hashing error gives its text; a digest or size that
// differs deletes that file (a failed delete is ignored) and gives
// "MODPACK_UPDATE_VERIFY_FAILED".
utils::Result<void, std::string> verify_fetched_files(const std::vector<ExpectedFile>& files);
boost::asio::awaitable<utils::Result<void, std::string>> verify_fetched_files_blocking(std::vector<ExpectedFile> files);

}  // namespace olvex::instance::helpers::modpack
