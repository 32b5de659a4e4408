#include "resource/helpers/mod_db/mod_database.hpp"

#include <array>
#include <utility>

#include "resource/helpers/mod_db/csv_reader.hpp"
#include "resource/models/other_resource.hpp"
#include "platform/app_paths.hpp"
#include "runtime/blocking_pool.hpp"
#include "shell/app_handle.hpp"
#include "utils/atomic_file.hpp"
#include "utils/path_helpers.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::resource::helpers::mod_db {

namespace {

enum Column : std::size_t { McmodId, ModrinthSlug, Name, Subname, Abbr, CurseForgeSlug, kColumns };
constexpr std::array<std::string_view, kColumns> kColumnNames = {"mcmod_id", "modrinth_slug", "name",
                                                                 "subname",  "abbr",          "curseforge_slug"};
constexpr std::size_t kNoColumn = static_cast<std::size_t>(-1);

std::optional<std::uint32_t> parse_mcmod_id(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

bool needs_trim(std::string_view text) noexcept {
  if (text.empty()) return false;
  const auto front = static_cast<unsigned char>(text.front());
  const auto back = static_cast<unsigned char>(text.back());
  // White space at an end is an ASCII blank or a character of more than one byte; most names
  // are neither, and skip the scan.
  const bool ascii_blank_front = front == ' ' || (front >= 0x09 && front <= 0x0D);
  const bool ascii_blank_back = back == ' ' || (back >= 0x09 && back <= 0x0D);
  return ascii_blank_front || ascii_blank_back || front >= 0x80 || back >= 0x80;
}

void index_slug(std::unordered_map<std::string, std::size_t>& index, const std::optional<std::string>& slug,
                std::size_t row) {
  if (!slug || slug->empty()) return;
  index.insert_or_assign(*slug, row);
}

}  // namespace

utils::Result<ModDataBase, ModDataFormatError> parse_mod_database(std::string_view text) {
  ModDataBase database;
  CsvReader reader(text);
  std::vector<std::string> fields;
  const std::size_t header_size = reader.next(fields);
  if (header_size == 0) {
    database.loaded = true;
    return database;
  }
  std::array<std::size_t, kColumns> at;
  at.fill(kNoColumn);
  for (std::size_t i = header_size; i-- > 0;) {
    for (std::size_t column = 0; column < kColumns; ++column) {
      if (fields[i] == kColumnNames[column]) at[column] = i;
    }
  }
  for (std::size_t column = 0; column < CurseForgeSlug; ++column) {
    if (at[column] == kNoColumn) {
      return utils::fail(ModDataFormatError{1, "missing column " + std::string(kColumnNames[column])});
    }
  }
  const bool has_curseforge = at[CurseForgeSlug] != kNoColumn;
  std::size_t row = 1;
  while (const std::size_t count = reader.next(fields)) {
    ++row;
    if (count != header_size) {
      return utils::fail(ModDataFormatError{row, std::to_string(count) + " fields where the header has " +
                                                     std::to_string(header_size)});
    }
    const auto id = parse_mcmod_id(fields[at[McmodId]]);
    if (!id) return utils::fail(ModDataFormatError{row, "mcmod_id is no number"});
    ModDataRecord record;
    const std::string& name = fields[at[Name]];
    record.name = needs_trim(name) ? std::string(utils::trim_unicode_white_space(name)) : name;
    record.modrinth_slug = fields[at[ModrinthSlug]];
    if (has_curseforge) record.curseforge_slug = fields[at[CurseForgeSlug]];
    record.subname = fields[at[Subname]];
    record.abbr = fields[at[Abbr]];
    record.mcmod_id = *id;
    const std::size_t position = database.records.size();
    index_slug(database.modrinth_slugs, record.modrinth_slug, position);
    index_slug(database.curseforge_slugs, record.curseforge_slug, position);
    database.records.push_back(std::move(record));
  }
  database.loaded = true;
  return database;
}

std::string read_mod_database_text(const std::filesystem::path& path) {
  if (path.empty()) return {};
  auto text = utils::read_file(path);
  if (!text || !utils::is_valid_utf8(*text)) return {};
  return std::move(text).value();
}

void load_mod_database_from(ManagedModDataBase& database, const std::filesystem::path& path) {
  const std::string text = read_mod_database_text(path);
  auto locked = database.lock();
  if (!locked) return;
  auto parsed = parse_mod_database(text);
  // A refused table is dropped whole: none of its rows is ever answered.
  if (parsed) **locked = std::move(parsed).value();
}

boost::asio::awaitable<void> load_mod_database(shell::AppHandle app) {
  std::filesystem::path path;
  if (auto resolved = utils::resolve_app_data_path(app.paths(), kModDatabasePath)) path = std::move(*resolved);
  ManagedModDataBase* database = &app.state<ManagedModDataBase>();
  auto job = [database, path = std::move(path)] { load_mod_database_from(*database, path); };
  (void)co_await runtime::spawn_blocking(std::move(job));
}

const ModDataRecord* get_mod_record_by_slug(const ModDataBase& database, std::string_view slug,
                                            OtherResourceSource platform) {
  if (!database.loaded) return nullptr;
  const std::unordered_map<std::string, std::size_t>* index = nullptr;
  if (platform == OtherResourceSource::CurseForge) index = &database.curseforge_slugs;
  if (platform == OtherResourceSource::Modrinth) index = &database.modrinth_slugs;
  if (index == nullptr) return nullptr;
  const auto found = index->find(std::string(slug));
  if (found == index->end() || found->second >= database.records.size()) return nullptr;
  return &database.records[found->second];
}

bool holds_chinese_ideograph(std::string_view text) noexcept {
  for (std::size_t pos = 0; pos < text.size();) {
    const auto c = utils::next_utf8(text, pos);
    if (c && *c >= 0x4E00 && *c <= 0x9FBB) return true;
  }
  return false;
}

std::optional<std::string> mod_database_chinese_name(ManagedModDataBase& database, std::string_view slug,
                                                     std::string_view resource_type, OtherResourceSource platform) {
  if (resource_type != "mod") return std::nullopt;
  std::string name;
  {
    auto locked = database.lock();
    if (!locked) return std::nullopt;
    const ModDataRecord* record = get_mod_record_by_slug(**locked, slug, platform);
    if (record == nullptr) return std::nullopt;
    name = record->name;
  }
  if (!holds_chinese_ideograph(name)) return std::nullopt;
  return name;
}

std::optional<std::string> mod_database_chinese_name(const shell::AppHandle& app, std::string_view slug,
                                                     std::string_view resource_type, OtherResourceSource platform) {
  return mod_database_chinese_name(app.state<ManagedModDataBase>(), slug, resource_type, platform);
}

void apply_mod_database_info(ManagedModDataBase& database, models::OtherResourceInfo& record) {
  std::optional<std::uint32_t> mcmod_id;
  {
    auto locked = database.lock();
    if (!locked) return;
    if (const ModDataRecord* found = get_mod_record_by_slug(**locked, record.slug, record.source)) {
      mcmod_id = found->mcmod_id;
    }
  }
  if (auto name = mod_database_chinese_name(database, record.slug, record.type, record.source)) {
    record.translated_name = std::move(name);
  }
  if (mcmod_id) record.mcmod_id = *mcmod_id;
}

void apply_mod_database_info(const shell::AppHandle& app, models::OtherResourceInfo& record) {
  apply_mod_database_info(app.state<ManagedModDataBase>(), record);
}

}  // namespace olvex::resource::helpers::mod_db
