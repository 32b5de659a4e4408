#include "tasks/task_records.hpp"

#include <array>
#include <type_traits>
#include <utility>

#include "tasks/tagged_json.hpp"
#include "utils/codec/record.hpp"

namespace olvex::tasks {
namespace {

constexpr std::string_view kTagKey = "taskType";
constexpr std::string_view kParamExpected = "internally tagged enum PTaskParam";
constexpr std::array<std::string_view, 2> kVariants = {"download", "upload"};

// Both variants are lenient records with no member of the tag's name, so each reads the tagged
// object as it stands: a schedule of thousands of tasks is not copied twice on its way in.
template <class R>
json::Status decode_param(R& reader, PTaskParam& out) {
  json::Value parsed;
  const json::Value* value = &parsed;
  if constexpr (std::is_same_v<R, json::ValueReader>) {
    value = &reader.current();
  } else {
    OLVEX_CHECK(reader.parse_value(parsed));
  }
  auto read = [&]() -> json::Status {
    OLVEX_TRY(const std::size_t index, detail::read_tag(*value, kTagKey, kParamExpected, kVariants));
    return detail::decode_alternative(index, *value, out.value);
  }();
  if (!read) return utils::fail(reader.fix(std::move(read).error()));
  return utils::ok;
}

json::JsonResult<json::Value> param_value(const PTaskParam& in) {
  return std::visit([&](const auto& variant) { return detail::tagged_value(kTagKey, kVariants[in.value.index()], variant); },
                    in.value);
}

}  // namespace

OLVEX_RECORD_DEFINE(UploadParam, "UploadParam", Lenient, field("filename", &UploadParam::filename, Required));

json::Status olvex_json_decode(json::TextReader& reader, PTaskParam& out) { return decode_param(reader, out); }
json::Status olvex_json_decode(json::ValueReader& reader, PTaskParam& out) { return decode_param(reader, out); }

// Written member by member rather than through param_value: a group's answer and each task's
// "Created" event carry one of these per task, and the value tree cost more than the text.
json::Status olvex_json_encode(json::Writer& writer, const PTaskParam& in) {
  writer.begin_object();
  writer.key(kTagKey);
  writer.string(kVariants[in.value.index()]);
  if (const DownloadParam* download = in.download()) {
    OLVEX_CHECK(net::write_download_param_members(writer, download->engine()));
  } else {
    OLVEX_CHECK(codec::encode_record_members(writer, *in.upload(), olvex_record_table(codec::Tag<UploadParam>{})));
  }
  writer.end_object();
  return utils::ok;
}

json::Status olvex_json_to_value(const PTaskParam& in, json::Value& out) {
  OLVEX_TRY(out, param_value(in));
  return utils::ok;
}

OLVEX_RECORD_DEFINE(PDesc, "PDesc", Lenient, field("taskId", &PDesc::task_id, Required),
                    field("taskGroup", &PDesc::task_group, Optional), field("total", &PDesc::total, Required),
                    field("current", &PDesc::current, Required), field("payload", &PDesc::payload, Required),
                    field("status", &PDesc::status, Required));

OLVEX_RECORD_DEFINE(PGroupDesc, "PGroupDesc", Lenient, field("taskGroup", &PGroupDesc::task_group, Required),
                    field("taskDescs", &PGroupDesc::task_descs, Required),
                    field("status", &PGroupDesc::status, Required));

std::size_t answer_size_guess(const PGroupDesc& group) {
  // The group's own members around its tasks: the keys, the status and the brackets.
  constexpr std::size_t kGroupMembers = 64;
  std::size_t tasks = 0;
  if (!group.task_descs.empty()) {
    std::string first;
    json::Writer writer(first);
    if (!olvex_json_encode(writer, group.task_descs.front())) return 0;
    // The tasks of a group are alike (one source, one folder); a tenth more for longer names.
    tasks = (first.size() + 1) * group.task_descs.size() / 10 * 11;
  }
  return tasks + group.task_group.size() + kGroupMembers;
}

std::size_t answer_size_guess(const std::vector<PGroupDesc>& groups) {
  // Groups differ from one another (assets, libraries, a mod), so each is guessed from its own.
  std::size_t total = 2;
  for (const PGroupDesc& group : groups) total += answer_size_guess(group) + 1;
  return total;
}

}  // namespace olvex::tasks
