#pragma once
// The community servers' message boards and the announcements, asked of the platform afresh
// on every call and handed to the pages as they came, with the message keys in camelCase.
//
//   retrieve_vkelm_server_messages                        -> [VkelmServerMessageGroup]
//   send_vkelm_server_message {serverId, senderMcId, content} -> VkelmServerMessage
//   retrieve_vkelm_announcements                          -> [VkelmAnnouncement]

#include <cstdint>
#include <string>
#include <vector>

#include "account/helpers/vkelm/vkelm_request.hpp"
#include "account/vkelm_records.hpp"
#include "shell/app_handle.hpp"

namespace olvex::account::helpers::vkelm {

inline constexpr std::string_view kServerMessagesPath = "/api/launcher/messages/servers";
inline constexpr std::string_view kAnnouncementsPath = "/api/launcher/announcements";

VkelmTask<std::vector<VkelmServerMessageGroup>> retrieve_vkelm_server_messages(shell::AppHandle app);
// POST {"content": ..., "sender_mc_id": ...} (in that order, the texts as given) to the
// server's board; the message as the platform stored it.
VkelmTask<VkelmServerMessage> send_vkelm_server_message(shell::AppHandle app, std::uint64_t server_id,
                                                        std::string sender_mc_id, std::string content);
VkelmTask<std::vector<VkelmAnnouncement>> retrieve_vkelm_announcements(shell::AppHandle app);

}  // namespace olvex::account::helpers::vkelm
