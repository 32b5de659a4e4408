/*
 * Sets up the application the loader tests run against: a task monitor with an idle runner, three
 * fake installers and a Java choice that returns a shell script. The installers and the Java
 * choice capture the fixture and append to its lists, so it must outlive the coroutines they
 * start.
 */
#include "instance/helpers/loader/loader_test_support.hpp"

#include <memory>
#include <utility>

namespace olvex::instance::helpers::loader::testing {

LoaderAppTest::LoaderAppTest() : game_dir_(add_game_dir("Main")) {
  tasks::manage_task_monitor(handle(), std::make_shared<IdleRunner>());
  handle().manage(LoaderInstallers{recording("forge"), recording("neoforge"), recording("optifine")});
  java_ = tmp_ / "java";
  // Arguments one per line into java.log; the exit code is the first number argument after
  // the main class, or 0.
  write_text(java_, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done >> '" + (tmp_ / "java.log").string() +
                        "'\nshift 3\ncase \"$1\" in [0-9]*) exit \"$1\";; esac\nexit 0\n");
  // The script is started as a program, so it needs the execute permission.
  fs::permissions(java_, fs::perms::owner_all);
  handle().manage(LoaderJavaChoice{[this](shell::AppHandle, Instance, std::int32_t major)
                                       -> boost::asio::awaitable<utils::Result<fs::path, utils::OlvexError>> {
    java_majors.push_back(major);
    co_return java_;
  }});
}

LoaderInstaller LoaderAppTest::recording(std::string name) {
  return [this, name](shell::AppHandle, Instance instance, tasks::net::SourcePriority,
                      version::McClientInfo) -> boost::asio::awaitable<utils::Result<void, std::string>> {
    // Recorded before the failure check, so failed runs are listed too.
    calls.push_back({name, instance.id});
    if (installer_fails) co_return utils::fail(*installer_fails);
    co_return utils::ok;
  };
}

}  // namespace olvex::instance::helpers::loader::testing
