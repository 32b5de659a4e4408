/*
 * Builds an instance's icon and writes the Desktop shortcut that starts it, and stores the custom
 * picture that icon can be made from. A picture passes from bytes through decoding, scaling and
 * badging to an encoded file in the version folder; when a step yields nothing, the empty optional
 * travels up and the default icon takes over. The ShortcutSystem argument supplies folders,
 * profile and page assets, so the steps do not ask the running app themselves.
 * add_custom_instance_icon writes the same "icon" file that a later shortcut reads when its source
 * is "custom".
 */
#include "instance/commands/instance_shortcut.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "instance/helpers/shortcut_files.hpp"
#include "instance/models/instance_error.hpp"
#include "platform/app_paths.hpp"
#include "platform/desktop_folder.hpp"
#include "platform/executable_path.hpp"
#include "shell/app_handle.hpp"
#include "shell/bridge/page_table.hpp"
#include "utils/atomic_file.hpp"
#include "utils/contained_tree.hpp"
#include "utils/image/ico_encode.hpp"
#include "utils/image/image_decode.hpp"
#include "utils/image/png_encode.hpp"
#include "utils/image/resize.hpp"
#include "utils/regular_file.hpp"

namespace olvex::instance::commands {
namespace {

namespace fs = std::filesystem;
namespace image = utils::image;

// Pixels. The badge covers 80 to 121 on both axes (80 + 42 = 122), which leaves a margin of 6 at
// the right and bottom of the 128-pixel icon; a change to one number has to keep the sum within
// kIconSide.
constexpr std::uint32_t kIconSide = 128;
constexpr std::uint32_t kBadgeSide = 42;
constexpr std::uint32_t kBadgeAt = 80;
constexpr std::string_view kBadge = "assets/icons/variants/square.png";
// The decoder refuses larger pictures anyway; this keeps a huge file from being read first.
constexpr std::uintmax_t kMaxPictureBytes = std::uintmax_t{16} << 20;

// The profile in the argument decides, not the platform this was compiled for, so the file names,
// the icon encoding and the shortcut format must all ask here to stay in agreement.
bool windows(const ShortcutSystem& system) { return system.profile.os_name == "windows"; }

std::optional<std::string> read_picture(const fs::path& path) {
  auto bytes = utils::read_regular_file(path, kMaxPictureBytes);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// An unset `portable` has to go through the shorter overload: passing false instead would force an
// answer where the resolver is meant to find its own.
std::optional<fs::path> resource_path(const ShortcutSystem& system, std::string_view relative) {
  if (system.directories == nullptr) return std::nullopt;
  auto path = system.portable ? utils::resolve_app_data_path(*system.directories, relative, *system.portable)
                              : utils::resolve_app_data_path(*system.directories, relative);
  if (!path) return std::nullopt;
  return std::move(*path);
}

// Takes an optional so callers can hand over a failed read unchecked. A picture that decodes to an
// empty image counts as a failure too, which keeps the resizing from being given no pixels.
std::optional<image::TextureImage> decoded(const std::optional<std::string>& bytes) {
  if (!bytes) return std::nullopt;
  const auto data = std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
  auto picture = image::decode_image(data);
  if (!picture || picture->empty()) return std::nullopt;
  return std::move(*picture);
}

std::optional<image::TextureImage> badge(const ShortcutSystem& system) {
  const auto path = resource_path(system, kBadge);
  if (!path) return std::nullopt;
  const auto bytes = read_picture(*path);
  if (!bytes) return std::nullopt;
  const auto data = std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
  // The format is told from the bytes, not from the ".png" name; a badge in another format counts
  // as missing, and then no instance icon is made.
  if (image::detect_image_format(data) != image::ImageFormat::Png) return std::nullopt;
  auto picture = decoded(bytes);
  if (!picture) return std::nullopt;
  return image::resize_lanczos3(*picture, kBadgeSide, kBadgeSide);
}

// The instance's picture with the badge, saved in the version folder; nothing when any step
// fails.
std::optional<fs::path> make_instance_icon(const Instance& instance, std::string_view icon_src,
                                           const ShortcutSystem& system, utils::FileOps& ops) {
  // Stays empty when the source is not "custom" and no page_asset function is set; decoded() then
  // turns that into the same failure as unreadable bytes.
  std::optional<std::string> bytes;
  if (icon_src == "custom") {
    bytes = read_picture(instance.version_path / "icon");
  } else if (system.page_asset) {
    bytes = system.page_asset(icon_src);
  }
  auto picture = decoded(bytes);
  if (!picture) return std::nullopt;
  auto mark = badge(system);
  if (!mark) return std::nullopt;
  // The picture is stretched to a square whatever its proportions: 64 by 32 becomes 128 by 128.
  // The badge is laid on after the scaling, so its size and corner do not depend on the source
  // picture.
  const image::TextureImage icon =
      image::composite_over(image::resize_nearest(*picture, kIconSide, kIconSide), *mark, kBadgeAt, kBadgeAt);
  auto encoded = windows(system) ? image::encode_ico(icon)
                                 : image::encode_png_texture(icon.pixels(), icon.width(), icon.height());
  if (!encoded) return std::nullopt;
  const fs::path path = instance.version_path / (windows(system) ? "icon.ico" : "icon.png");
  const std::string_view content(reinterpret_cast<const char*>(encoded->data()), encoded->size());
  if (!utils::write_file_atomically(path, content, ops)) return std::nullopt;
  return path;
}

// The launcher's own icon, copied into the data folder where the shortcut can keep it.
std::optional<fs::path> default_icon(const ShortcutSystem& system, utils::FileOps& ops) {
  const std::string name = windows(system) ? "icon.ico" : "icon.png";
  const auto source = resource_path(system, "assets/icons/" + name);
  if (!source || system.directories == nullptr) return std::nullopt;
  // The copy lands in the data folder rather than the version folder, so instances that fall back
  // to it share one file, rewritten on each fallback.
  auto data_dir = system.directories->app_data_dir();
  if (!data_dir) return std::nullopt;
  auto bytes = utils::read_file(*source);
  if (!bytes) return std::nullopt;
  if (!utils::create_dir_all(*data_dir, ops)) return std::nullopt;
  const fs::path target = *data_dir / name;
  if (!utils::write_file_atomically(target, *bytes, ops)) return std::nullopt;
  return target;
}

}  // namespace

ShortcutSystem shortcut_system(const shell::AppHandle& app) {
  ShortcutSystem system;
  const platform::AppPaths& paths = app.paths();
  // Borrowed, not copied: the returned ShortcutSystem must not outlive the app whose paths it
  // points to.
  system.directories = &paths;
  std::optional<fs::path> home;
  if (auto found = paths.home_dir()) home = *found;
  // Captures `home` by value because the function is called after this one has returned; a
  // reference would dangle. An unknown home is passed on as an empty optional.
  system.desktop_folder = [home] { return platform::desktop_folder(platform::process_environment(), home); };
  system.executable = platform::EXE_PATH.get();
  system.page_asset = [](std::string_view path) -> std::optional<std::string> {
    // Built at the first lookup and kept, so later calls reuse the table; initialisation of a
    // local static is thread-safe.
    static const shell::bridge::PageTable pages = shell::bridge::PageTable::embedded();
    const shell::bridge::PageAsset* asset = pages.find(path);
    if (asset == nullptr) return std::nullopt;
    auto body = shell::bridge::PageTable::body_for(*asset, false);
    if (!body) return std::nullopt;
    return std::move(body->bytes);
  };
  return system;
}

utils::Result<void, utils::OlvexError> create_launch_desktop_shortcut(ManagedInstanceMap& instances,
                                                                      std::string_view instance_id,
                                                                      std::string_view icon_src,
                                                                      const ShortcutSystem& system,
                                                                      utils::FileOps& ops) {
  auto locked = instances.lock();
  if (!locked) return utils::fail(InstanceError::InstanceNotFoundById);
  const auto found = (*locked)->find(std::string(instance_id));
  if (found == (*locked)->end()) return utils::fail(InstanceError::InstanceNotFoundById);
  // A reference into the map, valid because `locked` lives to the end of the function. Releasing
  // the lock earlier would require copying the instance first.
  const Instance& instance = found->second;

  const std::string label = helpers::shortcut_file_label(instance);
  const std::string link = helpers::launch_link(instance.id);
  // Tried before the Desktop is looked up, so a call that then fails with no Desktop may still
  // have written an icon into the version folder.
  std::optional<fs::path> icon = make_instance_icon(instance, icon_src, system, ops);
  const auto desktop = system.desktop_folder ? system.desktop_folder() : std::nullopt;
  if (!desktop) return utils::fail(InstanceError::ShortcutCreationFailed);
  if (!icon) icon = default_icon(system, ops);
  if (!icon) return utils::fail(InstanceError::ShortcutCreationFailed);

  if (windows(system)) {
    const fs::path shortcut = *desktop / (label + ".url");
    if (!utils::write_file_atomically(shortcut, helpers::internet_shortcut_text(link, *icon), ops)) {
      return utils::fail(InstanceError::ShortcutCreationFailed);
    }
    return utils::ok;
  }
  const fs::path shortcut = *desktop / (label + ".desktop");
  // The visible name comes from instance_label, while the file name above uses
  // shortcut_file_label; the two need not be equal.
  const std::string text = helpers::desktop_entry_text(helpers::instance_label(instance), system.executable, link, *icon);
  // Desktops start only entries marked executable.
  if (!utils::write_file_atomically_with_mode(shortcut, text, 0755, ops)) {
    return utils::fail(InstanceError::ShortcutCreationFailed);
  }
  return utils::ok;
}

utils::Result<void, utils::OlvexError> add_custom_instance_icon(ManagedInstanceMap& instances,
                                                                std::string_view instance_id, const fs::path& source,
                                                                utils::FileOps& ops) {
  // Copied out so that the lock is held for the lookup alone and not while a possibly large
  // picture is being copied.
  fs::path version_path;
  {
    auto locked = instances.lock();
    if (!locked) return utils::fail(utils::OlvexError(locked.error()));
    const auto found = (*locked)->find(std::string(instance_id));
    if (found == (*locked)->end()) return utils::fail(InstanceError::InstanceNotFoundById);
    version_path = found->second.version_path;
  }
  auto opened = utils::open_regular_file(source);
  if (!opened) return utils::fail(InstanceError::FileNotFoundError);
  const int fd = *opened;
  const utils::ContentReader reader = utils::fd_content_reader(fd);
  // The outcome is collected here instead of returned from the branches, so that every path past
  // the open reaches the close of `fd` below.
  utils::Result<void, utils::OlvexError> copied;
  if (auto folder = utils::open_folder(version_path); !folder) {
    copied = utils::fail(utils::OlvexError(folder.error().to_string()));
  } else if (auto written = utils::write_file_at(folder->fd(), "icon", reader, {}, ops); !written) {
    copied = utils::fail(utils::OlvexError(written.error().text));
  }
  ::close(fd);
  return copied;
}

}  // namespace olvex::instance::commands
