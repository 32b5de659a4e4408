/*
 * Publishes a running bridge's address and secret as a small JSON file and reads such a file back.
 * A launcher picks the place with descriptor_path, renders the bridge with descriptor_text and
 * hands both to write_descriptor; a client gets port, secret and pid from read_descriptor. The
 * functions share no state, so the file is their only link. Writing goes through a temporary
 * sibling and a rename, so whoever opens the final name finds the previous file or the complete
 * new one.
 */
#include "shell/bridge/bridge_descriptor.hpp"

#include <sys/stat.h>

#include <system_error>

#include "platform/app_paths.hpp"
#include "platform/environment.hpp"
#include "shell/bridge/bridge_server.hpp"
#include "shell/bridge/request_guard.hpp"
#include "shell/bridge/secret.hpp"
#include "utils/atomic_file.hpp"
#include "utils/json/value.hpp"
#include "utils/json/writer.hpp"

namespace olvex::shell::bridge {

utils::Result<std::filesystem::path, std::string> descriptor_path(const platform::Environment& env,
                                                                  const platform::AppPaths& paths) {
  if (auto runtime_dir = env.get("XDG_RUNTIME_DIR"); runtime_dir && !runtime_dir->empty()) {
    std::filesystem::path dir(*runtime_dir);
    // A relative value is treated like an unset one, since it would depend on the working folder.
    // "/run/user/1000" gives "/run/user/1000/<identifier>/bridge.json".
    if (dir.is_absolute()) return dir / paths.identifier() / kDescriptorFileName;
  }
  OLVEX_TRY(std::filesystem::path local, paths.app_local_data_dir());
  return local / kDescriptorFileName;
}

// The result holds the secret in the clear, so it must not reach a log or an error text.
std::string descriptor_text(const Bridge& bridge, long pid) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("origin");
  w.string(bridge.origin());
  w.key("socket");
  w.string("ws://" + std::string(kLoopbackAddress) + ":" + std::to_string(bridge.port()) +
           std::string(kBridgeSocketPath));
  w.key("port");
  w.u64(bridge.port());
  w.key("secret");
  w.string(bridge.secret().reveal());
  w.key("pid");
  w.i64(pid);
  w.end_object();
  return out;
}

utils::Result<void, std::string> write_descriptor(const std::filesystem::path& path, std::string_view text,
                                                  utils::FileOps& ops) {
  const std::filesystem::path dir = path.parent_path();
  if (auto made = utils::create_dir_all(dir, ops); !made)
    return utils::fail("cannot create " + dir.string() + ": " + utils::olvex_message(made.error()));

  OLVEX_TRY(std::string suffix, random_hex(8));
  // The temporary file sits in the target's own folder because a rename is atomic only within one
  // file system.
  const std::filesystem::path temporary = dir / ("." + path.filename().string() + "." + suffix + ".tmp");
  const auto failed = [&](std::string what, const utils::IoError& error) {
    return utils::fail(what + " " + temporary.string() + ": " + utils::olvex_message(error));
  };
  // Created user-only from the start: a file made with the usual mode and narrowed afterwards
  // would be readable by others for a moment.
  auto fd = ops.create_new(temporary, S_IRUSR | S_IWUSR);
  if (!fd) return failed("cannot create", fd.error());
  // For failures while the file is open. Once close has been called, the later paths only remove
  // the file: closing again could hit a descriptor number that has been reused.
  auto discard = [&] {
    (void)ops.close(*fd);
    (void)ops.remove(temporary);
  };
  // The mode given at creation is narrowed by the process's umask; this sets exactly read and
  // write for the user.
  if (auto mode = ops.set_mode(*fd, S_IRUSR | S_IWUSR); !mode) {
    discard();
    return failed("cannot restrict", mode.error());
  }
  std::string_view rest = text;
  // A write may take only part of the text: 120 of 200 bytes leaves 80 for the next pass. A count
  // of zero is a failure, or the loop would never end.
  while (!rest.empty()) {
    auto wrote = ops.write(*fd, rest);
    if (!wrote || *wrote == 0) {
      discard();
      return wrote ? utils::fail("cannot write " + temporary.string()) : failed("cannot write", wrote.error());
    }
    rest.remove_prefix(*wrote);
  }
  // The contents must be on disk before the rename, or a crash could leave the final name on an
  // empty or partial file.
  if (auto synced = ops.sync(*fd); !synced) {
    discard();
    return failed("cannot sync", synced.error());
  }
  if (auto closed = ops.close(*fd); !closed) {
    (void)ops.remove(temporary);
    return failed("cannot close", closed.error());
  }
  if (auto renamed = ops.rename(temporary, path); !renamed) {
    (void)ops.remove(temporary);
    return failed("cannot rename", renamed.error());
  }
  // Makes the rename itself durable. A failure here is reported although the new file already
  // stands under its final name.
  if (auto synced = ops.sync_directory(dir); !synced)
    return utils::fail("cannot sync " + dir.string() + ": " + utils::olvex_message(synced.error()));
  return utils::ok;
}

utils::Result<DescriptorInfo, std::string> read_descriptor(const std::filesystem::path& path) {
  auto text = utils::read_file(path);
  if (!text) return utils::fail("cannot read " + path.string() + ": " + utils::olvex_message(text.error()));
  auto parsed = json::parse(*text);
  const auto not_one = [&] { return utils::fail(path.string() + " is not a bridge descriptor"); };
  if (!parsed || !parsed->is_object()) return not_one();
  const json::Value* port = parsed->find("port");
  const json::Value* secret = parsed->find("secret");
  const json::Value* pid = parsed->find("pid");
  // The range is checked before the cast to 16 bits, which would turn 65537 into port 1. The
  // origin and socket fields are not looked at.
  if (port == nullptr || !port->is_u64() || port->as_u64() == 0 || port->as_u64() > 65535 || secret == nullptr ||
      !secret->is_string() || pid == nullptr || !pid->is_u64()) {
    return not_one();
  }
  return DescriptorInfo{static_cast<std::uint16_t>(port->as_u64()), secret->as_string(),
                        static_cast<long>(pid->as_u64())};
}

// A file that is already gone is no error, and other failures are dropped too, so this can run
// during shutdown.
void remove_descriptor(const std::filesystem::path& path) noexcept {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

}  // namespace olvex::shell::bridge
