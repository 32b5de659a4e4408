/*
 * Works out how one file of an instance differs from the text published before.
 * diff_campus_modpack_publish_file checks the arguments, looks up the instance and decides whether
 * the base copy is on disk; when it is not, fetch_previous_content puts it there.
 * publish_text_diff then works from the instance folder and the SHA-1, so the steps share nothing
 * but the stored base copy, and the fetch has to end before the diff starts. File checks, the
 * store and the diff run through runtime::spawn_blocking, so a failure of the pool is tested apart
 * from the step's own failure.
 */
#include "instance/modpack_publish/commands/publish_file_diff.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <utility>

#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/apply/staging_fetch.hpp"
#include "instance/modpack_update/apply/text_baseline.hpp"
#include "instance/modpack_update/text/base_copies.hpp"
#include "instance/modpack_update/campus/campus_install_job.hpp"
#include "instance/modpack_update/hosts/fetch_only_host.hpp"
#include "instance/modpack_update/link/instance_lookup.hpp"
#include "instance/modpack_update/log_targets.hpp"
#include "instance/modpack_update/changes/publish_defaults.hpp"
#include "instance/modpack_update/remote/update_target.hpp"
#include "instance/modpack_update/text/text_class.hpp"
#include "instance/modpack_update/release/release_record.hpp"
#include "runtime/blocking_pool.hpp"
#include "utils/codec/enumeration.hpp"
#include "utils/codec/record.hpp"
#include "utils/file_tree_ops.hpp"
#include "utils/logging/logger.hpp"
#include "utils/path_guard.hpp"
#include "utils/uuid.hpp"

namespace olvex::instance::modpack_update {

// Defined in modpack_update because the enum is declared there. The strings are the spellings the
// codes have in an answer, so changing one changes what readers of the answer must match.
OLVEX_ENUM_DEFINE(PublishDiffCode, variant("notTextType", PublishDiffCode::NotTextType),
                  variant("tooLarge", PublishDiffCode::TooLarge), variant("binary", PublishDiffCode::Binary),
                  variant("notUtf8", PublishDiffCode::NotUtf8), variant("localMissing", PublishDiffCode::LocalMissing),
                  variant("baseMissing", PublishDiffCode::BaseMissing));

}  // namespace olvex::instance::modpack_update

