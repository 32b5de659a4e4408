#pragma once
// Request headers whose values are secrets (credentials, session cookies, API keys, the
// signature headers of presigned storage requests). The task system keeps such values only in
// the copy of the parameters that the transfer uses; every copy that leaves the process (the
// descriptor file, events, the task list) carries a mask in their place. So do pre-signed
// source addresses, whose query is the credential: such copies hold them without it.

#include <string_view>

#include "tasks/download_payload.hpp"

namespace olvex::tasks {

inline constexpr std::string_view kMaskedHeaderValue = "***";

// Compared without regard to letter case.
bool is_secret_header(std::string_view name) noexcept;

// The parameters with the value of every secret header replaced by the mask, and signed
// source addresses without their query (tasks/net/signed_address.hpp).
DownloadParam with_secrets_masked(DownloadParam param);

// Removes the headers that carry the mask, for parameters read back from a descriptor file:
// sending the mask would only earn a refusal, and the real value is gone.
DownloadParam without_masked_headers(DownloadParam param);

}  // namespace olvex::tasks
