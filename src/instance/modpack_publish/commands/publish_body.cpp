/*
 * Prepares one publish job from an instance folder and registers its version with the channel
 * service. Files are checked, split and hashed, component files are staged, the service is asked
 * which contents it lacks, and just those are packed. The job record is saved before the POST
 * without a version id and again after it with the id and the upload session. Errors before the
 * POST leave nothing registered, while later ones are plain refusals, are flagged as perhaps
 * registered, or follow a withdrawal.
 */
#include "instance/modpack_publish/commands/publish_body.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <utility>

#include "instance/commands/instance_list.hpp"
#include "instance/helpers/modpack/multimc_snapshot.hpp"
#include "instance/helpers/modpack/publish_staging.hpp"
#include "instance/helpers/paths.hpp"
#include "instance/models/instance_error.hpp"
#include "instance/modpack_publish/commands/publish_body_requests.hpp"
#include "instance/modpack_publish/job/job_log.hpp"
#include "instance/modpack_publish/job/publish_events.hpp"
#include "instance/modpack_publish/manifest/publish_manifest.hpp"
#include "instance/modpack_publish/manifest/recorded_entries.hpp"
#include "instance/modpack_publish/pack/publish_pack.hpp"
#include "instance/modpack_update/link/instance_lookup.hpp"
#include "instance/modpack_update/sources/channel_client.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/borrowing_blocking.hpp"
#include "utils/atomic_file.hpp"
#include "utils/codec/record.hpp"
#include "utils/logging/logger.hpp"
#include "utils/path_guard.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::instance::modpack_publish::commands {

namespace fs = std::filesystem;
namespace mu = modpack_update;
namespace hm = helpers::modpack;
using utils::OlvexError;

OLVEX_RECORD_DEFINE(NewProject, "NewProject", Lenient, field("name", &NewProject::name, Required),
                    field("summary", &NewProject::summary, Defaulted));

