/*
 * Runs three requests against the channel service and turns each answer into page data or an
 * OlvexError. Arguments that go into the URL are encoded before the request is sent, a transport
 * failure is passed on, a status outside the success range becomes the service's own message, and
 * a body that is parsed goes through as_reader_result. The two reads go out anonymously; the
 * deletion needs the administrator role and the caller's PublisherAccess.
 */
#include "instance/modpack_publish/commands/project_commands.hpp"

#include <utility>

#include "instance/models/instance_error.hpp"
#include "instance/modpack_publish/role_check.hpp"
#include "instance/modpack_update/sources/channel_client.hpp"
#include "utils/url/path_segment.hpp"

namespace olvex::instance::modpack_publish::commands {

using utils::OlvexError;

namespace {

// The reader's text names the member and where the body broke.
template <class T>
utils::Result<T, OlvexError> as_reader_result(json::JsonResult<T> read) {
  // JSON errors are turned into OlvexError here, so both reading commands can return them as they
  // do transport errors.
  if (!read) return utils::fail(OlvexError(read.error().to_string()));
  return std::move(read).value();
}

}  // namespace

boost::asio::awaitable<utils::Result<std::vector<CampusProjectPage>, OlvexError>> list_campus_modpack_projects(
    shell::AppHandle app) {
  auto answer = co_await send_anonymous_get(app, "/projects");
  if (!answer) co_return utils::fail(std::move(answer).error());
  // A refusal is read as an error body, which takes the answer over; the body is read as projects
  // only past this block.
  if (!is_success_status(answer->status())) {
    const ServiceErrorBody refused = co_await read_service_error(std::move(answer).value());
    co_return utils::fail(OlvexError(refused.message));
  }
  auto body = co_await read_answer_body(*answer);
  if (!body) co_return utils::fail(std::move(body).error());
  auto projects = as_reader_result(read_campus_projects(*body));
  if (!projects) co_return utils::fail(std::move(projects).error());
  // Order and count carry over one to one; an empty listing is a success with an empty vector.
  std::vector<CampusProjectPage> pages;
  pages.reserve(projects->size());
  for (const CampusProject& project : *projects) pages.push_back(project_page(project));
  co_return pages;
}

boost::asio::awaitable<utils::Result<std::optional<CampusRecommendationPage>, OlvexError>>
fetch_campus_modpack_recommendation(shell::AppHandle app, std::string slot) {
  // Inserted raw, a slot such as "../projects" would name another resource of the service.
  const std::optional<std::string> segment = utils::url::encode_path_segment(slot);
  if (!segment) co_return utils::fail(OlvexError(InstanceError::ModpackUpdateUnsupported));
  auto answer = co_await send_anonymous_get(app, "/recommend/" + *segment);
  if (!answer) co_return utils::fail(std::move(answer).error());
  // Tested before the general status check, which would turn this ordinary case into an error.
  if (answer->status() == 404) co_return std::optional<CampusRecommendationPage>();
  if (!is_success_status(answer->status())) {
    const ServiceErrorBody refused = co_await read_service_error(std::move(answer).value());
    co_return utils::fail(OlvexError(refused.message));
  }
  auto body = co_await read_answer_body(*answer);
  if (!body) co_return utils::fail(std::move(body).error());
  auto recommendation = as_reader_result(read_campus_recommendation(*body));
  if (!recommendation) co_return utils::fail(std::move(recommendation).error());
  co_return std::optional<CampusRecommendationPage>(recommendation_page(*recommendation));
}

boost::asio::awaitable<utils::Result<void, OlvexError>> delete_campus_modpack_project(shell::AppHandle app,
                                                                                    PublisherAccess access,
                                                                                    std::string project) {
  // Comes first, so a member without the role gets that error even when the project is also
  // malformed.
  if (auto allowed = check_administrator_role(app, access); !allowed) co_return utils::fail(std::move(allowed).error());
  // "DELETE /projects/.." would name the collection itself.
  const std::optional<std::string> segment = utils::url::encode_path_segment(project);
  if (!segment) co_return utils::fail(OlvexError(InstanceError::ModpackUpdateUnsupported));
  auto client = modpack_update::sources::campus_http_client(app);
  if (!client) co_return utils::fail(std::move(client).error());
  // The deletion must carry the member's token, so there is no anonymous fallback when the access
  // cannot send.
  if (!access.send) co_return utils::fail(OlvexError(kSignInFirst));
  // Named first: g++ 12 destroys an aggregate temporary of a co_await expression twice.
  ServiceRequest request{"DELETE", "/projects/" + *segment, std::nullopt};
  auto answer = co_await access.send(app, std::move(client).value(), std::move(request));
  if (!answer) co_return utils::fail(std::move(answer).error());
  if (!is_success_status(answer->status())) {
    const ServiceErrorBody refused = co_await read_service_error(std::move(answer).value());
    co_return utils::fail(OlvexError(refused.message));
  }
  // The body of a successful deletion is not read; the status is enough.
  co_return utils::ok;
}

}  // namespace olvex::instance::modpack_publish::commands
