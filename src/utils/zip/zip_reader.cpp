#include "utils/zip/zip_reader.hpp"

#include <vector>

#include "utils/utf8_lossy.hpp"
#include "utils/zip_error.hpp"
#include "utils/zip_extract.hpp"

namespace olvex::utils::zip {

namespace {

constexpr std::size_t kChunk = 65536;

}  // namespace

Result<std::string, std::string> entry_name(zip_t* archive, zip_uint64_t index) {
  const char* raw = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
  if (raw == nullptr) return fail(std::string(zip_strerror(archive)));
  std::string name(raw);
  if (is_valid_utf8(name)) return name;
  const char* converted = zip_get_name(archive, index, ZIP_FL_ENC_GUESS);
  if (converted == nullptr) return fail(std::string(zip_strerror(archive)));
  return utf8_lossy(converted);
}

bool is_regular_entry(zip_t* archive, zip_uint64_t index) {
  const char* raw = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
  if (raw == nullptr) return false;
  return zip_entry_info(archive, index, raw).kind == ZipEntryKind::File;
}

std::optional<std::uint64_t> recorded_size(zip_t* archive, zip_uint64_t index) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0) return std::nullopt;
  return static_cast<std::uint64_t>(stat.size);
}

std::optional<zip_uint64_t> find_entry(zip_t* archive, std::string_view name) {
  const zip_int64_t found = zip_name_locate(archive, std::string(name).c_str(), ZIP_FL_ENC_RAW);
  if (found >= 0) return static_cast<zip_uint64_t>(found);
  // A name stored in code page 437 is matched by its text form.
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    auto text = entry_name(archive, static_cast<zip_uint64_t>(i));
    if (text && *text == name) return static_cast<zip_uint64_t>(i);
  }
  return std::nullopt;
}

Result<CappedRead, std::string> read_entry_capped(zip_t* archive, zip_uint64_t index, std::uint64_t limit) {
  auto reader = zip_entry_reader(archive, index);
  if (!reader) return fail(std::move(reader).error());
  CappedRead read;
  std::vector<char> buffer(kChunk);
  for (;;) {
    auto got = (*reader)(buffer.data(), buffer.size());
    if (!got) return fail(std::move(got).error());
    if (*got == 0) break;
    const std::uint64_t room = limit - read.bytes.size();
    if (*got > room) {
      read.bytes.append(buffer.data(), static_cast<std::size_t>(room));
      read.limit_exceeded = true;
      break;
    }
    read.bytes.append(buffer.data(), *got);
  }
  return read;
}

Result<std::string, std::string> read_entry(zip_t* archive, zip_uint64_t index, std::uint64_t limit) {
  if (auto size = recorded_size(archive, index); size && *size > limit) {
    return fail(ZipError::size_limit_exceeded(*size, limit).to_string());
  }
  OLVEX_TRY(CappedRead read, read_entry_capped(archive, index, limit));
  if (read.limit_exceeded) return fail(ZipError::size_limit_exceeded(read.bytes.size() + 1, limit).to_string());
  return std::move(read.bytes);
}

Result<std::uint64_t, std::string> stream_entry(zip_t* archive, zip_uint64_t index,
                                                const std::function<void(std::string_view)>& sink) {
  auto reader = zip_entry_reader(archive, index);
  if (!reader) return fail(std::move(reader).error());
  std::vector<char> buffer(kChunk);
  std::uint64_t total = 0;
  for (;;) {
    auto got = (*reader)(buffer.data(), buffer.size());
    if (!got) return fail(std::move(got).error());
    if (*got == 0) break;
    sink(std::string_view(buffer.data(), *got));
    total += *got;
  }
  return total;
}

}  // namespace olvex::utils::zip
