/*
 * Turns one library entry of a component patch into a library of the version file, or leaves it
 * out when it does not apply here. merge_multimc_libraries decodes the entry, settles its rules,
 * derives a Maven path from its name and then takes one of three branches: a file carried by the
 * pack, a native classifier or a plain download. The first branch reads the listed pack file,
 * stores it by digest and records it in the caller's list; the other two end in
 * check_artifact_url. A failure at any step ends the entry with a text.
 */
#include "instance/helpers/multimc/component_libraries.hpp"

#include <re2/re2.h>

#include <cstdio>
#include <system_error>

#include "instance/version/library_names.hpp"
#include "utils/atomic_file.hpp"
#include "utils/codec/api.hpp"
#include "utils/file_fault.hpp"
#include "utils/io_error.hpp"
#include "utils/path_guard.hpp"
#include "utils/sha1_stream.hpp"
#include "utils/url/url.hpp"

namespace olvex::instance::helpers::multimc {

namespace fs = std::filesystem;
using utils::fail;
using version::DownloadsArtifact;
using version::LibrariesValue;

namespace {

std::string message(std::string_view text) { return std::string(kMultiMcPrefix) + std::string(text); }

// "a/b/1.0/b-1.0.jar" gives "b-1.0.jar"; a path without a slash comes back whole. The view points
// into the argument, which must outlive it.
std::string_view last_segment(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Whether the rules let the entry apply here; the last matching rule decides.
utils::Result<bool, std::string> rules_allow(const version::RuleList& rules, const LibraryTarget& target) {
  if (rules.empty()) return true;
  // Once there are rules the starting answer is no, so a list in which nothing matches leaves the
  // library out. An allow without "os" followed by a disallow for "osx" gives true on "linux" and
  // false on "osx".
  bool applies = false;
  for (const version::InstructionRule& rule : rules) {
    // Tested before matching, so an unknown action or a feature rule fails the entry even when its
    // "os" part would not match here.
    if (rule.action != "allow" && rule.action != "disallow") return fail(message("unknown library rule action"));
    if (rule.features) return fail(message("feature rules on component libraries are unsupported"));
    bool matches = true;
    if (rule.os) {
      const version::OsInfo& os = *rule.os;
      matches = os.name.empty() || os.name == target.profile.os_name;
      if (matches && os.arch) {
        // "amd64" in a rule is accepted for an "x86_64" profile; otherwise the two texts must be
        // equal.
        matches = *os.arch == target.profile.arch || (target.profile.arch == "x86_64" && *os.arch == "amd64");
      }
      if (matches && os.version) {
        // A pattern from a remote patch: RE2 runs in time linear in the text, whatever it says.
        re2::RE2::Options options;
        // A bad pattern is reported through the returned error, so RE2 need not log it as well.
        options.set_log_errors(false);
        const re2::RE2 pattern(*os.version, options);
        if (!pattern.ok()) return fail(pattern.error());
        // The pattern may match anywhere in the version: "10" is found in both "10.0" and "6.10",
        // "^10" only in the first.
        matches = re2::RE2::PartialMatch(target.os_version, pattern);
      }
    }
    if (matches) applies = rule.action == "allow";
  }
  return applies;
}

std::string io_text(int code, const fs::path& path) {
  return utils::wrap_file_fault(utils::IoError::from_errno(code), path).to_string();
}

// Copies a library from the pack into the libraries folder and points the entry at the copy.
// "MMC-filename" changes only the name searched in the pack; the stored name comes from the Maven
// path. Content with digest D and the path "a/b/1.0/b-1.0.jar" is stored as
// "olvex-local/D/b-1.0.jar", so different contents under one coordinate get different folders.
utils::Result<std::optional<LibrariesValue>, std::string> store_local(LibrariesValue library, const json::Value& entry,
                                                                      const std::string& maven_path,
                                                                      const PackFileSource& pack,
                                                                      const fs::path& libraries_dir,
                                                                      std::vector<LocalLibrary>& locals,
                                                                      utils::FileOps& ops) {
  if (library.natives) return fail(message("local native classifiers are unsupported"));
  std::string filename(last_segment(maven_path));
  if (const json::Value* named = entry.find("MMC-filename"); named != nullptr && named->is_string()) {
    filename = named->as_string();
  }
  OLVEX_TRY(filename, utils::sanitize_file_name(filename));
  OLVEX_TRY(const std::string bytes, check_pack_file_size(pack, "libraries/" + filename, kPackLibraryLimit));
  const std::string digest = utils::sha1_hex(bytes);
  const std::string stored = "olvex-local/" + digest + "/" + std::string(last_segment(maven_path));
  const fs::path target = libraries_dir / stored;
  if (auto made = utils::create_dir_all(target.parent_path(), ops); !made) {
    return fail(utils::wrap_file_fault(std::move(made).error(), target.parent_path()).to_string());
  }
  // Named by the content's digest, so a file already there holds these bytes: it is left alone.
  if (!utils::file_holds(target, bytes)) {
    if (auto written = utils::write_file_atomically(target, bytes, ops); !written) {
      return fail(utils::wrap_file_fault(std::move(written).error(), target).to_string());
    }
  }
  LocalLibrary local{filename, stored};
  if (std::find(locals.begin(), locals.end(), local) == locals.end()) locals.push_back(std::move(local));
  DownloadsArtifact artifact;
  artifact.path = stored;
  artifact.sha1 = digest;
  artifact.size = static_cast<std::int64_t>(bytes.size());
  // Replaces the downloads the entry came with, so that path, digest and size all describe the
  // stored bytes.
  library.downloads = version::LibrariesDownloads{};
  library.downloads->artifact = std::move(artifact);
  return std::optional<LibrariesValue>(std::move(library));
}

}  // namespace

// The keys are the listed paths unchanged, whereas check_pack_file_size searches with the
// sanitized form, so a path is found only if it is listed in that form. A path listed twice keeps
// its first entry.
PackFileSource PackFileSource::under(const fs::path& dir, const std::vector<std::string>& paths) {
  PackFileSource pack;
  for (const std::string& path : paths) pack.files.emplace(path, dir / path);
  return pack;
}

utils::Result<std::string, std::string> check_pack_file_size(const PackFileSource& pack, std::string_view path,
                                                             std::uint64_t limit) {
  OLVEX_TRY(const std::string safe, utils::sanitize_file_name(path));
  const auto found = pack.files.find(safe);
  if (found == pack.files.end()) return fail(message("missing pack file: " + safe));
  std::error_code error;
  const std::uintmax_t size = fs::file_size(found->second, error);
  if (error) return fail(io_text(error.value(), found->second));
  // Refused by its size before reading, so a file already too large is not loaded into memory. A
  // file of exactly `limit` bytes passes.
  if (size > limit) return fail(message("pack file exceeds size limit"));
  auto bytes = utils::read_file(found->second);
  if (!bytes) return fail(utils::wrap_file_fault(std::move(bytes).error(), found->second).to_string());
  // The file may have grown since its size was read.
  if (bytes->size() > limit) return fail(message("pack file exceeds size limit"));
  return std::move(bytes).value();
}

utils::Result<void, std::string> check_artifact_url(DownloadsArtifact& artifact, std::string_view default_path,
                                                    std::string_view base_url) {
  if (artifact.path.empty()) artifact.path = std::string(default_path);
  // A path given by the entry is held to the same check as the default one, since it too comes
  // from the patch.
  OLVEX_TRY(artifact.path, utils::sanitize_file_name(artifact.path));
  if (artifact.url.empty()) {
    std::string_view base = base_url;
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    // The trailing slashes of the base are gone by now, so exactly one slash joins the parts. The
    // URL uses `default_path` even when the entry gave its own path.
    artifact.url = std::string(base) + "/" + std::string(default_path);
  }
  auto url = utils::url::Url::parse(artifact.url);
  if (!url) return fail(utils::url::olvex_message(url.error()));
  // Applies to given and built URLs alike, so a base taken from the entry's "url" is covered too.
  if ((url->scheme() != "https" && url->scheme() != "http") || url->has_credentials()) {
    return fail(message("invalid artifact URL"));
  }
  return utils::ok;
}

utils::Result<std::optional<LibrariesValue>, std::string> merge_multimc_libraries(
    const json::Value& entry, const PackFileSource& pack, const fs::path& libraries_dir,
    std::vector<LocalLibrary>& locals, const LibraryTarget& target, utils::FileOps& ops) {
  LibrariesValue library;
  if (auto read = codec::decode_value(entry, library); !read) return fail(read.error().to_string());
  if (library.name.empty()) return fail(message("missing library coordinate"));
  // Decided before the name becomes a path, so an entry for another system cannot fail on its path
  // or URL here.
  OLVEX_TRY(const bool applies, rules_allow(library.rules, target));
  if (!applies) return std::optional<LibrariesValue>();
  // The rules have been settled for this system, so the result carries none and applies
  // unconditionally.
  library.rules.clear();
  // The MultiMC keys and a loader's "url" have been used up here; the version file gets the
  // game's own library form only.
  library.kept_keys = {};
  auto maven = version::convert_library_name_to_path(library.name);
  if (!maven) return fail(maven.error().message);
  OLVEX_TRY(const std::string maven_path, utils::sanitize_file_name(*maven));

  // The MultiMC keys are read from `entry`, because the decoded library no longer holds its kept
  // keys.
  if (const json::Value* hint = entry.find("MMC-hint"); hint != nullptr && hint->is_string() && hint->as_string() == "local") {
    return store_local(std::move(library), entry, maven_path, pack, libraries_dir, locals, ops);
  }
  std::string base = target.default_base_url;
  if (const json::Value* url = entry.find("url"); url != nullptr && url->is_string()) base = url->as_string();

  if (library.natives) {
    if (entry.find("MMC-absoluteUrl") != nullptr || entry.find("MMC-absulute_url") != nullptr) {
      return fail(message("absolute URL overrides on native classifiers are unsupported"));
    }
    const auto classifier = version::native_classifier(library, target.profile);
    // The library has natives but none for this profile: it is left out without an error.
    if (!classifier) return std::optional<LibrariesValue>();
    if (!library.downloads) library.downloads = version::LibrariesDownloads{};
    if (!library.downloads->classifiers) library.downloads->classifiers.emplace();
    DownloadsArtifact* artifact = library.downloads->classifiers->find(*classifier);
    // An artifact the entry already lists for this classifier is kept and only its gaps are
    // filled; otherwise an empty one is added. The pointer refers into the map, so nothing may be
    // inserted there before the check below.
    if (artifact == nullptr) artifact = &library.downloads->classifiers->insert_or_assign(*classifier, DownloadsArtifact{});
    auto classified = version::convert_library_name_to_path(library.name, *classifier);
    if (!classified) return fail(classified.error().message);
    OLVEX_CHECK(check_artifact_url(*artifact, *classified, base));
    return std::optional<LibrariesValue>(std::move(library));
  }

  if (!library.downloads) library.downloads = version::LibrariesDownloads{};
  if (!library.downloads->artifact) library.downloads->artifact = DownloadsArtifact{};
  const json::Value* absolute = entry.find("MMC-absoluteUrl");
  // Both spellings of the key are accepted, and the first takes precedence when both are present.
  if (absolute == nullptr) absolute = entry.find("MMC-absulute_url");
  if (absolute != nullptr && absolute->is_string()) {
    // Overrides the URL in the entry's own downloads; check_artifact_url then sees a URL that is
    // not empty and leaves the base unused.
    library.downloads->artifact->url = absolute->as_string();
  }
  OLVEX_CHECK(check_artifact_url(*library.downloads->artifact, maven_path, base));
  return std::optional<LibrariesValue>(std::move(library));
}

}  // namespace olvex::instance::helpers::multimc
