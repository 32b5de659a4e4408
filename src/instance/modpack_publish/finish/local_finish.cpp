#include "instance/modpack_publish/finish/local_finish.hpp"

namespace olvex::instance::modpack_publish::finish {

std::string_view adoption_text(PublishAdoption adoption) noexcept {
  switch (adoption) {
    case PublishAdoption::Followed: return "followed";
    case PublishAdoption::KeptOther: return "keptOther";
    case PublishAdoption::NotIsolated: return "notIsolated";
    case PublishAdoption::LocalChanged: return "localChanged";
    case PublishAdoption::RecordFailed: return "recordFailed";
    case PublishAdoption::DeleteFailed: return "deleteFailed";
  }
  return "recordFailed";
}

// TEMPORARY until the finish is built: adopts nothing.
boost::asio::awaitable<PublishFinish> finish_published_version(shell::AppHandle, const record::JobRecord&,
                                                               const json::Value&) {
  co_return PublishFinish{};
}

}  // namespace olvex::instance::modpack_publish::finish