namespace {

template <class T>
using Answer = utils::Result<T, OlvexError>;

std::optional<std::uint64_t> unsigned_below(const json::Value* value, std::uint64_t limit) {
  // The limit itself is excluded: with 1 << 32, 4294967295 passes and 4294967296 does not, so what
  // passes fits a 32-bit integer. A missing member, a negative number or a string gives none as
  // well.
  if (value == nullptr || !value->is_u64() || value->as_u64() >= limit) return std::nullopt;
  return value->as_u64();
}

// The pack written in the job's work folder and measured as it was written, not yet flushed
// (job::PendingPack flushes and names it).
boost::asio::awaitable<Answer<record::RecordedPack>> write_pack(std::vector<mu::RecordedObject> objects,
                                                                record::PublishJobPaths paths, utils::FileOps& ops) {
  // The object list is moved into the job and out of it again, hence `mutable`, while `ops` is
  // held by reference and must outlive the write.
  auto job = [objects = std::move(objects), paths, &ops]() mutable -> Answer<record::RecordedPack> {
    // Not checked entry by entry again: reading and inflating the whole pack a second time took
    // as long as writing it, and each entry's content was checked against its name while it was
    // written.
    return pack::write_publish_pack(std::move(objects), record::written_pack_path(paths), paths.pack, ops);
  };
  auto written = co_await runtime::run_blocking(std::move(job));
  co_return written;
}

// Only hash and size go into the manifest for a patch or library; where the staged file lies on
// this disk stays out of it.
manifest::PublishComponents manifest_components(const hm::StagedComponents& staged) {
  manifest::PublishComponents components;
  components.mmc_pack = staged.mmc_pack.value;
  components.instance_cfg = staged.instance_cfg;
  for (const auto& [uid, file] : staged.patches) components.patches.emplace(uid, manifest::ComponentBlob{file.sha1, file.size});
  for (const auto& [path, file] : staged.libraries) {
    components.libraries.emplace(path, manifest::ComponentBlob{file.sha1, file.size});
  }
  return components;
}

std::int64_t unix_millis_now() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Answers none unless the object is complete: a string id and unsigned part_size, part_count and
// generation. A half-read session is not passed on, and modpack_publish_body treats none as a
// failure when there is a pack to upload.
std::optional<record::RecordedUpload> parse_upload_session(const json::Value* upload) {
  if (upload == nullptr || !upload->is_object()) return std::nullopt;
  const json::Value* id = upload->find("id");
  const std::optional<std::uint64_t> part_size =
      unsigned_below(upload->find("part_size"), std::numeric_limits<std::uint64_t>::max());
  const json::Value* size_value = upload->find("part_size");
  const std::optional<std::uint64_t> part_count = unsigned_below(upload->find("part_count"), std::uint64_t{1} << 32);
  const std::optional<std::uint64_t> generation = unsigned_below(upload->find("generation"), std::uint64_t{1} << 32);
  // unsigned_below leaves its limit out, so the largest 64-bit value gives an empty part_size; the
  // second half lets that one through. Either half implies that size_value is there and unsigned,
  // which the read of size_value->as_u64() in the result relies on.
  const bool size_ok = part_size || (size_value != nullptr && size_value->is_u64());
  if (id == nullptr || !id->is_string() || !size_ok || !part_count || !generation) return std::nullopt;
  return record::RecordedUpload{id->as_string(), size_value->as_u64(), static_cast<std::uint32_t>(*part_count),
                                static_cast<std::uint32_t>(*generation)};
}

// `ops` is held by reference across the awaits, so the caller must keep it alive until the result
// is there. The selection and the rules are checked before the hashing, and the pack is written
// before the registration, whose body carries its hash and size.
boost::asio::awaitable<utils::Result<PreparedPublishJob, PublishBodyError>> modpack_publish_body(shell::AppHandle app, PublisherAccess access,
                                                                        PublishBodyInput input, utils::FileOps& ops) {
  // The instance, its loader's name at the service and the job's files.
  auto found = mu::cloned_instance_by_id(app, input.instance_id);
  if (!found) co_return utils::fail(std::move(found).error());
  const Instance instance = std::move(found).value();
  const std::optional<std::string_view> loader = mu::sources::campus_loader_name(instance.mod_loader.loader_type);
  if (!loader) co_return utils::fail(OlvexError(InstanceError::ModpackUpdateUnsupported));
  auto paths = record::publish_job_paths(input.records_dir, input.job_id);
  if (!paths) co_return utils::fail(std::move(paths).error());
  const fs::path& version_dir = instance.version_path;

  std::optional<hm::ComponentSnapshot> snapshot;
  if (instance::commands::has_multimc_components_file(version_dir)) {
    auto read = co_await hm::load_multimc_profile_snapshot(version_dir);
    // A component file that fails to load and one that yields no snapshot end in the same error;
    // going on would leave the components out of the manifest.
    if (!read || !*read) co_return utils::fail(OlvexError(InstanceError::ModpackExportProfileMissing));
    snapshot = std::move(**read);
  }

  // The selection and the rules, then the files that may be published, hashed.
  if (auto unique = mu::check_duplicate_selection(input.files); !unique) {
    co_return utils::fail(OlvexError(std::move(unique).error()));
  }
  for (const mu::RemoteRule& rule : input.rules) {
    // Only the verdict is used: an unacceptable rule path ends the publish, an accepted one stays
    // as it was given.
    if (auto safe = utils::sanitize_file_name(rule.path); !safe) co_return utils::fail(OlvexError(std::move(safe).error()));
  }
  mu::SplitSelection selection = mu::split_publish_selection(input.files, instance.name);
  const runtime::TimePoint hashing_start = runtime::real_clock().now();
  auto hashed = co_await hash_selection(app, input.instance_id, version_dir, selection.publishable);
  if (!hashed) co_return utils::fail(std::move(hashed).error());
  OLVEX_LOG_INFO(job::kJobLogTarget, "Modpack publish {} hashed {} files in {}s", input.job_id, hashed->size(),
                 job::two_decimals(runtime::real_clock().now() - hashing_start));
  manifest::PublishManifestInput manifest_input =
      manifest::split_hashed_publish_files(std::move(hashed).value(), input.rules, instance.name);
  // Sorted so that the excluded list, and later the record's skipped list, do not depend on the
  // order of the selection.
  std::sort(selection.refused.begin(), selection.refused.end());
  manifest_input.excluded = selection.refused;
  // Rules alone are enough to publish. Component files do not count, as they are staged only after
  // this test: an instance with components but no file and no rule ends here.
  if (manifest_input.files.empty() && manifest_input.rules.empty()) {
    co_return utils::fail(OlvexError(kNothingToPublish));
  }

  // The component files of a MultiMC component instance, staged in the job's work folder.
  std::optional<hm::StagedComponents> staged;
  if (snapshot) {
    static constexpr InstanceSubdirType kLibraries[] = {InstanceSubdirType::Libraries};
    const auto libraries = get_instance_subdir_paths(app, instance, kLibraries);
    if (!libraries || libraries->empty()) co_return utils::fail(OlvexError(InstanceError::InstanceNotFoundById));
    // The job owns copies of the snapshot and the paths, so on the pool it shares nothing with
    // this coroutine but `ops`.
    auto job = [snapshot = *snapshot, libraries = libraries->front(), work = paths->work, &ops] {
      return hm::stage_publish_components(snapshot.local_patches, snapshot.local_libraries, snapshot.instance_cfg,
                                          snapshot.mmc_pack, libraries, work, ops);
    };
    auto made = co_await runtime::run_blocking(std::move(job));
    if (!made) co_return utils::fail(OlvexError(std::move(made).error()));
    staged = std::move(made).value();
    manifest_input.components = manifest_components(*staged);
  }

  // Stays empty for a new project and is then sent as null; for an existing one a failed lookup
  // ends the publish.
  std::optional<std::int64_t> parent;
  if (input.project) {
    auto line = co_await fetch_parent(app, *input.project, instance, *loader);
    if (!line) co_return utils::fail(std::move(line).error());
    parent = *line;
  }

  // One object per content: the first file of a content (in path order) is its source, then the
  // component files.
  std::map<std::string, mu::RecordedObject> objects;
  for (const mu::PreviousFile& file : manifest_input.files) {
    // On disk a disabled file carries the suffix that its path here lacks: with path "mods/a.jar"
    // the source is "mods/a.jar.disabled". The extension is judged by the plain path, so it counts
    // as .jar either way.
    const fs::path source = version_dir / (file.disabled ? file.path + ".disabled" : file.path);
    // try_emplace keeps the entry that is there: if a.jar and b.jar have one hash, the object
    // keeps a.jar as its source and the second call changes nothing.
    objects.try_emplace(file.sha1, mu::RecordedObject{file.sha1, source, pack::is_stored_extension(file.path)});
  }
  if (staged) {
    for (const auto& [uid, file] : staged->patches) {
      // A patch is keyed by its uid, which is not a file name, so ".json" is added for the
      // extension test.
      objects.try_emplace(file.sha1, mu::RecordedObject{file.sha1, file.path, pack::is_stored_extension(uid + ".json")});
    }
    for (const auto& [path, file] : staged->libraries) {
      objects.try_emplace(file.sha1, mu::RecordedObject{file.sha1, file.path, pack::is_stored_extension(path)});
    }
  }
  auto client = mu::sources::campus_http_client(app);
  if (!client) co_return utils::fail(std::move(client).error());
  if (!access.send) co_return utils::fail(OlvexError(std::string_view("NOT_FOUND")));
  std::vector<std::string> keys;
  keys.reserve(objects.size());
  for (const auto& [sha1, object] : objects) keys.push_back(sha1);
  auto missing = co_await fetch_missing(app, access, *client, keys);
  if (!missing) co_return utils::fail(std::move(missing).error());
  // Holds what the service lacks: with 5 objects of which 2 are missing, the pack gets 2. With
  // none missing there is no pack, `pack` is sent as null and the job needs no upload session.
  std::vector<mu::RecordedObject> packed;
  auto selected = manifest::select_recorded_entries(objects, *missing);
  while (std::optional<mu::RecordedObject> object = selected.next()) packed.push_back(std::move(*object));

  std::optional<record::RecordedPack> pack_descriptor;
  if (!packed.empty()) {
    job::emit_publish_progress(app, input.instance_id, job::kPackingStage, 0, 1);
    if (auto made = utils::create_dir_all(input.records_dir, ops); !made) {
      co_return utils::fail(OlvexError(utils::wrap_file_fault(std::move(made).error(), input.records_dir).to_string()));
    }
    const runtime::TimePoint packing_start = runtime::real_clock().now();
    // `packed` is copied into the call, because the record takes the list further down.
    auto written = co_await write_pack(packed, *paths, ops);
    if (!written) co_return utils::fail(std::move(written).error());
    pack_descriptor = std::move(written).value();
    OLVEX_LOG_INFO(job::kJobLogTarget, "Modpack publish {} packed {} objects ({} bytes) in {}s", input.job_id,
                   packed.size(), pack_descriptor->size,
                   job::two_decimals(runtime::real_clock().now() - packing_start));
    job::emit_publish_progress(app, input.instance_id, job::kPackingStage, 1, 1);
  }

  // The registration.
  json::Value body = json::Value::object({
      {"project", input.project ? json::Value(*input.project) : json::Value()},
      {"new_project", input.new_project ? json::Value::object({{"name", input.new_project->name},
                                                               {"summary", input.new_project->summary}})
                                        : json::Value()},
      {"game_version", instance.version},
      {"loader_type", std::string(*loader)},
      {"loader_version", manifest::normalize_loader_version(instance.mod_loader.loader_type, instance.mod_loader.version)},
      {"version_number", input.version_number},
      {"changelog", input.changelog},
      {"parent_version_id", parent ? json::Value(*parent) : json::Value()},
      {"manifest", manifest::build_publish_manifest(manifest_input)},
      {"pack", pack_descriptor ? json::Value::object({{"sha1", pack_descriptor->sha1}, {"size", pack_descriptor->size}})
                               : json::Value()},
  });
  // The project's name is asked first, so that the record written before the registration holds
  // everything but the version id: a launcher killed while the service answers leaves a record
  // that names what it may have registered.
  std::optional<std::string> named;
  // An empty answer does not stop the publish: the slug then serves as the name.
  if (input.project) named = co_await fetch_project_name(app, *input.project);

  record::JobRecord job_record;
  job_record.id = input.job_id;
  job_record.phase = record::JobPhase::Registering;
  job_record.created_at = unix_millis_now();
  job_record.instance_id = input.instance_id;
  // White space alone counts as no name: a display name of two spaces gives instance.name, while
  // one with spaces around a word is kept untrimmed.
  job_record.instance_name =
      utils::trim_unicode_white_space(instance.display_name).empty() ? instance.name : instance.display_name;
  job_record.project_slug = input.project.value_or("");
  job_record.project_name = input.new_project ? input.new_project->name : named.value_or(job_record.project_slug);
  job_record.version_number = input.version_number;
  for (const mu::PreviousFile& file : manifest_input.files) job_record.files.push_back({file.path, file.sha1, file.size});
  if (staged) job_record.mmc_pack = staged->mmc_pack.value;
  // Can be moved out only now, after build_publish_manifest has read manifest_input.
  job_record.skipped = std::move(manifest_input.excluded);
  job_record.objects = std::move(packed);
  job_record.pack = pack_descriptor;
  // Takes job_record by reference, so the same lambda writes the registering state now and the
  // uploading state later. The record must not change while a save runs, which awaiting each save
  // ensures.
  auto save = [&job_record, dir = input.records_dir, &ops] { return record::save_publish_record(job_record, dir, ops); };
  if (auto saved = co_await runtime::run_blocking_borrowing(save); !saved) co_return utils::fail(std::move(saved).error());

  const runtime::TimePoint registering_start = runtime::real_clock().now();
  ServiceRequest registration{"POST", "/versions", std::move(body)};
  // From here on a failure that is no plain refusal leaves the version perhaps registered.
  const auto unconfirmed = [](OlvexError error) { return PublishBodyError(std::move(error), true); };
  auto registered = co_await access.send(app, *client, std::move(registration));
  if (!registered) {
    // A request that never went out (no session, a renewal that failed before the resend, no
    // connection) is refused like any other; one that went out may have been stored.
    const bool sent = registered.error().sent;
    OlvexError error(std::move(registered).error());
    if (!sent) co_return utils::fail(std::move(error));
    co_return utils::fail(unconfirmed(std::move(error)));
  }
  if (!is_success_status(registered->status())) {
    // A client error is the service's verdict on the request; a server error may come after
    // the version was stored. A 408 is a client error like the others: the service gave up
    // waiting for the whole request, so it has none to store.
    const bool refused_plainly = registered->status() < 500;
    const ServiceErrorBody refused = co_await read_service_error(std::move(registered).value());
    // This code gets an error of its own whatever the status, in place of the service's message.
    if (refused.code == "PARENT_MISMATCH") co_return utils::fail(OlvexError(InstanceError::ModpackPublishStale));
    // With a 422 the flag is false and the version counts as not stored; with a 503 it is true.
    co_return utils::fail(PublishBodyError(OlvexError(refused.message), !refused_plainly));
  }
  auto answer = co_await json_body(*registered);
  // The status was a success, so a version may well exist, but without a readable id it cannot be
  // withdrawn from here; hence the flag on this failure and the next.
  if (!answer) co_return utils::fail(unconfirmed(std::move(answer).error()));
  const std::optional<std::int64_t> version_id = signed_id(answer->find("id"));
  if (!version_id) co_return utils::fail(unconfirmed(OlvexError(kUnrecognisedVersion)));

  const json::Value* upload_value = answer->find("upload");
  std::optional<record::RecordedUpload> upload = parse_upload_session(upload_value);
  std::uint64_t concurrency = kDefaultUploadConcurrency;
  if (upload_value != nullptr && upload_value->is_object()) {
    if (const json::Value* granted = upload_value->find("concurrency"); granted != nullptr && granted->is_u64()) {
      concurrency = granted->as_u64();
    }
  }
  // A version whose pack cannot be uploaded would stay incomplete, so it is withdrawn before the
  // error is returned. Without a pack a missing session is no failure.
  if (pack_descriptor && !upload) {
    co_await withdraw_version(app, access, *client, *version_id);
    co_return utils::fail(OlvexError(kNoUploadSession));
  }

  if (const json::Value* slug = answer->find("project_slug"); slug != nullptr && slug->is_string()) {
    job_record.project_slug = slug->as_string();
  }
  // An existing project whose name could not be learnt shows the slug, so the name follows the
  // slug the service just answered.
  if (!input.new_project && !named) job_record.project_name = job_record.project_slug;
  job_record.phase = record::JobPhase::Uploading;
  job_record.version_id = *version_id;
  job_record.upload = upload;
  // Without this save the disk would hold a record with no version id, and a later run could not
  // tell which version it belongs to; the version is withdrawn instead.
  if (auto saved = co_await runtime::run_blocking_borrowing(save); !saved) {
    co_await withdraw_version(app, access, *client, *version_id);
    co_return utils::fail(std::move(saved).error());
  }
  OLVEX_LOG_INFO(job::kJobLogTarget, "Modpack publish {} registered as version {} in {}s", input.job_id, *version_id,
                 job::two_decimals(runtime::real_clock().now() - registering_start));
  // Only now: a record saved while the pack's blocks go to the disk waits for them (the file
  // system's journal commits them first), and the record's two saves would stand in the flush.
  std::optional<job::PendingPack> pending_pack;
  if (pack_descriptor) pending_pack = job::PendingPack::start(app, *paths);
  co_return PreparedPublishJob{std::move(job_record), concurrency, std::move(pending_pack)};
}

}  // namespace olvex::instance::modpack_publish::commands
