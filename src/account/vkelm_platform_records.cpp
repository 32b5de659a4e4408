// The records the platform's wardrobe, server messages and announcements answer with, apart
// from the account's own (vkelm_records.cpp), so that no one file instantiates every codec.
#include "account/vkelm_records.hpp"

#include "utils/codec/record.hpp"
#include "utils/codec/sorted_value_codec.hpp"

namespace olvex::account {

// fetch_platform_texture depends on several of these: "url" is downloaded, "model" picks the arm
// shape, and "localBackup" decides whether "hash" becomes the source hash. "localBackup" has no
// second name, so "local_backup" is skipped as unknown and the member stays false. An entry
// without "createdAt" reads as having none, and one without "uploaderName" gets an empty name.
OLVEX_RECORD_DEFINE(VkelmTexture, "VkelmTexture", Lenient,
                    field("hash", &VkelmTexture::hash, Required),
                    field("type", &VkelmTexture::type, Required),
                    field("name", &VkelmTexture::name, Required),
                    field("model", &VkelmTexture::model, Required),
                    field("isPublic", &VkelmTexture::is_public, Required, also("is_public")),
                    field("uploaderName", &VkelmTexture::uploader_name, Defaulted, also("uploader_name")),
                    field("createdAt", &VkelmTexture::created_at, Optional, also("created_at")),
                    field("url", &VkelmTexture::url, Required),
                    field("collected", &VkelmTexture::collected, Defaulted),
                    field("localBackup", &VkelmTexture::local_backup, Defaulted),
                    field("localBackupId", &VkelmTexture::local_backup_id, Defaulted));

// The two-word members take either spelling: {"serverId": 7} and {"server_id": 7} both set
// server_id to 7. Unlike in a texture, "createdAt" must be present; only the address and the
// metadata may be left out.
OLVEX_RECORD_DEFINE(VkelmServerMessage, "VkelmServerMessage", Lenient,
                    field("id", &VkelmServerMessage::id, Required),
                    field("serverId", &VkelmServerMessage::server_id, Required, also("server_id")),
                    field("serverName", &VkelmServerMessage::server_name, Required, also("server_name")),
                    field("serverAddress", &VkelmServerMessage::server_address, Optional, also("server_address")),
                    field("sourceType", &VkelmServerMessage::source_type, Required, also("source_type")),
                    field("sender", &VkelmServerMessage::sender, Required),
                    field("content", &VkelmServerMessage::content, Required),
                    field("metadata", &VkelmServerMessage::metadata, Optional),
                    field("createdAt", &VkelmServerMessage::created_at, Required, also("created_at")));

// A server without messages still needs "messages": [], because leaving the key out fails the
// read. The entries follow the VkelmServerMessage definition above.
OLVEX_RECORD_DEFINE(VkelmServerMessageGroup, "VkelmServerMessageGroup", Lenient,
                    field("id", &VkelmServerMessageGroup::id, Required),
                    field("name", &VkelmServerMessageGroup::name, Required),
                    field("address", &VkelmServerMessageGroup::address, Optional),
                    field("status", &VkelmServerMessageGroup::status, Optional),
                    field("messages", &VkelmServerMessageGroup::messages, Required));

// These keys have no camelCase form: "startsAt" would be skipped as unknown, and the read would
// then fail for want of "starts_at". A missing "expires_at" leaves the end unset.
OLVEX_RECORD_DEFINE(VkelmAnnouncement, "VkelmAnnouncement", Lenient,
                    field("id", &VkelmAnnouncement::id, Required),
                    field("title", &VkelmAnnouncement::title, Required),
                    field("content", &VkelmAnnouncement::content, Required),
                    field("starts_at", &VkelmAnnouncement::starts_at, Required),
                    field("expires_at", &VkelmAnnouncement::expires_at, Optional));

// The total is not compared with the items: a total of 120 with 20 entries reads as it stands. An
// empty page is "items": [].
OLVEX_RECORD_DEFINE(VkelmTexturePage, "VkelmTexturePage", Lenient,
                    field("total", &VkelmTexturePage::total, Required),
                    field("items", &VkelmTexturePage::items, Required));

}  // namespace olvex::account
