#pragma once
// Applying a prepared modpack update to an instance: every new file is fetched into the
// workspace's "staging" and checked, what the update replaces is backed up, the journal is
// written "committing", the files are moved, the records written, the journal marked
// "committed" and the workspace cleaned. A failure after the journal was written undoes the
// instance from the backup before it is answered; a process that dies meanwhile leaves the
// journal for the next recovery. The caller holds the instance's update lock and has run the
// recovery.

#include <boost/asio/awaitable.hpp>

#include "instance/modpack_update/apply/apply_host.hpp"
#include "utils/file_ops.hpp"

namespace olvex::instance::modpack_update::apply {

boost::asio::awaitable<Done> modpack_update_commit(ApplyHost& host, const CommitInput& input,
                                                   utils::FileOps& ops = utils::system_file_ops());

}  // namespace olvex::instance::modpack_update::apply
