/*
 * Finds a game version inside a client jar by trying three sources in turn, from the most direct
 * to the least. Entries are read whole into memory under a size limit, then handed to a rule that
 * works on plain text or on decoded class strings. Failures inside a step become none, which sends
 * the detection on to the next source. The archive belongs to the caller except in the variant
 * that takes a path, which opens and releases it itself.
 */
#include "instance/version/client_jar.hpp"

#include <zip.h>

#include <memory>

#include "instance/version/class_file.hpp"
#include "utils/json/value.hpp"

namespace olvex::instance::version {
namespace {

constexpr std::string_view kVersionJson = "version.json";
constexpr std::string_view kClientClass = "net/minecraft/client/Minecraft.class";
constexpr std::string_view kServerClass = "net/minecraft/server/MinecraftServer.class";
constexpr std::string_view kClientPrefix = "Minecraft Minecraft ";
constexpr std::string_view kBetaPrefix = "Beta ";
constexpr std::string_view kServerMarker = "Can't keep up!";

// Real entries are far below this; a larger one is damage or a trap, not a version source.
constexpr zip_uint64_t kEntryLimit = 64u << 20;

struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// The whole entry, read in pieces; none when it is missing, too large or unreadable.
std::optional<std::string> read_entry(zip_t* archive, std::string_view name) {
  // libzip expects a zero-terminated name, which a string_view does not promise.
  const std::string owned(name);
  const zip_int64_t index = zip_name_locate(archive, owned.c_str(), 0);
  if (index < 0) return std::nullopt;
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0) return std::nullopt;
  // The size is only meaningful when libzip marks it valid. Checking it here avoids reserving
  // memory for an oversized entry.
  if ((stat.valid & ZIP_STAT_SIZE) != 0 && stat.size > kEntryLimit) return std::nullopt;
  std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0));
  if (!file) return std::nullopt;
  std::string content;
  if ((stat.valid & ZIP_STAT_SIZE) != 0) content.reserve(static_cast<std::size_t>(stat.size));
  char buffer[64 * 1024];
  for (;;) {
    const zip_int64_t got = zip_fread(file.get(), buffer, sizeof buffer);
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
    // Counted again while reading, since the size may have been absent above. The content can pass
    // the limit by at most one buffer before the read is given up.
    if (content.size() > kEntryLimit) return std::nullopt;
  }
  return content;
}

bool starts_with(const std::string& text, std::string_view prefix) {
  return text.size() >= prefix.size() && std::string_view(text).substr(0, prefix.size()) == prefix;
}

bool has_ascii_digit(const std::string& text) {
  for (const char c : text) {
    if (c >= '0' && c <= '9') return true;
  }
  return false;
}

// The text of the named class's string constants. A missing entry and a class that does not parse
// both give none.
std::optional<std::vector<std::optional<std::string>>> class_strings(zip_t* archive, std::string_view name) {
  auto bytes = read_entry(archive, name);
  if (!bytes) return std::nullopt;
  auto strings = read_class_string_constants(*bytes);
  if (!strings) return std::nullopt;
  return std::move(strings).value();
}

}  // namespace

std::optional<std::string> version_from_version_json(std::string_view document) {
  auto parsed = json::parse(document);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const json::Value* id = parsed->find("id");
  if (id == nullptr || !id->is_string()) return std::nullopt;
  const std::string& text = id->as_string();
  // Without a separator find returns npos and substr keeps the whole id. Example: "1.14 / abc"
  // gives "1.14", and "1.14" stays as it is.
  return text.substr(0, text.find(" / "));
}

std::optional<std::string> version_from_client_strings(const std::vector<std::optional<std::string>>& strings) {
  for (const auto& text : strings) {
    if (!text || !starts_with(*text, kClientPrefix)) continue;
    std::string version = text->substr(kClientPrefix.size());
    // Example: "Minecraft Minecraft Beta 1.7.3" gives "b1.7.3", while "Minecraft Minecraft 1.5.2"
    // gives "1.5.2".
    if (starts_with(version, kBetaPrefix)) return "b" + version.substr(kBetaPrefix.size());
    return version;
  }
  return std::nullopt;
}

// Example: for "Starting", "1.2.5", "Loading", "Can't keep up! ..." the marker is at 3. The walk
// back passes "Loading", which has no digit, and returns "1.2.5".
std::optional<std::string> version_from_server_strings(const std::vector<std::optional<std::string>>& strings) {
  // Constants that cannot be decoded hold no text and take no place in the list.
  std::vector<const std::string*> texts;
  // Pointers into the caller's list, which outlives this vector, so no text is copied before the
  // result is chosen.
  for (const auto& text : strings) {
    if (text) texts.push_back(&*text);
  }
  std::size_t marker = 0;
  while (marker < texts.size() && !starts_with(*texts[marker], kServerMarker)) ++marker;
  if (marker == texts.size() || marker == 0) return std::nullopt;
  // The decrement sits in the condition so that the unsigned index visits marker - 1 down to 0 and
  // stops without wrapping.
  for (std::size_t i = marker; i-- > 0;) {
    if (has_ascii_digit(*texts[i])) return *texts[i];
  }
  return std::nullopt;
}

std::optional<std::string> detect_game_version_from_client_jar(zip_t* archive) {
  if (archive == nullptr) return std::nullopt;
  if (auto document = read_entry(archive, kVersionJson)) {
    // A document that is there but gives no usable id does not end the search; the class files are
    // still tried.
    if (auto version = version_from_version_json(*document)) return version;
  }
  if (auto strings = class_strings(archive, kClientClass)) {
    if (auto version = version_from_client_strings(*strings)) return version;
  }
  if (auto strings = class_strings(archive, kServerClass)) return version_from_server_strings(*strings);
  return std::nullopt;
}

std::optional<std::string> detect_game_version_from_client_jar_file(const std::filesystem::path& jar) {
  int error = 0;
  zip_t* archive = zip_open(jar.c_str(), ZIP_RDONLY, &error);
  if (archive == nullptr) return std::nullopt;
  auto version = detect_game_version_from_client_jar(archive);
  // Closes the archive without writing anything back. The version owns its text, so it stays valid
  // afterwards.
  zip_discard(archive);
  return version;
}

}  // namespace olvex::instance::version
