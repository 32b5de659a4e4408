/*
 * Keeps a process-wide, mutex-guarded table of actions by group-name prefix. The query and the run
 * share one matching step, which copies the actions out under the lock.
 */
#include "tasks/group_completion.hpp"

#include <map>
#include <mutex>
#include <vector>

namespace olvex::tasks {
namespace {

struct Actions {
  std::mutex mutex;
  std::map<std::string, GroupCompletionAction, std::less<>> by_prefix;
};

Actions& actions() {
  // Never deleted, so it stays usable during static destruction.
  static Actions* instance = new Actions();
  return *instance;
}

std::vector<GroupCompletionAction> matching(std::string_view group) {
  Actions& a = actions();
  std::lock_guard lock(a.mutex);
  std::vector<GroupCompletionAction> found;
  for (const auto& [prefix, action] : a.by_prefix) {
    // Overlapping prefixes all match, in key order.
    if (group.starts_with(prefix)) found.push_back(action);
  }
  return found;
}

}  // namespace

void on_group_completed(std::string prefix, GroupCompletionAction action) {
  Actions& a = actions();
  std::lock_guard lock(a.mutex);
  a.by_prefix.insert_or_assign(std::move(prefix), std::move(action));
}

bool has_group_completion_action(std::string_view group) { return !matching(group).empty(); }

void run_group_completion_actions(const std::string& group, const TaskSettings& settings) {
  // The lock is already released here, so an action may register others without deadlocking.
  for (const GroupCompletionAction& action : matching(group)) action(group, settings);
}

}  // namespace olvex::tasks
