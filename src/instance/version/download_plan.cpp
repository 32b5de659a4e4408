/*
 * Builds the description of a download from a list of candidate addresses and converts such a
 * description into a task parameter. The conversion goes through JSON, so both record declarations
 * must agree on the key names.
 */
#include "instance/version/download_plan.hpp"

#include "utils/codec/api.hpp"

namespace olvex::instance::version {

namespace net = tasks::net;

utils::Result<net::DownloadParam, std::string> vanilla_download_param(std::vector<utils::url::Url> candidates,
                                                                     std::filesystem::path dest, std::string_view sha1) {
  // Must come first: front() and begin() + 1 below need at least one address.
  if (candidates.empty()) return utils::fail(std::string(kNoVanillaSource));
  net::DownloadParam param;
  param.src = std::move(candidates.front());
  param.dest = std::move(dest);
  if (!sha1.empty()) param.sha1 = std::string(sha1);
  // The first address has been moved out as the main source; the others follow as fallbacks in
  // their given order.
  param.transfer_options.fallback_sources.assign(std::make_move_iterator(candidates.begin() + 1),
                                                 std::make_move_iterator(candidates.end()));
  param.transfer_options.retry_policy = net::DownloadRetryPolicy::resumable(kVanillaMaxAttempts);
  return param;
}

utils::Result<tasks::PTaskParam, std::string> to_task_param(const net::DownloadParam& param) {
  auto members = codec::encode_value(param);
  if (!members) return utils::fail(members.error().to_string());
  json::Value::Object tagged;
  // The tag tells the decoder which kind of task the members describe.
  tagged.insert_or_assign("taskType", json::Value("download"));
  for (auto& [key, member] : members->as_object()) tagged.insert_or_assign(key, std::move(member));
  tasks::PTaskParam task;
  if (auto read = codec::decode_value(json::Value(std::move(tagged)), task); !read) {
    return utils::fail(read.error().to_string());
  }
  return task;
}

}  // namespace olvex::instance::version
