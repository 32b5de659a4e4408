/*
 * Compares files on disk with what is expected of them, by SHA-1 and in some checks by size too. A
 * probe takes the digests of a path's plain and ".disabled" forms; paths for which it found
 * neither can then be searched for under another letter case, and a hit is probed again under its
 * name on disk. The checks of expected files either answer yes or no, or stop at the first bad
 * file and delete it if its content differs. The coroutines move their arguments into a job for
 * the blocking pool, so the job owns what it reads.
 */
#include "instance/helpers/modpack/baseline_probes.hpp"

#include <system_error>
#include <utility>

#include "instance/helpers/modpack/file_digest.hpp"
#include "instance/models/instance_error.hpp"
#include "runtime/blocking_pool.hpp"
#include "storage/json_storage.hpp"
#include "utils/file_fault.hpp"
#include "utils/full_lowercase.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::instance::helpers::modpack {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDisabledSuffix = ".disabled";

// The digest of `relative` when it names a regular file, none when nothing is there.
utils::Result<std::optional<Sha1Digest>, utils::IoError> digest_if_present(const fs::path& version_dir,
                                                                          const std::string& relative) {
  const fs::path path = version_dir / relative;
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  // Asked before the error code, which fs::status may set for a missing path as well: in the other
  // order an absent file could come back as a failure instead of as none.
  if (status.type() == fs::file_type::not_found) return std::optional<Sha1Digest>();
  if (error) return utils::fail(utils::wrap_file_fault(utils::IoError::from_error_code(error), path, version_dir));
  // fs::status follows links, so a link to a regular file passes here, while a folder under that
  // name is an error and not an absence.
  if (status.type() != fs::file_type::regular) {
    return utils::fail(utils::IoError::custom(utils::IoErrorKind::InvalidInput, relative + " is not a regular file"));
  }
  auto digest = sha1_file_hex(path);
  if (!digest) return utils::fail(utils::wrap_file_fault(std::move(digest).error(), path, version_dir));
  return std::optional<Sha1Digest>(std::move(*digest));
}

// Gives the name as spelt on disk, suffix included, of the first entry whose full lower-case form
// equals that of `wanted` or of `wanted` with the suffix: for "sodium.jar" both "Sodium.jar" and
// "SODIUM.jar.disabled" match. Directory order is unspecified, so with several matches any of them
// may be the one returned. A folder that cannot be opened counts as no match.
std::optional<std::string> case_variant_name(const fs::path& folder, const std::string& wanted) {
  const std::string lowered = utils::full_lowercase(wanted);
  const std::string lowered_disabled = utils::full_lowercase(wanted + std::string(kDisabledSuffix));
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return std::nullopt;
  for (const fs::directory_entry& entry : entries) {
    const std::string name = utils::utf8_lossy(entry.path().filename().native());
    const std::string folded = utils::full_lowercase(name);
    if (folded == lowered || folded == lowered_disabled) return name;
  }
  return std::nullopt;
}

}  // namespace

FileProbe::Kind FileProbe::kind() const noexcept {
  if (enabled && disabled) return Kind::Both;
  if (enabled) return Kind::Enabled;
  if (disabled) return Kind::Disabled;
  return Kind::Missing;
}

// Looks at both forms even when the first is there, since only then can the kind be Both. A
// failure on either one fails the whole probe.
utils::Result<FileProbe, utils::IoError> probe_instance_file(const fs::path& version_dir, const std::string& relative) {
  auto enabled = digest_if_present(version_dir, relative);
  if (!enabled) return utils::fail(std::move(enabled).error());
  auto disabled = digest_if_present(version_dir, relative + std::string(kDisabledSuffix));
  if (!disabled) return utils::fail(std::move(disabled).error());
  return FileProbe{std::move(*enabled), std::move(*disabled)};
}

// The first failing probe discards those already made. On success every path has an entry, an
// absent file one of kind Missing.
utils::Result<std::map<std::string, FileProbe>, utils::IoError> probe_baseline_paths(const fs::path& version_dir,
                                                                                   const std::set<std::string>& paths) {
  std::map<std::string, FileProbe> probes;
  for (const std::string& path : paths) {
    auto probe = probe_instance_file(version_dir, path);
    if (!probe) return utils::fail(std::move(probe).error());
    probes.emplace(path, std::move(*probe));
  }
  return probes;
}

boost::asio::awaitable<utils::Result<std::map<std::string, FileProbe>, utils::IoError>> probe_baseline_paths_blocking(
    fs::path version_dir, std::set<std::string> paths) {
  auto job = [dir = std::move(version_dir), paths = std::move(paths)] { return probe_baseline_paths(dir, paths); };
  co_return co_await runtime::run_blocking(std::move(job));
}

