#include "account/helpers/vkelm/vkelm_profiles.hpp"

#include <utility>

#include "utils/codec/api.hpp"
#include "utils/json/data_errors.hpp"

namespace olvex::account::helpers::vkelm {

namespace {

// Only an object is a created profile: the positional form of the record is no answer here.
json::Status decode_created_profile(const json::Value& answer, VkelmProfile& out) {
  if (!answer.is_object()) return utils::fail(json::data_error("a created profile must be a JSON object"));
  return codec::decode_value(answer, out);
}

json::Value optional_text(std::optional<std::string> text) {
  return text ? json::Value(std::move(*text)) : json::Value();
}

}  // namespace

json::Value vkelm_profile_body(std::string name, std::optional<std::string> skin_hash,
                               std::optional<std::string> cape_hash) {
  json::Value::Object body;
  body["cape_hash"] = optional_text(std::move(cape_hash));
  body["name"] = json::Value(std::move(name));
  body["skin_hash"] = optional_text(std::move(skin_hash));
  return json::Value(std::move(body));
}

VkelmTask<VkelmProfile> create_vkelm_profile(shell::AppHandle app, std::string name,
                                             std::optional<std::string> skin_hash,
                                             std::optional<std::string> cape_hash) {
  const std::string path(kProfilesPath);
  auto answer = co_await vkelm_authorized_request(
      app, vkelm_request_builder("POST", path, vkelm_profile_body(std::move(name), std::move(skin_hash),
                                                                   std::move(cape_hash))));
  if (!answer) co_return utils::fail(std::move(answer).error());
  co_return co_await read_vkelm_json<VkelmProfile>(path, std::move(answer).value(), &decode_created_profile);
}

}  // namespace olvex::account::helpers::vkelm
