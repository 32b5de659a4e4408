#pragma once
// The mod database that ships as "assets/db/mod_data.csv": for each mod its numeric id, its
// Modrinth and CurseForge slugs, its name (the Chinese name the pages show), a second name
// (the English name sent to the platforms) and an abbreviation. Registered empty at set-up,
// filled once by a background task, read-only afterwards; every lookup finds nothing until the
// load has ended without a format error.
//
// The table: a header row naming the columns (order free, first of a repeated name wins,
// other names ignored), mcmod_id, modrinth_slug, name, subname and abbr required,
// curseforge_slug optional; every row as many fields as the header; mcmod_id one or more ASCII
// digits after an optional "+", at most 4294967295.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/models/instance.hpp"
#include "resource/helpers/name_similarity.hpp"
#include "runtime/poison_mutex.hpp"
#include "utils/result.hpp"

namespace olvex::resource::models {
struct OtherResourceInfo;
}

namespace olvex::shell {
class AppHandle;
}

namespace olvex::resource::helpers::mod_db {

using instance::OtherResourceSource;

inline constexpr std::string_view kModDatabasePath = "assets/db/mod_data.csv";

struct ModDataRecord {
  std::string name;  // without leading and trailing white space
  std::optional<std::string> modrinth_slug;
  std::optional<std::string> curseforge_slug;  // none on every row of a table without the column
  std::optional<std::string> subname;
  std::optional<std::string> abbr;
  std::uint32_t mcmod_id = 0;
  friend bool operator==(const ModDataRecord&, const ModDataRecord&) = default;
};

// The forms of a record's name that the name matching compares, made on its first use.
struct NameForms {
  std::string spaceless_lower;  // U+0020 removed, then lower case
  SimilarityText similarity;
};

struct ModDataBase {
  std::vector<ModDataRecord> records;  // in file order
  // Slug to the position of the row that holds it; the later of two rows with one slug wins,
  // and an empty slug names no row.
  std::unordered_map<std::string, std::size_t> modrinth_slugs;
  std::unordered_map<std::string, std::size_t> curseforge_slugs;
  bool loaded = false;
  // Parallel to records once the name matching has run.
  std::vector<NameForms> name_forms;
};

using ManagedModDataBase = runtime::PoisonMutex<ModDataBase>;

// Why a table was refused: the row (1 for the header) and what was wrong.
struct ModDataFormatError {
  std::size_t row = 0;
  std::string reason;
  friend bool operator==(const ModDataFormatError&, const ModDataFormatError&) = default;
};

// The table's rows as a loaded database; the empty text is a loaded, empty one.
utils::Result<ModDataBase, ModDataFormatError> parse_mod_database(std::string_view text);

// The text of the table at `path`: empty when it is missing, unreadable or not UTF-8.
std::string read_mod_database_text(const std::filesystem::path& path);

// Reads and parses the table into the database, holding its lock for the whole parse, so a
// lookup made meanwhile answers after the load. A refused table leaves the database unloaded
// for the rest of the run; a poisoned lock leaves it alone. Blocking.
void load_mod_database_from(ManagedModDataBase& database, const std::filesystem::path& path);

// The start-up task: the table found beside the executable (the data folder for the portable
// build) read and parsed on the blocking pool.
boost::asio::awaitable<void> load_mod_database(shell::AppHandle app);

// The row holding the slug on that platform's index, matched exactly; none on other platforms
// and before the load. The caller holds the lock.
const ModDataRecord* get_mod_record_by_slug(const ModDataBase& database, std::string_view slug,
                                            OtherResourceSource platform);

// Whether the text holds an ideograph of the range the database's Chinese names are told by
// (U+4E00 to U+9FBB).
bool holds_chinese_ideograph(std::string_view text) noexcept;

// The Chinese name of a mod: the name of its row when that holds an ideograph; none for a
// resource type other than exactly "mod" (the database is not asked), or a poisoned lock.
std::optional<std::string> mod_database_chinese_name(ManagedModDataBase& database, std::string_view slug,
                                                     std::string_view resource_type, OtherResourceSource platform);
std::optional<std::string> mod_database_chinese_name(const shell::AppHandle& app, std::string_view slug,
                                                     std::string_view resource_type, OtherResourceSource platform);

// The record's database id and, for a mod with a Chinese name, its translated name; a record
// the database does not know keeps both.
void apply_mod_database_info(ManagedModDataBase& database, models::OtherResourceInfo& record);
void apply_mod_database_info(const shell::AppHandle& app, models::OtherResourceInfo& record);

}  // namespace olvex::resource::helpers::mod_db
