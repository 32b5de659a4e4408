#pragma once
// The authlib-injector agent, "authlib-injector.jar" in the application data folder, kept
// current from the release metadata ("artifact/latest.json") of the download sources in the
// configured order. A release is written only once its SHA-256 matches the metadata's
// "checksums.sha256", through a temporary file renamed over the old one; the verified digest
// is kept beside the jar ("authlib-injector.jar.sha256"), so that while no source answers a
// jar that still matches it counts as current.

#include <filesystem>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "shell/app_handle.hpp"
#include "utils/codec/declare.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::account {

struct InjectorChecksums {
  std::optional<std::string> sha256;
  friend bool operator==(const InjectorChecksums&, const InjectorChecksums&) = default;
};
OLVEX_RECORD_DECLARE(InjectorChecksums)

struct LatestInjectorRelease {
  std::string version;
  std::string download_url;
  InjectorChecksums checksums;
  friend bool operator==(const LatestInjectorRelease&, const LatestInjectorRelease&) = default;
};
OLVEX_RECORD_DECLARE(LatestInjectorRelease)

inline constexpr std::string_view kInjectorJarName = "authlib-injector.jar";

utils::Result<std::filesystem::path, std::string> get_authlib_injector_jar_path(const shell::AppHandle& app);

// "Implementation-Version" of a jar's manifest text: the first line that begins with it, up
// to a second ":", trimmed; none without such a line.
std::optional<std::string> manifest_implementation_version(std::string_view manifest);

boost::asio::awaitable<utils::Result<void, utils::OlvexError>> ensure_authlib_injector_jar(shell::AppHandle app);

// The "Authlib-Injector ..." progress lines go to standard output, or to standard error when
// standard output carries the answers (olvex invoke, olvex host).

}  // namespace olvex::account
