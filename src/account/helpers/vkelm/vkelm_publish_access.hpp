#pragma once
// What the modpack publishing commands (a module below this one) get of the member's session:
// the stored account's user group and the authorised request to the channel's modpack API, the
// platform's own road (bearer token, one renewal after a 401) under the modpack API base.

#include "instance/modpack_publish/service_client.hpp"

namespace olvex::account::helpers::vkelm {

instance::modpack_publish::PublisherAccess vkelm_publisher_access();

}  // namespace olvex::account::helpers::vkelm
