#include "account/helpers/vkelm/vkelm_messages.hpp"

#include <utility>

#include "utils/codec/api.hpp"

namespace olvex::account::helpers::vkelm {

namespace {

template <class T>
json::Status decode_as(const json::Value& answer, T& out) {
  return codec::decode_value(answer, out);
}

}  // namespace

VkelmTask<std::vector<VkelmServerMessageGroup>> retrieve_vkelm_server_messages(shell::AppHandle app) {
  return vkelm_get_json<std::vector<VkelmServerMessageGroup>>(std::move(app), std::string(kServerMessagesPath),
                                                              &decode_as<std::vector<VkelmServerMessageGroup>>);
}

VkelmTask<VkelmServerMessage> send_vkelm_server_message(shell::AppHandle app, std::uint64_t server_id,
                                                        std::string sender_mc_id, std::string content) {
  std::string path = std::string(kServerMessagesPath) + "/" + std::to_string(server_id);
  json::Value::Object body;
  body["content"] = json::Value(std::move(content));
  body["sender_mc_id"] = json::Value(std::move(sender_mc_id));
  auto answer = co_await vkelm_authorized_request(app, vkelm_request_builder("POST", path, json::Value(std::move(body))));
  if (!answer) co_return utils::fail(std::move(answer).error());
  co_return co_await read_vkelm_json<VkelmServerMessage>(std::move(path), std::move(answer).value(),
                                                         &decode_as<VkelmServerMessage>);
}

VkelmTask<std::vector<VkelmAnnouncement>> retrieve_vkelm_announcements(shell::AppHandle app) {
  return vkelm_get_json<std::vector<VkelmAnnouncement>>(std::move(app), std::string(kAnnouncementsPath),
                                                        &decode_as<std::vector<VkelmAnnouncement>>);
}

}  // namespace olvex::account::helpers::vkelm
