#pragma once
// What becomes of the instance a version was published from once the platform reports that
// version published: it follows the version (campus origin, baseline, text baselines, release
// record, the version's delete rules applied) when nothing stands in the way. Best effort: the
// version is out already, so nothing here fails the job; the adoption value says how far it got.

#include <cstdint>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "instance/models/instance.hpp"
#include "instance/modpack_publish/record/job_record.hpp"
#include "shell/app_handle.hpp"
#include "utils/json/value.hpp"

namespace olvex::instance::modpack_publish::finish {

// In the order the finished event's readers know them.
enum class PublishAdoption : std::uint8_t {
  Followed,
  KeptOther,
  NotIsolated,
  LocalChanged,
  RecordFailed,
  DeleteFailed,
};

// "followed", "keptOther", "notIsolated", "localChanged", "recordFailed", "deleteFailed".
std::string_view adoption_text(PublishAdoption adoption) noexcept;

struct PublishFinish {
  PublishAdoption adoption = PublishAdoption::RecordFailed;
  // Files the version's delete rules removed from the instance.
  std::uint64_t locally_deleted = 0;
};

// The published version's identity on the instance record: its origin and version number, and
// isolation locked on.
void set_published_identity(Instance& instance, InstanceOrigin origin, std::string version_number);

// `published` is the status answer that reported the version published. Never fails.
boost::asio::awaitable<PublishFinish> finish_published_version(shell::AppHandle app, const record::JobRecord& job,
                                                               const json::Value& published);

}  // namespace olvex::instance::modpack_publish::finish
