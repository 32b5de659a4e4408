#pragma once
// Registers the Java runtime commands of the launch side: download_mojang_java and
// select_suitable_jre.

namespace olvex::shell {
class CommandRegistry;
}

namespace olvex::launch::java {

void register_java_runtime_commands(shell::CommandRegistry& commands);

}  // namespace olvex::launch::java
