#pragma once
// AccountError: the codes of everything that touches players and sign-in. A command answers
// the bare code ("NOT_FOUND"); callers that have more to say log it and return the variant.

#include <string_view>

#include "utils/error_codes.hpp"

namespace olvex::account {

#define OLVEX_ACCOUNT_ERRORS(X)                                  \
  X(Duplicate, "DUPLICATE")                                      \
  X(Expired, "EXPIRED")                                          \
  X(Invalid, "INVALID")                                          \
  X(NotFound, "NOT_FOUND")                                       \
  X(TextureError, "TEXTURE_ERROR")                               \
  X(NetworkError, "NETWORK_ERROR")                               \
  X(ServiceUnavailable, "SERVICE_UNAVAILABLE")                   \
  X(TooManyRequests, "TOO_MANY_REQUESTS")                        \
  X(Forbidden, "FORBIDDEN")                                      \
  X(UnknownProfile, "UNKNOWN_PROFILE")                           \
  X(CannotAddSelf, "CANNOT_ADD_SELF")                            \
  X(DuplicatedProfiles, "DUPLICATED_PROFILES")                   \
  X(ParseError, "PARSE_ERROR")                                   \
  X(Cancelled, "CANCELLED")                                      \
  X(NoDownloadApi, "NO_DOWNLOAD_API")                            \
  X(SaveError, "SAVE_ERROR")                                     \
  X(NoMinecraftProfile, "NO_MINECRAFT_PROFILE")                  \
  X(XstsBanned, "XSTS_BANNED")                                   \
  X(XstsParentalRestriction, "XSTS_PARENTAL_RESTRICTION")        \
  X(XstsNoXboxAccount, "XSTS_NO_XBOX_ACCOUNT")                   \
  X(XstsTermsNotAccepted, "XSTS_TERMS_NOT_ACCEPTED")             \
  X(XstsRegionBanned, "XSTS_REGION_BANNED")                      \
  X(XstsChildAccount, "XSTS_CHILD_ACCOUNT")                      \
  X(XstsUnknownError, "XSTS_UNKNOWN_ERROR")
OLVEX_CODE_ENUM(AccountError, OLVEX_ACCOUNT_ERRORS)

// The code as an owned text, for errors that carry texts.
inline std::string account_error_string(AccountError error) { return std::string(code_text(error)); }

// True exactly for the text "EXPIRED": how the platform's callers tell an expired community
// session from any other failure text.
constexpr bool is_expired_code(std::string_view text) noexcept { return text == "EXPIRED"; }

}  // namespace olvex::account
