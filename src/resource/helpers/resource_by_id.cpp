#include "resource/helpers/resource_by_id.hpp"

#include <utility>
#include <vector>

#include "resource/helpers/curseforge/client.hpp"
#include "resource/helpers/mod_db/mod_database.hpp"
#include "resource/helpers/modrinth/client.hpp"
#include "instance/platforms/modrinth/records.hpp"
#include "resource/helpers/page_records.hpp"
#include "resource/helpers/translation/translation.hpp"
#include "utils/core_error_codes.hpp"

namespace olvex::resource::helpers {

using models::OtherResourceInfo;
using models::OtherResourceSource;
using utils::OlvexError;

namespace {

boost::asio::awaitable<utils::Result<OtherResourceInfo, OlvexError>> curseforge_mod(shell::AppHandle app,
                                                                                   std::string id) {
  const ResourceSourceOrder sources = resource_source_order(app);
  RequestPayload payload = PlainPayload{};
  auto asking = curseforge::curseforge_api_get<instance::platforms::curseforge::CurseForgeDataRes<instance::platforms::curseforge::CurseForgeMod>>(
      app, sources, ResourceApiEndpoint::Project, std::move(id), std::move(payload));
  auto mod = co_await std::move(asking);
  if (!mod) co_return utils::fail(std::move(mod).error());
  co_return curseforge_mod_to_resource_info(mod->data);
}

boost::asio::awaitable<utils::Result<OtherResourceInfo, OlvexError>> modrinth_project(shell::AppHandle app,
                                                                                     std::string id) {
  RequestPayload payload = PlainPayload{};
  auto asking = modrinth::modrinth_request_with_fallback<instance::platforms::modrinth::ModrinthProject>(app, ResourceApiEndpoint::Project,
                                                                                    std::move(id), std::move(payload));
  auto project = co_await std::move(asking);
  if (!project) co_return utils::fail(std::move(project).error());
  co_return modrinth_project_to_resource_info(*project);
}

}  // namespace

boost::asio::awaitable<void> finish_resource_info(shell::AppHandle app, OtherResourceInfo& record) {
  mod_db::apply_mod_database_info(app, record);
  if (record.source != OtherResourceSource::CurseForge && record.source != OtherResourceSource::Modrinth) co_return;
  auto translating = translation::translate_descriptions(app, record.source, std::vector<std::string>{record.id});
  const translation::TranslationMap translations = co_await std::move(translating);
  if (const auto found = translations.find(record.id); found != translations.end()) {
    record.translated_description = found->second;
  }
}

boost::asio::awaitable<utils::Result<OtherResourceInfo, OlvexError>> fetch_remote_resource_by_id_body(
    shell::AppHandle app, OtherResourceSource source, std::string resource_id) {
  utils::Result<OtherResourceInfo, OlvexError> fetched = utils::fail(OlvexError(utils::ResourceError::NoDownloadApi));
  if (source == OtherResourceSource::CurseForge) {
    auto asking = curseforge_mod(app, std::move(resource_id));
    fetched = co_await std::move(asking);
  } else if (source == OtherResourceSource::Modrinth) {
    auto asking = modrinth_project(app, std::move(resource_id));
    fetched = co_await std::move(asking);
  }
  if (!fetched) co_return fetched;
  auto finishing = finish_resource_info(app, *fetched);
  co_await std::move(finishing);
  co_return fetched;
}

}  // namespace olvex::resource::helpers
