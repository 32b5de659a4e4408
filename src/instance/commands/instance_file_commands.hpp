#pragma once
// The in-call commands that act on an instance's files: copy_resource_to_instances
// ("srcFilePath", "tgtInstIds", "tgtDirType", "decompress"), move_resource_to_instance
// ("srcFilePath", "tgtInstId", "tgtDirType"), create_launch_desktop_shortcut ("instanceId",
// "iconSrc") and add_custom_instance_icon ("instanceId", "sourceSrc"). None emits events.

namespace olvex::shell {
class CommandRegistry;
}

namespace olvex::instance::commands {

void register_instance_file_commands(shell::CommandRegistry& commands);

}  // namespace olvex::instance::commands
