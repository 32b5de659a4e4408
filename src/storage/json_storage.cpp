#include "storage/json_storage.hpp"

#include "utils/task_errors.hpp"

namespace olvex::storage {

utils::IoError json_error_to_io(const json::JsonError& error) {
  using utils::IoErrorKind;
  IoErrorKind kind = IoErrorKind::InvalidData;
  switch (error.category) {
    case json::JsonErrorCategory::Eof:
      kind = IoErrorKind::UnexpectedEof;
      break;
    case json::JsonErrorCategory::Io:
      kind = IoErrorKind::Other;
      break;
    case json::JsonErrorCategory::Syntax:
    case json::JsonErrorCategory::Data:
      kind = IoErrorKind::InvalidData;
      break;
  }
  return utils::IoError::custom(kind, error.to_string());
}

utils::IoError blocking_failure_to_io(const runtime::BlockingError&) {
  return utils::IoError::custom(utils::IoErrorKind::Other,
                                std::string(utils::kBackgroundTaskFailedMessage));
}

}  // namespace olvex::storage
