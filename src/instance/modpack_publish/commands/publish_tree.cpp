/*
 * Prepares what a publish starts from: the instance's files set against the previous release of
 * the same project, game version and loader. prepare_campus_modpack_publish_tree looks up the
 * instance, fetches that release when a project is given, and passes both to build_publish_tree.
 * The service's answer is turned into a PreviousRelease by previous_release_from_line, which does
 * no network or disk work of its own.
 */
#include "instance/modpack_publish/commands/publish_tree.hpp"

#include <limits>
#include <utility>

#include "instance/models/instance_error.hpp"
#include "instance/modpack_publish/service_client.hpp"
#include "instance/modpack_update/link/instance_lookup.hpp"
#include "instance/modpack_update/changes/change_scan.hpp"
#include "instance/modpack_update/sources/channel_client.hpp"
#include "storage/json_storage.hpp"
#include "tasks/net/http_error.hpp"
#include "utils/codec/record.hpp"

namespace olvex::instance::modpack_publish::commands {

namespace mu = modpack_update;
namespace fs = std::filesystem;
using utils::OlvexError;

// `previous` is the one optional field, as a new project, or a line without a published version,
// has no earlier release.
OLVEX_RECORD_DEFINE(PublishTree, "PublishTree", Lenient, field("files", &PublishTree::files, Required),
                    field("ghosts", &PublishTree::ghosts, Required), field("rules", &PublishTree::rules, Required),
                    field("included", &PublishTree::included, Required), field("once", &PublishTree::once, Required),
                    field("changes", &PublishTree::changes, Required),
                    field("previous", &PublishTree::previous, Optional));

namespace {

OlvexError remote_invalid() { return OlvexError(InstanceError::ModpackUpdateRemoteInvalid); }

// Gives the id as decimal text if it fits a signed 64-bit integer: 42 becomes "42",
// 9223372036854775807 is still accepted, and 9223372036854775808 gives none. A missing id, or one
// that is not an integer, also gives none.
std::optional<std::string> signed_id_text(const json::Value* id) {
  if (id == nullptr) return std::nullopt;
  if (id->is_i64()) return std::to_string(id->as_i64());
  if (id->is_u64() && id->as_u64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::to_string(id->as_u64());
  }
  return std::nullopt;
}

// The line's previous release, none when the line has no published version yet.
boost::asio::awaitable<utils::Result<std::optional<mu::PreviousRelease>, OlvexError>> fetch_previous_release(
    shell::AppHandle app, const Instance& instance, const std::string& project) {
  // The loader's name is part of the request, so a loader without one is refused before anything
  // is sent.
  const std::optional<std::string_view> loader = mu::sources::campus_loader_name(instance.mod_loader.loader_type);
  if (!loader) co_return utils::fail(OlvexError(InstanceError::ModpackUpdateUnsupported));
  auto answer = co_await fetch_campus_line(app, project, instance.version, std::string(*loader));
  if (!answer) co_return utils::fail(std::move(answer).error());
  // No answer object means the line has nothing published. That is a success with an empty value,
  // unlike a failed request.
  if (!*answer) co_return std::optional<mu::PreviousRelease>();
  // Made here because it names the response's URL, which the parser below does not know.
  const OlvexError undecodable(
      tasks::net::HttpError::make(tasks::net::HttpErrorKind::Decode, (*answer)->url().text(), "").to_string());
  auto body = co_await read_answer_body(**answer);
  if (!body) co_return utils::fail(std::move(body).error());
  auto release = previous_release_from_line(*body, undecodable);
  if (!release) co_return utils::fail(std::move(release).error());
  co_return std::optional<mu::PreviousRelease>(std::move(release).value());
}

}  // namespace

// Refuses an empty slug and characters such as "/", "?" or a space before the slug goes into a
// request.
bool is_project_slug(std::string_view project) noexcept {
  if (project.empty()) return false;
  for (const char c : project) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

// Text that is not JSON gives the caller's `undecodable`; valid JSON with a missing or unusable
// manifest gives ModpackUpdateRemoteInvalid. A missing id is no failure and leaves version_id
// empty. For example, an "id" of 42 beside a usable manifest gives version_id "42".
utils::Result<mu::PreviousRelease, OlvexError> previous_release_from_line(std::string_view body,
                                                                          const OlvexError& undecodable) {
  auto parsed = json::parse(body);
  if (!parsed) return utils::fail(undecodable);
  const json::Value* manifest = parsed->find("manifest");
  if (manifest == nullptr) return utils::fail(remote_invalid());
  auto release = mu::previous_release_from_value(*manifest);
  if (!release) return utils::fail(remote_invalid());
  release->version_id = signed_id_text(parsed->find("id"));
  return std::move(release).value();
}

boost::asio::awaitable<utils::Result<PublishTree, OlvexError>> prepare_campus_modpack_publish_tree(
    shell::AppHandle app, std::string instance_id, std::optional<std::string> project) {
  auto found = mu::cloned_instance_by_id(app, instance_id);
  if (!found) co_return utils::fail(std::move(found).error());
  const Instance instance = std::move(found).value();

  std::optional<mu::PreviousRelease> previous;
  // Without a project `previous` stays empty and the service is not asked. With one, a failed
  // fetch ends the command, so a tree is not built as if there were no earlier release.
  if (project) {
    if (!is_project_slug(*project)) co_return utils::fail(OlvexError(InstanceError::ModpackUpdateUnsupported));
    auto fetched = co_await fetch_previous_release(app, instance, *project);
    if (!fetched) co_return utils::fail(std::move(fetched).error());
    previous = std::move(fetched).value();
  }

  // `previous` is moved and must not be read after this call; `project` is passed along as given,
  // possibly empty.
  auto built = co_await build_publish_tree(instance.version_path, instance.name, std::move(previous), project);
  if (!built) co_return utils::fail(std::move(built).error());
  co_return std::move(built).value();
}

}  // namespace olvex::instance::modpack_publish::commands
