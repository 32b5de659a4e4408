#pragma once
// A search text in Chinese turned into what the platforms know a mod by: the mod database's
// English name or slug for a clear winner among its rows, else the words most common in the
// slugs of the best rows. Any other text, and a text nothing usable is found for, is only
// normalised: split at white space and joined with single spaces.

#include <string>
#include <string_view>

#include "resource/helpers/mod_db/mod_database.hpp"

namespace olvex::shell {
class AppHandle;
}

namespace olvex::resource::helpers::mod_db {

// The pieces between runs of white space (Unicode White_Space), joined by single spaces.
std::string normalise_search_text(std::string_view text);

// Holds the database lock while every row is scored; never fails.
std::string match_mod_database_by_name(ManagedModDataBase& database, std::string_view text,
                                       OtherResourceSource platform);
std::string match_mod_database_by_name(const shell::AppHandle& app, std::string_view text,
                                       OtherResourceSource platform);

}  // namespace olvex::resource::helpers::mod_db
