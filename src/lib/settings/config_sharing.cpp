#include "lib/settings/config_sharing.hpp"

#include <utility>

#include "launcher_config/config_commands.hpp"
#include "launcher_config/config_file.hpp"
#include "launcher_config/config_value.hpp"
#include "tasks/net/client.hpp"
#include "tasks/net/request.hpp"
#include "utils/addresses/endpoints.hpp"
#include "utils/core_error_codes.hpp"
#include "utils/json/sorted_writer.hpp"
#include "utils/url/url.hpp"

namespace olvex::lib::settings {

namespace {

using launcher_config::LauncherConfig;
using utils::LauncherConfigError;

utils::OlvexError code(LauncherConfigError error) { return utils::OlvexError(error); }

bool is_success(std::uint16_t status) { return status >= 200 && status <= 299; }

// One POST of a JSON body to the service and its whole answer; FETCH_ERROR for every failure
// on the way (transport, a body that cannot be read).
struct Answer {
  std::uint16_t status = 0;
  std::string body;
};

boost::asio::awaitable<utils::Result<Answer, utils::OlvexError>> post_to_service(const tasks::net::HttpClient& client,
                                                                                std::string_view path,
                                                                                std::string body) {
  auto url = utils::url::Url::parse(utils::addresses::endpoint_url(utils::addresses::endpoints().corvil_settings, path));
  if (!url) co_return utils::fail(code(LauncherConfigError::FetchError));
  auto request = tasks::net::Request::post(std::move(*url));
  request.header("Content-Type", "application/json");
  request.body(std::move(body));
  auto response = co_await client.send(std::move(request));
  if (!response) co_return utils::fail(code(LauncherConfigError::FetchError));
  Answer answer;
  answer.status = response->status();
  auto text = co_await response->read_all(kSettingsBodyLimit);
  if (!text) co_return utils::fail(code(LauncherConfigError::FetchError));
  answer.body = std::move(text).value();
  co_return answer;
}

LauncherConfigError refusal_code(const json::Value& body) {
  const json::Value* message = body.is_object() ? body.find("message") : nullptr;
  if (message == nullptr || !message->is_string()) return LauncherConfigError::FetchError;
  const std::string& text = message->as_string();
  if (text == "Invalid code") return LauncherConfigError::InvalidCode;
  if (text == "Code expired") return LauncherConfigError::CodeExpired;
  if (text == "Version mismatch") return LauncherConfigError::VersionMismatch;
  return LauncherConfigError::FetchError;
}

}  // namespace

utils::Result<std::string, utils::OlvexError> shared_settings_document(const LauncherConfig& config,
                                                                       std::string_view version) {
  auto value = launcher_config::launcher_config_to_value(config);
  if (!value) return utils::fail(utils::OlvexError(value.error().to_string()));
  json::Value document = json::Value::object({
      {"json_data", std::move(value).value()},
      {"version", json::Value(std::string(version))},
  });
  json::sort_keys(document);
  return json::to_compact_string(document);
}

std::string validation_request_body(std::string_view share_code, std::string_view version) {
  return json::to_compact_string(json::Value::object({
      {"code", json::Value(std::string(share_code))},
      {"version", json::Value(std::string(version))},
  }));
}

utils::Result<std::string, utils::OlvexError> share_code_from_answer(std::uint16_t status, std::string_view body) {
  auto parsed = json::parse(body);
  if (!parsed || !is_success(status) || !parsed->is_object()) return utils::fail(code(LauncherConfigError::FetchError));
  const json::Value* share_code = parsed->find("code");
  if (share_code == nullptr || !share_code->is_string()) return utils::fail(code(LauncherConfigError::FetchError));
  return share_code->as_string();
}

utils::Result<void, utils::OlvexError> accepted_import_answer(std::uint16_t status, std::string_view body) {
  // A success's body is read once, as the configuration it carries.
  if (is_success(status)) return utils::ok;
  auto parsed = json::parse(body);
  if (!parsed) return utils::fail(code(LauncherConfigError::FetchError));
  return utils::fail(code(refusal_code(*parsed)));
}

boost::asio::awaitable<utils::Result<std::string, utils::OlvexError>> export_launcher_config(
    const tasks::net::HttpClient& client, launcher_config::ManagedLauncherConfig& managed, std::string version) {
  auto copy = launcher_config::get_launcher_config(managed);
  if (!copy) co_return utils::fail(std::move(copy).error());
  auto document = shared_settings_document(*copy, version);
  if (!document) co_return utils::fail(std::move(document).error());
  auto answer = co_await post_to_service(client, utils::addresses::kSettingsSharePath, std::move(document).value());
  if (!answer) co_return utils::fail(std::move(answer).error());
  co_return share_code_from_answer(answer->status, answer->body);
}

boost::asio::awaitable<utils::Result<LauncherConfig, utils::OlvexError>> import_launcher_config(
    const tasks::net::HttpClient& client, launcher_config::ManagedLauncherConfig& managed,
    std::filesystem::path config_path, std::string version, std::string share_code, utils::FileOps& ops) {
  auto answer = co_await post_to_service(client, utils::addresses::kSettingsValidatePath,
                                         validation_request_body(share_code, version));
  if (!answer) co_return utils::fail(std::move(answer).error());
  if (auto accepted = accepted_import_answer(answer->status, answer->body); !accepted) {
    co_return utils::fail(std::move(accepted).error());
  }
  auto guard = managed.lock();
  if (!guard) co_return utils::fail(utils::OlvexError(guard.error()));
  // Read as the configuration file is: a member its reader refuses fails the import, also one
  // whose value the local record keeps, and so does a key given twice.
  if (!launcher_config::apply_imported_launcher_config(**guard, answer->body)) {
    co_return utils::fail(code(LauncherConfigError::FetchError));
  }
  auto saved = launcher_config::save_launcher_config(**guard, config_path, ops);
  if (!saved) co_return utils::fail(utils::OlvexError(saved.error()));
  co_return LauncherConfig(**guard);
}

}  // namespace olvex::lib::settings
