#pragma once
// Registers the Java runtime download of the launch side: download_mojang_java. The choice of
// a runtime for a launch (select_suitable_jre) is a step of the launch (launch/launch_steps.hpp).

namespace olvex::shell {
class CommandRegistry;
}

namespace olvex::launch::java {

void register_java_runtime_commands(shell::CommandRegistry& commands);

}  // namespace olvex::launch::java