namespace olvex::instance::modpack_publish::commands {

namespace fs = std::filesystem;
namespace mu = modpack_update;
using utils::OlvexError;

OLVEX_RECORD_DEFINE(PublishFileDiff, "PublishFileDiff", Lenient, field("hunks", &PublishFileDiff::hunks, Optional),
                    field("unavailable", &PublishFileDiff::unavailable, Optional));

namespace {

// 2 MiB (2 * 1024 * 1024 bytes). The test against it is "greater than", so a file of exactly
// 2,097,152 bytes may still cause a fetch and one of 2,097,153 bytes does not.
constexpr std::uint64_t kTextLimit = 2'097'152;

// Empty text is refused, not accepted as trivially matching; publish_diff_arguments_valid relies
// on this to turn away an empty version id or project id.
bool all_of(std::string_view text, bool (*allowed)(char) noexcept) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (!allowed(c)) return false;
  }
  return true;
}
bool is_hex(char c) noexcept { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
// Plain range comparisons keep this to ASCII whatever the locale; a byte of a multi-byte UTF-8
// character fails.
bool is_id_char(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '-' || c == '_';
}

// The base copy is looked up by the lower-case spelling, while a request may use either case:
// "AB12" becomes "ab12". Digits and letters already in lower case stay as they are.
std::string lower_hex(std::string_view sha1) {
  std::string out(sha1);
  for (char& c : out) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The default value means "no such file", which is what local_file returns when neither name
// matches; size has a meaning only when exists is true.
struct LocalFile {
  bool exists = false;
  std::uint64_t size = 0;
};

// The file itself, else its ".disabled" twin; only a regular file counts (no link).
LocalFile local_file(const fs::path& dir, const std::string& path) {
  // The plain name wins when both exist: for "config/a.txt" the twin "config/a.txt.disabled" is
  // looked at only if the first is missing or is not a regular file. lstat does not follow a link
  // in the last part of the path, so a link fails S_ISREG and the loop goes on.
  for (const std::string& candidate : {path, path + ".disabled"}) {
    struct stat st {};
    if (::lstat((dir / candidate).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      return {true, static_cast<std::uint64_t>(st.st_size)};
    }
  }
  return {};
}

// A value from text_file_class counts against the file. The size passed is a fixed 0, so the real
// size plays no part here; the caller compares it with kTextLimit itself.
bool mergeable_by_name(std::string_view path) { return !mu::text_file_class(path, 0).has_value(); }

// What the diff does next: compare with the base copy on disk, or fetch the previous content.
enum class BaseState { Present, Fetch, Skip };

// Builds the origin to fetch from without touching the instance. An instance with no origin gets a
// Campus one made from its own game version and loader. In both cases the project and version ids
// come from the request, so the version fetched is the one the caller named, not the one the
// instance was installed from.
InstanceOrigin version_origin(const Instance& instance, const PublishDiffRequest& request) {
  InstanceOrigin origin;
  if (instance.origin) {
    origin = *instance.origin;
  } else {
    origin.platform = OriginPlatform::Campus;
    origin.game_version = instance.version;
    origin.loader_type = instance.mod_loader.loader_type;
  }
  origin.project_id = request.previous_project_id;
  origin.version_id = request.previous_version_id;
  return origin;
}

using Fetched = utils::Result<void, std::string>;

// Downloads the one entry into `scratch` and stores it as the base copy of its SHA-1.
boost::asio::awaitable<Fetched> download_and_store(shell::AppHandle app, Instance instance,
                                                   const mu::StoredRemoteFile& entry, mu::apply::LocatorMap locators,
                                                   fs::path scratch, utils::FileOps& ops) {
  (void)mu::report_progress_step(app, instance);
  // A list of one, holding a pointer to the caller's entry. That entry lives in the remote record
  // of fetch_previous_content, which must stay alive until this coroutine has finished.
  const std::vector<const mu::StoredRemoteFile*> files = {&entry};
  if (auto located = co_await mu::apply::locate_update_packs(files, locators); !located) {
    co_return utils::fail(std::move(located).error().message);
  }
  mu::FetchOnlyHost host(app, instance.version_path, "a publish file diff");
  auto staged = co_await mu::apply::stage_update_files(host, scratch, files, locators);
  if (!staged) co_return utils::fail(std::move(staged).error().message);
  // Guards the front() below, which is undefined on an empty list. A download that staged nothing
  // is a failure here, not an empty file.
  if (staged->empty()) co_return utils::fail(std::string("no content"));
  // The closure runs on a pool thread, so it owns the folder, the entry and the bytes. `ops` is
  // held by reference and must outlive the call, which it does as long as the caller of the whole
  // diff keeps it alive until the answer.
  auto store = [dir = instance.version_path, entry = mu::new_release_file(entry.path, entry.key.sha1, entry.key.size,
                                                                          entry.disabled),
                bytes = std::move(staged->front()), &ops]() -> Fetched {
    const mu::apply::TextBaselineEntry baseline{entry.path, entry.sha1, entry.size};
    if (auto stored = mu::apply::store_text_baseline(dir, baseline, bytes, ops); !stored) {
      return utils::fail(stored.error().to_string());
    }
    return utils::ok;
  };
  auto stored = co_await runtime::spawn_blocking(std::move(store));
  // The outer failure means the closure did not deliver a result; the inner one, returned below,
  // is the store's own answer.
  if (!stored) co_return utils::fail(runtime::olvex_message(stored.error()));
  co_return std::move(stored).value();
}

boost::asio::awaitable<void> remove_scratch(fs::path scratch) {
  auto remove = [scratch = std::move(scratch)] { (void)utils::remove_tree(scratch); };
  // Its outcome changes nothing the caller answers.
  (void)co_await runtime::spawn_blocking(std::move(remove));
}

// Fetches the previous version's copy of the file into the base copies. A version without the
// file is no failure: the diff then answers "baseMissing".
boost::asio::awaitable<utils::Result<void, OlvexError>> fetch_previous_content(shell::AppHandle app,
                                                                              const Instance& instance,
                                                                              const PublishDiffRequest& request,
                                                                              utils::FileOps& ops) {
  // One error for the steps that reach or store the previous version; their details go to the log
  // and the caller sees the same code. A failing look at the local file keeps its own message.
  const OlvexError unavailable(InstanceError::ModpackPublishPreviousUnavailable);
  auto remote = co_await mu::sources::fetch_remote_version(app, version_origin(instance, request),
                                                           instance.version_path, instance.name);
  if (!remote) {
    OLVEX_LOG_WARN(mu::kModpackCommandsLogTarget, "publish diff: previous version {} unavailable: {}",
                   request.previous_version_id, remote.error().message);
    co_return utils::fail(unavailable);
  }
  // The local file's presence and size are part of the search for the matching entry, so they are
  // read again here; decide handed on only its verdict.
  auto look = [dir = instance.version_path, path = request.path] { return local_file(dir, path); };
  auto looked = co_await runtime::spawn_blocking(std::move(look));
  if (!looked) co_return utils::fail(OlvexError(runtime::olvex_message(looked.error())));
  std::vector<mu::PublishedEntry> entries;
  entries.reserve(remote->record.files.size());
  // Entries keep the order of record.files, one for one. The index found below is used on
  // record.files, so skipping or sorting entries here would pick the wrong file to download.
  for (const mu::StoredRemoteFile& file : remote->record.files) entries.push_back({file.path, file.key.sha1, file.key.size});
  const std::optional<std::size_t> index =
      mu::find_text_base_entry(request.path, request.previous_sha1, looked->exists, looked->size, entries);
  if (!index) co_return utils::ok;

  // A fresh UUID per call gives two diffs running at once separate folders, so removing one does
  // not take away the other's download.
  const fs::path scratch = mu::update_folder(instance.version_path) /
                           (std::string(kPublishDiffFolderPrefix) + utils::Uuid::v4().hyphenated());
  Fetched fetched = co_await download_and_store(app, instance, remote->record.files[*index], remote->locators, scratch, ops);
  // Runs before `fetched` is examined, so the folder is removed after a failed download as well as
  // after a good one.
  co_await remove_scratch(scratch);
  if (!fetched) {
    OLVEX_LOG_WARN(mu::kModpackCommandsLogTarget, "publish diff: previous {} not stored: {}", request.path,
                   fetched.error());
    co_return utils::fail(unavailable);
  }
  co_return utils::ok;
}

// An empty list of hunks still sets `hunks`, so "no differences" stays distinct from
// "unavailable". When the variant holds no hunks it must hold a code, otherwise std::get throws.
PublishFileDiff as_answer(mu::PublishTextDiff diff) {
  if (auto* hunks = std::get_if<std::vector<mu::DiffHunk>>(&diff.answer)) return PublishFileDiff{std::move(*hunks), {}};
  return PublishFileDiff{std::nullopt, std::get<mu::PublishDiffCode>(diff.answer)};
}

}  // namespace

// Needed before any other use of the request: the path is joined to the instance folder and the
// ids go into the origin that is fetched. A SHA-1 of 39 or 41 digits fails on its length before
// its characters are looked at.
bool publish_diff_arguments_valid(const PublishDiffRequest& request) {
  if (!utils::sanitize_file_name(request.path)) return false;
  if (request.previous_sha1.size() != 40 || !all_of(request.previous_sha1, &is_hex)) return false;
  return all_of(request.previous_version_id, &is_digit) && all_of(request.previous_project_id, &is_id_char);
}

boost::asio::awaitable<utils::Result<PublishFileDiff, OlvexError>> diff_campus_modpack_publish_file(
    shell::AppHandle app, PublishDiffRequest request, utils::FileOps& ops) {
  if (!publish_diff_arguments_valid(request)) co_return utils::fail(OlvexError(InstanceError::ModpackUpdateUnsupported));
  auto found = mu::cloned_instance_by_id(app, request.instance_id);
  if (!found) co_return utils::fail(std::move(found).error());
  const Instance instance = std::move(found).value();
  const fs::path dir = instance.version_path;

  // Skip covers files for which fetching would be wasted: wrong type by name, no local file, or
  // too large, such as 3,000,000 bytes against the limit of 2,097,152. It is no answer in itself;
  // publish_text_diff still runs and gives the reason. The base copy is read only after these
  // cheaper tests pass.
  auto decide = [dir, path = request.path, sha1 = lower_hex(request.previous_sha1)]() -> utils::Result<BaseState, OlvexError> {
    const LocalFile local = local_file(dir, path);
    if (!mergeable_by_name(path) || !local.exists || local.size > kTextLimit) return BaseState::Skip;
    auto base = mu::read_base_copy(dir, sha1);
    if (!base) return utils::fail(OlvexError(base.error().to_string()));
    return *base ? BaseState::Present : BaseState::Fetch;
  };
  auto decided = co_await runtime::spawn_blocking(std::move(decide));
  if (!decided) co_return utils::fail(OlvexError(runtime::olvex_message(decided.error())));
  if (!*decided) co_return utils::fail(std::move(*decided).error());

  // Success here does not promise a base copy, since the previous version may lack the file. The
  // code below therefore does not assume one and leaves that case to publish_text_diff.
  if (**decided == BaseState::Fetch) {
    if (auto fetched = co_await fetch_previous_content(app, instance, request, ops); !fetched) {
      co_return utils::fail(std::move(fetched).error());
    }
  }

  auto diff = [dir, path = request.path, sha1 = request.previous_sha1] { return mu::publish_text_diff(dir, path, sha1); };
  auto diffed = co_await runtime::spawn_blocking(std::move(diff));
  if (!diffed) co_return utils::fail(OlvexError(runtime::olvex_message(diffed.error())));
  if (!*diffed) co_return utils::fail(OlvexError(std::move(*diffed).error()));
  co_return as_answer(std::move(*diffed).value());
}

}  // namespace olvex::instance::modpack_publish::commands