std::vector<CaseVariant> find_case_variants(const fs::path& version_dir, const std::set<std::string>& paths,
                                            const std::map<std::string, FileProbe>& probes) {
  std::vector<CaseVariant> variants;
  for (const std::string& path : paths) {
    const auto known = probes.find(path);
    // A path that has no probe at all is searched for like a missing one; only a file found in
    // either form is passed over.
    if (known != probes.end() && known->second.kind() != FileProbe::Kind::Missing) continue;
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    const std::string wanted = slash == std::string::npos ? path : path.substr(slash + 1);
    // Only the last component is matched without regard to case; the folder part is used as `path`
    // spells it.
    std::optional<std::string> name = case_variant_name(folder.empty() ? version_dir : version_dir / folder, wanted);
    if (!name) continue;
    // The probe adds the suffix itself, so it needs the plain name: "Sodium.jar.disabled" found in
    // "mods" becomes "mods/Sodium.jar", whose probe then has the kind Disabled.
    if (name->ends_with(kDisabledSuffix)) name->resize(name->size() - kDisabledSuffix.size());
    std::string disk_path = folder.empty() ? *name : folder + "/" + *name;
    auto probe = probe_instance_file(version_dir, disk_path);
    // There is no way to report an error from here, so a variant that cannot be read, or is gone
    // by now, is left out.
    if (!probe || probe->kind() == FileProbe::Kind::Missing) continue;
    variants.push_back(CaseVariant{path, std::move(disk_path), std::move(*probe)});
  }
  return variants;
}

boost::asio::awaitable<std::vector<CaseVariant>> find_case_variants_blocking(fs::path version_dir,
                                                                             std::set<std::string> paths,
                                                                             std::map<std::string, FileProbe> probes) {
  auto job = [dir = std::move(version_dir), paths = std::move(paths), probes = std::move(probes)] {
    return find_case_variants(dir, paths, probes);
  };
  std::vector<CaseVariant> none;
  co_return co_await runtime::run_blocking_or(std::move(job), std::move(none));
}

boost::asio::awaitable<utils::Result<Sha1Digest, utils::IoError>> sha1_file_hex_blocking(fs::path path) {
  auto job = [path = std::move(path)] { return sha1_file_hex(path); };
  co_return co_await runtime::run_blocking(std::move(job));
}

std::vector<bool> files_match(const std::vector<ExpectedFile>& files) {
  std::vector<bool> answers;
  answers.reserve(files.size());
  for (const ExpectedFile& file : files) {
    auto digest = sha1_file_hex(file.path);
    // A file that cannot be read counts as no match. The hex text is compared byte for byte, so
    // letter case matters in the expected digest.
    answers.push_back(digest && digest->hex == file.sha1 && digest->size == file.size);
  }
  return answers;
}

boost::asio::awaitable<std::vector<bool>> files_match_blocking(std::vector<ExpectedFile> files) {
  // Counted before the move below empties the list; the fallback then has one false for each file,
  // and positions stay valid for the caller.
  const std::size_t count = files.size();
  auto job = [files = std::move(files)] { return files_match(files); };
  std::vector<bool> none(count, false);
  co_return co_await runtime::run_blocking_or(std::move(job), std::move(none));
}

bool file_sha1_matches(const fs::path& path, const std::string& sha1) {
  auto digest = sha1_file_hex(path);
  return digest && digest->hex == sha1;
}

boost::asio::awaitable<bool> file_sha1_matches_blocking(fs::path path, std::string sha1) {
  auto job = [path = std::move(path), sha1 = std::move(sha1)] { return file_sha1_matches(path, sha1); };
  co_return co_await runtime::run_blocking_or(std::move(job), false);
}

// Files after the first bad one are not hashed. A read error is returned as its text and leaves
// the file in place; a wrong digest or size removes it.
utils::Result<void, std::string> verify_fetched_files(const std::vector<ExpectedFile>& files) {
  for (const ExpectedFile& file : files) {
    auto digest = sha1_file_hex(file.path);
    if (!digest) return utils::fail(digest.error().to_string());
    if (digest->hex != file.sha1 || digest->size != file.size) {
      std::error_code ignored;
      // A failed removal is ignored, so the caller gets the verification error either way.
      fs::remove(file.path, ignored);
      return utils::fail(std::string(code_text(InstanceError::ModpackUpdateVerifyFailed)));
    }
  }
  return utils::ok;
}

boost::asio::awaitable<utils::Result<void, std::string>> verify_fetched_files_blocking(std::vector<ExpectedFile> files) {
  auto job = [files = std::move(files)] { return verify_fetched_files(files); };
  co_return co_await runtime::run_blocking(std::move(job));
}

}  // namespace olvex::instance::helpers::modpack
