#include "instance/modpack_update/remote/update_target.hpp"

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/remote/remote_preparation.hpp"
#include "instance/modpack_update/sources/platform_update.hpp"

namespace olvex::instance::modpack_update::sources {

namespace asio = boost::asio;
using utils::fail;
using utils::OlvexError;

namespace {

// One optional sign, then decimal digits only, within the signed 64-bit range.
std::optional<std::int64_t> parse_version_id(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // from_chars takes a "-" but no "+".
  const std::string_view number = text.front() == '+' ? text.substr(1) : text;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

}  // namespace

asio::awaitable<utils::Result<RemoteModpack, OlvexError>> fetch_remote_version(shell::AppHandle app,
                                                                               InstanceOrigin origin,
                                                                               std::filesystem::path instance_dir,
                                                                               std::string instance_name) {
  const auto id = parse_version_id(origin.version_id);
  if (!id) co_return fail(OlvexError(InstanceError::ModpackUpdateRemoteInvalid));
  auto fetched = co_await fetch_campus_version(app, campus_version_path(*id));
  if (!fetched) co_return fail(std::move(fetched).error());
  if (!*fetched) co_return fail(OlvexError(InstanceError::ModpackUpdatePackUnavailable));
  UpdateSource target;
  target.version_id = origin.version_id;
  target.label = (*fetched)->version_number;
  target.source = UpdateSource::Channel{std::move(**fetched)};
  co_return co_await remote::prepare_remote_archive(std::move(app), std::move(origin), std::move(instance_dir),
                                                    std::move(instance_name), std::move(target));
}

asio::awaitable<utils::Result<std::optional<UpdateSource>, OlvexError>> remote_update_source(shell::AppHandle app,
                                                                                             InstanceOrigin origin) {
  switch (origin.platform) {
    case OriginPlatform::Modrinth:
      co_return co_await find_platform_update(std::move(app), std::move(origin), OtherResourceSource::Modrinth);
    case OriginPlatform::Curseforge:
      co_return co_await find_platform_update(std::move(app), std::move(origin), OtherResourceSource::CurseForge);
    case OriginPlatform::Local:
      co_return std::optional<UpdateSource>{};
    case OriginPlatform::Campus:
      break;
  }
  const auto loader = campus_loader_name(origin.loader_type);
  if (!loader) co_return fail(OlvexError(InstanceError::ModpackUpdateUnsupported));
  // A segment that cannot be a path step names no line the channel could have.
  const auto path = campus_line_path(origin.project_id, origin.game_version, *loader);
  if (!path) co_return fail(OlvexError(InstanceError::ModpackUpdateLineGone));
  auto fetched = co_await fetch_campus_version(std::move(app), *path);
  if (!fetched) co_return fail(std::move(fetched).error());
  if (!*fetched) co_return fail(OlvexError(InstanceError::ModpackUpdateLineGone));
  CampusVersion version = std::move(**fetched);
  std::string id = std::to_string(version.id);
  if (id == origin.version_id) co_return std::optional<UpdateSource>{};
  UpdateSource target;
  target.version_id = std::move(id);
  target.label = version.version_number;
  target.source = UpdateSource::Channel{std::move(version)};
  co_return std::optional<UpdateSource>(std::move(target));
}

}  // namespace olvex::instance::modpack_update::sources
