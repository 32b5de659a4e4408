/*
 * Binds the names of the publish preparation commands to the functions that carry them out. Each
 * handler takes its arguments by value, moves them on together with the context's app handle, and
 * returns what the function gives. Only the deletion of a project needs the PublisherAccess; the
 * job list is put together here from the records folder.
 */
#include "instance/modpack_publish/commands/publish_commands.hpp"

#include <optional>
#include <string>
#include <utility>

#include "instance/modpack_publish/commands/project_commands.hpp"
#include "instance/modpack_publish/commands/publish_file_diff.hpp"
#include "instance/modpack_publish/commands/publish_tree.hpp"
#include "instance/modpack_publish/commands/publishable_check.hpp"
#include "instance/modpack_publish/record/job_record.hpp"
#include "shell/command_registry.hpp"

namespace olvex::instance::modpack_publish::commands {

void register_publish_preparation_commands(shell::CommandRegistry& commands, PublisherAccess access) {
  commands.add("list_campus_modpack_projects",
               [](shell::CommandContext& ctx) { return list_campus_modpack_projects(ctx.app); });
  commands.add("fetch_campus_modpack_recommendation", [](shell::CommandContext& ctx, std::string slot) {
    return fetch_campus_modpack_recommendation(ctx.app, std::move(slot));
  });
  // Captures `access` by copy, because the handler is called after this function has returned and
  // its parameter is gone.
  commands.add("delete_campus_modpack_project", [access](shell::CommandContext& ctx, std::string project) {
    return delete_campus_modpack_project(ctx.app, access, std::move(project));
  });
  commands.add("check_campus_modpack_publishable", [](shell::CommandContext& ctx, std::string instance_id) {
    return check_campus_modpack_publishable(ctx.app, std::move(instance_id));
  });
  commands.add("prepare_campus_modpack_publish_tree",
               [](shell::CommandContext& ctx, std::string instance_id, std::optional<std::string> project) {
                 return prepare_campus_modpack_publish_tree(ctx.app, std::move(instance_id), std::move(project));
               });
  commands.add("diff_campus_modpack_publish_file",
               [](shell::CommandContext& ctx, std::string instance_id, std::string path, std::string previous_sha1,
                  std::string previous_version_id, std::string previous_project_id) {
                 // The request is filled by position and all five values are strings, so a swapped
                 // pair would still compile: keep this order in step with the struct's fields.
                 return diff_campus_modpack_publish_file(
                     ctx.app, PublishDiffRequest{std::move(instance_id), std::move(path), std::move(previous_sha1),
                                                 std::move(previous_version_id), std::move(previous_project_id)});
               });
  // Never fails: without a data folder there are no records to list.
  commands.add("list_campus_modpack_publish_jobs", [](shell::CommandContext& ctx) {
    // Looked up on each call, so a folder that was unavailable earlier is found once it exists.
    // Without one the pages get an empty list.
    auto dir = record::publish_records_dir(ctx.app);
    return dir ? record::publish_job_entries(*dir) : std::vector<record::PublishJobEntry>();
  });
}

}  // namespace olvex::instance::modpack_publish::commands
